/*
 * Computes the values that replace p1..p20 of a record in the frame image just before its handler
 * runs. ApplyModulators reads the base values from the master image, obtains a term from the
 * cache, the random generator or a path curve according to the mode, and writes the low 16 bits of
 * the result to the frame image. The cached terms depend only on the set and the operator time, so
 * consecutive records under the same settings share them. Setting handlers change the set between
 * records, and the cache notices this by comparing its inputs.
 */
#include "project/modulators.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "project/engine.h"

namespace project {

std::int16_t TruncToInt16Bits(double v) {
    // 2^63 bounds the range a truncation to 64 bits can hold.
    if (!(v > -9.2233720368547758e18 && v < 9.2233720368547758e18)) return 0;
    // Keeping the low 16 bits wraps large values: 40000 becomes -25536, while -1.9 first truncates
    // to -1.
    const auto whole = static_cast<std::int64_t>(v);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(whole & 0xFFFF));
}

// The term cache needs no invalidation here, because RefreshCache compares the rates, amplitudes
// and phases it was built from.
void ModulatorSet::Reset() {
    rate.fill(0.0f);
    amplitude.fill(0.0f);
    phase.fill(0.0f);
    lowerBound.fill(-32767.0f);
    upperBound.fill(32767.0f);
    clampSwitch = 0;
}

int ClampParam(const ModulatorSet& set, int value, int i) {
    if (set.clampSwitch != 1 || i < 1 || i > kModulatedParams) return value;
    const float v = static_cast<float>(value);
    const float upper = set.upperBound[i - 1];
    const float lower = set.lowerBound[i - 1];
    if (v > upper) return TruncToInt16Bits(upper);
    if (v < lower) return TruncToInt16Bits(lower);
    return value;
}

float CurveValue(const PathTable& paths, int curve, double t) {
    if (curve < 0 || curve >= kPathCount) return 0.0f;
    const std::int32_t n = paths.lengths[curve];
    const float* x = &paths.x[PathTable::At(curve, 0)];
    const float* y = &paths.y[PathTable::At(curve, 0)];
    if (n < 1) return 0.0f;
    if (n == 1) return y[0];
    const int k = std::min(n - 2, 1000);
    // Keys are in thousands of frames, so t = 1500 looks up 1.5.
    const float d = static_cast<float>(t / 1000.0);
    if (x[k] < d) return y[k];  // after the last key the last value holds
    if (d < 0.0f) return y[0];
    for (int j = 0; j < kPathPoints - 1; ++j) {
        // The strict lower test skips intervals between equal keys, which would divide by zero.
        // With keys 1 and 2, values 10 and 20 and d = 1.5, f is 0.5 and the result 15.
        if (x[j] < d && d <= x[j + 1]) {
            const float f = static_cast<float>((double(d) - x[j]) / (double(x[j + 1]) - x[j]));
            return static_cast<float>((1.0 - f) * y[j] + double(f) * y[j + 1]);
        }
    }
    // A time between 0 and a later first key matches no interval; the 0 leaves the parameter at
    // its master value.
    return 0.0f;
}

