// PNG output of read-back pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gfx {

// Writes `width` x `height` RGBA pixels, top row first, tightly packed. False when the file cannot
// be written.
bool WritePng(const std::string& path, int width, int height, const std::uint8_t* rgba);
// Writes `width` x `height` 16-bit RGB pixels (three values per pixel, top row first, tightly
// packed) as a 48-bit PNG. False when the file cannot be written.
bool WritePng16(const std::string& path, int width, int height, const std::uint16_t* rgb);

// The CRC-32 of PNG chunks, zip and gzip (polynomial 0xEDB88320, initial and final inversion).
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace gfx
