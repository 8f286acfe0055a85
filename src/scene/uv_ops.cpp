// The texture-coordinate modifiers (swirl, lens, wobble on the grid; offset, flip, scale on every
// staged vertex) and the sampler addressing action. A set selector of 0 or 1 names the coordinate
// set to change; any other value changes nothing.
#include <cmath>

#include "platform/gfx/device.h"
#include "project/engine.h"
#include "project/handlers.h"
#include "scene/grid_walk.h"

namespace {

using render::Vertex;

bool ValidSet(int set) {
    return set == 0 || set == 1;
}

// The centre of swirl and lens in grid cells: p1 = ±1500 moves it half the width right or left,
// p2 = +2000 half the height towards row 0. False when it lies outside the grid.
bool GridCentre(const Engine& e, float* cx, float* cy) {
    const std::int64_t w = e.mesh->grid.w, h = e.mesh->grid.h;
    *cx = float(w + 1) / 2.0f + float(std::int64_t(P(e, 1)) * w / 3000);
    *cy = float(h + 1) / 2.0f - float(std::int64_t(P(e, 2)) * h / 4000);
    return *cx >= 0 && *cx < float(w + 1) && *cy >= 0 && *cy < float(h + 1);
}

float CellDistance(float cx, float cy, std::int64_t c, std::int64_t r) {
    const float dy = cy - float(r), dx = cx - float(c);
    return std::sqrt(dy * dy + dx * dx);
}

template <class F>
void ForEachStaged(Engine& e, F&& f) {
    const std::int64_t count = scene::StagedVertexCount(e);
    Vertex* v = e.staging.vertex.vertices.data();
    for (std::int64_t i = 0; i < count; ++i) f(v[i]);
}

// Address modes 0 wrap, 1 clamp, 2 mirror, 3 border; 0 for any other value (leave it).
std::uint32_t AddressMode(int p) {
    switch (p) {
        case 0:
            return gfx::TADDRESS_WRAP;
        case 1:
            return gfx::TADDRESS_CLAMP;
        case 2:
            return gfx::TADDRESS_MIRROR;
        case 3:
            return gfx::TADDRESS_BORDER;
        default:
            return 0;
    }
}

}  // namespace

// UvSwirl: p1, p2 centre, p3 radius (cells), p4 strength, p5 half-waves, p6 set. Coordinates within
// the radius turn about the centre by an angle that vanishes at the rim.
void OpUvSwirl(Engine& e) {
    const int set = P(e, 6), radius = P(e, 3);
    float cx, cy;
    if (!ValidSet(set) || !GridCentre(e, &cx, &cy) || radius == 0) return;
    const float t = float(radius), strength = float(P(e, 4)) / 10.0f, waves = float(P(e, 5));
    const float pi = float(scene::kPi);
    const float a = cx / float(e.mesh->grid.w + 1), b = cy / float(e.mesh->grid.h + 1);
    scene::ForEachGridVertex(e, [&](Vertex& v, std::int64_t c, std::int64_t r) {
        const float d = CellDistance(cx, cy, c, r);
        if (!(d <= t)) return;
        const float phi = strength * std::sin(pi * waves * (t - d) / t) / 100.0f;
        float* uv = v.uv[set];
        scene::RotatePlane(uv[0], uv[1], a, b, std::cos(phi), std::sin(phi), &uv[0], &uv[1]);
    });
}

// UvLens: p1, p2 centre, p3 radius (cells), p4 strength (/32), p5 set. Coordinates within the radius
// scale about the centre by 1 + k at the centre, 1 at the rim.
void OpUvLens(Engine& e) {
    const int set = P(e, 5), radius = P(e, 3);
    float cx, cy;
    if (!ValidSet(set) || !GridCentre(e, &cx, &cy) || radius == 0) return;
    const float r0 = float(radius), k = float(P(e, 4)) / 32.0f;
    const float a = cx / float(e.mesh->grid.w + 1), b = cy / float(e.mesh->grid.h + 1);
    scene::ForEachGridVertex(e, [&](Vertex& v, std::int64_t c, std::int64_t r) {
        const float d = CellDistance(cx, cy, c, r);
        if (!(d <= std::fabs(r0))) return;
        const float s = k * (r0 - d) / r0 + 1.0f;
        float* uv = v.uv[set];
        uv[0] = a + s * (uv[0] - a);
        uv[1] = b + s * (uv[1] - b);
    });
}

