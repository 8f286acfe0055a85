// The mesh operators' geometry, staged without a device: counts, shapes, what the chain sees, the
// split and shard tables, the tree builder and the instance placement.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "../scene/gl_engine.h"
#include "mesh/grid.h"
#include "mesh/grid_math.h"
#include "mesh/instancing.h"
#include "project/engine.h"

using render::Vertex;

namespace {

// What the first modifier of a chain saw (installed on the draw-range modifier, type 158).
struct ChainView {
    int runs = 0;
    mesh::MeshGrid grid;
    std::int32_t vertexCount = 0;
};
ChainView& Seen() {
    static ChainView seen;
    return seen;
}
void SeeChain(Engine& e) {
    ++Seen().runs;
    Seen().grid = e.mesh->grid;
    Seen().vertexCount = e.staging.vertex.vertexCount;
}

std::unique_ptr<Engine> CpuEngine() {
    auto e = gl_engine::Make(false);
    e->registry.entries[158].handler = &SeeChain;
    Seen() = {};
    return e;
}

const Vertex& V(const Engine& e, std::int64_t i) {
    return e.staging.vertex.vertices[std::size_t(i)];
}

struct Counts {
    std::int32_t vertices, primitives, indices;
};
Counts Staged(const Engine& e) {
    const render::VertexStaging& s = e.staging.vertex;
    return {s.vertexCount, s.primitiveCount, s.indexCount};
}

}  // namespace

TEST(MeshShapes, CountsAndTheGridTheChainSees) {
    struct Case {
        const char* record;
        Counts counts;
        mesh::MeshGrid chainGrid;
    } cases[] = {
        {"MeshQuad 0 0 0 2000 1000", {4, 2, 6}, {1, 1}},
        {"MeshPlane 0 0 0 2000 1000 0 0 0 4 4", {25, 32, 96}, {4, 4}},
        {"MeshSphere 0 0 0 2000 2000 2000 0 0 8 2", {27, 32, 96}, {8, 2}},
        {"MeshCylinder 0 0 0 2000 2000 2000 0 0 6 3", {28, 36, 108}, {6, 3}},
        {"MeshTorus 0 0 0 500 500 2000 0 0 6 4", {35, 48, 144}, {6, 4}},
        // Six faces of 2 x 2 vertices; the chain and the normals see one grid 6H + 6 = 12 cells tall.
        {"MeshBox 0 0 0 1000 1000 1000 0 0 1 1", {24, 12, 36}, {1, 12}},
        {"MeshPlane 0 0 0 2000 1000 0 0 0 600 1", {512 * 2, 2 * 511, 6 * 511}, {511, 1}},  // W clamped
        // A box of 511 x 511 cells per face would not fit the staging: its faces get 84 rows.
        {"MeshBox 0 0 0 1000 1000 1000 0 0 511 511",
         {6 * 512 * 85, 12 * 511 * 84, 36 * 511 * 84},
         {511, 510}},
    };
    for (const Case& c : cases) {
        auto e = CpuEngine();
        ASSERT_TRUE(gl_engine::Run(*e, std::string(c.record) + "\nDrawRange\n"));
        const Counts got = Staged(*e);
        EXPECT_EQ(got.vertices, c.counts.vertices) << c.record;
        EXPECT_EQ(got.primitives, c.counts.primitives) << c.record;
        EXPECT_EQ(got.indices, c.counts.indices) << c.record;
        EXPECT_EQ(Seen().runs, 1) << c.record;
        EXPECT_EQ(Seen().grid.w, c.chainGrid.w) << c.record;
        EXPECT_EQ(Seen().grid.h, c.chainGrid.h) << c.record;
    }
}

