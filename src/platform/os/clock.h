// The frame clock: milliseconds since the clock was started, and the time at which the playing part
// began. Two kinds:
//   - real: a steady clock (interactive play);
//   - virtual: advances exactly one frame period each time a frame is rendered, so offline
//     rendering and tests are deterministic. Frame k of a virtual clock reads k x 1000/60 ms.
// The frame interpreter calls FrameRendered() at the end of every frame; only the virtual clock
// reacts to it.
#pragma once

#include <chrono>
#include <cstdint>

namespace os {

inline constexpr double kFramePeriodMs = 1000.0 / 60.0;  // 16.666666666666668

struct FrameClock {
    enum class Kind { kReal, kVirtual };

    Kind kind = Kind::kVirtual;
    double partStartMs = 0.0;  // clock time at which the playing part began

    FrameClock() { Start(); }

    // Real: the origin becomes now. Virtual: back to frame 0.
    void Start();
    // Milliseconds since Start (virtual: frames rendered x the frame period).
    double NowMs() const;
    // Moves the part's start so that the part time, (NowMs() - partStartMs) / kFramePeriodMs, reads
    // `frames` now: exactly where the arithmetic allows, otherwise the nearest value above it.
    void SetPartFrames(double frames);
    // Called once per rendered frame; moves a virtual clock on by one frame period.
    void FrameRendered();
    // Virtual only: the clock reads exactly `frame` frame periods (the next frame samples this time).
    void SetFrame(std::int64_t frame);
    std::int64_t Frame() const { return frames_; }
    // Virtual only: moves the clock on by `ms` without rendering (a test's stand-in for time passing
    // between frames).
    void AdvanceMs(double ms) { extraMs_ += ms; }
    // Real only: the clock reads what it read at the first Hold() until as many Release() calls,
    // so that frames drawn at a set time (a paused picture, the player's check after a seek)
    // sample that time, however long they take. Afterwards it reads the steady clock again.
    void Hold();
    void Release() {
        if (holds_ > 0) --holds_;
    }

  private:
    std::chrono::steady_clock::time_point origin_{};
    std::int64_t frames_ = 0;
    double extraMs_ = 0.0;
    int holds_ = 0;
    double heldMs_ = 0.0;
};

}  // namespace os
