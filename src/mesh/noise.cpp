/*
 * Builds repeatable fractal noise from integer arithmetic, with no table and no stored state, so
 * equal inputs give equal results. FractalNoise sums octaves of ValueNoise2, which splits each
 * coordinate into cell and fraction and blends four SmoothNoise values, each a weighted mean of
 * nine hashes. Lattice steps wrap as unsigned, avoiding signed overflow at the int limits.
 */
#include "mesh/noise.h"

#include <cmath>
#include <cstdint>

namespace mesh {

namespace {

// Lattice coordinate of x by truncation toward zero; outside the int range it wraps like the hash.
std::int32_t Lattice(float x, float* frac) {
    const float whole = std::trunc(x);
    *frac = x - whole;
    // The negated test also catches NaN, and it must precede the int64 cast, which is undefined
    // for values out of range.
    if (!(std::fabs(whole) < 9.2e18f)) return 0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(whole)));
}

}  // namespace

float HashNoise(int i, int j) {
    std::uint32_t n = std::uint32_t(i) + 57u * std::uint32_t(j);
    n = n ^ (n << 13);
    // The mask keeps 31 bits, so m / 2^30 lies in [0, 2); m = 0 gives 1.
    const std::uint32_t m = (n * (n * n * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
    return static_cast<float>(1.0 - m / 1073741824.0);
}

float SmoothNoise(int i, int j) {
    // Neighbours wrap with the hash's 32-bit arithmetic.
    auto at = [](std::uint32_t a, std::uint32_t b) { return HashNoise(int(a), int(b)); };
    const std::uint32_t x = std::uint32_t(i), y = std::uint32_t(j);
    const float corners = at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1);
    const float sides = at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1);
    return corners / 16.0f + sides / 8.0f + at(x, y) / 4.0f;
}

float CosineLerp(float a, float b, float t) {
    // Cosine is even, so a negative fraction still gives a weight in 0..1: t = -0.25 and 0.25 both
    // give about 0.146.
    const float w = (1.0f - std::cos(t * 3.1415927f)) * 0.5f;
    return a * (1.0f - w) + b * w;
}

float ValueNoise2(float x, float y) {
    float fx = 0, fy = 0;
    const std::int32_t i = Lattice(x, &fx);
    const std::int32_t j = Lattice(y, &fy);
    const auto i1 = std::int32_t(std::uint32_t(i) + 1u), j1 = std::int32_t(std::uint32_t(j) + 1u);
    const float bottom = CosineLerp(SmoothNoise(i, j), SmoothNoise(i1, j), fx);
    const float top = CosineLerp(SmoothNoise(i, j1), SmoothNoise(i1, j1), fx);
    return CosineLerp(bottom, top, fy);
}

float FractalNoise(float x, float y, float scale, const std::array<float, 8>& offsets) {
    const float xs = (x - 0.5f) * scale;
    const float ys = (y - 0.5f) * scale;
    float sum = 0.0f;
    float g = 0.125f;
    float a = 0.5f;
    for (int k = 0; k < 8; ++k) {
        // The weights 1/2 to 1/256 sum to 255/256, which bounds the result; offsets shift x only.
        sum += a * ValueNoise2(g * xs + offsets[k], g * ys);
        g *= 2.0f;
        a *= 0.5f;
    }
    return std::fabs(sum);
}

}  // namespace mesh