TEST(MeshShapes, GridsWithoutCellsStageNothingAndRunNoChain) {
    for (const char* record : {
             "MeshPlane 0 0 0 2000 1000 0 0 0 0 5",
             "MeshPlane 0 0 0 2000 1000 0 0 0 -2 3",  // the plane stops below one cell
             "MeshSphere 0 0 0 2000 2000 2000 0 0 8 0",
             "MeshTorus 0 0 0 500 500 2000 0 0 6 1",  // a torus needs two segments each way
             "MeshTorus 0 0 0 500 500 2000 0 0 1 6",
             "MeshBox 0 0 0 1000 1000 1000 0 0 3 0",
             "MeshTree 0 0 0 100 1000 100 0 0 0 4 0 3",
         }) {
        auto e = CpuEngine();
        e->staging.vertex.vertexCount = 1234;
        ASSERT_TRUE(gl_engine::Run(*e, std::string(record) + "\nDrawRange\n"));
        EXPECT_EQ(e->staging.vertex.vertexCount, 1234) << record;
        // The modifier then runs on its own, as the walk reaches it.
        EXPECT_EQ(Seen().vertexCount, 1234) << record;
    }
}

TEST(MeshShapes, DrawingPathsThatDrawNothingStillRunTheirChain) {
    // Negative sides (a non-zero area), a board or grid too large for the staging, a blob-free bar
    // count below 0, an empty mesh-file slot, no particle quads, a text start past the buffer: each
    // draws nothing, and its chain runs inside it (once, and the walk goes on after the chain).
    auto e = gl_engine::Make();
    e->registry.entries[158].handler = &SeeChain;
    for (const char* record : {
             "MeshPlane 0 0 0 2000 1000 0 0 0 -2 -2",
             "MeshSphere 0 0 0 2000 2000 2000 0 0 -8 2",
             "MeshCylinder 0 0 0 2000 2000 2000 0 0 -1 4",
             "MeshBox 0 0 0 1000 1000 1000 0 0 -1 2",
             "MeshTree 0 0 0 100 1000 100 0 0 -3 4 0 3",
             "MeshParticleQuads 0",
             "ColourBars -1",
             "Checkerboard 300 300 255 255 255 0 0 0 0",
             "ScreenGrid -1 3 0",
             "ScreenGrid 600 600 0",
             "DrawMeshFile 5",
             "DrawMeshFile 200",
             "TextPage 0 0 0 100 100 255 255 255 0 0 100 32000 10 0 -2 0",
         }) {
        Seen() = {};
        e->staging.vertex.vertexCount = 1234;
        e->render.device->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1, 0);
        ASSERT_TRUE(gl_engine::Run(*e, std::string(record) + "\nDrawRange\n"));
        EXPECT_EQ(Seen().runs, 1) << record;
        if (std::string(record).rfind("DrawMeshFile", 0) != 0) {  // the mesh file uses no staging
            EXPECT_LE(Seen().vertexCount, 0) << record << ": nothing staged";
        }
        const auto px = gl_engine::Read(*e);
        int lit = 0;
        for (const auto& c : px) lit += c.r + c.g + c.b > 0;
        EXPECT_EQ(lit, 0) << record << ": nothing drawn";
    }
    // ColourBars with W < 0 still sets blend mode 0: the opaque rectangle after it replaces the grey.
    ASSERT_TRUE(gl_engine::Run(*e, "SceneBegin screen=1\nClearColour 128 128 128 255\nBlendMode 1\n"
                                   "ColourBars columns=-1\nColourRect 0 0 0 2000 2000 red=100 blend=8\n"));
    const auto c = gl_engine::Read(*e)[360 * 1280 + 640];
    EXPECT_EQ(c.r, 100);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 0);
}

TEST(MeshShapes, PlaneAndQuadStartAtTheTopLeftCorner) {
    for (const char* record :
         {"MeshPlane 100 200 300 2000 1000 0 0 0 4 4", "MeshQuad 100 200 300 2000 1000"}) {
        auto e = CpuEngine();
        ASSERT_TRUE(gl_engine::Run(*e, record));
        const Vertex& first = V(*e, 0);
        EXPECT_FLOAT_EQ(first.x, 0.1f - 1.0f) << record;
        EXPECT_FLOAT_EQ(first.y, 0.2f + 0.5f) << record;
        EXPECT_FLOAT_EQ(first.z, 0.3f) << record;
        EXPECT_EQ(first.uv[0][0], 0.0f) << record;
        EXPECT_EQ(first.uv[0][1], 1.0f) << record;
        const Vertex& last = V(*e, e->staging.vertex.vertexCount - 1);
        EXPECT_FLOAT_EQ(last.x, 1.1f) << record;
        EXPECT_FLOAT_EQ(last.y, -0.3f) << record;
        EXPECT_EQ(last.uv[0][1], 0.0f) << record;
        // Flat, facing -z (towards a viewer looking along +z).
        EXPECT_FLOAT_EQ(first.nz, -1.0f) << record;
    }
}

