/*
 * Hands out addresses into the sound buffers; whichever accessor needs one first has Allocate
 * create all four together.
 */
#include "sound/sound_state.h"

#include <new>

namespace sound {

namespace {
Buffer Zeroed(std::size_t bytes) {
    // calloc hands large blocks out as fresh zero pages: nothing is touched until written.
    void* p = std::calloc(bytes, 1);
    // Running out of memory throws, so a null from the slot accessors only ever means a slot out
    // of range.
    if (!p) throw std::bad_alloc();
    return Buffer(static_cast<std::uint8_t*>(p));
}
}  // namespace

void SoundState::Allocate() {
    // Later calls stop here, so pointers already handed out keep their buffers and contents.
    if (work_) return;
    work_ = Zeroed(kWorkBytes);
    scratch_ = Zeroed(kWorkBytes);
    sampleBank_ = Zeroed(kBankBytes);
    mixBank_ = Zeroed(kBankBytes);
}

std::uint8_t* SoundState::WorkRaw() {
    Allocate();
    return work_.get();
}

std::int16_t* SoundState::Work() {
    return reinterpret_cast<std::int16_t*>(WorkRaw() + kHeaderBytes);
}

std::uint8_t* SoundState::ScratchRaw() {
    Allocate();
    return scratch_.get();
}

std::int16_t* SoundState::Scratch() {
    return reinterpret_cast<std::int16_t*>(ScratchRaw() + kHeaderBytes);
}

std::int16_t* SoundState::SampleBankSlot(int slot) {
    // Tested before Allocate, so a bad slot number does not create the buffers.
    if (slot < 0 || slot >= kSlotCount) return nullptr;
    Allocate();
    return reinterpret_cast<std::int16_t*>(sampleBank_.get() + std::size_t(slot) * kSlotBytes);
}

std::int16_t* SoundState::MixBankSlot(int slot) {
    if (slot < 0 || slot >= kSlotCount) return nullptr;
    Allocate();
    // The offset is in bytes, added before the cast: slot 2 starts at byte 1,411,200, sample
    // 705,600 of the bank.
    return reinterpret_cast<std::int16_t*>(mixBank_.get() + std::size_t(slot) * kSlotBytes);
}

}  // namespace sound
