// Arithmetic shared by the sound operators: conversions to 16-bit samples, the combine rule, the
// oscillator waveforms.
#pragma once

#include <cmath>
#include <cstdint>

namespace sound {

// Truncates toward zero and keeps the low 16 bits. NaN gives 0; magnitudes beyond the 64-bit range
// saturate first, so every input has a defined result.
inline std::int16_t Trunc16(double v) {
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return static_cast<std::int16_t>(-1);  // low bits of INT64_MAX
    if (v <= -9.2e18) return 0;                             // low bits of INT64_MIN
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int64_t>(v) & 0xFFFF));
}

// Limits to -32767..32767, then truncates toward zero. NaN gives 0.
inline std::int16_t Clamp16(double v) {
    if (!(v == v)) return 0;
    if (v > 32767.0) v = 32767.0;
    if (v < -32767.0) v = -32767.0;
    return static_cast<std::int16_t>(v);
}

inline double ClampRange(double v, double lo, double hi) {
    if (!(v == v)) return 0.0;
    return v < lo ? lo : (v > hi ? hi : v);
}

// Mixes a generated value into the existing sample (op 0 replace, 1 add, 2 subtract, 3 product/1000,
// 4 comparison, 5 larger magnitude; anything else 0), wrapping to 16 bits.
inline std::int16_t CombineSample(std::int16_t fresh, std::int16_t old, int op) {
    int r = 0;
    switch (op) {
        case 0:
            r = fresh;
            break;
        case 1:
            r = old + fresh;
            break;
        case 2:
            r = old - fresh;
            break;
        case 3:
            r = fresh * old / 1000;
            break;
        case 4:
            r = fresh > old ? 32767 : -32767;
            break;
        case 5:
            r = std::abs(fresh) > std::abs(old) ? fresh : old;
            break;
        default:
            r = 0;
            break;
    }
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(r & 0xFFFF));
}

// x minus x truncated toward zero, in single precision (the mesh grid's Frac): the saw and
// triangle waveforms take their position in the period through it, so a long, high tone's phase
// is only as fine as a float of the period count allows.
inline float Frac(float x) {
    return x - std::trunc(x);
}

inline constexpr double kPi = 3.14159265358979323846;

// Phase step per sample of a frequency in hertz.
inline double PhaseStep(double hertz) {
    return hertz * 360.0 / 44100.0 * kPi / 180.0;
}

// Hash noise of the integer part of x, 0..1.
inline double NoiseWave(double x) {
    std::uint32_t n =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(ClampRange(x, -2147483648.0, 2147483647.0)));
    n ^= n << 13;
    const std::uint32_t m = n * (n * n * 15731u + 789221u) + 302570765u;
    const std::int32_t shifted = static_cast<std::int32_t>(m) >> 14;
    return double(shifted & 0xFFFF) / 65535.0;
}

// Waveform of shape 0 (sine), 2 (saw), 3 (triangle), 4 (square at half frequency) or 5 (noise); shape
// 1 (rectified) is |sin x| here, the oscillators that treat it differently do so themselves.
inline double Waveform(int shape, double x) {
    switch (shape) {
        case 0:
            return std::sin(x);
        case 1:
            return std::fabs(std::sin(x));
        case 2: {
            float f = Frac(static_cast<float>(x / (2 * kPi)));
            if (f < 0) f += 1;
            return 2 * double(f) - 1;
        }
        case 3: {
            float f = Frac(static_cast<float>(x / (2 * kPi)));
            if (f < 0) f += 1;
            const double t = 2 * double(f);
            return t <= 1 ? 2 * t - 1 : 2 * (2 - t) - 1;
        }
        case 4: {
            const double s = std::sin(x / 2);
            return s > 0 ? 1.0 : (s < 0 ? -1.0 : 0.0);
        }
        case 5:
            return NoiseWave(x);
        default:
            return 0.0;
    }
}

}  // namespace sound
