// The transform modifiers on staged grids, without a device: weighted deformers, subdivision,
// smoothing, the vertex deformers and the object matrices.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "chain_fixture.h"
#include "mesh/grid_math.h"
#include "mesh/noise.h"
#include "platform/gfx/matrix.h"

using chain_fixture::Frame;
using chain_fixture::V;

namespace {

// A 4 x 4 plane from (-2, 2) at vertex (0, 0) to (2, -2) at (4, 4), one unit per cell, at z = 0.
const std::string kPlane = "MeshPlane 0 0 0 4000 4000 0 0 0 4 4 0\n";

}  // namespace

TEST(GridDeformers, MoveIsWeightedAndFullSelectionMovesBy255Over256) {
    auto e = Frame(kPlane + "GridMove 1000 0 -2000\n");
    EXPECT_FLOAT_EQ(V(*e, 0).x, -2 + 0.99609375f);
    EXPECT_FLOAT_EQ(V(*e, 0).z, -2 * 0.99609375f);
    // Only the vertices inside the sphere move, each by its falloff weight (linear, radius 1.5).
    e = Frame(kPlane + "SelectNone\nSelectSphere 1 0 0 0 3000 0 0\nGridMove 0 0 1000\n");
    for (int r = 0; r <= 4; ++r) {
        for (int c = 0; c <= 4; ++c) {
            const float dx = float(c - 2), dy = float(2 - r), d = std::sqrt(dx * dx + dy * dy);
            const int w = d < 1.5f ? int((1 - d / 1.5f) * 255) : 0;
            EXPECT_FLOAT_EQ(V(*e, r * 5 + c).z, float(w) / 256.0f) << c << "," << r;
        }
    }
}

TEST(GridDeformers, RotateScaleTaperShearAndClamp) {
    // 90 degrees about z around (1, 0): (-2, 2) goes to (1 + cos*(-3) + sin*2, cos*2 - sin*(-3)).
    auto e = Frame(kPlane + "GridRotate 900 0 1000 0 0 1234\n");
    const float s = 0.99609375f;
    EXPECT_NEAR(V(*e, 0).x, (1 - s) * -2 + s * 3.0f, 1e-5);
    EXPECT_NEAR(V(*e, 0).y, (1 - s) * 2 + s * 3.0f, 1e-5);
    // Scale about the origin by 1 + s * 1 on x; taper and shear chain through the value just written.
    e = Frame(kPlane + "GridScale 1000 0 0\n");
    EXPECT_FLOAT_EQ(V(*e, 0).x, -2 * (1 + s));
    e = Frame(kPlane + "GridShear 1000 1000 0\n");
    const float x = -2 + s * 2, y = 2 + s * x;  // vertex (0, 0): x from y = 2, then y from the new x
    EXPECT_FLOAT_EQ(V(*e, 0).x, x);
    EXPECT_FLOAT_EQ(V(*e, 0).y, y);
    // Clamp to a box of half width 1: x = -2 pulls 255/256 of the way to -1; x = 0 stays.
    e = Frame(kPlane + "GridClampBox 0 0 0 1000 5000 5000\n");
    EXPECT_FLOAT_EQ(V(*e, 0).x, (1 - s) * -2 + s * -1);
    EXPECT_FLOAT_EQ(V(*e, 2).x, 0);
}

TEST(GridDeformers, OutOfRangeSelectorsChangeNothing) {
    const auto plain = Frame(kPlane);
    for (const char* record :
         {"GridRotate 900 3\n", "GridRotate 900 -1\n", "QuadSpin 90 3\n", "QuadSpin 90 -1\n",
          "VertexTwist 90 3\n", "VertexTwist 90 -1\n", "GridHeightWave 500 1 0 0 2\n",
          "GridSineScale 500 500 1 1 0 0 2\n", "GridPathDisplace 256\n", "GridPathDisplace -1\n",
          "GridSubdivide 0\n", "GridSmooth 0\n"}) {
        const auto e = Frame(kPlane + record);
        EXPECT_EQ(e->staging.vertex.vertexCount, 25) << record;
        for (int i = 0; i < 25; ++i) {
            EXPECT_EQ(std::memcmp(&V(*e, i), &V(*plain, i), sizeof(render::Vertex)), 0)
                << record << " vertex " << i;
        }
    }
}

