// How the grid modifiers walk the current grid: rows r = 0..H and columns c = 0..W of the staged
// vertices, vertex (c, r) being element r(W+1)+c, with the selection weight of each vertex as the
// factor s = w/256. Only whole rows that fit the staging are walked, so a grid larger than the
// staging is cut at its last fitting row and a negative W or H walks nothing.
#pragma once

#include <algorithm>
#include <cstdint>

#include "mesh/grid.h"
#include "mesh/state.h"
#include "project/engine.h"
#include "render/staging.h"

namespace scene {

inline constexpr double kPi = 3.141592653589793;
inline constexpr float kWeightScale = 0.00390625f;  // a weight of 256 would be a factor of 1

// W and the last walkable row; false when there is nothing to walk.
inline bool WalkableGrid(const Engine& e, std::int64_t* w, std::int64_t* h) {
    const mesh::MeshGrid g = e.mesh->grid;
    if (g.w < 0 || g.h < 0) return false;
    const std::int64_t cols = std::int64_t(g.w) + 1;
    if (cols > render::kVertexCapacity) return false;
    *w = g.w;
    *h = std::min<std::int64_t>(g.h, render::kVertexCapacity / cols - 1);
    return true;
}

// f(vertex, c, r) for every walkable grid vertex, rows first.
template <class F>
void ForEachGridVertex(Engine& e, F&& f) {
    std::int64_t w = 0, h = 0;
    if (!WalkableGrid(e, &w, &h)) return;
    render::Vertex* v = e.staging.vertex.vertices.data();
    for (std::int64_t r = 0; r <= h; ++r) {
        for (std::int64_t c = 0; c <= w; ++c) f(v[r * (w + 1) + c], c, r);
    }
}

// f(vertex, s) with the vertex's weight factor s.
template <class F>
void ForEachWeighted(Engine& e, F&& f) {
    const mesh::State& s = *e.mesh;
    ForEachGridVertex(e, [&](render::Vertex& v, std::int64_t c, std::int64_t r) {
        f(v, float(mesh::SelectionWeight(s, c, r)) * kWeightScale);
    });
}

// The staged vertices, whatever the grid: 0 .. vertex count - 1, within the staging.
inline std::int64_t StagedVertexCount(const Engine& e) {
    return std::clamp<std::int64_t>(e.staging.vertex.vertexCount, 0, render::kVertexCapacity);
}

inline float Blend(float old, float target, float s) {
    return (1.0f - s) * old + s * target;
}

// The two coordinates of the plane an axis selector names: 0 (x, y), 1 (x, z), 2 (y, z); the
// centre coordinates are taken likewise from (cx, cy, cz). False for any other selector.
struct PlaneAxes {
    float render::Vertex::*a;
    float render::Vertex::*b;
    int centreA, centreB;  // 0 x, 1 y, 2 z
};
inline bool AxesOf(int k, PlaneAxes* out) {
    switch (k) {
        case 0:
            *out = {&render::Vertex::x, &render::Vertex::y, 0, 1};
            return true;
        case 1:
            *out = {&render::Vertex::x, &render::Vertex::z, 0, 2};
            return true;
        case 2:
            *out = {&render::Vertex::y, &render::Vertex::z, 1, 2};
            return true;
        default:
            return false;
    }
}

// (a, b) turned by the angle with cosine `co` and sine `si` about (ca, cb).
inline void RotatePlane(float a, float b, float ca, float cb, float co, float si, float* ra, float* rb) {
    *ra = ca + co * (a - ca) + si * (b - cb);
    *rb = cb + co * (b - cb) - si * (a - ca);
}

}  // namespace scene
