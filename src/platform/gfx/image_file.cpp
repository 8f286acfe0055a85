#include "platform/gfx/image_file.h"

#include <FreeImage.h>
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_HDR
#define STBI_ONLY_PNM
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384  // kMaxSide below: the size every decoder here refuses beyond
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace gfx {

namespace {

// Images larger than this on a side are refused before any decoder allocates them (stb_image through
// STBI_MAX_DIMENSIONS).
constexpr std::int64_t kMaxSide = 16384;
static_assert(kMaxSide == STBI_MAX_DIMENSIONS);

std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

bool StartsWith(std::span<const std::uint8_t> b, const char* tag) {
    const std::size_t n = std::strlen(tag);
    return b.size() >= n && std::memcmp(b.data(), tag, n) == 0;
}

bool SizeOk(std::int64_t w, std::int64_t h, std::string* error) {
    if (w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide) return true;
    *error = "image size " + std::to_string(w) + " x " + std::to_string(h) + " out of range";
    return false;
}

// ---- stb_image: PNG, JPEG, BMP, TGA, PPM/PGM; HDR as floats.

bool DecodeStb(std::span<const std::uint8_t> bytes, Image* out, std::string* error) {
    int w = 0, h = 0, channels = 0;
    const int len = int(bytes.size());
    if (stbi_is_hdr_from_memory(bytes.data(), len)) {
        float* pixels = stbi_loadf_from_memory(bytes.data(), len, &w, &h, &channels, 4);
        if (!pixels) {
            *error = std::string("cannot decode image: ") + stbi_failure_reason();
            return false;
        }
        if (!SizeOk(w, h, error)) {  // stb_image takes a width or height of 0 in an HDR header
            stbi_image_free(pixels);
            return false;
        }
        out->width = w;
        out->height = h;
        out->rgbaFloat.assign(pixels, pixels + std::size_t(w) * std::size_t(h) * 4);
        stbi_image_free(pixels);
        QuantiseFloat(out);
        return true;
    }
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), len, &w, &h, &channels, 4);
    if (!pixels) {
        *error = std::string("cannot decode image: ") + stbi_failure_reason();
        return false;
    }
    if (!SizeOk(w, h, error)) {
        stbi_image_free(pixels);
        return false;
    }
    out->width = w;
    out->height = h;
    out->rgba.assign(pixels, pixels + std::size_t(w) * std::size_t(h) * 4);
    stbi_image_free(pixels);
    return true;
}

// ---- SDL2: run-length-encoded BMP (RLE8, RLE4).

// A BMP whose Windows info header (40 bytes or more) names compression 1 (RLE8) or 2 (RLE4).
bool IsRleBmp(std::span<const std::uint8_t> b) {
    return StartsWith(b, "BM") && b.size() >= 34 && Get32(b, 14) >= 40 &&
           (Get32(b, 30) == 1 || Get32(b, 30) == 2);
}

bool DecodeSdlBmp(std::span<const std::uint8_t> bytes, Image* out, std::string* error) {
    const std::int64_t w = std::int32_t(Get32(bytes, 18)), h = std::int32_t(Get32(bytes, 22));
    if (!SizeOk(w, h < 0 ? -h : h, error)) return false;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    SDL_Surface* loaded = rw ? SDL_LoadBMP_RW(rw, 1) : nullptr;
    if (!loaded) {
        *error = std::string("cannot decode BMP: ") + SDL_GetError();
        return false;
    }
    // ABGR8888 is R, G, B, A in memory on a little-endian machine; RGBA32 names that byte order.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) {
        *error = std::string("cannot convert BMP: ") + SDL_GetError();
        return false;
    }
    out->width = rgba->w;
    out->height = rgba->h;
    out->rgba.resize(std::size_t(rgba->w) * std::size_t(rgba->h) * 4);
    SDL_LockSurface(rgba);
    for (int y = 0; y < rgba->h; ++y) {
        std::memcpy(
            out->rgba.data() + std::size_t(y) * std::size_t(rgba->w) * 4,
            static_cast<const std::uint8_t*>(rgba->pixels) + std::size_t(y) * std::size_t(rgba->pitch),
            std::size_t(rgba->w) * 4);
    }
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return true;
}

// ---- FreeImage: DDS and PFM.

// FreeImage reports why a load failed through a callback; the last message is kept here.
std::string& FreeImageMessage() {
    static std::string message;
    return message;
}
void KeepFreeImageMessage(FREE_IMAGE_FORMAT, const char* text) {
    FreeImageMessage() = text ? text : "";
}

