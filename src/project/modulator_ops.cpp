// The modulator setting operators, the spare-mode operators and the path-follow operator.
#include <cmath>

#include "project/engine.h"
#include "project/handlers.h"

namespace {

template <typename T, typename F>
void CopyParams(const Engine& e, std::array<T, project::kModulatedParams>& to, F convert) {
    for (int i = 1; i <= project::kModulatedParams; ++i) to[i - 1] = convert(P(e, i));
}

float AsFloat(std::int16_t v) {
    return static_cast<float>(v);
}

void SetMode(Engine& e, int mode) {
    e.interp.modulators.mode = mode;
}

float Frac(float x) {
    return x - std::trunc(x);
}

}  // namespace

void OpModRate(Engine& e) {
    CopyParams(e, e.interp.modulators.rate, AsFloat);
}
void OpModPhase(Engine& e) {
    CopyParams(e, e.interp.modulators.phase, AsFloat);
}
void OpModAmplitude(Engine& e) {
    CopyParams(e, e.interp.modulators.amplitude, AsFloat);
}
void OpModUpperBound(Engine& e) {
    CopyParams(e, e.interp.modulators.upperBound, AsFloat);
}
void OpModLowerBound(Engine& e) {
    CopyParams(e, e.interp.modulators.lowerBound, AsFloat);
}
void OpModClamp(Engine& e) {
    e.interp.modulators.clampSwitch = P(e, 1);
}
void OpModCurve(Engine& e) {
    SetMode(e, 7);
    CopyParams(e, e.interp.modulators.curve, [](std::int16_t v) { return std::int32_t(v); });
}
void OpModSine(Engine& e) {
    SetMode(e, 0);
}
void OpModSawtooth(Engine& e) {
    SetMode(e, 1);
}
void OpModSquareRamp(Engine& e) {
    SetMode(e, 2);
}
void OpModCubeRamp(Engine& e) {
    SetMode(e, 3);
}
void OpModFourthRootRamp(Engine& e) {
    SetMode(e, 4);
}
void OpModRandom(Engine& e) {
    SetMode(e, 5);
}
void OpModSquareRootRamp(Engine& e) {
    SetMode(e, 6);
}
void OpModAbsSine(Engine& e) {
    SetMode(e, 8);
}

void OpSpareMode1(Engine& e) {
    e.interp.modulators.spareMode = 1;
}
void OpSpareMode0(Engine& e) {
    e.interp.modulators.spareMode = 0;
}
void OpSpareMode3(Engine& e) {
    e.interp.modulators.spareMode = 3;
}
void OpSpareMode2(Engine& e) {
    e.interp.modulators.spareMode = 2;
}

// p1 path (0..255), p2/p3/p4 parameter indices in the following record for x/y/z (0 or negative: not
// written), p5 speed in path points per 1000 frames, p6 end behaviour (0 clamp, 1 loop, other: run
// past the end). Writes into the master image, so the following record sees the values from the next
// frame on (or at once for parameters the modulators rewrite from the master).
void OpPathFollow(Engine& e) {
    using project::PathTable;
    const std::int32_t next =
        e.cursor + project::RecordSizeOf(e.registry, project::RecordType(e.project, e.cursor));
    if (project::RecordType(e.project, next) == 128) return;
    const int path = P(e, 1);
    if (path < 0 || path >= project::kPathCount) return;
    const PathTable& paths = e.interp.paths;
    const std::int32_t n = paths.lengths[path];

    float pos = static_cast<float>(float(P(e, 5)) * float(e.interp.operatorTime) / 1000.0f);
    if (pos < 0.0f) pos = 0.0f;
    if (P(e, 6) == 0 && pos > float(n)) pos = float(n);
    if (P(e, 6) == 1) pos = n > 0 ? Frac(pos / float(n)) * float(n) : 0.0f;
    // Past the table's last point the last point holds (also for NaN and huge positions).
    constexpr float kLast = float(project::kPathPoints - 1);
    float f = 0.0f;
    int k = 0;
    if (!(pos < kLast)) {
        k = project::kPathPoints - 2;
        f = 1.0f;
    } else {
        f = Frac(pos);
        k = static_cast<int>(pos);
    }
    const std::size_t a = PathTable::At(path, k);
    // The blend and the scale run in double; each coordinate is rounded to float once, at the end.
    const double g = f;
    auto blend = [&](const auto& c) {
        return static_cast<float>(((1.0 - g) * double(c[a]) + g * double(c[a + 1])) * 1000.0);
    };
    const float coord[3] = {blend(paths.x), blend(paths.y), blend(paths.z)};
    for (int axis = 0; axis < 3; ++axis) {
        const int index = P(e, 2 + axis);
        if (index <= 0 || index > project::kParamCount) continue;
        project::WriteInt16(e.project.Master(), std::int64_t(next) + 2 * index,
                            project::TruncToInt16Bits(coord[axis]));
    }
}
