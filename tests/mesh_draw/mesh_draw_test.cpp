// The mesh operators drawn on the headless device: lit pixels against the fixed-function formula,
// captured geometry redrawn, primitive ranges, mesh files, instanced copies and the vertex-texture
// grid.
//
// The scene is the 3D set-up of a scene begin on the back buffer: camera view identity, scene world
// BaseMatrix (so a shape at z = 0 lies 1 unit in front of the eye), the screen-aspect projection,
// which maps (x, y) at distance z to pixel (640 + 640 x / z, 360 - 640 y / z). Depth writes are on.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "../scene/gl_engine.h"
#include "mesh/instancing.h"
#include "mesh/state.h"
#include "platform/gfx/device.h"
#include "platform/gfx/hlsl_compiler.h"
#include "platform/gfx/matrix.h"
#include "project/frame_device_steps.h"
#include "render/state_helpers.h"

using gl_engine::Byte;
using gl_engine::Rgba;

namespace {

std::unique_ptr<Engine> Scene3D() {
    auto e = gl_engine::Make();
    gfx::Device& d = *e->render.device;
    d.SetRenderTarget(0, e->render.backBufferSurface);
    d.Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xFF000000, 1, 0);
    project::device_steps::SceneBeginStates(*e, 0, 0, 0);
    d.SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    d.BeginScene();
    return e;
}

void ClearScreen(Engine& e) {
    e.render.device->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xFF000000, 1, 0);
}

const Rgba& At(const std::vector<Rgba>& px, int x, int y) {
    return px[std::size_t(y) * 1280 + std::size_t(x)];
}
bool Lit(const Rgba& c) {
    return c.r > 0 || c.g > 0 || c.b > 0;
}
int LitCount(const std::vector<Rgba>& px) {
    int n = 0;
    for (const Rgba& c : px) n += Lit(c);
    return n;
}

// Pixel of the point (x, y, z) in world space (scene world applied), as the projection maps it.
std::pair<int, int> Pixel(double x, double y, double z) {
    const double depth = z + 1;
    return {int(std::lround(640 + 640 * x / depth)), int(std::lround(360 - 640 * y / depth))};
}

// The draw-range modifier (type 158) sets the primitive range the test chooses.
mesh::PrimitiveRange& WantedRange() {
    static mesh::PrimitiveRange range;
    return range;
}
void SetRange(Engine& e) {
    e.mesh->primitiveRange = WantedRange();
}

// The object-rotate modifier (type 101) multiplies a quarter turn about z into ObjectMatrix.
void QuarterTurn(Engine& e) {
    e.mesh->objectMatrix = gfx::Multiply(e.mesh->objectMatrix, gfx::RotationZ(float(std::acos(-1.0) / 2)));
}

const char* kLitMaterial = "SetMaterial 5  40 20 60 256  200 150 100 256  0 0 0 0  10 20 0 0\n";
// Emissive + ambient (times the white global ambient) + diffuse * N.L for a white light.
void ExpectLit(const Rgba& px, double ndotl, const char* where) {
    const double me[3] = {10, 20, 0}, ma[3] = {40, 20, 60}, md[3] = {200, 150, 100};
    const int got[3] = {px.r, px.g, px.b};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], Byte((me[c] + ma[c] + md[c] * ndotl) / 256), 3) << where << " " << c;
}

const std::string kSphere = "MeshSphere 0 0 0 500 500 500 -5 5 64 32\n";

}  // namespace

TEST(MeshDraw, LitSphereMatchesTheFixedFunctionFormula) {
    {  // Light along +z, from the eye: the nearest point faces it.
        auto e = Scene3D();
        ASSERT_TRUE(gl_engine::Run(
            *e, std::string(kLitMaterial) + "DirectionalLight 0  0 0 -1000  0 0 0  256 256 256\n" + kSphere));
        const auto px = gl_engine::Read(*e);
        ExpectLit(At(px, 640, 360), 1.0, "centre");
        EXPECT_EQ(At(px, 640, 360).a, 255);
        EXPECT_FALSE(Lit(At(px, 640 + 200, 360))) << "outside the sphere";
    }
    {  // Light along -x, from the right: the centre gets ambient only; 100 pixels right of it the
       // ray meets the sphere where the normal's x is 0.48868.
        auto e = Scene3D();
        ASSERT_TRUE(gl_engine::Run(
            *e, std::string(kLitMaterial) + "DirectionalLight 0  1000 0 0  0 0 0  256 256 256\n" + kSphere));
        const auto px = gl_engine::Read(*e);
        ExpectLit(At(px, 640, 360), 0.0, "centre");
        ExpectLit(At(px, 740, 360), 0.48868, "right");
        ExpectLit(At(px, 540, 360), 0.0, "left, turned away");
    }
}

