// The dynamics group: slew shaping, a two-segment transfer curve, normalising and foldback.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "project/handlers.h"
#include "sound/sample_math.h"
#include "sound/sound_ops.h"

using sound::Clamp16;

// The output d chases the input: each difference is limited, then added as a blend of itself and
// its cube. With p1 = p2 = 500, a difference of 16384 moves d by 8192 + 2048 = 10240.
void OpSlewShaper(Engine& e) {
    std::span<std::int16_t> x = sound::WorkSpan(sound::State(e));
    if (x.empty()) return;
    const double s = P(e, 1) / 1000.0, limit = P(e, 2) / 1000.0 * 32768;
    double d = x[0];
    for (std::size_t i = 1; i < x.size(); ++i) {
        // Held to -limit first, then to +limit, so a negative limit has a defined result.
        const double step = std::min(std::max(x[i] - d, -limit), limit);
        d += (1 - s) * step + s * step * step * step / 1073741824.0;
        d = sound::ClampRange(d, -32767, 32767);
        x[i] = static_cast<std::int16_t>(d);
    }
}

void OpTransferCurve(Engine& e) {
    std::span<std::int16_t> x = sound::WorkSpan(sound::State(e));
    const double a = P(e, 1) / 255.0, b = P(e, 2) / 255.0;
    double c = P(e, 3) / 255.0;
    if (c <= 0) c = 0.001;
    for (std::int16_t& v : x) {
        const double f = std::abs(int(v)) / 32768.0;
        // Rises from 0 to a at the knee c, then runs to b at full scale. With a = 0.8, b = 1 and c
        // = 0.2, f = 0.6 gives 0.8 + 0.5 * 0.2 = 0.9.
        const double g = f < c ? a * f / c : a + (f - c) / (1 - c) * (b - a);
        v = Clamp16(v < 0 ? -g * 32768 : g * 32768);
    }
}

void OpNormalize(Engine& e) {
    std::span<std::int16_t> x = sound::WorkSpan(sound::State(e));
    int peak = 0;
    // Widened to int because the magnitude of -32768 does not fit in 16 bits.
    for (std::int16_t v : x) peak = std::max(peak, std::abs(int(v)));
    if (peak == 0) return;  // silence stays silence
    const double scale = 32765.0 / peak;
    for (std::int16_t& v : x) v = sound::Trunc16(scale * v);
}

void OpFoldback(Engine& e) {
    std::span<std::int16_t> x = sound::WorkSpan(sound::State(e));
    const int drive = P(e, 1);
    const float t = (8355585.0f - 32767.0f * drive) / 255.0f;
    const double gain = 1 + drive / 255.0;
    for (std::int16_t& sample : x) {
        float v = sample;
        // Reflects the excess back at the threshold. With drive 51, t is 26213.6, so 30000 folds
        // to 2t - 30000 = 22427.2 and the gain of 1.2 stores 26912.
        if (v > t || v < -t) v = std::fabs(std::fabs(std::fmod(v - t, 4 * t)) - 2 * t) - t;
        sample = sound::Trunc16(gain * v);
    }
}
