/*
 * Turns a vertex grid already staged by its caller into triangle indices and per-vertex shading
 * frames. ComputeGridNormals asks NormalWalk for the position difference across each vertex along
 * its row and its column, with neighbours folded back into the grid by the topology; their cross
 * product is the normal, and together with the texture-coordinate differences they give tangent
 * and binormal. Positions and texture coordinates are read but not changed, so they must be final
 * before this pass, whereas the indices depend on W and H alone. Array capacity, not the requested
 * size, has the last word on how many rows are handled.
 */
#include "mesh/grid.h"

#include <algorithm>
#include <cmath>

#include "project/engine.h"
#include "render/staging.h"

namespace mesh {

namespace {

struct Vec3 {
    float x, y, z;
};

Vec3 Sub(const render::Vertex& a, const render::Vertex& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The whole vertex rows of a W-wide grid that fit the staging: H clipped so (W+1)(H+1) fits.
// Returns false when not even one row fits or W or H is negative.
bool FittingGrid(const MeshGrid& g, std::int64_t* w, std::int64_t* h) {
    if (g.w < 0 || g.h < 0) return false;
    const std::int64_t cols = std::int64_t(g.w) + 1;
    // Past this check the division below yields at least one vertex row, so the clipped H cannot
    // go negative.
    if (cols > render::kVertexCapacity) return false;
    *w = g.w;
    *h = std::min<std::int64_t>(g.h, render::kVertexCapacity / cols - 1);
    return true;
}

// Borrows the staged vertices without owning them. The array must hold (w+1)(h+1) entries, which
// holds here because the sizes come from FittingGrid.
class NormalWalk {
  public:
    NormalWalk(render::Vertex* v, std::int64_t w, std::int64_t h, GridTopology topology)
        : v_(v), w_(w), h_(h), topology_(topology) {}

    // P(c1, r1) - P(c0, r0) with both points mapped into the grid by the topology.
    Vec3 Difference(std::int64_t c0, std::int64_t r0, std::int64_t c1, std::int64_t r1) const {
        float sign = 1.0f;
        switch (topology_) {
            case GridTopology::kSheet:
            case GridTopology::kBox:
                // At an edge the missing neighbour becomes the vertex itself, giving a one-sided
                // difference: in column 0 it runs from column 0 to column 1.
                c0 = std::max<std::int64_t>(c0, 0);
                r0 = std::max<std::int64_t>(r0, 0);
                c1 = std::min(std::max<std::int64_t>(c1, 0), w_);
                r1 = std::min(r1, h_);
                break;
            case GridTopology::kCylinder:
                // Rows are not touched here; the clamp in At gives the open ends their one-sided
                // difference.
                c0 = WrapColumn(c0);
                c1 = WrapColumn(c1);
                break;
            case GridTopology::kTorus:
                c0 = WrapColumn(c0);
                c1 = WrapColumn(c1);
                r0 = WrapRow(r0);
                r1 = WrapRow(r1);
                break;
            case GridTopology::kSphere: {
                // Stepping over a pole lands on the meridian half a turn away, one row in. With W
                // = 8, the row above vertex (2, 0) is read at (6, 1).
                const std::int64_t half = w_ / 2;
                if (r1 <= 0) {
                    // Matters for the along-row difference at the pole, where both points move to
                    // the opposite meridian. Columns run the other way there, so the difference is
                    // negated to keep its direction. The column difference at row 0 has r1 = 1 and
                    // keeps its sign.
                    sign = -1.0f;
                    r1 = 1;
                    c1 += half;
                }
                if (r1 >= h_) {
                    r1 = h_ - 1;
                    c1 += half;
                }
                if (r0 <= 0) {
                    r0 = 1;
                    c0 += half;
                }
                if (r0 >= h_) {
                    // Same reversal at the far pole, tied to r0 because there the column
                    // difference has r0 = H - 1 and must not be flipped.
                    sign = -1.0f;
                    r0 = h_ - 1;
                    c0 += half;
                }
                c0 = WrapColumn(c0);
                c1 = WrapColumn(c1);
                break;
            }
        }
        const Vec3 d = Sub(At(c1, r1), At(c0, r0));
        return {d.x * sign, d.y * sign, d.z * sign};
    }

    // Any coordinate the topology leaves outside the grid (degenerate grids) is clamped into it.
    const render::Vertex& At(std::int64_t c, std::int64_t r) const {
        c = std::clamp<std::int64_t>(c, 0, w_);
        r = std::clamp<std::int64_t>(r, 0, h_);
        return v_[r * (w_ + 1) + c];
    }

  private:
    // The period is W, not W + 1, because column W repeats column 0. With W = 8, column -1 becomes
    // 7 and column 9 becomes 1, so the duplicate seam vertex is never taken as its own neighbour.
    std::int64_t WrapColumn(std::int64_t c) const {
        if (c > w_) return c - w_;
        if (c < 0) return c + w_;
        return c;
    }
    std::int64_t WrapRow(std::int64_t r) const {
        if (r > h_) return r - h_;
        if (r < 0) return r + h_;
        return r;
    }

    render::Vertex* v_;
    std::int64_t w_, h_;
    GridTopology topology_;
};

}  // namespace

std::optional<GridTopology> TopologyOfDrawingType(int type) {
    switch (type) {
        case 50:
            return GridTopology::kSphere;
        case 56:
            return GridTopology::kCylinder;
        case 46:
        case 106:
            return GridTopology::kSheet;
        case 167:
            return GridTopology::kTorus;
        default:
            return std::nullopt;
    }
}

std::int32_t SelectionWeight(const State& s, std::int64_t c, std::int64_t r) {
    if (c < 0 || r < 0 || c >= kWeightSide || r >= kWeightSide) return 255;
    // The stride is the table's side, not W + 1, so a vertex keeps its table entry when the grid
    // changes size.
    return s.selectionWeights[r * kWeightSide + c];
}

std::int64_t BuildGridIndices(Engine& e) {
    const MeshGrid& g = e.mesh->grid;
    if (g.w <= 0 || g.h <= 0) return 0;
    const std::int64_t w = g.w;
    const std::int64_t cols = w + 1;
    // Cell row a uses vertex rows a and a + 1; every index of a written cell lies in the staging.
    std::int64_t rows = std::min<std::int64_t>(g.h, render::kVertexCapacity / cols - 1);
    // Each cell row takes 6W indices, so this cuts at a whole row. When W + 1 exceeds the vertex
    // capacity, rows is already -1 and the loop writes nothing.
    rows = std::min<std::int64_t>(rows, render::kIndexCapacity / (6 * w));
    std::uint32_t* out = e.staging.index.indices.data();
    std::int64_t n = 0;
    for (std::int64_t a = 0; a < rows; ++a) {
        for (std::int64_t c = 0; c < w; ++c) {
            const auto ei = static_cast<std::uint32_t>(a * cols + c);
            const auto f = static_cast<std::uint32_t>((a + 1) * cols);
            const auto cc = static_cast<std::uint32_t>(c);
            // Two triangles share the diagonal from ei to f + cc + 1. With W = 2, the first cell
            // gives 0, 1, 4 and 0, 4, 3.
            out[n++] = ei;
            out[n++] = ei + 1;
            out[n++] = f + cc + 1;
            out[n++] = ei;
            out[n++] = f + cc + 1;
            out[n++] = f + cc;
        }
    }
    return n;
}

void ComputeGridNormals(Engine& e, GridTopology topology) {
    std::int64_t w = 0, h = 0;
    if (!FittingGrid(e.mesh->grid, &w, &h)) return;
    render::Vertex* v = e.staging.vertex.vertices.data();
    const NormalWalk walk(v, w, h, topology);
    const std::int64_t cols = w + 1;

    for (std::int64_t r = 0; r <= h; ++r) {
        for (std::int64_t c = 0; c <= w; ++c) {
            const Vec3 d0 = walk.Difference(c - 1, r, c + 1, r);
            const Vec3 d1 = walk.Difference(c, r - 1, c, r + 1);
            render::Vertex& out = v[r * cols + c];

            // Row difference cross column difference, so the vertex order decides which side the
            // normal faces: columns along +x and rows along -y give a normal along -z.
            Vec3 n = {d0.y * d1.z - d0.z * d1.y, d0.z * d1.x - d0.x * d1.z, d0.x * d1.y - d0.y * d1.x};
            const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            // Coinciding or collinear neighbours give a zero cross product; the normal then stays
            // zero instead of becoming NaN.
            if (len != 0.0f) n = {n.x / len, n.y / len, n.z / len};
            out.nx = n.x;
            out.ny = n.y;
            out.nz = n.z;

            // Texture-coordinate differences to the next vertex along the row and the next row.
            const std::int64_t i = r * cols + c;
            float t1 = 0, t2 = 0, t3 = 0, t4 = 0;
            if (c < w) {
                t1 = v[i + 1].uv[0][0] - v[i].uv[0][0];
                t2 = v[i + 1].uv[0][1] - v[i].uv[0][1];
            } else if (w > 0) {
                t1 = v[i].uv[0][0] - v[i - 1].uv[0][0];
                t2 = v[i].uv[0][1] - v[i - 1].uv[0][1];
            }
            if (r < h) {
                t3 = v[i + cols].uv[0][0] - v[i].uv[0][0];
                t4 = v[i + cols].uv[0][1] - v[i].uv[0][1];
            } else if (h > 0) {
                t3 = v[i].uv[0][0] - v[i - cols].uv[0][0];
                t4 = v[i].uv[0][1] - v[i - cols].uv[0][1];
            }
            // Solves d0 = t1*T + t2*B and d1 = t3*T + t4*B for tangent T and binormal B, k being
            // the inverse determinant. With t1 = 1, t4 = -1 and t2 = t3 = 0, k is -1, so T = d0
            // and B = -d1.
            const float k = 1.0f / (t1 * t4 - t2 * t3);
            render::SetTangent(out, k * (t4 * d0.x - t2 * d1.x), k * (t4 * d0.y - t2 * d1.y),
                               k * (t4 * d0.z - t2 * d1.z));
            render::SetBinormal(out, k * (t1 * d1.x - t3 * d0.x), k * (t1 * d1.y - t3 * d0.y),
                                k * (t1 * d1.z - t3 * d0.z));
        }
    }
    if (topology == GridTopology::kBox) WeldBoxSeams(e);
}

void WeldBoxSeams(Engine& e) {
    const State& s = *e.mesh;
    const std::int64_t w = s.grid.w;
    if (w < 0 || w >= render::kVertexCapacity) return;
    render::Vertex* v = e.staging.vertex.vertices.data();
    auto copyNormal = [v](std::int64_t to, std::int64_t from) {
        if (to < 0 || from < 0 || to >= render::kVertexCapacity || from >= render::kVertexCapacity) return;
        v[to].nx = v[from].nx;
        v[to].ny = v[from].ny;
        v[to].nz = v[from].nz;
    };
    // Face edge rows need this because the sheet pass treats the six faces as one grid, so a
    // difference there reaches into the adjoining face.
    for (int f = 0; f < 6; ++f) {
        const std::int64_t start = s.boxFaceStart[f];
        const std::int64_t end = s.boxFaceEnd[f];
        // With W = 4 and a face at 0..19, vertices 0..4 take the normals of 5..9, and the next
        // loop gives 19..15 those of 14..10.
        for (std::int64_t k = 0; k <= w; ++k) copyNormal(start + k, start + w + 1 + k);
        for (std::int64_t k = 0; k <= w; ++k) copyNormal(end - 1 - k, end - w - 2 - k);
    }
}

}  // namespace mesh
