// Grid subdivision and smoothing: the two modifiers that read unchanged neighbours from a copy of the
// grid (GridScratch) while they rewrite the staging. How they treat the grid's edges depends on the
// shape of the drawing record whose chain runs: sheets (46, 106) have open edges, the sphere (50)
// folds over its poles, the cylinder (56) is open at its ends, everything else is closed both ways.
// Vertices inserted by subdivision copy their colour and tangent frame from a neighbour (the normals
// are recomputed by the drawing operator after the chain anyway), so they never show stale staging.
#include <algorithm>
#include <span>

#include "mesh/grid.h"
#include "mesh/grid_math.h"
#include "project/engine.h"
#include "project/handlers.h"
#include "scene/grid_walk.h"

namespace {

using render::Vertex;

constexpr int kQuadType = 46, kSphereType = 50, kCylinderType = 56, kPlaneType = 106;

bool IsSheet(int type) {
    return type == kQuadType || type == kPlaneType;
}

// Copies the first `count` staged vertices into GridScratch.
std::span<const Vertex> CopyToScratch(Engine& e, std::int64_t count) {
    count = std::clamp<std::int64_t>(count, 0, render::kVertexCapacity);
    std::copy_n(e.staging.vertex.vertices.data(), count, e.mesh->gridScratch.begin());
    return {e.mesh->gridScratch.data(), std::size_t(count)};
}

// One doubling of a W x H grid (both at least 0) in mode 0 (midpoints) or 1 (cubic midpoints).
void SubdivideOnce(Engine& e, std::int64_t w, std::int64_t h, int mode, int type) {
    render::VertexStaging& vs = e.staging.vertex;
    const std::span<const Vertex> old = CopyToScratch(e, (w + 1) * (h + 1));
    const std::int64_t w2 = 2 * w, h2 = 2 * h, row2 = w2 + 1;
    Vertex* out = vs.vertices.data();

    // Row pass: old row r becomes new row 2r, with a vertex inserted between each pair of columns.
    const bool sheet = IsSheet(type);
    const auto oldColumn = [&](std::int64_t c) {
        if (c < 0) return sheet ? std::int64_t(0) : w - 1;
        if (c > w) return sheet ? w : std::int64_t(1);
        return c;
    };
    for (std::int64_t r = 0; r <= h; ++r) {
        const std::int64_t src = r * (w + 1), dst = 2 * r * row2;
        for (std::int64_t c = 0; c < w; ++c) {
            out[dst + 2 * c] = old[std::size_t(src + c)];
            // An inserted vertex takes its colour and tangent frame from its left neighbour.
            if (mode == 0 || mode == 1) out[dst + 2 * c + 1] = old[std::size_t(src + c)];
            if (mode == 0) {
                mesh::MidpointVertex(vs, dst + 2 * c + 1, src + c, src + c + 1, old);
            } else if (mode == 1) {
                mesh::CubicMidpointVertex(vs, dst + 2 * c + 1, src + oldColumn(c - 1), src + c, src + c + 1,
                                          src + oldColumn(c + 2), old);
            }
        }
        out[dst + w2] = old[std::size_t(src + w)];
    }

    // Column pass, inside the staging: new row 2r+1 between new rows 2r and 2r+2.
    const std::span<const Vertex> staged(vs.vertices.data(), vs.vertices.size());
    const auto at = [&](std::int64_t j, std::int64_t row) {
        if (row >= 0 && row <= h2) return row * row2 + j;
        if (type == kSphereType) {
            const std::int64_t half = w2 / 2, jj = j < half ? j + half : j - half;
            return (row < 0 ? 2 : h2 - 2) * row2 + jj;
        }
        if (sheet || type == kCylinderType) return (row < 0 ? 0 : h2) * row2 + j;
        return (row < 0 ? h2 - 2 : 2) * row2 + j;
    };
    for (std::int64_t r = 0; r < h; ++r) {
        for (std::int64_t j = 0; j <= w2; ++j) {
            const std::int64_t dst = (2 * r + 1) * row2 + j;
            if (mode == 0 || mode == 1) out[dst] = out[2 * r * row2 + j];  // colour from the row above
            if (mode == 0) {
                mesh::MidpointVertex(vs, dst, at(j, 2 * r), at(j, 2 * r + 2), staged);
            } else if (mode == 1) {
                mesh::CubicMidpointVertex(vs, dst, at(j, 2 * r - 2), at(j, 2 * r), at(j, 2 * r + 2),
                                          at(j, 2 * r + 4), staged);
            }
        }
    }

    e.mesh->grid = {std::int32_t(w2), std::int32_t(h2)};
    mesh::BuildGridIndices(e);
    vs.primitiveCount = std::int32_t(2 * w2 * h2);
    vs.vertexCount = std::int32_t((w2 + 1) * (h2 + 1));
    vs.indexCount = std::int32_t(6 * w2 * h2);
}

}  // namespace