// "PF" (colour) or "Pf" (grey), whitespace, width, height: the size is read before decoding.
bool PfmSize(std::span<const std::uint8_t> b, std::int64_t* w, std::int64_t* h) {
    std::size_t at = 2;
    auto number = [&](std::int64_t* v) {
        while (at < b.size() && std::isspace(b[at])) ++at;
        const std::size_t start = at;
        *v = 0;
        while (at < b.size() && std::isdigit(b[at]) && *v <= kMaxSide) *v = *v * 10 + (b[at++] - '0');
        return at > start;
    };
    return number(w) && number(h);
}

// A binary PPM/PGM ("P6"/"P5") header: width, height and maximum value, read as stb_image reads them
// (white space and "#" comments between the numbers, one white-space byte before the samples).
struct PnmHeader {
    std::int64_t width = 0, height = 0, maximum = 0;
    int channels = 0;
    std::size_t dataAt = 0;
};

// stb_image 2.27 overflows reading numbers of ten digits and more, and decodes a file whose samples
// are cut short from whatever its buffer held, so both are refused here first.
bool ReadPnmHeader(std::span<const std::uint8_t> b, PnmHeader* header, std::string* error) {
    std::size_t at = 2;
    auto number = [&](std::int64_t limit) {
        for (;;) {
            while (at < b.size() && std::isspace(b[at])) ++at;
            if (at >= b.size() || b[at] != '#') break;
            while (at < b.size() && b[at] != '\n' && b[at] != '\r') ++at;
        }
        std::int64_t v = 0;
        while (at < b.size() && std::isdigit(b[at])) v = std::min(v * 10 + (b[at++] - '0'), limit + 1);
        return v;
    };
    header->width = number(kMaxSide);
    header->height = number(kMaxSide);
    header->maximum = number(65535);
    header->channels = b[1] == '6' ? 3 : 1;
    header->dataAt = at + 1;
    if (!SizeOk(header->width, header->height, error)) return false;
    if (header->maximum > 65535) {
        *error = "cannot decode PPM/PGM: maximum value above 65535";
        return false;
    }
    const std::int64_t need =
        header->width * header->height * header->channels * (header->maximum > 255 ? 2 : 1);
    if (header->dataAt > b.size() || std::int64_t(b.size() - header->dataAt) < need) {
        *error = "cannot decode PPM/PGM: image data cut short";
        return false;
    }
    return true;
}

// 16-bit samples (maximum value above 255), most significant byte first. stb_image 2.27 reads them
// byte-swapped and converts their channel count in a buffer sized for 8-bit samples, reading past
// it, so they are decoded here: each sample scaled from 0..maximum to 0..255, grey to R = G = B,
// opaque.
void DecodePnm16(std::span<const std::uint8_t> b, const PnmHeader& header, Image* out) {
    out->width = int(header.width);
    out->height = int(header.height);
    const std::size_t pixels = std::size_t(header.width) * std::size_t(header.height);
    out->rgba.resize(pixels * 4);
    const std::uint8_t* data = b.data() + header.dataAt;
    for (std::size_t i = 0; i < pixels; ++i) {
        for (int k = 0; k < 3; ++k) {
            const std::size_t at =
                2 * (i * std::size_t(header.channels) + (header.channels == 3 ? std::size_t(k) : 0));
            const std::int64_t v = std::min<std::int64_t>(data[at] << 8 | data[at + 1], header.maximum);
            out->rgba[4 * i + std::size_t(k)] = std::uint8_t((v * 255 + header.maximum / 2) / header.maximum);
        }
        out->rgba[4 * i + 3] = 255;
    }
}

