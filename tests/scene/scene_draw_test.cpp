// Transform modifiers and cameras on the headless device: quads drawn through a modifier chain and a
// look-at camera land where the matrices put them, and the render-state modifiers set the states
// they name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gl_engine.h"
#include "platform/gfx/device.h"
#include "platform/gfx/matrix.h"
#include "project/frame_device_steps.h"
#include "scene/cameras.h"

using gl_engine::Rgba;

namespace {

// The 3D set-up of a scene begin on the back buffer: camera view identity, scene world BaseMatrix,
// the screen-aspect projection.
std::unique_ptr<Engine> Scene3D() {
    auto e = gl_engine::Make();
    gfx::Device& d = *e->render.device;
    d.SetRenderTarget(0, e->render.backBufferSurface);
    d.Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xFF000000, 1, 0);
    project::device_steps::SceneBeginStates(*e, 0, 0, 0);
    d.BeginScene();
    return e;
}

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
// The bounding box of the lit pixels.
Box LitBox(const std::vector<Rgba>& px) {
    Box b;
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            const Rgba& c = px[std::size_t(y) * 1280 + std::size_t(x)];
            if (c.r + c.g + c.b == 0) continue;
            b.left = std::min(b.left, x), b.right = std::max(b.right, x);
            b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
        }
    }
    return b;
}

// Where world points land on the 1280 x 720 target under world x view x projection.
Box Projected(const Engine& e, const gfx::Matrix& world, std::initializer_list<gfx::Vector3> points) {
    const gfx::Matrix m = gfx::Multiply(gfx::Multiply(world, e.render.device->GetTransform(gfx::TS_VIEW)),
                                        e.render.view.projection);
    Box b;
    for (const gfx::Vector3& p : points) {
        const gfx::Vector3 q = gfx::TransformCoord(p, m);
        const int x = int(std::lround(640 + 640 * q.x)), y = int(std::lround(360 - 360 * q.y));
        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
    }
    return b;
}

void ExpectBoxNear(const Box& got, const Box& want) {
    EXPECT_NEAR(got.left, want.left, 1);
    EXPECT_NEAR(got.right, want.right - 1, 1);  // the right and bottom edges are exclusive
    EXPECT_NEAR(got.top, want.top, 1);
    EXPECT_NEAR(got.bottom, want.bottom - 1, 1);
}

}  // namespace

TEST(SceneDraw, MovedAndScaledQuadLandsWhereTheMatricesPutIt) {
    auto e = Scene3D();
    ASSERT_TRUE(gl_engine::Run(
        *e, "LightingOff\nMeshQuad 0 0 0 200 200 -5\nGridMove 300 100 0\nGridScale 1000 0 0\n"));
    const float s = 0.99609375f;
    const float x0 = (-0.1f + 0.3f * s) * (1 + s), x1 = (0.1f + 0.3f * s) * (1 + s);
    const float y0 = -0.1f + 0.1f * s, y1 = 0.1f + 0.1f * s;
    ExpectBoxNear(LitBox(gl_engine::Read(*e)),
                  Projected(*e, e->render.view.sceneWorld, {{x0, y0, 0}, {x1, y1, 0}}));
}

TEST(SceneDraw, KeyCameraViewsTheQuadFromItsEye) {
    auto e = Scene3D();
    // Eye half a unit right of and one unit before the quad, looking straight ahead: the quad moves
    // left on screen. The camera sets the world to identity.
    ASSERT_TRUE(
        gl_engine::Run(*e, "KeyCamera 500 0 -1000 500 0 0\nLightingOff\nMeshQuad 0 0 0 200 200 -5\n"));
    EXPECT_EQ(e->render.device->GetTransform(gfx::TS_WORLD), gfx::Identity());
    const Box want = Projected(*e, gfx::Identity(), {{-0.1f, -0.1f, 0}, {0.1f, 0.1f, 0}});
    EXPECT_LT(want.right, 640);
    ExpectBoxNear(LitBox(gl_engine::Read(*e)), want);
}

