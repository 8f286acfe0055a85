// GridPoints: the control points of the curve operator, appended by the curve-point records of its
// chain, and CurveSegmentSamples, the samples per segment of the last curve drawn. The path capture
// reads both.
#pragma once

#include <array>
#include <cstdint>

namespace render {

// Array entry 0 is curve entry −1 (an end condition); points are stored from curve entry 0, and the
// two entries after the last point hold the end conditions, so at most 1,021 points fit.
inline constexpr int kGridPointEntries = 1024;
inline constexpr int kMaxCurvePoints = kGridPointEntries - 3;

struct GridPoints {
    std::array<double, kGridPointEntries> x{}, y{}, z{};
    std::int32_t counter = 0;         // points held = counter − 1 once a curve has reset it to 1
    std::int32_t segmentSamples = 0;  // CurveSegmentSamples

    // Curve entry i (−1 .. 1,022) → array index.
    static constexpr int Slot(int entry) { return entry + 1; }
};

}  // namespace render