TEST(GridDeformers, WavesAndNoiseFollowTheirFormulas) {
    const float pi = 3.14159265f;
    // Height wave, mode 0: y scaled by a column wave (phase 90 degrees) and a row wave.
    auto e = Frame(kPlane + "GridHeightWave 500 1 90 0 0\n");
    EXPECT_NEAR(V(*e, 5).y, 1.5f * (1 + 0.5f * std::sin(0.25f * pi)), 1e-5);  // vertex (0, 1), y = 1
    // Mode 1 with |sin|: the factor is squared and never below 1, so no vertex comes nearer y = 0.
    const auto plain = Frame(kPlane);
    e = Frame(kPlane + "GridHeightWave 500 1 0 0 1 0 1\n");
    for (int i = 0; i < 25; ++i) EXPECT_GE(std::fabs(V(*e, i).y), std::fabs(V(*plain, i).y)) << i;
    // Sine scale, mode 0: column factor 1 + 0.5 sin(c / W pi) scales all three coordinates.
    e = Frame(kPlane + "GridSineScale 500 0 1 0 0 0 0\n");
    EXPECT_NEAR(V(*e, 2).y, 2 * 1.5f, 1e-5);  // vertex (2, 0)
    EXPECT_NEAR(V(*e, 1).x, -1 * (1 + 0.5f * std::sin(0.25f * pi)), 1e-5);
    // Noise moves vertices along their normal (the plane's is +-z) by the fractal noise at (r, c).
    e = Frame(kPlane + "GridNoiseDisplace 0 0 100 100\n");
    const std::array<float, 8> zero{};
    for (int i : {6, 12, 18}) {
        EXPECT_FLOAT_EQ(V(*e, i).x, V(*plain, i).x);
        EXPECT_FLOAT_EQ(V(*e, i).y, V(*plain, i).y);
        EXPECT_NEAR(std::fabs(V(*e, i).z), mesh::FractalNoise(float(i / 5), float(i % 5), 1.0f, zero), 1e-6)
            << i;
    }
    EXPECT_GT(std::fabs(V(*e, 12).z) + std::fabs(V(*e, 6).z), 0.0f);
}

TEST(GridDeformers, RowOperatorsStopAtRow16AndPathDisplaceMovesWholeRows) {
    // A 1 x 30 plane: rows 0..16 scaled, rows above kept.
    auto e = Frame("MeshPlane 0 0 0 2000 30000 0 0 0 1 30 0\nGridRowScale " + std::string(16, ' ') +
                   "100 100 100 100 100 100 100 100 100 100 100 100 100 100 100 100 100\n");
    EXPECT_FLOAT_EQ(V(*e, 16 * 2 + 1).x, 2.0f);
    EXPECT_FLOAT_EQ(V(*e, 17 * 2 + 1).x, 1.0f);
    e = Frame(
        "MeshPlane 0 0 0 2000 30000 0 0 0 1 30 0\nGridRowLift 1000 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 500\n");
    EXPECT_FLOAT_EQ(V(*e, 0).y, 15 + 1.0f);
    EXPECT_FLOAT_EQ(V(*e, 16 * 2).y, 15 - 16 + 0.5f);
}

TEST(GridDeformers, PinchDrawsInnerVerticesTowardsTheCentre) {
    // k = 1: inner x becomes |x| x / 2 (extent 4), the border keeps its place; y likewise.
    auto e = Frame(kPlane + "GridPinch 10\n");
    EXPECT_FLOAT_EQ(V(*e, 5 + 1).x, -0.25f);
    EXPECT_FLOAT_EQ(V(*e, 5 + 1).y, 0.25f);
    EXPECT_FLOAT_EQ(V(*e, 0).x, -2.0f);
    // A plane with no width does not divide by its extent.
    e = Frame("MeshPlane 0 0 0 0 4000 0 0 0 4 4 0\nGridPinch 10\n");
    EXPECT_FLOAT_EQ(V(*e, 6).x, 0.0f);
}