TEST(MeshDraw, ACapturedSphereRedrawsTheSamePixels) {
    auto e = Scene3D();
    const std::string light =
        std::string(kLitMaterial) + "DirectionalLight 0  -500 700 -1000  0 0 0  256 256 256\n";
    ASSERT_TRUE(gl_engine::Run(*e, light + "CaptureBegin 1\n" + kSphere + "CaptureNow 1\nCaptureEnd\n"));
    const auto direct = gl_engine::Read(*e);
    ASSERT_GT(LitCount(direct), 10000);
    ClearScreen(*e);
    ASSERT_TRUE(gl_engine::Run(*e, light + "DrawGeometrySlot 1 -5 5 0\n"));
    const auto redrawn = gl_engine::Read(*e);
    int different = 0;
    for (std::size_t i = 0; i < direct.size(); ++i) {
        const Rgba &a = direct[i], &b = redrawn[i];
        different += std::abs(a.r - b.r) > 1 || std::abs(a.g - b.g) > 1 || std::abs(a.b - b.b) > 1;
    }
    EXPECT_EQ(different, 0);
    EXPECT_EQ(e->render.device->GetTransform(gfx::TS_WORLD), render::BaseMatrix());
}

TEST(MeshDraw, PrimitiveRangeIsClampedToTheSlot) {
    auto e = Scene3D();
    e->registry.entries[158].handler = &SetRange;
    ASSERT_TRUE(gl_engine::Run(*e, "LightingOff\nMeshPlane 0 0 0 500 500 0 -5 0 4 4\nStoreStaging 2\n"));
    const auto whole = gl_engine::Read(*e);
    const int primitives = e->render.geometry[2].primitiveCount;
    ASSERT_EQ(primitives, 32);
    struct Case {
        mesh::PrimitiveRange set, clamped;
        bool drawsAll, drawsNone;
    } cases[] = {
        {{5, 3}, {5, 3}, false, true},
        {{-4, 1'000'000}, {0, 32}, true, false},
        {{0, 16}, {0, 16}, false, false},  // the upper half of the plane
    };
    for (const Case& c : cases) {
        ClearScreen(*e);
        WantedRange() = c.set;
        ASSERT_TRUE(gl_engine::Run(*e, "DrawGeometrySlot 2 -5 0 0\nDrawRange\n"));
        EXPECT_EQ(e->mesh->primitiveRange.first, c.clamped.first);
        EXPECT_EQ(e->mesh->primitiveRange.end, c.clamped.end);
        const auto px = gl_engine::Read(*e);
        if (c.drawsAll) {
            EXPECT_TRUE(std::equal(px.begin(), px.end(), whole.begin(), [](const Rgba& a, const Rgba& b) {
                return a.r == b.r && a.g == b.g && a.b == b.b;
            }));
        }
        if (c.drawsNone) {
            EXPECT_EQ(LitCount(px), 0);
        }
        if (!c.drawsAll && !c.drawsNone) {
            EXPECT_TRUE(Lit(At(px, 640, 360 - 60)));
            EXPECT_FALSE(Lit(At(px, 640, 360 + 60)));
        }
    }
}

TEST(MeshDraw, MeshFileDrawsItsFirstSubsetWithItsOwnTransform) {
    auto e = Scene3D();
    e->assetDir = (std::filesystem::path(OPDEMO_SOURCE_DIR) / "tests" / "mesh" / "fixture").string();
    // Scale 0.2, moved 1 along z: the square (at z 0.5 in the file) spans +-0.1 at distance 1.1. Only
    // its first material's triangle, the upper-left half, is drawn.
    ASSERT_TRUE(gl_engine::Run(
        *e, "LightingOff\nLoadMeshFile 4 \"quad.x\"\nDrawMeshFile 4 0 0 1000 2000 0 0 0 -5 0 0\n"));
    const auto px = gl_engine::Read(*e);
    EXPECT_EQ(At(px, 640 - 30, 360 - 30).r, 255);
    EXPECT_FALSE(Lit(At(px, 640 + 30, 360 + 30)));
    EXPECT_FALSE(Lit(At(px, 640 - 70, 360 - 30))) << "0.1 at distance 1.1 is 58 pixels";
    EXPECT_EQ(e->render.device->GetTransform(gfx::TS_WORLD), e->render.view.sceneWorld);
    EXPECT_EQ(e->render.device->GetFVF(), gfx::kFvfVertex68);
    // An empty slot draws nothing.
    ClearScreen(*e);
    ASSERT_TRUE(gl_engine::Run(*e, "DrawMeshFile 9 0 0 1000 2000\n"));
    EXPECT_EQ(LitCount(gl_engine::Read(*e)), 0);
}