// UvWobble: p1, p2 amplitudes, p3, p4 phases (degrees), p5 mode, p6 set; waves across columns and
// rows of the grid (both divided by the row length W + 1).
void OpUvWobble(Engine& e) {
    const int set = P(e, 6);
    if (!ValidSet(set)) return;
    const float a = float(P(e, 1)) / 1000.0f, b = float(P(e, 2)) / 1000.0f;
    const float phaseA = float(P(e, 3) * scene::kPi / 180.0), phaseB = float(P(e, 4) * scene::kPi / 180.0);
    const bool swap = P(e, 5) == 0;
    const float step = float(2.0 * scene::kPi) / float(std::int64_t(e.mesh->grid.w) + 1);
    scene::ForEachGridVertex(e, [&](Vertex& v, std::int64_t c, std::int64_t r) {
        const float da = a * std::sin(phaseA + step * float(c)), db = b * std::sin(phaseB + step * float(r));
        float* uv = v.uv[set];
        if (swap) {
            uv[1] += da;
            uv[0] += db;
        } else {
            uv[0] += da;
            uv[1] += db;
        }
    });
}

// UvOffset: p1, p2 (thousandths) added to every staged vertex's set p3.
void OpUvOffset(Engine& e) {
    const int set = P(e, 3);
    if (!ValidSet(set)) return;
    const float du = float(P(e, 1)) / 1000.0f, dv = float(P(e, 2)) / 1000.0f;
    ForEachStaged(e, [&](Vertex& v) {
        v.uv[set][0] += du;
        v.uv[set][1] += dv;
    });
}

// UvFlip: p1 = 0 negates u, any other value v, of set p2.
void OpUvFlip(Engine& e) {
    const int set = P(e, 2), axis = P(e, 1) == 0 ? 0 : 1;
    if (!ValidSet(set)) return;
    ForEachStaged(e, [&](Vertex& v) { v.uv[set][axis] = -v.uv[set][axis]; });
}

// UvScale: u times p1, v times p2 (whole numbers) on set p3.
void OpUvScale(Engine& e) {
    const int set = P(e, 3);
    if (!ValidSet(set)) return;
    const float su = float(P(e, 1)), sv = float(P(e, 2));
    ForEachStaged(e, [&](Vertex& v) {
        v.uv[set][0] *= su;
        v.uv[set][1] *= sv;
    });
}

// SamplerAddress: sampler p1; border colour alpha p7, red p4, green p5, blue p6 (each taken modulo
// 256); u address mode p2 and v address mode p3 (0 wrap, 1 clamp, 2 mirror, 3 border, other: kept).
void OpSamplerAddress(Engine& e) {
    gfx::Device* d = e.render.device.get();
    if (!d) return;
    const auto sampler = std::uint32_t(P(e, 1));
    const auto byte = [&](int i) { return std::uint32_t(P(e, i)) & 0xFFu; };
    d->SetSamplerState(sampler, gfx::SAMP_BORDERCOLOR,
                       byte(7) << 24 | byte(4) << 16 | byte(5) << 8 | byte(6));
    if (const std::uint32_t u = AddressMode(P(e, 2))) d->SetSamplerState(sampler, gfx::SAMP_ADDRESSU, u);
    if (const std::uint32_t v = AddressMode(P(e, 3))) d->SetSamplerState(sampler, gfx::SAMP_ADDRESSV, v);
}
