// Pieces shared by the sound operator families: the engine's sound state and the operations that
// are also useful outside a handler (tests, the sound command, benchmarks).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "project/engine.h"
#include "sound/sound_state.h"

namespace sound {

inline SoundState& State(Engine& e) {
    return *e.sound;
}

// The samples the operators process: samples 0..sampleCount-1 of the working sample.
inline std::span<std::int16_t> WorkSpan(SoundState& s) {
    return {s.Work(), static_cast<std::size_t>(s.sampleCount)};
}

// Gain curve from a captured path (x = time, y = gain): multiplies sample i by 3 x the gain found at
// e = i / 50000 - 0.882 (so sample 44,100 sits at e = 0). `length` is the path's usable point count.
// The search finds, for each sample, the first segment j with x[j] < e <= x[j+1], as a linear scan
// would, but in one pass over the points and samples.
void ApplyPathEnvelope(std::span<std::int16_t> samples, std::span<const float> x, std::span<const float> y,
                       int length);

// The 257-tap convolution y[n] = sum over k of h[k] x[n + k - 128] (terms outside the sample
// omitted, summed in k order), clamped to 16 bits and written back.
void Convolve257(std::span<std::int16_t> samples, const double* kernel);
void HighPassKernel(int cutoff, double* kernel);
void EqualizerKernel(const int gainParams[6], bool zeroIsUnity, double* kernel);

// LoadWave's work on the bytes of a wave file: a canonical 44-byte-header file (mono, 44,100 Hz, 8 or 16
// bits) is read as its first `sampleCount` bytes, 8-bit data mapped byte * 255 - 32385 and 16-bit data
// copied as it is; any other RIFF/WAVE file is decoded, mixed to mono and converted to 44,100 Hz (a
// wave converted so on the host, wav.h's BakeWave, is taken as that decoder's output). The
// samples are cleared first and the data placed from sample 0 on; with `loop` it is tiled to fill the
// sample. False with a reason, the samples unchanged, when the file is not a wave file that can be read.
bool LoadWave(SoundState& s, std::span<const std::uint8_t> file, bool loop, std::string* why);

// Resolves a file named by a record against the asset directory. Absolute paths and paths with a
// ".." component are refused with a reason.
bool ResolveAssetPath(const std::string& assetDir, const std::string& name, std::string* path,
                      std::string* why);

}  // namespace sound