TEST(MeshDraw, AQuarterTurnObjectMatrixPlacesCopiesOnASpiral) {
    auto e = Scene3D();
    e->registry.entries[101].handler = &QuarterTurn;
    // A 0.1 square 0.3 right of the origin, kept in slot 2; four copies with no box: copy i is turned
    // by (i + 1) quarter turns.
    ASSERT_TRUE(gl_engine::Run(*e, "LightingOff\nMeshQuad 300 0 0 100 100 -5\nStoreStaging 2\n"));
    ClearScreen(*e);
    ASSERT_TRUE(gl_engine::Run(*e, "InstanceCloud slot=2 texture=-5 count=4\nObjectRotate\n"));
    const auto px = gl_engine::Read(*e);
    for (auto [x, y] : {std::pair{0.0, 0.3}, {-0.3, 0.0}, {0.0, -0.3}, {0.3, 0.0}}) {
        const auto [px_, py_] = Pixel(x, y, 0);
        EXPECT_TRUE(Lit(At(px, px_, py_))) << x << "," << y;
    }
    EXPECT_FALSE(Lit(At(px, 640, 360)));
    EXPECT_FALSE(Lit(At(px, Pixel(0.21, 0.21, 0).first, Pixel(0.21, 0.21, 0).second)));
}

TEST(MeshDraw, ASingleCopyGetsMaterialAExactly) {
    auto e = Scene3D();
    ASSERT_TRUE(gl_engine::Run(
        *e,
        "SetMaterial 1  10 20 30 256  40 50 60 256  70 80 90 5\n"
        "SetMaterial 2  100 100 100 256  100 100 100 256  100 100 100 50\n"
        "MeshQuad 0 0 0 100 100 -5\nStoreStaging 2\n"
        "InstanceCloud slot=2 texture=-5 material=1 count=1 material_b=2 material_c=2 cycles=3\n"));
    const gfx::Material &got = e->mesh->blendedMaterial, &a = e->lighting.materials[1];
    EXPECT_EQ(got.Diffuse.r, a.Diffuse.r);
    EXPECT_EQ(got.Diffuse.b, a.Diffuse.b);
    EXPECT_EQ(got.Ambient.g, a.Ambient.g);
    EXPECT_EQ(got.Specular.b, a.Specular.b);
    EXPECT_EQ(got.Power, a.Power);
    EXPECT_EQ(e->render.device->GetMaterial().Diffuse.g, a.Diffuse.g);
}

TEST(MeshDraw, TetheredCloudDrawsARedLineFromTheAnchorToEveryCopy) {
    auto e = Scene3D();
    ASSERT_TRUE(gl_engine::Run(*e, "LightingOff\nMeshQuad 0 0 0 20 20 -5\nStoreStaging 2\n"));
    ClearScreen(*e);
    ASSERT_TRUE(gl_engine::Run(*e,
                               "InstanceCloudTethered slot=2 texture=-5 count=3 box_x=1200 box_y=500 "
                               "anchor_x=0 anchor_y=-300 anchor_z=0\n"));
    const auto px = gl_engine::Read(*e);
    auto redNear = [&](double x, double y) {
        const auto [cx, cy] = Pixel(x, y, 0);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const Rgba& c = At(px, cx + dx, cy + dy);
                if (c.r > 200 && c.g < 40 && c.b < 40) return true;
            }
        return false;
    };
    mesh::CloudParams p;
    p.count = 3;
    p.box[0] = 1.2f, p.box[1] = 0.5f;
    p.cycleOnce = true;
    project::Rng rng;
    rng.Seed(0);
    for (int i = 0; i < 3; ++i) {
        const mesh::CloudPlacement at = mesh::PlaceCloudInstance(p, rng, i, 0);
        // A point 40 % of the way from the anchor to the copy: the lines are drawn with the scene
        // world, so they join the anchor to the copies.
        EXPECT_TRUE(redNear(0.4 * at.x, -0.3 + 0.4 * (at.y + 0.3))) << i;
    }
    EXPECT_TRUE(redNear(0, -0.3)) << "the anchor";
    EXPECT_EQ(e->render.device->GetRenderState(gfx::RS_ANTIALIASEDLINEENABLE), 1u);
}