namespace {

// Records of these types reach their handlers with the master's p1..p20, so the modulators do not
// alter the settings they carry.
bool IsSettingType(int type) {
    switch (type) {
        case 34:
        case 35:
        case 36:
        case 111:
        case 112:
        case 113:
        case 126:
            return true;
        default:
            return false;
    }
}

// Modes whose term is a function of the set and the time alone.
bool CachedMode(int mode) {
    // Mode 5 needs a fresh random number for each parameter, and mode 7 reads curve numbers and
    // paths that the cache does not compare.
    return mode >= 0 && mode <= 8 && mode != 5 && mode != 7;
}

// Only modes 0 and 8 rewrite every parameter; the others only those with a non-zero rate.
bool Processed(int mode, float rate) {
    return mode == 0 || mode == 8 || rate != 0.0f;
}

// The position f in (-1, 1) of a ramp: the remainder of a by A with the sign of a, over A.
double RampPosition(double a, double amp) {
    // With amp = 100, a = 250 gives 0.5 and a = -30 gives -0.3.
    return (a - amp * std::trunc(a / amp)) / amp;
}

double Term(int mode, double r, double amp, double ph, double t) {
    switch (mode) {
        case 0:
            // The phase is in degrees: rate 0, phase 90 and amplitude 100 give a constant 100. The
            // amplitude is also part of the angle, so doubling it doubles the speed.
            return std::sin(r * t * amp / 1'000'000.0 + ph * std::numbers::pi / 180.0) * amp;
        case 8:
            return std::fabs(std::sin(r * t * amp / 1'000'000.0 + ph * std::numbers::pi / 180.0)) * amp;
        case 1: {
            if (amp == 0.0) return 0.0;
            // Rate 1000, amplitude 100, phase 0 and t = 1200 give a = 120, which wraps to 20.
            const double a = r * t / 100.0 * amp / 1000.0 / 10.0 + ph;
            return static_cast<float>(a - amp * std::trunc(a / amp));
        }
        case 2:
        case 3:
        case 4:
        case 6: {
            if (amp == 0.0) return 0.0;
            // Rate 10, amplitude 100, phase 0 and t = 500 give f = 0.5; the term is then 25 in
            // mode 2, 12.5 in mode 3, about 84 in mode 4 and about 70.7 in mode 6.
            const double f = RampPosition(r * t * amp / 1000.0 / 10.0 + ph, amp);
            if (mode == 2) return amp * f * f;
            if (mode == 3) return amp * f * f * f;
            if (mode == 4) return amp * std::sqrt(std::sqrt(f));
            return amp * std::sqrt(f);
        }
        default:
            return 0.0;
    }
}

void RefreshCache(ModulatorSet& set, double t) {
    ModulatorSet::TermCache& c = set.cache;
    // Compared bit for bit: equal inputs give equal terms.
    const std::size_t row = sizeof(c.inputs[0]);
    if (c.valid && c.mode == set.mode && std::memcmp(&c.time, &t, sizeof t) == 0 &&
        std::memcmp(c.inputs[0], set.rate.data(), row) == 0 &&
        std::memcmp(c.inputs[1], set.amplitude.data(), row) == 0 &&
        std::memcmp(c.inputs[2], set.phase.data(), row) == 0) {
        return;
    }
    c.valid = true;
    c.mode = set.mode;
    c.time = t;
    std::memcpy(c.inputs[0], set.rate.data(), row);
    std::memcpy(c.inputs[1], set.amplitude.data(), row);
    std::memcpy(c.inputs[2], set.phase.data(), row);
    for (int i = 0; i < kModulatedParams; ++i) {
        c.term[i] = Processed(set.mode, set.rate[i])
                        ? Term(set.mode, set.rate[i], set.amplitude[i], set.phase[i], t)
                        : 0.0;
    }
}

}  // namespace

void ApplyModulators(Engine& e) {
    const std::int32_t at = e.cursor;
    // Outside a frame there is no frame image: writing would change the master for good.
    if (!e.project.InFrame()) return;
    // p1..p20 of the record, in both images.
    if (!InImage(at, 2 * (kModulatedParams + 1))) return;
    if (IsSettingType(RecordType(e.project, at))) return;
    ModulatorSet& set = e.interp.modulators;
    const int mode = set.mode;
    if (mode < 0 || mode > 8) return;
    const double t = e.interp.operatorTime;
    const std::uint8_t* master = e.project.Master() + at;
    std::uint8_t* frame = e.project.Current() + at;
    if (CachedMode(mode)) RefreshCache(set, t);

    for (int i = 1; i <= kModulatedParams; ++i) {
        const float rate = set.rate[i - 1];
        if (!Processed(mode, rate)) continue;
        // The cast restores the sign: bytes FF FF read as -1, not 65535.
        const int base = static_cast<std::int16_t>(master[2 * i] | master[2 * i + 1] << 8);
        int v = 0;
        if (mode == 5) {
            // One number is drawn per processed parameter, so skipping or reordering parameters
            // changes what later ones receive.
            const int r = e.rng.Next();
            v = ClampParam(set, TruncToInt16Bits((2.0 * r - 32767.0) * set.amplitude[i - 1] / 32768.0), i);
        } else if (mode == 7) {
            const float curve = CurveValue(e.interp.paths, set.curve[i - 1], t);
            // A curve value of 0.25 adds 250 to the master value.
            v = TruncToInt16Bits(double(curve) * 1000.0 + base);
        } else {
            // The sum is truncated once, after the addition: a term of 2.5 on a base of -3 gives
            // -0.5 and so 0, not -1.
            v = ClampParam(set, TruncToInt16Bits(set.cache.term[i - 1] + base), i);
        }
        frame[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        frame[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
}

}  // namespace project