// GridSubdivide: p1 doublings, p2 mode (0 midpoints, 1 cubic). Refused as a whole when the result
// would not fit the staging.
void OpGridSubdivide(Engine& e) {
    const int n = P(e, 1), mode = P(e, 2);
    const mesh::MeshGrid g = e.mesh->grid;
    if (n < 1 || g.w < 0 || g.h < 0) return;
    std::int64_t w = g.w, h = g.h;
    for (int k = 0; k < n && (w > 0 || h > 0); ++k) {
        w *= 2;
        h *= 2;
        if ((w + 1) * (h + 1) >= render::kVertexCapacity) return;
    }
    const int type = e.interp.currentType;
    w = g.w;
    h = g.h;
    // A grid without cells stays one vertex, however often it is doubled.
    for (int k = 0; k < n && (w > 0 || h > 0); ++k, w *= 2, h *= 2) SubdivideOnce(e, w, h, mode, type);
}

// GridSmooth: p1 passes; each pass sets position and normal to (4 self + 4 neighbours) / 8, read
// from a copy. Sheets keep their border; cylinders and spheres find the neighbours past their ends
// as their shape closes.
void OpGridSmooth(Engine& e) {
    const int passes = P(e, 1);
    std::int64_t w = 0, h = 0;
    if (passes < 1 || !scene::WalkableGrid(e, &w, &h) || w < 1 || h < 1) return;
    const int type = e.interp.currentType;
    const bool sheet = IsSheet(type);
    const std::int64_t row = w + 1, half = w / 2;
    const auto flip = [&](std::int64_t c) { return c < half ? c + half : c - half; };
    const std::int64_t r0 = sheet ? 1 : 0, r1 = sheet ? h - 1 : h;
    const std::int64_t c0 = sheet ? 1 : 0, c1 = sheet ? w - 1 : w;
    Vertex* out = e.staging.vertex.vertices.data();
    for (int pass = 0; pass < passes; ++pass) {
        const std::span<const Vertex> copy = CopyToScratch(e, row * (h + 1));
        for (std::int64_t r = r0; r <= r1; ++r) {
            for (std::int64_t c = c0; c <= c1; ++c) {
                const std::int64_t left = r * row + (c == 0 ? w - 1 : c - 1);
                const std::int64_t right = r * row + (c == w ? 1 : c + 1);
                std::int64_t up = (r - 1) * row + c, down = (r + 1) * row + c;
                if (r == 0) {
                    up = type == kCylinderType ? c : type == kSphereType ? row + flip(c) : (h - 1) * row + c;
                }
                if (r == h) {
                    down = type == kSphereType     ? (h - 1) * row + flip(c)
                           : type == kCylinderType ? (h - 1) * row + c
                                                   : row + c;
                }
                const Vertex& u = copy[std::size_t(r * row + c)];
                const Vertex* n[4] = {&copy[std::size_t(up)], &copy[std::size_t(down)],
                                      &copy[std::size_t(left)], &copy[std::size_t(right)]};
                const auto mix = [&](float Vertex::*f) {
                    return (4.0f * (u.*f) + (n[0]->*f) + (n[1]->*f) + (n[2]->*f) + (n[3]->*f)) * 0.125f;
                };
                Vertex& o = out[r * row + c];
                o.x = mix(&Vertex::x);
                o.y = mix(&Vertex::y);
                o.z = mix(&Vertex::z);
                o.nx = mix(&Vertex::nx);
                o.ny = mix(&Vertex::ny);
                o.nz = mix(&Vertex::nz);
            }
        }
    }
}