TEST(MeshShapes, SquareViewportModeStretchesWidthsOnly) {
    auto e = CpuEngine();
    e->render.view.scale2D[0] = 1.7777778f;
    ASSERT_TRUE(gl_engine::Run(*e, "MeshPlane 0 0 0 2000 1000 0 0 0 1 1"));
    EXPECT_FLOAT_EQ(V(*e, 0).x, -1.7777778f);
    EXPECT_FLOAT_EQ(V(*e, 0).y, 0.5f);
}

TEST(MeshSphere, TwoRowsGiveAnEquatorAndPolesCollapsedToPoints) {
    auto e = CpuEngine();
    ASSERT_TRUE(gl_engine::Run(*e, "MeshSphere 1000 0 0 2000 4000 2000 0 0 8 2"));
    for (int c = 0; c <= 8; ++c) {
        const Vertex &top = V(*e, c), &mid = V(*e, 9 + c), &bottom = V(*e, 18 + c);
        EXPECT_NEAR(top.x, 1.0, 1e-6);
        EXPECT_NEAR(top.y, 2.0, 1e-6);
        EXPECT_NEAR(top.z, 0.0, 1e-6);
        EXPECT_NEAR(bottom.x, 1.0, 1e-6);
        EXPECT_NEAR(bottom.y, -2.0, 1e-6);
        EXPECT_NEAR(std::hypot(mid.x - 1.0, mid.z), 1.0, 1e-6) << c;
        EXPECT_NEAR(mid.y, 0.0, 1e-6);
        EXPECT_EQ(mid.uv[1][0], float(9 + c)) << "set 1 u holds the serial number";
        // The poles' normals are found across the pole and point along y. The equator's column
        // neighbours fold back onto the equator itself, so with two rows its normals are zero.
        EXPECT_EQ(mid.nx, 0.0f);
        EXPECT_EQ(mid.ny, 0.0f);
        EXPECT_EQ(mid.nz, 0.0f);
        EXPECT_GT(top.ny, 0.99f);
        EXPECT_LT(bottom.ny, -0.99f);
    }
}

TEST(MeshBox, FacesAreListedAndStayFlatUpToTheirEdges) {
    auto e = CpuEngine();
    ASSERT_TRUE(gl_engine::Run(*e, "MeshBox 0 0 0 2000 4000 6000 0 0 3 2"));
    const mesh::State& s = *e->mesh;
    const int faceVertices = 4 * 3;
    // Outward directions of faces 0..5: -z, +z, +y, -y, +x, -x.
    const float outward[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
    const float half[3] = {1, 2, 3};
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(s.boxFaceStart[std::size_t(f)], f * faceVertices);
        EXPECT_EQ(s.boxFaceEnd[std::size_t(f)], (f + 1) * faceVertices);
        for (int i = f * faceVertices; i < (f + 1) * faceVertices; ++i) {
            const Vertex& v = V(*e, i);
            const float n[3] = {v.nx, v.ny, v.nz}, p[3] = {v.x, v.y, v.z};
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(n[k], outward[f][k], 1e-6) << "face " << f << " vertex " << i;
                if (outward[f][k] != 0) {
                    EXPECT_FLOAT_EQ(p[k], outward[f][k] * half[k]) << "face " << f;
                }
            }
        }
    }
}

