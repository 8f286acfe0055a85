// Decoded images: the filtered resize, and images baked for the web page (the texels a decoder
// made, written on the host by export-web and read in the page in place of the file).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/gfx/image_file.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#ifndef __clang__  // a GCC-only warning; clang (the fuzz build) does not know it
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>
#pragma GCC diagnostic pop

namespace gfx {

namespace {

// The first line names the format; then width, height and a flag (1: float texels follow the
// 8-bit ones), 32-bit little-endian, and the texels, top row first.
constexpr char kBakedMagic[] = "opdemo-image-1\n";
constexpr std::int64_t kMaxSide = 16384;  // as the decoders refuse beyond

void Put32(std::string* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(char((v >> (8 * i)) & 0xFF));
}

std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::uint8_t ToByte(float v) {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

}  // namespace

void QuantiseFloat(Image* out) {
    out->rgba.resize(out->rgbaFloat.size());
    std::transform(out->rgbaFloat.begin(), out->rgbaFloat.end(), out->rgba.begin(), ToByte);
}

std::string BakeImage(const Image& image) {
    std::string out = kBakedMagic;
    const bool floats = !image.rgbaFloat.empty();
    Put32(&out, std::uint32_t(image.width));
    Put32(&out, std::uint32_t(image.height));
    Put32(&out, floats ? 1u : 0u);
    out.append(reinterpret_cast<const char*>(image.rgba.data()), image.rgba.size());
    if (floats)
        out.append(reinterpret_cast<const char*>(image.rgbaFloat.data()), image.rgbaFloat.size() * sizeof(float));
    return out;
}

bool IsBakedImage(std::span<const std::uint8_t> bytes) {
    const std::size_t n = sizeof kBakedMagic - 1;
    return bytes.size() >= n && std::memcmp(bytes.data(), kBakedMagic, n) == 0;
}

bool ReadBakedImage(std::span<const std::uint8_t> bytes, Image* out, std::string* error) {
    *out = Image{};
    const std::size_t head = sizeof kBakedMagic - 1 + 12;
    if (!IsBakedImage(bytes)) {
        *error = "not a baked image";
        return false;
    }
    if (bytes.size() < head) {
        *error = "baked image cut short";
        return false;
    }
    const std::int64_t w = Get32(bytes, head - 12), h = Get32(bytes, head - 8);
    const std::uint32_t flags = Get32(bytes, head - 4);
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || flags > 1) {
        *error = "baked image with size " + std::to_string(w) + " x " + std::to_string(h) + " or flags " +
                 std::to_string(flags) + " out of range";
        return false;
    }
    const std::size_t texels = std::size_t(w) * std::size_t(h);
    const std::size_t want = head + texels * 4 + (flags ? texels * 4 * sizeof(float) : 0);
    if (bytes.size() != want) {
        *error = "baked image of " + std::to_string(bytes.size()) + " bytes, " + std::to_string(want) +
                 " expected for its size";
        return false;
    }
    out->width = int(w);
    out->height = int(h);
    out->rgba.assign(bytes.begin() + std::ptrdiff_t(head), bytes.begin() + std::ptrdiff_t(head + texels * 4));
    if (flags) {
        out->rgbaFloat.resize(texels * 4);
        std::memcpy(out->rgbaFloat.data(), bytes.data() + head + texels * 4, texels * 4 * sizeof(float));
    }
    return true;
}

Image ResizeImage(const Image& in, int width, int height) {
    Image out;
    out.width = width;
    out.height = height;
    if (in.width == width && in.height == height) {
        out.rgba = in.rgba;
        out.rgbaFloat = in.rgbaFloat;
        return out;
    }
    // Alpha is a plain channel here (not premultiplied), as the loaded texels are. Float images are
    // scaled as floats and then clamped to 8 bits.
    if (!in.rgbaFloat.empty()) {
        out.rgbaFloat.resize(std::size_t(width) * std::size_t(height) * 4);
        stbir_resize_float_generic(in.rgbaFloat.data(), in.width, in.height, 0, out.rgbaFloat.data(), width,
                                   height, 0, 4, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                                   STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr);
        QuantiseFloat(&out);
        return out;
    }
    out.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    stbir_resize_uint8_generic(in.rgba.data(), in.width, in.height, 0, out.rgba.data(), width, height, 0, 4,
                               STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT,
                               STBIR_COLORSPACE_LINEAR, nullptr);
    return out;
}

}  // namespace gfx
