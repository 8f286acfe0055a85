#include "platform/os/clock.h"

#include <cmath>
#include <limits>

namespace os {

void FrameClock::Start() {
    origin_ = std::chrono::steady_clock::now();
    frames_ = 0;
    extraMs_ = 0.0;
    holds_ = 0;
}

void FrameClock::Hold() {
    if (kind != Kind::kReal) return;
    if (holds_ == 0) heldMs_ = NowMs();
    ++holds_;
}

double FrameClock::NowMs() const {
    if (kind == Kind::kVirtual) return static_cast<double>(frames_) * kFramePeriodMs + extraMs_;
    if (holds_ > 0) return heldMs_;
    const auto elapsed = std::chrono::steady_clock::now() - origin_;
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

void FrameClock::FrameRendered() {
    if (kind == Kind::kVirtual) ++frames_;
}

void FrameClock::SetPartFrames(double frames) {
    const double now = NowMs();
    const auto partFrames = [now](double start) { return (now - start) / kFramePeriodMs; };
    // The subtraction and the division round. Among the starts a few units in the last place either
    // side, take one that gives `frames` exactly, else the one that reads least while not below it.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double candidate = now - frames * kFramePeriodMs;
    for (int i = 0; i < 8; ++i) candidate = std::nextafter(candidate, -kInf);
    double best = candidate;
    for (int i = 0; i <= 16; ++i, candidate = std::nextafter(candidate, kInf)) {
        const double read = partFrames(candidate);
        if (read < frames) break;  // later candidates read less still
        best = candidate;
        if (read == frames) break;
    }
    partStartMs = best;
}

void FrameClock::SetFrame(std::int64_t frame) {
    frames_ = frame;
    extraMs_ = 0.0;
}

}  // namespace os