TEST(MeshShards, TheFirstTableTriangleSplitsOnItsLongestEdges) {
    auto e = CpuEngine();
    e->staging.vertex.indexCount = 77;
    e->staging.index.indices[5] = 12345;
    ASSERT_TRUE(gl_engine::Run(*e, "MeshShards p9=0\nDrawRange\n"));
    const Counts c = Staged(*e);
    EXPECT_EQ(c.vertices, 3468);
    EXPECT_EQ(c.primitives, 1156);
    EXPECT_EQ(c.indices, 77) << "drawn without indices: the index count is left as it was";
    EXPECT_EQ(e->staging.index.indices[5], 12345u) << "and so are the staged indices";
    EXPECT_EQ(Seen().grid.w, 289);
    EXPECT_EQ(Seen().grid.h, 2);
    // (302, 182), (304, 176), (307, 180): edge 0-1 is the longest, so the halves are (P0, M, P2) and
    // (M, P1, P2) with M = (303, 179); the first half's longest edge is 0-2, giving (P0, M', M) with
    // M' = (304.5, 181) as the very first shard.
    const double first[3][2] = {{302, 182}, {304.5, 181}, {303, 179}};
    double cx = 0, cy = 0;
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(V(*e, k).x, 0.01 * first[k][0] - 1.5, 1e-5) << k;
        EXPECT_NEAR(V(*e, k).y, 1 - 0.01 * first[k][1], 1e-5) << k;
        cx += (0.01 * first[k][0] - 1.5) / 3;
        cy += (1 - 0.01 * first[k][1]) / 3;
    }
    for (int i = 0; i < 3468; ++i) {
        const Vertex& v = V(*e, i);
        ASSERT_GE(v.x, 0.01f * 2 - 1.5f - 1e-5f);
        ASSERT_LE(v.x, 0.01f * 307 - 1.5f + 1e-5f);
        ASSERT_GE(v.y, 1 - 0.01f * 200 - 1e-5f);
        ASSERT_LE(v.y, 1 - 0.01f * 48 + 1e-5f);
        ASSERT_EQ(v.uv[1][0], float(i / 3));
    }
    EXPECT_NEAR(V(*e, 1).uv[2][0], cx, 1e-5);
    EXPECT_NEAR(V(*e, 1).uv[2][1], cy, 1e-5);

    // Shrink -500: every piece at half size about its centroid.
    ASSERT_TRUE(gl_engine::Run(*e, "MeshShards p9=-500"));
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(V(*e, k).x, cx + (0.01 * first[k][0] - 1.5 - cx) / 2, 1e-5);
        EXPECT_NEAR(V(*e, k).y, cy + (1 - 0.01 * first[k][1] - cy) / 2, 1e-5);
    }
}

TEST(MeshParticleQuads, QuadsFollowTheirSinePathsAndTheCountIsCapped) {
    auto e = CpuEngine();
    e->interp.operatorTime = 244;  // T = 2
    ASSERT_TRUE(gl_engine::Run(*e, "MeshParticleQuads 1 0 0 1 2 3 4000 5000 6000 0 300 400"));
    EXPECT_EQ(Staged(*e).vertices, 40);
    EXPECT_EQ(Staged(*e).primitives, 20);
    EXPECT_EQ(Staged(*e).indices, 60);
    const double i = 7, t = 2;
    const double w = std::sin(1.223 * i) * 0.3, h = std::sin(1.123 * i) * 0.4;
    const double x = std::sin(0.001 * i) * 4000 * std::sin(0.0012 * i + t) / 1000 + 1;
    const double y = std::sin(0.00111 * i) * 5000 * std::sin(0.0013 * i + t) / 1000 + 2;
    const double z = std::sin(0.00123 * i) * 6000 * std::sin(0.00105 * i + t) / 1000 + 3;
    EXPECT_NEAR(V(*e, 28).x, x - w / 2, 1e-4);
    EXPECT_NEAR(V(*e, 28).y, y - h / 2, 1e-4);
    EXPECT_NEAR(V(*e, 30).x, x + w / 2, 1e-4);
    EXPECT_NEAR(V(*e, 30).y, y + h / 2, 1e-4);
    EXPECT_NEAR(V(*e, 30).z, z, 1e-4);
    EXPECT_EQ(V(*e, 30).uv[0][0], 1.0f);
    EXPECT_EQ(V(*e, 30).diffuse, 0x00FFFFFFu);
    const std::uint32_t quad7[6] = {28, 29, 30, 28, 30, 31};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(e->staging.index.indices[std::size_t(42 + k)], quad7[k]);

    ASSERT_TRUE(gl_engine::Run(*e, "MeshParticleQuads 32767 0 0 0 0 0 1000 1000 1000 0 100 100"));
    EXPECT_EQ(Staged(*e).vertices, 262144);
}

