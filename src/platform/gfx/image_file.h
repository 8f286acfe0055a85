// Image files named by records, decoded to RGBA and a filtered resize:
//   PNG, JPEG, BMP/DIB, TGA, binary PPM/PGM: stb_image;
//   run-length-encoded BMP/DIB (RLE4, RLE8): SDL2's BMP reader;
//   Radiance HDR: stb_image, as floats;
//   DDS (DXT1/DXT3/DXT5 and uncompressed layouts) and PFM: FreeImage.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gfx {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // top row first, tightly packed
    // Float images (HDR, PFM): the pixels as stored, top row first; `rgba` then holds them clamped to
    // 0..1 and rounded to 8 bits. Empty for 8-bit images.
    std::vector<float> rgbaFloat;
};

// Decodes an image held in memory. False with a reason in `error` for an unknown or corrupt file.
bool DecodeImage(std::span<const std::uint8_t> bytes, Image* out, std::string* error);
// Scales to `width` x `height` with a smooth filter (Mitchell down, Catmull-Rom up, edges clamped).
Image ResizeImage(const Image& in, int width, int height);
// Fills `rgba` from `rgbaFloat`, clamped to 0..1 and rounded to 8 bits.
void QuantiseFloat(Image* image);

// Decoded images baked for the web page: `opdemo export-web` decodes every image file a project
// names with the decoders above and ships the texels in the file's place; the page, which has no
// decoders, reads them back (its DecodeImage is ReadBakedImage). False with `error` set for bytes
// that are not a whole baked image.
std::string BakeImage(const Image& image);
bool IsBakedImage(std::span<const std::uint8_t> bytes);
bool ReadBakedImage(std::span<const std::uint8_t> bytes, Image* out, std::string* error);

}  // namespace gfx
