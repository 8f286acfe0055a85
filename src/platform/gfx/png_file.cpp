/*
 * Encodes pixels as PNG files and computes the checksum PNG chunks carry. Eight-bit RGBA goes to
 * stb_image_write in a single call, while 16-bit RGB is assembled here, since that library's PNG
 * writer takes 8-bit samples. For the latter, rows are serialised and deflated, then wrapped in
 * chunks in memory, each closed by a Crc32 value, and the finished bytes go to disk in one write.
 * The only state kept between calls is Crc32's lookup tables, built on first use.
 */
#include "platform/gfx/png_file.h"

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace gfx {

bool WritePng(const std::string& path, int width, int height, const std::uint8_t* rgba) {
    if (width <= 0 || height <= 0 || !rgba) return false;
    return stbi_write_png(path.c_str(), width, height, 4, rgba, width * 4) != 0;
}

// A result can be passed back as `crc` to continue over more data: the inversion on entry undoes
// the one on return. With size 0 the value comes back unchanged.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    // Eight tables, so that eight bytes are folded in per step (a 4K picture is 33 MB).
    static const auto tables = [] {
        std::array<std::array<std::uint32_t, 256>, 8> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // Bits leave at the low end, so n = 128 shifts down to 1 in seven steps and the eighth
            // makes t[0][128] the polynomial itself.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        // t[k][n] is the effect of byte n followed by k zero bytes, so it needs t[k - 1] complete
        // first.
        for (std::uint32_t n = 0; n < 256; ++n)
            for (int k = 1; k < 8; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
        return t;
    }();
    crc = ~crc;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint8_t* p = data + i;
        // The running CRC reaches only the first four bytes. Assembling them by shifts gives the
        // same value on any host byte order and alignment.
        const std::uint32_t lo = crc ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                        std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
        crc = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^
              tables[4][lo >> 24] ^ tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^ tables[0][p[7]];
    }
    // The remaining 0 to 7 bytes go singly: 20 bytes take two steps of eight and four here.
    for (; i < size; ++i) crc = tables[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

namespace {

void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

// One chunk: length, type, data, CRC over type and data.
void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size) {
    PutBig32(out, std::uint32_t(size));
    // Marks where the type begins, so the CRC leaves out the length field just written.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    PutBig32(out, Crc32(out.data() + start, size + 4));
}

}  // namespace

bool WritePng16(const std::string& path, int width, int height, const std::uint16_t* rgb) {
    if (width <= 0 || height <= 0 || !rgb) return false;
    // Rows of filter byte 0 and big-endian samples, deflated by the writer's own compressor.
    const std::size_t rowBytes = std::size_t(width) * 6 + 1;
    std::vector<std::uint8_t> raw(rowBytes * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = raw.data() + std::size_t(y) * rowBytes;
        row[0] = 0;
        const std::uint16_t* in = rgb + std::size_t(y) * std::size_t(width) * 3;
        for (std::size_t i = 0; i < std::size_t(width) * 3; ++i) {
            // High byte first, after the filter byte: 0x1234 in sample 0 becomes row[1] = 0x12,
            // row[2] = 0x34.
            row[1 + 2 * i] = std::uint8_t(in[i] >> 8);
            row[2 + 2 * i] = std::uint8_t(in[i] & 0xFF);
        }
    }
    int packedSize = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> packed(
        stbi_zlib_compress(raw.data(), int(raw.size()), &packedSize, 6), [](void* p) { STBIW_FREE(p); });
    if (!packed) return false;
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBig32(header, std::uint32_t(width));
    PutBig32(header, std::uint32_t(height));
    header.insert(header.end(), {16, 2, 0, 0, 0});  // 16 bits, RGB, deflate, no filter set, no interlace
    PutChunk(file, "IHDR", header.data(), header.size());
    PutChunk(file, "IDAT", packed.get(), std::size_t(packedSize));
    PutChunk(file, "IEND", nullptr, 0);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose comes first so that the file is closed even after a short write; it also flushes, so
    // its failure counts as a failed write.
    return std::fclose(f) == 0 && written;
}

}  // namespace gfx