TEST(GridSubdivide, SmallestSheetBecomesTwoByTwo) {
    auto e = Frame("MeshQuad 0 0 0 2000 2000\nGridSubdivide 1 0\n");
    EXPECT_EQ(e->mesh->grid.w, 2);
    EXPECT_EQ(e->mesh->grid.h, 2);
    EXPECT_EQ(e->staging.vertex.vertexCount, 9);
    EXPECT_EQ(e->staging.vertex.primitiveCount, 8);
    EXPECT_EQ(e->staging.vertex.indexCount, 24);
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    const int at[4] = {0, 2, 6, 8};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(V(*e, at[k]).x, corners[k][0]);
        EXPECT_FLOAT_EQ(V(*e, at[k]).y, corners[k][1]);
    }
    EXPECT_FLOAT_EQ(V(*e, 4).x, 0);
    EXPECT_FLOAT_EQ(V(*e, 4).y, 0);
    EXPECT_FLOAT_EQ(V(*e, 4).uv[0][0], 0.5f);
    // Inserted vertices take a neighbour's colour, not whatever the staging held there.
    for (int i : {1, 3, 4, 5, 7}) EXPECT_EQ(V(*e, i).diffuse, 0xFFFFFFFFu) << i;
    // Every index names a vertex of the new grid.
    for (int i = 0; i < 24; ++i) EXPECT_LT(e->staging.index.indices[std::size_t(i)], 9u);
}

TEST(GridSubdivide, RefusesWhatWouldNotFitAndProceedsJustBelow) {
    auto e = Frame("MeshPlane 0 0 0 4000 4000 0 0 0 256 256 0\nGridSubdivide 1 0\n");
    EXPECT_EQ(e->mesh->grid.w, 256);
    EXPECT_EQ(e->staging.vertex.vertexCount, 257 * 257);
    e = Frame("MeshPlane 0 0 0 4000 4000 0 0 0 255 255 0\nGridSubdivide 1 0\n");
    EXPECT_EQ(e->mesh->grid.w, 510);
    EXPECT_EQ(e->staging.vertex.vertexCount, 511 * 511);
    EXPECT_EQ(e->staging.vertex.indexCount, 6 * 510 * 510);
    // Many steps at once are refused before the first one; a huge step count does not overflow.
    e = Frame("MeshPlane 0 0 0 4000 4000 0 0 0 4 4 0\nGridSubdivide 8 0\nGridSubdivide 32767 1\n");
    EXPECT_EQ(e->mesh->grid.w, 4);
    // A subdivided grid then gets weights past row 511: weighted operators read them as selected.
    e = Frame("MeshPlane 0 0 0 4000 4000 0 0 0 1 511 0\nGridSubdivide 1 0\nSelectNone\nGridMove 1000\n");
    EXPECT_EQ(e->mesh->grid.h, 1022);
    EXPECT_FLOAT_EQ(V(*e, 0).x, -2.0f);
    EXPECT_FLOAT_EQ(V(*e, 600 * 3).x, -2.0f + 0.99609375f);
}

TEST(GridSubdivide, CubicModeUsesTheShapesEdgeRules) {
    // On a sheet the row pass repeats the edge column: the first inserted vertex of a 4-wide row is
    // the Catmull-Rom midpoint of columns 0, 0, 1, 2; inside it is that of c-1 .. c+2 (collinear and
    // evenly spaced: the plain midpoint).
    auto e = Frame(kPlane + "GridSubdivide 1 1\n");
    EXPECT_FLOAT_EQ(V(*e, 1).x, mesh::CatmullRom(-2, -2, -1, 0, 0.5f));
    EXPECT_FLOAT_EQ(V(*e, 3).x, -0.5f);
    // Column pass on the sheet: new row 1 from rows 0, 0, 2, 4 of the new grid (y 2, 2, 1, 0).
    EXPECT_FLOAT_EQ(V(*e, 9).y, mesh::CatmullRom(2, 2, 1, 0, 0.5f));
    // A closed shape (the torus) wraps: the first inserted vertex reads column W-1 before column 0.
    auto plain = Frame("MeshTorus 0 0 0 500 500 2000 0 0 8 8\n");
    auto t = Frame("MeshTorus 0 0 0 500 500 2000 0 0 8 8\nGridSubdivide 1 1\n");
    EXPECT_FLOAT_EQ(V(*t, 1).x,
                    mesh::CatmullRom(V(*plain, 7).x, V(*plain, 0).x, V(*plain, 1).x, V(*plain, 2).x, 0.5f));
    // Column pass, closed: new row 1 reads new row H'-2 before row 0 (new rows are 17 wide).
    EXPECT_FLOAT_EQ(V(*t, 17).y,
                    mesh::CatmullRom(V(*t, 14 * 17).y, V(*t, 0).y, V(*t, 2 * 17).y, V(*t, 4 * 17).y, 0.5f));
}

