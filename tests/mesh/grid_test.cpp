/*
 * Checks index building, normals, tangent frames and box seam welding on grids whose right answers
 * follow from their geometry. StageGrid sets the engine's grid size and writes positions and
 * texture coordinates into the staging vertices; ComputeGridNormals puts its results into those
 * same vertices, where At reads them back. At takes the row width from the current grid, so the
 * size must stay as staged until the results are read. The last test moves on to sizes beyond the
 * staging and checks counts and index bounds instead of shapes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

#include "mesh/grid.h"
#include "project/engine.h"

using mesh::GridTopology;
using render::Vertex;

namespace {

struct V3 {
    double x, y, z;
};

// Stages a W x H grid with positions from `pos` and texture coordinates (c / W, r / H).
void StageGrid(Engine& e, int w, int h, const std::function<V3(int c, int r)>& pos) {
    // w and h count cells, so there are (w + 1) * (h + 1) vertices, row by row. Nothing here
    // checks that they fit the staging; 511 x 511 is the largest square that does.
    e.mesh->grid = {w, h};
    for (int r = 0; r <= h; ++r) {
        for (int c = 0; c <= w; ++c) {
            Vertex& v = e.staging.vertex.vertices[std::size_t(r) * (w + 1) + c];
            const V3 p = pos(c, r);
            v.x = float(p.x);
            v.y = float(p.y);
            v.z = float(p.z);
            v.uv[0][0] = w ? float(c) / w : 0.0f;
            v.uv[0][1] = h ? float(r) / h : 0.0f;
        }
    }
}

const Vertex& At(const Engine& e, int c, int r) {
    return e.staging.vertex.vertices[std::size_t(r) * (e.mesh->grid.w + 1) + c];
}

// Only d is scaled to length 1, so a result of 1 needs a normal that has the right direction and
// unit length too. d must not be zero.
double Dot(const Vertex& v, const V3& d) {
    const double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return (v.nx * d.x + v.ny * d.y + v.nz * d.z) / len;
}

}  // namespace

TEST(MeshGrid, IndexPatternAndEmptyGrids) {
    auto e = std::make_unique<Engine>();
    e->mesh->grid = {2, 1};
    // Three vertices per row: the first cell has corners 0, 1, 4, 3 and splits along 0-4 into two
    // triangles, six indices per cell.
    ASSERT_EQ(mesh::BuildGridIndices(*e), 12);
    const std::uint32_t expected[] = {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(e->staging.index.indices[i], expected[i]) << i;
    for (mesh::MeshGrid g : {mesh::MeshGrid{0, 5}, mesh::MeshGrid{5, 0}, mesh::MeshGrid{-1, 5}}) {
        e->mesh->grid = g;
        EXPECT_EQ(mesh::BuildGridIndices(*e), 0);
    }
}

TEST(MeshGrid, FlatSheetNormalsAndTangentFrameToTheEdges) {
    auto e = std::make_unique<Engine>();
    const int w = 4, h = 3;
    StageGrid(*e, w, h, [](int c, int r) { return V3{double(c), 0, double(r)}; });
    mesh::ComputeGridNormals(*e, GridTopology::kSheet);
    for (int r = 0; r <= h; ++r) {
        for (int c = 0; c <= w; ++c) {
            const Vertex& v = At(*e, c, r);
            EXPECT_EQ(v.nx, 0.0f);
            // Columns run along +x and rows along +z, and x cross z is -y.
            EXPECT_EQ(v.ny, -1.0f);
            EXPECT_EQ(v.nz, 0.0f);
            // One-sided differences on the edges (length 1), central ones inside (length 2); the last
            // row and column use the previous vertex for the texture-coordinate differences.
            const float d0 = (c == 0 || c == w) ? 1.0f : 2.0f;
            const float d1 = (r == 0 || r == h) ? 1.0f : 2.0f;
            // The position difference is divided by a texture step of one cell, 1/4 here: 2 /
            // (1/4) = 8 inside and 1 / (1/4) = 4 on the edges.
            EXPECT_FLOAT_EQ(v.uv[2][0], w * d0) << c << "," << r;  // tangent x
            EXPECT_FLOAT_EQ(v.uv[2][1], 0.0f);
            EXPECT_FLOAT_EQ(v.uv[3][0], 0.0f);
            EXPECT_FLOAT_EQ(v.uv[3][1], 0.0f);  // binormal x
            EXPECT_FLOAT_EQ(v.uv[4][0], 0.0f);
            EXPECT_FLOAT_EQ(v.uv[4][1], h * d1) << c << "," << r;  // binormal z
        }
    }

    // A grid collapsed to one point gets zero normals, not NaN.
    StageGrid(*e, w, h, [](int, int) { return V3{1, 2, 3}; });
    mesh::ComputeGridNormals(*e, GridTopology::kSheet);
    for (int r = 0; r <= h; ++r) {
        for (int c = 0; c <= w; ++c) {
            // NaN compares unequal to everything, so plain equality catches it. The flat sheet
            // left ny at -1, so vertices that were skipped would fail as well.
            EXPECT_EQ(At(*e, c, r).nx, 0.0f);
            EXPECT_EQ(At(*e, c, r).ny, 0.0f);
            EXPECT_EQ(At(*e, c, r).nz, 0.0f);
        }
    }
}

TEST(MeshGrid, SphereNormalsPointOutwardUpToThePoles) {
    auto e = std::make_unique<Engine>();
    const int w = 16, h = 8;
    auto sphere = [&](int c, int r) {
        // The poles are exact constants because sin(pi) does not round to zero, which would give
        // each column a slightly different pole point.
        if (r == 0) return V3{0, 1, 0};
        if (r == h) return V3{0, -1, 0};
        // c % w gives the last column the very same positions as the first, so the seam normals
        // can be compared for exact equality below.
        const double theta = std::numbers::pi * r / h, phi = 2 * std::numbers::pi * (c % w) / w;
        return V3{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
    };
    StageGrid(*e, w, h, sphere);
    mesh::ComputeGridNormals(*e, GridTopology::kSphere);
    for (int r = 0; r <= h; ++r) {
        for (int c = 0; c <= w; ++c) {
            const double along = Dot(At(*e, c, r), sphere(c, r));
            if (r == 0 || r == h || (r >= 2 && r <= h - 2)) {
                EXPECT_NEAR(along, 1.0, 1e-5) << c << "," << r;
            } else {
                // Next to a pole the column neighbour is found across the pole: still outward, tilted
                // by less than half a row step.
                EXPECT_GT(along, std::cos(std::numbers::pi / h / 2) - 1e-5) << c << "," << r;
            }
        }
        EXPECT_EQ(At(*e, 0, r).nx, At(*e, w, r).nx);
        EXPECT_EQ(At(*e, 0, r).nz, At(*e, w, r).nz);
    }
}

TEST(MeshGrid, TorusAndCylinderHaveNoSeam) {
    auto e = std::make_unique<Engine>();
    const int w = 12, h = 8;
    const double big = 2.0, small = 0.5;
    auto angle = [](int k, int n) { return 2 * std::numbers::pi * (k % n) / n; };
    StageGrid(*e, w, h, [&](int c, int r) {
        const double phi = angle(c, w), psi = angle(r, h);
        return V3{(big + small * std::cos(psi)) * std::cos(phi), small * std::sin(psi),
                  (big + small * std::cos(psi)) * std::sin(phi)};
    });
    mesh::ComputeGridNormals(*e, GridTopology::kTorus);
    // Either side of the surface is accepted, but it is settled once at vertex (0, 0), where
    // outward is +x. Normals that flip elsewhere then fail.
    const double sign = Dot(At(*e, 0, 0), V3{1, 0, 0}) < 0 ? -1.0 : 1.0;
    for (int r = 0; r <= h; ++r) {
        for (int c = 0; c <= w; ++c) {
            const double phi = angle(c, w), psi = angle(r, h);
            const V3 out{std::cos(psi) * std::cos(phi), std::sin(psi), std::cos(psi) * std::sin(phi)};
            EXPECT_NEAR(sign * Dot(At(*e, c, r), out), 1.0, 1e-5) << c << "," << r;
        }
    }
    for (int r = 0; r <= h; ++r) {
        EXPECT_EQ(At(*e, 0, r).nx, At(*e, w, r).nx);
        EXPECT_EQ(At(*e, 0, r).ny, At(*e, w, r).ny);
        EXPECT_EQ(At(*e, 0, r).nz, At(*e, w, r).nz);
    }
    // Row h repeats row 0 on a torus, so the rows must wrap as the columns do.
    for (int c = 0; c <= w; ++c) {
        EXPECT_EQ(At(*e, c, 0).nx, At(*e, c, h).nx);
        EXPECT_EQ(At(*e, c, 0).ny, At(*e, c, h).ny);
    }

    // An open cylinder: columns wrap, rows clamp.
    StageGrid(*e, w, 3, [&](int c, int r) {
        return V3{std::cos(angle(c, w)), double(r), std::sin(angle(c, w))};
    });
    mesh::ComputeGridNormals(*e, GridTopology::kCylinder);
    for (int r = 0; r <= 3; ++r) {
        EXPECT_EQ(At(*e, 0, r).nx, At(*e, w, r).nx);
        EXPECT_EQ(At(*e, 0, r).nz, At(*e, w, r).nz);
        // Across the seam the neighbours of column 0 are columns 11 and 1, at -30 and +30 degrees,
        // whose chord is square to x. A one-sided difference would tilt the normal by 15 degrees
        // and give about 0.966.
        EXPECT_NEAR(std::fabs(Dot(At(*e, 0, r), V3{1, 0, 0})), 1.0, 1e-5);
    }
}

TEST(MeshGrid, BoxFacesTakeTheNormalsOfTheirInnerRows) {
    // Six faces of 3 x 3 vertices stacked into one grid, curved so that every row has its own normal.
    auto box = std::make_unique<Engine>(), sheet = std::make_unique<Engine>();
    for (Engine* e : {box.get(), sheet.get()}) {
        // 18 rows of 3 vertices make 54, nine per face. With z = 0.1 * r * r the slope grows by
        // row; on a flat grid the rows would share one normal and a missing copy would go
        // unnoticed.
        StageGrid(*e, 2, 17, [](int c, int r) { return V3{double(c), double(r), 0.1 * r * r}; });
        for (int f = 0; f < 6; ++f) {
            e->mesh->boxFaceStart[f] = 9 * f;
            e->mesh->boxFaceEnd[f] = 9 * f + 9;
        }
    }
    mesh::ComputeGridNormals(*box, GridTopology::kBox);
    // The sheet engine holds the same vertices without welding and so supplies the reference
    // values.
    mesh::ComputeGridNormals(*sheet, GridTopology::kSheet);
    for (int f = 0; f < 6; ++f) {
        for (int c = 0; c <= 2; ++c) {
            // Face 2 covers rows 6 to 8, and all three must carry the normal that the sheet has in
            // row 7.
            const Vertex& middle = At(*sheet, c, 3 * f + 1);
            for (int row : {3 * f, 3 * f + 1, 3 * f + 2}) {
                const Vertex& v = At(*box, c, row);
                EXPECT_EQ(v.nx, middle.nx);
                EXPECT_EQ(v.ny, middle.ny);
                EXPECT_EQ(v.nz, middle.nz) << f << " " << row;
                // Only the normal is copied.
                EXPECT_EQ(v.uv[2][0], At(*sheet, c, row).uv[2][0]);
                EXPECT_EQ(v.uv[4][1], At(*sheet, c, row).uv[4][1]);
            }
        }
    }
}

TEST(MeshGrid, OversizedGridsStayInsideTheirArrays) {
    auto e = std::make_unique<Engine>();
    // A grid filling the staging exactly: the last row has no row below it.
    StageGrid(*e, 511, 511, [](int c, int r) { return V3{double(c), double(r), 0}; });
    for (GridTopology t :
         {GridTopology::kSheet, GridTopology::kCylinder, GridTopology::kSphere, GridTopology::kTorus}) {
        mesh::ComputeGridNormals(*e, t);
    }
    // The loop ended with the torus, so the sheet is computed again before its last row is read.
    mesh::ComputeGridNormals(*e, GridTopology::kSheet);
    for (int c : {0, 200, 511}) {
        EXPECT_TRUE(std::isfinite(At(*e, c, 511).uv[2][0]));
        EXPECT_TRUE(std::isfinite(At(*e, c, 511).uv[4][1]));
    }

    struct Case {
        int w, h;
        std::int64_t indices;
    };
    const Case cases[] = {
        {511, 700, 6LL * 511 * 511},    // rows past the staging are left out
        {1, 1'000'000, 6LL * 131'071},  // 131,072 vertex rows of two fit
        {300'000, 1, 0},                // not even one row fits
        {511, 511, 6LL * 511 * 511},
    };
    for (const Case& c : cases) {
        // The size is set directly: StageGrid would write past the staging for the larger cases.
        // For 511 x 700, rows of 512 vertices fit 512 times into 262,144, which leaves 511 rows of
        // cells.
        e->mesh->grid = {c.w, c.h};
        const std::int64_t n = mesh::BuildGridIndices(*e);
        EXPECT_EQ(n, c.indices) << c.w << "x" << c.h;
        // With no indices this stays 0 and the bound holds trivially; a full 511 x 511 grid
        // reaches 262,143, the last vertex.
        std::uint32_t highest = 0;
        for (std::int64_t i = 0; i < n; ++i) highest = std::max(highest, e->staging.index.indices[i]);
        EXPECT_LT(highest, std::uint32_t(render::kVertexCapacity));
        mesh::ComputeGridNormals(*e, GridTopology::kSphere);
        mesh::ComputeGridNormals(*e, GridTopology::kTorus);
        // Face ranges that begin before the first vertex and end past the last one; WeldBoxSeams
        // is called directly, and no values are compared afterwards.
        e->mesh->boxFaceStart.fill(-5);
        e->mesh->boxFaceEnd.fill(render::kVertexCapacity + 5);
        mesh::WeldBoxSeams(*e);
    }
}