// Every Huffman table of a JPEG file (DHT segments, also those between the scans of a progressive
// file) holds at most 256 codes, and every scan decodes with Huffman and quantisation tables defined
// before it. stb_image 2.27 checks none of this: it writes the code sizes and values past its tables,
// decodes with a Huffman table never defined from whatever its memory held (indexing far outside it),
// and dequantises with a quantisation table never defined (uninitialised memory, whose products
// overflow). So the tables and scans are read here as it reads them, every marker of the file in turn
// (entropy-coded data skipped byte by byte, as markers are found in it).
bool JpegTablesOk(std::span<const std::uint8_t> b, std::string* error) {
    auto byte = [&](std::size_t at) { return at < b.size() ? b[at] : 0; };  // stb_image reads 0 past the end
    // The start-of-image marker, after any number of fill bytes (0xFF): stb_image's test for a JPEG.
    std::size_t at = 1;
    while (byte(0) == 0xFF && byte(at) == 0xFF) ++at;
    if (byte(0) != 0xFF || byte(at) != 0xD8) return true;  // not a JPEG
    ++at;
    bool defined[2][4] = {};  // DC and AC tables 0..3
    bool quantisers[4] = {};  // quantisation tables 0..3
    std::vector<std::pair<int, int>> frame;  // the first frame header's components: id, table
    bool framed = false;
    bool progressive = false;
    while (at + 1 < b.size()) {
        const int marker = b[at + 1];
        if (b[at] != 0xFF || marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
            at += 2;  // stuffed byte, TEM, RSTn, SOI, EOI: no length
            continue;
        }
        const std::int64_t length = std::int64_t(byte(at + 2)) << 8 | byte(at + 3);
        if (marker == 0xC4) {
            std::size_t table = at + 4;
            for (std::int64_t left = length - 2; left > 0;) {
                std::int64_t codes = 0;
                for (int i = 0; i < 16; ++i) codes += byte(table + 1 + std::size_t(i));
                if (codes > 256) {
                    *error = "cannot decode JPEG: a Huffman table of " + std::to_string(codes) + " codes";
                    return false;
                }
                const int kind = byte(table) >> 4, id = byte(table) & 15;
                if (kind < 2 && id < 4) defined[kind][id] = true;
                table += 17 + std::size_t(codes);
                left -= 17 + codes;
            }
        }
        if (marker == 0xDB) {
            std::size_t table = at + 4;
            for (std::int64_t left = length - 2; left > 0;) {
                const int precision = byte(table) >> 4, id = byte(table) & 15;
                if (precision > 1 || id > 3) break;  // stb_image refuses the file
                quantisers[id] = true;
                const std::int64_t size = precision ? 129 : 65;
                table += std::size_t(size);
                left -= size;
            }
        }
        // The first frame header is the one stb_image decodes (a later one ends its decoding).
        if ((marker == 0xC0 || marker == 0xC1 || marker == 0xC2) && !framed) {
            framed = true;
            const std::size_t components = byte(at + 9);
            for (std::size_t k = 0; k < components; ++k)
                frame.emplace_back(byte(at + 10 + 3 * k), byte(at + 12 + 3 * k));
        }
        if (marker == 0xC2) progressive = true;
        if (marker == 0xDA) {  // a scan: its components' DC and AC tables
            const std::size_t components = byte(at + 4);
            const std::size_t after = at + 5 + 2 * components;
            const int start = byte(after), high = byte(after + 2) >> 4;
            for (std::size_t k = 0; k < components; ++k) {
                const int tables = byte(at + 6 + 2 * k), dc = tables >> 4, ac = tables & 15;
                // As stb_image decodes: a progressive file's DC scans (first pass only) use the DC
                // table, its AC scans the AC table; a sequential file's scans use both.
                const bool useDc = !progressive || (start == 0 && high == 0);
                const bool useAc = !progressive || start != 0;
                if ((useDc && dc < 4 && !defined[0][dc]) || (useAc && ac < 4 && !defined[1][ac])) {
                    *error = "cannot decode JPEG: a scan uses a Huffman table not defined before it";
                    return false;
                }
                const int id = byte(at + 5 + 2 * k);
                for (const auto& [component, quantiser] : frame)
                    if (component == id && quantiser < 4 && !quantisers[quantiser]) {
                        *error = "cannot decode JPEG: a scan uses a quantisation table not defined before it";
                        return false;
                    }
            }
        }
        at += 2 + std::size_t(length);
    }
    // A progressive file is dequantised once all its scans are read, every component of the frame.
    if (progressive)
        for (const auto& [component, quantiser] : frame)
            if (quantiser < 4 && !quantisers[quantiser]) {
                *error = "cannot decode JPEG: a component's quantisation table is never defined";
                return false;
            }
    return true;
}

