// Frames for the page: JPEG (libturbojpeg) while the show plays, where speed matters more than the
// last bit of each pixel, and lossless WebP (libwebp) for a still picture, which then shows exactly
// what the engine drew.
#pragma once

#include <cstdint>
#include <vector>

namespace studio {

// `rgba`: width x height pixels, 4 bytes each, top row first. False when the encoder fails.
bool EncodeJpeg(const std::uint8_t* rgba, int width, int height, int quality, std::vector<std::uint8_t>* out);
bool EncodeLosslessWebp(const std::uint8_t* rgba, int width, int height, std::vector<std::uint8_t>* out);

}  // namespace studio
