/*
 * Interpolation helpers that work on plain floats or on whole staged vertices. The two midpoint
 * functions check each index before writing, copy their source vertices by value, then blend
 * positions either linearly or through CatmullRom at t = 0.5. Both share AverageAttributes for the
 * rest, so a cubic midpoint curves the position but not the normal.
 */
#include "mesh/grid_math.h"

#include <algorithm>
#include <cmath>

namespace mesh {

namespace {

float Clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}

bool Inside(std::int64_t i, std::size_t size) {
    return i >= 0 && static_cast<std::uint64_t>(i) < size;
}

// Average of the normal and texture-coordinate sets 0 and 1 of a and b into out.
void AverageAttributes(render::Vertex& out, const render::Vertex& a, const render::Vertex& b) {
    // The sum is not renormalised: averaging two perpendicular unit normals gives a length of
    // about 0.71.
    out.nx = (a.nx + b.nx) * 0.5f;
    out.ny = (a.ny + b.ny) * 0.5f;
    out.nz = (a.nz + b.nz) * 0.5f;
    for (int set = 0; set < 2; ++set) {
        out.uv[set][0] = (a.uv[set][0] + b.uv[set][0]) * 0.5f;
        out.uv[set][1] = (a.uv[set][1] + b.uv[set][1]) * 0.5f;
    }
}

}  // namespace

float Frac(float x) {
    return x - std::trunc(x);
}

float Gradient3(float a, float b, float c, float t) {
    // For t up to 1 the three weights add up to 1: t = 0.25 gives half a and half b, t = 0.75 half
    // b and half c. A negative t gives a.
    return a * Clamp01(1.0f - 2.0f * t) + b * (Clamp01(2.0f * t) - 2.0f * Clamp01(t - 0.5f)) +
           c * Clamp01(2.0f * (t - 0.5f));
}

float CatmullRom(float p0, float p1, float p2, float p3, float t) {
    // At t = 0.5 this equals (9(p1 + p2) - p0 - p3) / 16, so it can overshoot: 0, 1, 1, 0 gives
    // 1.125.
    return p1 + (t / 2.0f) * ((p2 - p0) + t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 +
                                               t * (3.0f * (p1 - p2) + p3 - p0)));
}

void MidpointVertex(render::VertexStaging& staging, std::int64_t dst, std::int64_t a, std::int64_t b,
                    std::span<const render::Vertex> source) {
    if (!Inside(dst, staging.vertices.size()) || !Inside(a, source.size()) || !Inside(b, source.size()))
        return;
    const render::Vertex va = source[a], vb = source[b];  // source may be the staging itself
    render::Vertex& out = staging.vertices[dst];
    out.x = (va.x + vb.x) * 0.5f;
    out.y = (va.y + vb.y) * 0.5f;
    out.z = (va.z + vb.z) * 0.5f;
    AverageAttributes(out, va, vb);
}

void CubicMidpointVertex(render::VertexStaging& staging, std::int64_t dst, std::int64_t i0, std::int64_t i1,
                         std::int64_t i2, std::int64_t i3, std::span<const render::Vertex> source) {
    if (!Inside(dst, staging.vertices.size())) return;
    // No neighbour is substituted at a grid edge; the caller must pass four valid indices or dst
    // stays unchanged.
    for (std::int64_t i : {i0, i1, i2, i3}) {
        if (!Inside(i, source.size())) return;
    }
    const render::Vertex v0 = source[i0], v1 = source[i1], v2 = source[i2], v3 = source[i3];
    render::Vertex& out = staging.vertices[dst];
    out.x = CatmullRom(v0.x, v1.x, v2.x, v3.x, 0.5f);
    out.y = CatmullRom(v0.y, v1.y, v2.y, v3.y, 0.5f);
    out.z = CatmullRom(v0.z, v1.z, v2.z, v3.z, 0.5f);
    AverageAttributes(out, v1, v2);
}

}  // namespace mesh