TEST(MeshSplitTriangles, OneCellGridBecomesSixVertices) {
    auto e = CpuEngine();
    ASSERT_TRUE(gl_engine::Run(*e, "MeshPlane 0 0 0 2000 2000 0 0 0 1 1"));
    std::vector<Vertex> before(e->staging.vertex.vertices.data(), e->staging.vertex.vertices.data() + 4);
    const std::vector<std::uint32_t> order(e->staging.index.indices.data(),
                                           e->staging.index.indices.data() + 6);
    ASSERT_TRUE(gl_engine::Run(*e, "MeshSplitTriangles"));
    EXPECT_EQ(Staged(*e).vertices, 6);
    EXPECT_EQ(Staged(*e).indices, 6) << "the plane's own index count";
    EXPECT_EQ(Staged(*e).primitives, 2);
    EXPECT_EQ(e->mesh->grid.w, 6);
    EXPECT_EQ(e->mesh->grid.h, 1);
    for (int i = 0; i < 6; ++i) {
        const Vertex &v = V(*e, i), &was = before[order[std::size_t(i)]];
        EXPECT_EQ(v.x, was.x) << i;
        EXPECT_EQ(v.y, was.y) << i;
        EXPECT_EQ(v.uv[0][1], was.uv[0][1]) << i;
        EXPECT_EQ(e->staging.index.indices[std::size_t(i)], order[std::size_t(i)]) << "indices unchanged";
        const int t = i / 3 * 3;
        const float cx = (before[order[t]].x + before[order[t + 1]].x + before[order[t + 2]].x) / 3;
        EXPECT_FLOAT_EQ(v.uv[3][1], cx) << "binormal x holds the centroid";
    }
}

TEST(MeshTree, WorkedExampleCounts) {
    auto e = CpuEngine();
    // L = 8, p13 = 0, W = 4, H = 2: 1 + 1 + 2 + 4 + 12 + 48 + 192 + 960 = 1,220 branches.
    ASSERT_TRUE(
        gl_engine::Run(*e, "MeshTree 0 0 0 100 1000 100 0 0 4 2 0 8 0 0 0 0 1000 0 0 0\nDrawRange\n"));
    EXPECT_EQ(Staged(*e).vertices, 1220 * 15);
    EXPECT_EQ(Staged(*e).indices, 1220 * 48);
    EXPECT_EQ(Staged(*e).primitives, 1220 * 16);
    EXPECT_EQ(Seen().grid.w, 4);
    EXPECT_EQ(Seen().grid.h, 18300 / 5);
}

