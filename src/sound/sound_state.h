// The sound subsystem's state: the working sample, its scratch copy, the two banks of 64 slots, the
// current tracker song and the installed module-file operations.
//
// Samples are signed 16-bit mono PCM at 44,100 Hz. The working sample keeps a 44-byte header area
// in front of its samples (sample k is at byte 44 + 2k); whole-buffer copies include it.
//
// The buffers (about 93 MB in all) are allocated on first use, zero-filled by the allocator, so an
// engine that never runs a sound operator does not touch them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "sound/module_file.h"
#include "sound/module_song.h"

namespace sound {

inline constexpr int kSampleRate = 44'100;
inline constexpr int kWorkBytes = 1'411'456;
inline constexpr int kHeaderBytes = 44;
inline constexpr int kWorkCapacity = (kWorkBytes - kHeaderBytes) / 2;  // 705,706 samples
inline constexpr int kSlotCount = 64;
inline constexpr int kSlotBytes = 705'600;
inline constexpr int kSlotSamples = kSlotBytes / 2;  // 352,800 samples, 8 seconds
inline constexpr int kBankBytes = kSlotCount * kSlotBytes;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<std::uint8_t[], FreeDeleter>;

struct SoundState {
    // Number of valid samples in the working sample; always within 0..kWorkCapacity.
    std::int32_t sampleCount = kSampleRate;

    // Samples last stored into each slot (for writing a slot out as a sound file).
    std::array<std::int32_t, kSlotCount> sampleBankLengths{};
    std::array<std::int32_t, kSlotCount> mixBankLengths{};

    // The current tracker song (none until a module loads) and the file operations it is read with.
    std::unique_ptr<ModuleSong> song;
    ModuleFileOps fileOps;
    // The two settings a pattern header record stores (p3, p4); nothing reads them.
    std::int32_t patternSettings[2] = {0, 0};

    // Buffers, allocated on first access.
    std::int16_t* Work();     // sample 0 of the working sample
    std::uint8_t* WorkRaw();  // byte 0 (the header area) of the working sample
    std::int16_t* Scratch();  // sample 0 of the scratch copy
    std::uint8_t* ScratchRaw();
    std::int16_t* SampleBankSlot(int slot);  // nullptr for a slot outside 0..63
    std::int16_t* MixBankSlot(int slot);
    // Sample `index` counted from the start of slot `slot` (0..63). Each bank is one buffer, so a
    // position past the slot's end reads on into the following slots, as stored sound projects
    // expect; a position outside the whole bank reads silence.
    std::int16_t SampleBankAt(int slot, std::int64_t index) { return BankAt(SampleBankSlot(0), slot, index); }
    std::int16_t MixBankAt(int slot, std::int64_t index) { return BankAt(MixBankSlot(0), slot, index); }
    bool Allocated() const { return work_ != nullptr; }

  private:
    static std::int16_t BankAt(const std::int16_t* bank, int slot, std::int64_t index) {
        const std::int64_t at = std::int64_t(slot) * kSlotSamples + index;
        return at >= 0 && at < std::int64_t(kSlotCount) * kSlotSamples ? bank[at] : 0;
    }
    void Allocate();
    Buffer work_, scratch_, sampleBank_, mixBank_;
};

}  // namespace sound