// A PNG file's IDAT chunks of length 0 before its first one with data, left out: for such a chunk
// stb_image 2.27 copies 0 bytes to its data buffer before it has one (a null pointer passed to
// memcpy). They hold nothing, so the file decodes as it would without them. False (and `out`
// untouched) when the file has none or is not a PNG.
bool PngWithoutLeadingEmptyData(std::span<const std::uint8_t> b, std::vector<std::uint8_t>* out) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() < 8 || std::memcmp(b.data(), kSignature, 8) != 0) return false;
    std::vector<std::pair<std::size_t, std::size_t>> empty;  // where each such chunk starts, its size
    for (std::size_t at = 8; b.size() - at >= 12;) {
        const std::uint64_t length = std::uint64_t(b[at]) << 24 | std::uint64_t(b[at + 1]) << 16 |
                                     std::uint64_t(b[at + 2]) << 8 | b[at + 3];
        if (std::memcmp(&b[at + 4], "IDAT", 4) == 0) {
            if (length > 0) break;
            empty.emplace_back(at, 12);
        }
        if (length > b.size() - at - 12) break;
        at += 12 + std::size_t(length);
    }
    if (empty.empty()) return false;
    out->clear();
    std::size_t from = 0;
    for (const auto& [at, size] : empty) {
        out->insert(out->end(), b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(at));
        from = at + size;
    }
    out->insert(out->end(), b.begin() + std::ptrdiff_t(from), b.end());
    return true;
}

// A Radiance HDR file's run-length-encoded scanlines, walked as stb_image 2.27 decodes them. A run
// count of 0 (also read past the end of the file, where stb_image reads zeros) never moves its
// decoder on: it would loop for ever, so such a file is refused. Anything else stb_image decodes or
// refuses itself.
bool HdrRunsOk(std::span<const std::uint8_t> b, std::string* error) {
    if (!StartsWith(b, "#?RADIANCE\n") && !StartsWith(b, "#?RGBE\n")) return true;
    std::size_t at = 0;
    auto byte = [&]() -> int { return at < b.size() ? b[at++] : (++at, 0); };
    auto line = [&]() {  // stb_image keeps the first 1022 characters of a line
        std::string text;
        for (; at < b.size() && b[at] != '\n'; ++at)
            if (text.size() < 1022) text += char(b[at]);
        ++at;
        return text;
    };
    line();
    while (!line().empty() && at < b.size()) {
    }
    const std::string size = line();
    if (size.compare(0, 3, "-Y ") != 0) return true;
    char* next = nullptr;
    const long height = std::strtol(size.c_str() + 3, &next, 10);
    while (*next == ' ') ++next;
    if (std::strncmp(next, "+X ", 3) != 0) return true;
    const long width = std::strtol(next + 3, nullptr, 10);
    if (width < 8 || width >= 32768 || height < 1 || height > kMaxSide) return true;  // no runs
    for (long row = 0; row < height; ++row) {
        const int c1 = byte(), c2 = byte(), high = byte();
        if (c1 != 2 || c2 != 2 || (high & 0x80)) return true;  // flat pixels from here on
        if ((high << 8 | byte()) != width) return true;
        for (int channel = 0; channel < 4; ++channel) {
            for (long i = 0; i < width;) {
                int count = byte();
                if (count > 128) {
                    byte();
                    count -= 128;
                } else if (count == 0) {
                    *error = "cannot decode HDR: a run of length 0 in row " + std::to_string(row);
                    return false;
                } else {
                    at += std::size_t(count);
                }
                if (count > width - i) return true;
                i += count;
            }
        }
    }
    return true;
}

// A DDS file holds its 124-byte header after the magic and at least its first level: blocks of 4 x 4
// pixels (8 bytes for DXT1, 16 for DXT2..DXT5) or rows of the pixel format's bit count. FreeImage
// would decode a shorter file from whatever its buffers held.
bool DdsComplete(std::span<const std::uint8_t> b, std::string* error) {
    if (b.size() < 128) {
        *error = "cannot decode DDS: header cut short";
        return false;
    }
    const std::int64_t h = Get32(b, 12), w = Get32(b, 16);
    if (!SizeOk(w, h, error)) return false;
    std::int64_t need = 0;
    if (Get32(b, 80) & 0x4) {  // DDPF_FOURCC
        const bool dxt1 = std::memcmp(b.data() + 84, "DXT1", 4) == 0;
        need = ((w + 3) / 4) * ((h + 3) / 4) * (dxt1 ? 8 : 16);
    } else {
        need = w * h * std::min<std::int64_t>(Get32(b, 88), 128) / 8;
    }
    if (std::int64_t(b.size()) - 128 < need) {
        *error = "cannot decode DDS: image data cut short";
        return false;
    }
    return true;
}