TEST(MeshDraw, TrackGroupsDrawEachGroupAtItsPointAndTheLastWithTheTailMesh) {
    auto e = Scene3D();
    // Slot 2 a 0.2 square, slot 3 a 0.1 square. Track 4: point 0 at x = -50, point 1 at x = +50,
    // scaled by 0.01: the groups sit at x = -0.5 and +0.5.
    ASSERT_TRUE(gl_engine::Run(*e,
                               "MeshQuad 0 0 0 200 200 -5\nStoreStaging 2\n"
                               "MeshQuad 0 0 0 100 100 -5\nStoreStaging 3\n"
                               "SetMaterial 6  32 32 32 256\nSetMaterial 7  64 64 64 256\n"));
    ClearScreen(*e);
    e->tracks.x[project::PointTracks::At(4, 0)] = -50;
    e->tracks.x[project::PointTracks::At(4, 1)] = 50;
    // Three copies per group, added (blend 1): the ambient-only colour three times.
    ASSERT_TRUE(gl_engine::Run(*e,
                               "InstanceTrackGroups slot=2 texture=-5 material=6 blend=1 groups=2 scale_x=10 "
                               "material_b=6 material_c=6 per_group=3 track=4\n"
                               "InstanceTailMesh slot=3 texture=-5 material=7\n"));
    const auto px = gl_engine::Read(*e);
    EXPECT_NEAR(At(px, Pixel(-0.5, 0, 0).first, 360).g, 96, 2);
    EXPECT_NEAR(At(px, Pixel(-0.5 + 0.075, 0, 0).first, 360).g, 96, 2) << "the first slot's copies";
    EXPECT_NEAR(At(px, Pixel(0.5, 0, 0).first, 360).g, 192, 2);
    EXPECT_FALSE(Lit(At(px, Pixel(0.5 + 0.075, 0, 0).first, 360))) << "the tail slot is smaller";
}

TEST(MeshDraw, VertexTextureGridRunsTheBoundVertexProgramOverTheCornerBuffer) {
    auto e = Scene3D();
    gfx::Device& d = *e->render.device;
    // Texture slot 1 cleared to a colour the vertex program samples.
    d.SetRenderTarget(0, e->render.textureSlots[1]->GetSurfaceLevel(0));
    d.Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF3366CC, 1, 0);
    d.SetRenderTarget(0, e->render.backBufferSurface);
    // Corner k (texture v) of the one particle: two triangles over the middle quarter of the screen.
    const std::string vs =
        "sampler vt : register(s0);\n"
        "struct O { float4 p : POSITION; float4 c : COLOR0; };\n"
        "O main(float3 p : POSITION, float2 t : TEXCOORD0) {\n"
        "  O o; float k = t.y;\n"
        "  float x = (k == 1 || k == 2 || k == 4) ? 0.5 : -0.5;\n"
        "  float y = (k == 2 || k == 4 || k == 5) ? 0.5 : -0.5;\n"
        "  o.p = float4(x, y, 0.5, 1); o.c = tex2Dlod(vt, float4(0.5, 0.5, 0, 0)); return o; }";
    const std::string ps = "float4 main(float4 c : COLOR0) : COLOR { return c; }";
    const gfx::HlslResult v = gfx::CompileHlsl(vs.data(), vs.size(), "main", "vs_3_0");
    const gfx::HlslResult p = gfx::CompileHlsl(ps.data(), ps.size(), "main", "ps_3_0");
    ASSERT_TRUE(v.ok) << v.errors;
    ASSERT_TRUE(p.ok) << p.errors;
    auto vertex = d.CreateVertexShader(v.code);
    auto pixel = d.CreatePixelShader(p.code);
    d.SetVertexShader(vertex.get());
    d.SetPixelShader(pixel.get());
    ASSERT_TRUE(gl_engine::Run(*e, "DrawVertexTextureGrid 1 1 1 0 1\n"));
    d.SetVertexShader(nullptr);
    d.SetPixelShader(nullptr);
    const auto px = gl_engine::Read(*e);
    EXPECT_EQ(At(px, 640, 360).r, 0x33);
    EXPECT_EQ(At(px, 640, 360).g, 0x66);
    EXPECT_EQ(At(px, 640, 360).b, 0xCC);
    EXPECT_TRUE(Lit(At(px, 330, 190)));
    EXPECT_FALSE(Lit(At(px, 300, 360)));
    EXPECT_EQ(d.GetSamplerState(gfx::VERTEXTEXTURESAMPLER0, gfx::SAMP_ADDRESSU), gfx::TADDRESS_WRAP);
    EXPECT_EQ(d.GetSamplerState(gfx::VERTEXTEXTURESAMPLER0, gfx::SAMP_ADDRESSV), gfx::TADDRESS_CLAMP);
    EXPECT_EQ(d.GetFVF(), gfx::kFvfVertex68);
    EXPECT_EQ(e->mesh->primitiveRange.end, 2);
}

