// A tracker song in memory, loaded from an Extended Module (XM) file: header fields, patterns,
// instruments and their samples widened to 16 bits. The loader reads the file only through the
// installed module-file operations.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sound/module_file.h"

namespace sound {

inline constexpr int kKeyOff = 255;
inline constexpr int kMaxSamplesPerInstrument = 16;
inline constexpr int kEnvelopePoints = 12;
inline constexpr int kSampleGuard = 8;  // extra samples after the data, room for the loop guard

enum LoopMode : std::uint8_t { kLoopNone = 1, kLoopForward = 2, kLoopPingPong = 4 };

struct ModuleSample {
    std::vector<std::int16_t> data;  // length + kSampleGuard samples once loaded
    std::uint32_t length = 0;        // in samples
    std::uint32_t loopStart = 0;
    std::uint32_t loopLength = 0;
    std::uint8_t volume = 0;  // 0..64
    std::int8_t finetune = 0;
    std::uint8_t panning = 0;
    std::int8_t relativeNote = 0;
    std::uint8_t loopMode = kLoopNone;
    std::uint8_t bits = 16;
};

struct Envelope {
    std::array<std::array<std::uint16_t, 2>, kEnvelopePoints> points{};  // (x, y)
    std::uint8_t count = 0;                                              // at most kEnvelopePoints
    std::uint8_t sustain = 0, loopStart = 0, loopEnd = 0;
    std::uint8_t type = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
};

struct ModuleInstrument {
    int sampleCount = 0;                // 0..16
    std::vector<ModuleSample> samples;  // sampleCount entries
    std::array<std::uint8_t, 96> noteMap{};
    Envelope volume, panning;
    std::uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    std::uint32_t fadeout = 0;  // stored doubled

    // Sample reference i (0..15); those beyond the count are the shared empty sample.
    const ModuleSample& Sample(int i) const;
};

struct ModulePattern {
    int rows = 64;
    std::vector<std::uint8_t> notes;  // rows x channels x 5: note, instrument, volume, effect, parameter
};

// The sample-load operation: fills `buffer` with `bytes` bytes for sample `sample` of instrument
// `instrument` (0-based), `bits` per sample.
using SampleLoader =
    std::function<void(std::uint8_t* buffer, std::int64_t bytes, int bits, int instrument, int sample)>;

struct ModuleSong {
    int songLength = 0;
    int restart = 0;
    int channels = 0;
    int instrumentCount = 0;
    int flags = 0;  // bit 0: linear frequency table
    int tempo = 0;
    int bpm = 0;
    std::array<std::uint8_t, 256> orders{};
    int filePatternCount = 0;
    int patternCount = 0;  // file count, or more when the orders name higher patterns
    int globalVolume = 64;
    bool samplesFromBank = false;  // samples came from the sample-load operation
    std::vector<ModulePattern> patterns;
    std::vector<ModuleInstrument> instruments;

    const std::uint8_t* Note(int pattern, int row, int channel) const;  // nullptr outside the song
};

// Memory a song may take for its pattern and sample data; a module asking for more fails to load.
inline constexpr std::int64_t kModuleMemoryBudget = 256LL << 20;

// Loads the module `name` through `ops`. Without a sample loader the sample data is read from the
// file and delta-decoded; with one, it supplies plain PCM and the file's data is skipped. Returns
// nullptr on failure and says why in `error`.
std::unique_ptr<ModuleSong> LoadModule(const ModuleFileOps& ops, const std::string& name,
                                       const SampleLoader& sampleLoader, std::string* error = nullptr);

}  // namespace sound
