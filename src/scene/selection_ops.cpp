// The selection modifiers: they edit the selection weights of the current grid that the weighted grid
// deformers read. Weights exist for grid rows and columns 0..511 only; vertices beyond the table are
// never written (and read as fully selected).
#include <algorithm>
#include <cmath>
#include <optional>

#include "mesh/state.h"
#include "project/engine.h"
#include "project/handlers.h"
#include "scene/grid_walk.h"

namespace {

using render::Vertex;

std::int32_t& WeightAt(Engine& e, std::int64_t c, std::int64_t r) {
    return e.mesh->selectionWeights[std::size_t(r * mesh::kWeightSide + c)];
}

// f(weight) for every grid vertex inside the table.
template <class F>
void ForEachWeight(Engine& e, F&& f) {
    const mesh::MeshGrid g = e.mesh->grid;
    const std::int64_t rows = std::min<std::int64_t>(std::int64_t(g.h) + 1, mesh::kWeightSide);
    const std::int64_t cols = std::min<std::int64_t>(std::int64_t(g.w) + 1, mesh::kWeightSide);
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t c = 0; c < cols; ++c) f(WeightAt(e, c, r));
    }
}

// The weight a falloff gives at distance d of radius R with strength S; none for an unknown falloff.
std::optional<std::int32_t> FalloffWeight(int falloff, float d, float radius, float strength) {
    const float t = 1.0f - d / radius;
    const float pi = float(scene::kPi);
    switch (falloff) {
        case 0:
            return std::int32_t(std::clamp(t * strength, 0.0f, 255.0f));
        case 1:
            return std::int32_t(
                std::clamp((0.5f * std::sin(t * pi - pi / 2) + 0.5f) * strength, 0.0f, 255.0f));
        case 2:
            return std::int32_t(std::clamp(std::exp(5.0f * t - 4.0f) * strength, 0.0f, 1255.0f));
        case 3:
            return 255;
        default:
            return std::nullopt;
    }
}

// The common steps of the selection volumes: `inside(v, &d)` decides and measures each vertex.
template <class Inside>
void SelectVolume(Engine& e, int operation, int falloff, float radius, float strength, Inside&& inside) {
    if (operation < 0 || operation > 2) return;
    scene::ForEachGridVertex(e, [&](Vertex& v, std::int64_t c, std::int64_t r) {
        if (c >= mesh::kWeightSide || r >= mesh::kWeightSide) return;
        std::int32_t& w = WeightAt(e, c, r);
        float d = 0;
        if (!inside(v, &d)) {
            if (operation == 0) w = 0;
            return;
        }
        if (operation == 2) {
            w = 0;
            return;
        }
        if (const auto weight = FalloffWeight(falloff, d, radius, strength)) w = *weight;
    });
}

float Thousandths(const Engine& e, int i) {
    return float(P(e, i)) / 1000.0f;
}

}  // namespace

// SelectSphere: p1 operation (0 replace, 1 set inside, 2 clear inside), p2..p4 centre, p5 diameter,
// p6 strength (+255), p7 falloff (0 linear, 1 smooth, 2 exponential, 3 full).
void OpSelectSphere(Engine& e) {
    const float cx = Thousandths(e, 2), cy = Thousandths(e, 3), cz = Thousandths(e, 4);
    const float radius = Thousandths(e, 5) / 2.0f;
    SelectVolume(e, P(e, 1), P(e, 7), radius, float(P(e, 6) + 255), [&](const Vertex& v, float* d) {
        const float dx = v.x - cx, dy = v.y - cy, dz = v.z - cz;
        *d = std::sqrt(dx * dx + dy * dy + dz * dz);
        return *d < radius;
    });
}

// SelectBox: p1 operation, p2..p4 centre, p5..p7 sizes, p8 strength (+255), p9 falloff; the falloff
// radius is the mean half size.
void OpSelectBox(Engine& e) {
    const float cx = Thousandths(e, 2), cy = Thousandths(e, 3), cz = Thousandths(e, 4);
    const float hx = Thousandths(e, 5) / 2.0f, hy = Thousandths(e, 6) / 2.0f, hz = Thousandths(e, 7) / 2.0f;
    SelectVolume(e, P(e, 1), P(e, 9), (hx + hy + hz) / 3.0f, float(P(e, 8) + 255),
                 [&](const Vertex& v, float* d) {
                     const float dx = v.x - cx, dy = v.y - cy, dz = v.z - cz;
                     *d = std::sqrt(dx * dx + dy * dy + dz * dz);
                     return std::fabs(dx) < hx && std::fabs(dy) < hy && std::fabs(dz) < hz;
                 });
}

void OpSelectNone(Engine& e) {
    ForEachWeight(e, [](std::int32_t& w) { w = 0; });
}

void OpSelectInvert(Engine& e) {
    ForEachWeight(e, [](std::int32_t& w) { w = 255 - w; });
}

void OpSelectAll(Engine& e) {
    ForEachWeight(e, [](std::int32_t& w) { w = 255; });
}

// SelectLatticeClear: p1, p2 column and row steps, p3, p4 start column and row (at least 0); clears
// every p1-th column of every p2-th row. Steps below 1 clear nothing.
void OpSelectLatticeClear(Engine& e) {
    const int sx = P(e, 1), sy = P(e, 2);
    const std::int64_t c0 = std::max<int>(P(e, 3), 0), r0 = std::max<int>(P(e, 4), 0);
    if (sx < 1 || sy < 1) return;
    const mesh::MeshGrid g = e.mesh->grid;
    const std::int64_t lastRow = std::min<std::int64_t>(g.h, mesh::kWeightSide - 1);
    const std::int64_t lastCol = std::min<std::int64_t>(g.w, mesh::kWeightSide - 1);
    for (std::int64_t r = r0; r <= lastRow; r += sy) {
        for (std::int64_t c = c0; c <= lastCol; c += sx) WeightAt(e, c, r) = 0;
    }
}