struct BitmapDeleter {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

bool DecodeFreeImage(std::span<const std::uint8_t> bytes, FREE_IMAGE_FORMAT format, Image* out,
                     std::string* error) {
    static const bool messages = (FreeImage_SetOutputMessage(KeepFreeImageMessage), true);
    (void)messages;
    const char* name = format == FIF_DDS ? "DDS" : "PFM";
    FreeImageMessage().clear();
    FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(bytes.data()), DWORD(bytes.size()));
    Bitmap bitmap(memory ? FreeImage_LoadFromMemory(format, memory, 0) : nullptr);
    if (memory) FreeImage_CloseMemory(memory);
    if (!bitmap) {
        *error = std::string("cannot decode ") + name +
                 (FreeImageMessage().empty() ? std::string() : ": " + FreeImageMessage());
        return false;
    }
    const int w = int(FreeImage_GetWidth(bitmap.get())), h = int(FreeImage_GetHeight(bitmap.get()));
    if (!SizeOk(w, h, error)) return false;
    out->width = w;
    out->height = h;
    const std::size_t count = std::size_t(w) * std::size_t(h);
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap.get());
    // FreeImage keeps the bottom row first: scanline h - 1 is the top row. Its PFM reader stores the
    // file's first row as the top scanline, but a PFM lists its rows bottom to top (as ImageMagick and
    // netpbm read it), so a PFM's top row is scanline 0.
    auto scanline = [&](FIBITMAP* b, int y) {
        return FreeImage_GetScanLine(b, format == FIF_PFM ? y : h - 1 - y);
    };
    if (type == FIT_FLOAT || type == FIT_RGBF || type == FIT_RGBAF) {
        const int stride = type == FIT_FLOAT ? 1 : type == FIT_RGBF ? 3 : 4;
        out->rgbaFloat.resize(count * 4);
        for (int y = 0; y < h; ++y) {
            const auto* src = reinterpret_cast<const float*>(scanline(bitmap.get(), y));
            float* dst = out->rgbaFloat.data() + std::size_t(y) * std::size_t(w) * 4;
            for (int x = 0; x < w; ++x, src += stride, dst += 4) {
                dst[0] = src[0];
                dst[1] = stride == 1 ? src[0] : src[1];
                dst[2] = stride == 1 ? src[0] : src[2];
                dst[3] = stride == 4 ? src[3] : 1.0f;
            }
        }
        QuantiseFloat(out);
        return true;
    }
    Bitmap rgba(type == FIT_BITMAP ? FreeImage_ConvertTo32Bits(bitmap.get()) : nullptr);
    if (!rgba) {
        *error = std::string("cannot decode ") + name + ": unsupported pixel type";
        return false;
    }
    out->rgba.resize(count * 4);
    for (int y = 0; y < h; ++y) {
        const BYTE* src = scanline(rgba.get(), y);
        std::uint8_t* dst = out->rgba.data() + std::size_t(y) * std::size_t(w) * 4;
        for (int x = 0; x < w; ++x, src += 4, dst += 4) {
            dst[0] = src[FI_RGBA_RED];
            dst[1] = src[FI_RGBA_GREEN];
            dst[2] = src[FI_RGBA_BLUE];
            dst[3] = src[FI_RGBA_ALPHA];
        }
    }
    return true;
}

}  // namespace

bool DecodeImage(std::span<const std::uint8_t> bytes, Image* out, std::string* error) {
    if (bytes.empty() || bytes.size() > std::size_t(std::numeric_limits<int>::max())) {
        *error = bytes.empty() ? "empty file" : "file too large";
        return false;
    }
    *out = Image{};
    if (StartsWith(bytes, "DDS ")) {
        return DdsComplete(bytes, error) && DecodeFreeImage(bytes, FIF_DDS, out, error);
    }
    if (bytes.size() > 2 && bytes[0] == 'P' && (bytes[1] == 'F' || bytes[1] == 'f') &&
        std::isspace(bytes[2])) {
        std::int64_t w = 0, h = 0;
        if (!PfmSize(bytes, &w, &h)) {
            *error = "cannot decode PFM: no size in its header";
            return false;
        }
        return SizeOk(w, h, error) && DecodeFreeImage(bytes, FIF_PFM, out, error);
    }
    if (IsRleBmp(bytes)) return DecodeSdlBmp(bytes, out, error);
    if (!JpegTablesOk(bytes, error) || !HdrRunsOk(bytes, error)) return false;
    if (StartsWith(bytes, "P5") || StartsWith(bytes, "P6")) {
        PnmHeader header;
        if (!ReadPnmHeader(bytes, &header, error)) return false;
        if (header.maximum > 255) {
            DecodePnm16(bytes, header, out);
            return true;
        }
    }
    std::vector<std::uint8_t> png;
    if (PngWithoutLeadingEmptyData(bytes, &png)) return DecodeStb(png, out, error);
    return DecodeStb(bytes, out, error);
}

}  // namespace gfx
