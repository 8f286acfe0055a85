// Image files named by records: PNG, JPEG, BMP and TGA decoded to 8-bit RGBA, and a filtered resize.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gfx {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // top row first, tightly packed
};

// Decodes an image held in memory. False with a reason in `error` for an unknown or corrupt file.
bool DecodeImage(std::span<const std::uint8_t> bytes, Image* out, std::string* error);
// Scales to `width` x `height` with a smooth filter (Mitchell down, Catmull-Rom up, edges clamped).
Image ResizeImage(const Image& in, int width, int height);

}  // namespace gfx
