#include "platform/os/clock.h"

namespace os {

void FrameClock::Start() {
    origin_ = std::chrono::steady_clock::now();
    frames_ = 0;
    extraMs_ = 0.0;
}

double FrameClock::NowMs() const {
    if (kind == Kind::kVirtual) return static_cast<double>(frames_) * kFramePeriodMs + extraMs_;
    const auto elapsed = std::chrono::steady_clock::now() - origin_;
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

void FrameClock::FrameRendered() {
    if (kind == Kind::kVirtual) ++frames_;
}

void FrameClock::SetFrame(std::int64_t frame) {
    frames_ = frame;
    extraMs_ = 0.0;
}

}  // namespace os
