// PNG output of read-back pixels.
#pragma once

#include <cstdint>
#include <string>

namespace gfx {

// Writes `width` x `height` RGBA pixels, top row first, tightly packed. False when the file cannot
// be written.
bool WritePng(const std::string& path, int width, int height, const std::uint8_t* rgba);

}  // namespace gfx
