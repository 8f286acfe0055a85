// WAVE files: writing 16-bit PCM in the canonical 44-byte RIFF layout, and reading RIFF/WAVE files of
// any layout (PCM 8/16/24/32-bit, float, ADPCM, extensible headers, extra chunks) through libsndfile.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sound {

// The file bytes: the 44-byte header followed by the samples (interleaved when `channels` > 1),
// little-endian.
std::vector<std::uint8_t> EncodeWav(std::span<const std::int16_t> samples, int sampleRate = 44'100,
                                    int channels = 1);

// Writes the file; false with `error` set when it cannot be written.
bool WriteWav(const std::string& path, std::span<const std::int16_t> samples, std::string* error,
              int sampleRate = 44'100, int channels = 1);

// True when `file` starts with the canonical 44-byte header of a mono 44,100 Hz PCM file of 8 or 16
// bits: "RIFF", "WAVE", a 16-byte "fmt " chunk (format 1, one channel, 44,100 Hz, 8 or 16 bits) and
// the "data" chunk header at byte 36. Sizes, byte rate and block alignment are not checked.
bool IsCanonicalWav(std::span<const std::uint8_t> file);

// Interleaved signed 16-bit frames at the file's own rate and channel count.
struct Pcm16 {
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
};

// Decodes a RIFF/WAVE file held in memory. Samples are rounded to the nearest 16-bit value
// (8-bit data becomes (byte - 128) * 256). False with a reason in `error` when the file is not a
// wave file libsndfile can read.
bool DecodeWav(std::span<const std::uint8_t> file, Pcm16* out, std::string* error);

// Decodes a RIFF/WAVE file held in memory to mono (the channels averaged) at 44,100 Hz (other rates
// converted with libsoxr's high-quality resampler), keeping at most `maxSamples` samples.
bool DecodeWavMono44k(std::span<const std::uint8_t> file, std::size_t maxSamples,
                      std::vector<std::int16_t>* out, std::string* error);

// Waves converted for the web page, which has no decoder: `opdemo export-web` decodes each wave
// file a project names that is not canonical, as DecodeWavMono44k does (up to a whole working
// sample), and ships the samples in the file's place; LoadWave takes the first ones it wants in place
// of the decoder's. ReadBakedWave keeps at most `maxSamples`; false with `error` set for bytes that
// are not a whole converted wave.
std::vector<std::uint8_t> BakeWave(std::span<const std::int16_t> samples);
bool IsBakedWave(std::span<const std::uint8_t> file);
bool ReadBakedWave(std::span<const std::uint8_t> file, std::size_t maxSamples, std::vector<std::int16_t>* out,
                   std::string* error);

// Reads and decodes the file at `path` as DecodeWav does; `error` names the file.
bool ReadWav(const std::string& path, Pcm16* out, std::string* error);

}  // namespace sound