TEST(MeshTree, OneLevelIsASingleTubeTurnedByTheRootAngleAndShapedAtItsTip) {
    auto e = CpuEngine();
    // W = 4, H = 3, L = 1, spread angle 2000, spread growth 3, tip 500: the tube's length is halved
    // and its second-to-last ring widened six times.
    ASSERT_TRUE(gl_engine::Run(*e, "MeshTree 100 200 300 400 2000 400 0 0 4 3 0 1 0 0 0 0 2000 3 0 500"));
    ASSERT_EQ(Staged(*e).vertices, 20);
    project::Rng rng;
    rng.Seed(0);
    const double r = rng.Next();
    const double spread = 3 + 1;
    const double theta = (r / 10000) * (-0.5) * 3.14 / 180 * 2.0 * spread / 100;
    const double len = 2.0 * 1.0 * (1 - 0.5);
    // Row 3 is the top ring; its middle (columns 4 and 2) lies len along the turned axis.
    const Vertex &a = V(*e, 3 * 5 + 4), &b = V(*e, 3 * 5 + 2);
    EXPECT_NEAR((a.x + b.x) / 2, 0.1 + len * std::sin(theta), 1e-5);
    EXPECT_NEAR((a.y + b.y) / 2, 0.2 + len * std::cos(theta), 1e-5);
    EXPECT_NEAR((a.z + b.z) / 2, 0.3, 1e-5);
    // Row 2, column 1 (phi = 90 degrees): half the ring width out from the axis, the width being
    // t * f * sx with t = 1 - 2/4, f = 1, sx = 0.4, times 1 + 500/100.
    const double wj = 0.5 * 0.4 * 6;
    const Vertex& side = V(*e, 2 * 5 + 1);
    const double axial = (side.x - 0.1) * std::sin(theta) + (side.y - 0.2) * std::cos(theta);
    const double across = (side.x - 0.1) * std::cos(theta) - (side.y - 0.2) * std::sin(theta);
    EXPECT_NEAR(axial, 2 * len / 3, 1e-5);
    EXPECT_NEAR(across, wj / 2, 1e-5);
}

TEST(MeshTree, AGrowthBeyondTheStagingStopsAtTheFirstBranchThatDoesNotFitAndSaysSoOnce) {
    auto e = CpuEngine();
    e->messages.quiet = false;
    testing::internal::CaptureStderr();
    // 512 x 512 vertices per branch: the trunk fills the staging exactly; nothing more fits.
    const std::string tree = "MeshTree 0 0 0 100 1000 100 0 0 511 511 0 3 0 0 0 0 1000 0 0 0\n";
    ASSERT_TRUE(gl_engine::Run(*e, tree));
    ASSERT_TRUE(gl_engine::Run(*e, tree));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Staged(*e).vertices, 262144);
    EXPECT_EQ(Staged(*e).indices, 6 * 511 * 511);
    std::size_t lines = 0;
    for (std::size_t at = err.find("MeshTree"); at != std::string::npos; at = err.find("MeshTree", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << err;
}

TEST(InstanceCloud, CopiesStayInsideTheBoxAndTheFirstIsUnturnedWithMaterialA) {
    mesh::CloudParams p;
    p.count = 500;
    p.box[0] = 2, p.box[1] = 0.5f, p.box[2] = 4;
    p.drift[0] = 0.37f, p.drift[1] = -1.1f, p.drift[2] = 3;
    p.spin[0] = 0.4f, p.spin[1] = 1, p.spin[2] = -2;
    p.cycles = 2;
    for (float frames : {0.0f, 17.0f, 12345.0f}) {
        project::Rng rng;
        rng.Seed(0);
        for (int i = 0; i < p.count; ++i) {
            const mesh::CloudPlacement at = mesh::PlaceCloudInstance(p, rng, i, frames);
            ASSERT_LE(std::fabs(at.x), 1.0f);
            ASSERT_LE(std::fabs(at.y), 0.25f);
            ASSERT_LE(std::fabs(at.z), 2.0f);
            ASSERT_GE(at.material, 0.0f);
            ASSERT_LT(at.material, 1.0f);
            if (i == 0) {
                EXPECT_EQ(at.yaw, 0.0f);
                EXPECT_EQ(at.pitch, 0.0f);
                EXPECT_EQ(at.roll, 0.0f);
                EXPECT_EQ(at.material, 0.0f);
            }
        }
    }
    // Copy i of N cycles (cycles + 1) times through the materials, or once for the tethered cloud.
    project::Rng rng;
    p.count = 8;
    EXPECT_FLOAT_EQ(mesh::PlaceCloudInstance(p, rng, 3, 0).material, mesh::Frac(3.0f * 3 / 8));
    p.cycleOnce = true;
    EXPECT_FLOAT_EQ(mesh::PlaceCloudInstance(p, rng, 3, 0).material, 3.0f / 8);
}