TEST(GridSmooth, FlatSheetIsUnchangedAndBordersStay) {
    const auto plain = Frame(kPlane);
    auto e = Frame(kPlane + "GridSmooth 3\n");
    for (int i = 0; i < 25; ++i) {
        EXPECT_FLOAT_EQ(V(*e, i).x, V(*plain, i).x) << i;
        EXPECT_FLOAT_EQ(V(*e, i).y, V(*plain, i).y) << i;
        EXPECT_FLOAT_EQ(V(*e, i).z, V(*plain, i).z) << i;
    }
    // A bump at the centre spreads to its four neighbours; border vertices of a sheet stay put.
    e = Frame(kPlane + "SelectNone\nSelectSphere 1 0 0 0 500 0 3\nGridMove 0 0 1000\nGridSmooth 1\n");
    const float s = 0.99609375f;
    EXPECT_FLOAT_EQ(V(*e, 12).z, 4 * s / 8);
    EXPECT_FLOAT_EQ(V(*e, 7).z, s / 8);
    for (int i : {0, 1, 2, 3, 4, 5, 9, 10, 14, 20, 24}) EXPECT_FLOAT_EQ(V(*e, i).z, 0) << i;
}

TEST(VertexDeformers, QuadSpinTurnsEachGroupAboutItsCentre) {
    // The 1 x 1 quad is one group of four vertices: 90 degrees about z around its centre (0, 0).
    auto e = Frame("MeshQuad 0 0 0 2000 2000\nQuadSpin 90 0 0\n");
    EXPECT_NEAR(V(*e, 0).x, 1, 1e-6);  // (-1, 1) -> (cos*-1 + sin*1, cos*1 - sin*-1) = (1, 1)
    EXPECT_NEAR(V(*e, 0).y, 1, 1e-6);
    // Twist about y at rate 0 with a base angle: a plain rotation of x and z.
    e = Frame("MeshQuad 0 0 0 2000 2000\nVertexTwist 90 1 0 0 0 0\n");
    EXPECT_NEAR(V(*e, 0).x, 0, 1e-6);
    EXPECT_NEAR(V(*e, 0).z, 1, 1e-6);  // z' = cos*z - sin*x = 1
}

TEST(ObjectMatrices, TranslateThenRotateActInRecordOrder) {
    auto e = gl_engine::Make(false);
    gl_engine::Run(*e,
                   "ObjectTranslate 500 0 0 0\nObjectRotate 900 0 0 0\nObjectScale 2000 2000 2000 1\n"
                   "ObjectTranslate 1000 0 0 2\nObjectTranslate 1000 0 0 3\n");
    const gfx::Vector3 p = gfx::TransformCoord({0, 0, 0}, e->mesh->objectMatrix);
    const float a = 900 * 3.14f / 1800;
    EXPECT_NEAR(p.x, 0.5f * std::cos(a), 1e-5);  // yaw turns +x towards -z
    EXPECT_NEAR(p.z, -0.5f * std::sin(a), 1e-5);
    EXPECT_GT(std::fabs(p.x), 1e-4);  // 3.14 is short of pi: not quite a right angle
    EXPECT_EQ(e->mesh->instancePreMatrix, gfx::Scaling(2, 2, 2));
    EXPECT_EQ(e->mesh->instancePostMatrix, gfx::Translation(1, 0, 0));
}

TEST(DrawParameters, RangeAndTrackSelector) {
    auto e = gl_engine::Make(false);
    gl_engine::Run(*e, "DrawRange 5 -3\nInstanceTrackOffsets 20 10 -20 30\n");
    EXPECT_EQ(e->mesh->primitiveRange.first, 5);
    EXPECT_EQ(e->mesh->primitiveRange.end, -3);
    EXPECT_EQ(e->mesh->trackSelector.track, 20);  // the instancing operator bounds the track
    EXPECT_EQ(e->mesh->trackSelector.gain[1], -20);
}
