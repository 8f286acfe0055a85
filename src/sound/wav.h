// 16-bit PCM WAVE files (mono, or stereo with interleaved frames) in the canonical 44-byte RIFF layout.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sound {

// The file bytes: the 44-byte header followed by the samples, little-endian.
std::vector<std::uint8_t> EncodeWav(std::span<const std::int16_t> samples, int sampleRate = 44'100,
                                    int channels = 1);

// Writes the file; false with `error` set when it cannot be written.
bool WriteWav(const std::string& path, std::span<const std::int16_t> samples, std::string* error,
              int sampleRate = 44'100, int channels = 1);

}  // namespace sound