TEST(MeshDraw, VertexTextureGridSetsTheGridAndTheStagedCountsOfItsCells) {
    // After a 7 x 3 plane, a 20 x 10 vertex-texture grid: the grid W and H the chain and a project
    // program see (greedx, greedy) are 20 and 10, and the staged counts those of 20 x 10 cells.
    static mesh::MeshGrid seen;
    auto e = Scene3D();
    e->registry.entries[158].handler = [](Engine& en) { seen = en.mesh->grid; };  // DrawRange
    ASSERT_TRUE(gl_engine::Run(*e, "MeshPlane 0 0 0 1000 1000 0 0 0 7 3\n"
                                   "DrawVertexTextureGrid columns=20 rows=10\nDrawRange\n"));
    EXPECT_EQ(seen.w, 20);
    EXPECT_EQ(seen.h, 10);
    EXPECT_EQ(e->staging.vertex.vertexCount, 21 * 11);
    EXPECT_EQ(e->staging.vertex.indexCount, 6 * 200);
    EXPECT_EQ(e->staging.vertex.primitiveCount, 2 * 200);
}

TEST(MeshDraw, StoredGeometryDrawsTakeTheSlotsCounts) {
    auto e = Scene3D();
    // Slot 2 holds a one-cell plane (4 vertices, 2 triangles, 6 indices); a 5 x 5 plane is staged
    // last. Each stored-geometry draw makes the staged counts those of its slot.
    ASSERT_TRUE(gl_engine::Run(*e, "LightingOff\nMeshPlane 0 0 0 500 500 -5 0 0 1 1\nStoreStaging 2\n"));
    for (const char* draw : {"DrawGeometrySlot 2 -5", "InstanceCloud slot=2 texture=-5 count=1",
                             "InstanceCloudOutlined slot=2 texture=-5 count=1",
                             "InstanceCloudTethered slot=2 texture=-5 count=1",
                             "InstanceTrackGroups slot=2 texture=-5 groups=1 per_group=1"}) {
        ASSERT_TRUE(gl_engine::Run(*e, std::string("MeshPlane 0 0 0 500 500 0 0 0 5 5\n") + draw + "\n"));
        EXPECT_EQ(e->staging.vertex.vertexCount, 4) << draw;
        EXPECT_EQ(e->staging.vertex.primitiveCount, 2) << draw;
        EXPECT_EQ(e->staging.vertex.indexCount, 6) << draw;
    }
}

TEST(MeshDraw, ASplitOneCellPlaneRedrawnIndexedIsTwoDegenerateTriangles) {
    // The split keeps the plane's indices (0 1 3 0 3 2 or its own order); over the split vertices
    // they name two degenerate triangles, so the stored copy draws nothing, while the plane stored
    // before the split draws its quad. Lit by the ambient term alone: white where a triangle covers.
    auto e = Scene3D();
    ASSERT_TRUE(gl_engine::Run(*e, "SetMaterial 6  256 256 256 256\nLightingOn\n"
                                   "MeshPlane 0 0 0 1000 1000 0 -5 6 1 1\nStoreStaging 4\n"
                                   "MeshSplitTriangles\nStoreStaging 3\n"));
    ClearScreen(*e);
    ASSERT_TRUE(gl_engine::Run(*e, "DrawGeometrySlot 3 -5 6\n"));
    EXPECT_EQ(LitCount(gl_engine::Read(*e)), 0);
    ASSERT_TRUE(gl_engine::Run(*e, "DrawGeometrySlot 4 -5 6\n"));
    EXPECT_GT(LitCount(gl_engine::Read(*e)), 10000) << "the plane before the split";
}

TEST(MeshDraw, ParticleQuadsWithNoQuadsDrawNothingAndRestoreTheCameraView) {
    auto e = Scene3D();
    e->render.view.cameraView = gfx::Translation(0, 0, 7);
    e->render.device->SetTransform(gfx::TS_VIEW, gfx::Translation(0, 0, 5));
    ASSERT_TRUE(gl_engine::Run(*e, "MeshParticleQuads 0\n"));
    EXPECT_EQ(e->staging.vertex.vertexCount, 0);
    EXPECT_EQ(e->render.device->GetTransform(gfx::TS_VIEW), gfx::Translation(0, 0, 7));
    EXPECT_EQ(LitCount(gl_engine::Read(*e)), 0);
}
