// The parameter modulators: a global ModulatorSet that rewrites p1..p20 of every record in the frame
// image, before its handler runs, as a function of the operator time. Base values always come from
// the master image, so modulation never accumulates. Setting records (types 34..39, 93..95, 105,
// 111..114, 126) configure the set; every scene begin resets it except for the mode and the curve
// numbers.
//
// Also here: the path table (paths captured from staged vertices; mode 7 reads them as curves with
// x = key in thousands of frames and y = value) and the path-follow operator.
//
// Results the formulas leave open are defined as follows:
//   - A value that is not a number or lies beyond the 64-bit range (for example the root of a
//     negative ramp position in modes 4 and 6) is stored as 0, which is what the low 16 bits of the
//     processor's "integer indefinite" give; the clamp then applies as usual.
//   - Modes 1..4 and 6 with amplitude 0 (a division by zero) add nothing: the parameter gets its
//     master value, clamped when the clamp is on.
//   - Mode 7 with a curve number outside 0..255 or a path of no points gives e = 0 (the master
//     value); a path of one point gives that point's value at every time.
//   - PathFollow on a path outside 0..255 does nothing; looping (end = 1) on a path of length 0 or
//     less samples point 0; a position past the table's last point holds that point, so no read
//     leaves the path; parameter indices above 110 are not written.
#pragma once

#include <array>
#include <cstdint>

#include "platform/os/zeroed_array.h"

struct Engine;

namespace project {

inline constexpr int kModulatedParams = 20;
inline constexpr int kPathCount = 256;
inline constexpr int kPathPoints = 10'240;

// Truncates toward zero and keeps the low 16 bits as a signed value. NaN, infinities and values
// beyond the 64-bit range give 0.
std::int16_t TruncToInt16Bits(double v);

struct PathTable {
    // Point j of path p is element p * kPathPoints + j.
    os::ZeroedArray<float> x{std::size_t(kPathCount) * kPathPoints};
    os::ZeroedArray<float> y{std::size_t(kPathCount) * kPathPoints};
    os::ZeroedArray<float> z{std::size_t(kPathCount) * kPathPoints};
    std::array<std::int32_t, kPathCount> lengths{};  // PathLengths: usable points of each path

    static std::size_t At(int path, int point) {
        return std::size_t(path) * kPathPoints + std::size_t(point);
    }
};

struct ModulatorSet {
    std::int32_t mode = 0;  // 0..8; kept by scene begin
    std::array<float, kModulatedParams> rate{};
    std::array<float, kModulatedParams> amplitude{};
    std::array<float, kModulatedParams> phase{};
    std::array<float, kModulatedParams> lowerBound;
    std::array<float, kModulatedParams> upperBound;
    std::int32_t clampSwitch = 0;
    std::array<std::int32_t, kModulatedParams> curve{};  // kept by scene begin
    std::int32_t spareMode = 0;  // written by types 234, 235, 237, 238; read by nothing

    ModulatorSet() { Reset(); }
    // What a scene begin does: rate, amplitude and phase 0, bounds -32767..32767, clamp off.
    void Reset();

    // The modulation term of each parameter depends only on the set and the time, not on the
    // record, so it is computed once per (set, time) and reused for every record.
    struct TermCache {
        bool valid = false;
        std::int32_t mode = 0;
        double time = 0.0;
        float inputs[3][kModulatedParams] = {};  // rate, amplitude, phase the terms were computed from
        std::array<double, kModulatedParams> term{};
    };
    TermCache cache;
};

// Returns `value` limited to [LowerBound[i], UpperBound[i]] (i = 1..20) when the clamp switch is 1,
// else `value`. The bounds are compared as floats and applied truncated toward zero; the upper bound
// is tested first.
int ClampParam(const ModulatorSet& set, int value, int i);

// The curve value of path `curve` at time `t` (frames), as mode 7 reads it.
float CurveValue(const PathTable& paths, int curve, double t);

// Rewrites p1..p20 of the record at the cursor in the current image from the master image.
void ApplyModulators(Engine& e);

}  // namespace project