TEST(SceneDraw, RenderStateModifiersSetWhatTheyNameAndIgnoreOtherValues) {
    auto e = gl_engine::Make();
    gfx::Device& d = *e->render.device;
    struct Case {
        const char* record;
        std::uint32_t state, expected;
    } cases[] = {
        {"CullMode 2\n", gfx::RS_CULLMODE, gfx::CULL_CCW},
        {"CullMode 3\n", gfx::RS_CULLMODE, gfx::CULL_CCW},  // kept
        {"CullMode 0\n", gfx::RS_CULLMODE, gfx::CULL_NONE},
        {"DepthWrite 0\n", gfx::RS_ZWRITEENABLE, 0},
        {"DepthWrite 2\n", gfx::RS_ZWRITEENABLE, 0},  // kept
        {"DepthWrite 1\n", gfx::RS_ZWRITEENABLE, 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(gl_engine::Run(*e, c.record));
        EXPECT_EQ(d.GetRenderState(c.state), c.expected) << c.record;
    }

    // Texture stages: coordinate source and index, combine modes, bump environment mapping.
    ASSERT_TRUE(gl_engine::Run(*e, "TextureStage 1 -5 0 3 2\n"));
    EXPECT_EQ(d.GetTextureStageState(1, gfx::TSS_COLOROP), gfx::TOP_ADD);
    EXPECT_EQ(d.GetTextureStageState(1, gfx::TSS_ALPHAOP), gfx::TOP_ADD);
    EXPECT_EQ(d.GetTextureStageState(1, gfx::TSS_TEXCOORDINDEX), 2u);
    EXPECT_EQ(d.GetTextureStageState(1, gfx::TSS_TEXTURETRANSFORMFLAGS), gfx::TTFF_COUNT2);
    ASSERT_TRUE(gl_engine::Run(*e, "TextureStage 2 -5 2 10 5\n"));
    EXPECT_EQ(d.GetTextureStageState(2, gfx::TSS_TEXCOORDINDEX), gfx::TSS_TCI_SPHEREMAP);
    EXPECT_EQ(d.GetTextureStageState(2, gfx::TSS_COLOROP), gfx::TOP_BUMPENVMAP);
    EXPECT_EQ(d.GetTextureStageState(2, gfx::TSS_COLORARG2), gfx::TA_CURRENT);
    EXPECT_EQ(d.GetTextureStageState(1, gfx::TSS_COLOROP), gfx::TOP_MODULATE);
    EXPECT_EQ(d.GetTextureStageState(1, gfx::TSS_ALPHAOP), gfx::TOP_SELECTARG1);
    const float one = 1.0f;
    std::uint32_t oneBits;
    std::memcpy(&oneBits, &one, 4);
    EXPECT_EQ(d.GetTextureStageState(2, gfx::TSS_BUMPENVMAT00), oneBits);
    EXPECT_EQ(d.GetTextureStageState(2, gfx::TSS_BUMPENVMAT01), 0u);
    // Mode 12 and a stage outside 0..7 change nothing.
    ASSERT_TRUE(gl_engine::Run(*e, "TextureStage 2 -5 1 12 0\nTextureStage 8 -5 0 0 0\n"));
    EXPECT_EQ(d.GetTextureStageState(2, gfx::TSS_COLOROP), gfx::TOP_BUMPENVMAP);
    EXPECT_EQ(d.GetTextureStageState(2, gfx::TSS_TEXCOORDINDEX), gfx::TSS_TCI_CAMERASPACEREFLECTIONVECTOR);

    // Sampler addressing: border colour alpha p7, red p4, green p5, blue p6; mode 4 keeps u.
    ASSERT_TRUE(gl_engine::Run(*e, "SamplerAddress 3 3 2 16 32 48 255\nSamplerAddress 3 4 1 1 2 3 4\n"));
    EXPECT_EQ(d.GetSamplerState(3, gfx::SAMP_ADDRESSU), gfx::TADDRESS_BORDER);
    EXPECT_EQ(d.GetSamplerState(3, gfx::SAMP_ADDRESSV), gfx::TADDRESS_CLAMP);
    EXPECT_EQ(d.GetSamplerState(3, gfx::SAMP_BORDERCOLOR), 0x04010203u);
}
