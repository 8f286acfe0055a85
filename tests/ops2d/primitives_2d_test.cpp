#include <gtest/gtest.h>

#include "../scene/gl_engine.h"
#include "ops2d/ops2d_common.h"
#include "platform/gfx/device.h"
#include "platform/gfx/matrix.h"
#include "project/frame_device_steps.h"
#include "render/state_helpers.h"

using gl_engine::Rgba;

namespace {

// A 2D scene on the back buffer, as the scene-begin operator sets it up for screen drawing: world
// and view BaseMatrix, square projection, the 512 x 512 viewport centred (x 384..895, y 104..615)
// with Scale2D (1.7777778, 1). The camera view is set apart so a restored view can be told from it.
std::unique_ptr<Engine> Scene2D() {
    auto e = gl_engine::Make();
    gfx::Device& d = *e->render.device;
    d.SetRenderTarget(0, e->render.backBufferSurface);
    d.Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1, 0);
    e->render.view.cameraView = gfx::Translation(0, 0, 7);
    project::device_steps::SceneBeginStates(*e, 1, 0, 0);
    d.BeginScene();
    return e;
}

bool Lit(const Rgba& c) {
    return c.r > 0 || c.g > 0 || c.b > 0;
}
const Rgba& At(const std::vector<Rgba>& px, int x, int y) {
    return px[std::size_t(y) * 1280 + std::size_t(x)];
}

}  // namespace

TEST(ColourRect, FourThousandSquareFillsThe2DViewportAndNothingElse) {
    auto e = Scene2D();
    ASSERT_TRUE(gl_engine::Run(*e, "ColourRect 0 0 0 4000 4000 0x1FF 128 64 0\n"));  // red masked to 0xFF
    const auto px = gl_engine::Read(*e);
    for (auto [x, y] : {std::pair{384, 104}, {895, 104}, {384, 615}, {895, 615}, {640, 360}}) {
        EXPECT_EQ(At(px, x, y).r, 255) << x << "," << y;
        EXPECT_EQ(At(px, x, y).g, 128) << x << "," << y;
        EXPECT_EQ(At(px, x, y).b, 64) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{383, 360}, {896, 360}, {640, 103}, {640, 616}})
        EXPECT_FALSE(Lit(At(px, x, y))) << x << "," << y;
    EXPECT_EQ(e->render.device->GetTransform(gfx::TS_VIEW).m[14], 7.0f) << "the camera view is restored";
}

TEST(ColourRect, SquareViewportModeScalesPositionsButNotSizes) {
    auto e = Scene2D();
    // Centre 1000 · 1.7777778 / 1000 = 1.778 units right: 640 + 1.778 · 128 = 867.6; half width
    // 0.25 units = 32 pixels, so columns 836..899 (unstretched).
    ASSERT_TRUE(gl_engine::Run(*e, "ColourRect 1000 0 0 500 4000 255 255 255 0\n"));
    const auto px = gl_engine::Read(*e);
    EXPECT_FALSE(Lit(At(px, 833, 360)));
    EXPECT_TRUE(Lit(At(px, 838, 360)));
    EXPECT_TRUE(Lit(At(px, 895, 360)));
    EXPECT_FALSE(Lit(At(px, 640, 360)));
}

TEST(Ellipse, FourPointsDrawTheRhombusAndOnePointNothing) {
    auto e = Scene2D();
    ASSERT_TRUE(gl_engine::Run(*e, "Ellipse 0 0 4000 4000 4 0 255 0 0\n"));
    auto px = gl_engine::Read(*e);
    // The rhombus |x| + |y| < 2 units (128 pixels per unit around the centre 640, 360).
    EXPECT_TRUE(Lit(At(px, 640, 360)));
    EXPECT_TRUE(Lit(At(px, 640 + 115, 360 - 115)));   // 0.9 + 0.9 inside
    EXPECT_FALSE(Lit(At(px, 640 + 141, 360 - 141)));  // 1.1 + 1.1 outside
    EXPECT_TRUE(Lit(At(px, 640 - 250, 360)));
    EXPECT_TRUE(Lit(At(px, 640, 360 + 250)));

    e->render.device->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1, 0);
    e->render.device->SetTransform(gfx::TS_VIEW, gfx::Identity());
    ASSERT_TRUE(gl_engine::Run(*e, "Ellipse 0 0 4000 4000 1 0 255 0 0\n"));
    px = gl_engine::Read(*e);
    EXPECT_FALSE(Lit(At(px, 640, 360)));
    EXPECT_EQ(e->render.device->GetTransform(gfx::TS_VIEW).m[14], 7.0f) << "the view is still restored";
}

TEST(Curve, CountsAndEndConditions) {
    struct Case {
        const char* text;
        int points, vertexCount;
        bool drawn;
    } cases[] = {
        // Three points, one sample per segment: the single line P0 → P1.
        {"Curve 0 0 0 255 255 255\nCurvePoint -1000 0 0\nCurvePoint 1000 0 0\nCurvePoint 1000 1000 0\n", 3, 2,
         true},
        {"Curve 0 0 0 255 255 255\nCurvePoint -1000 0 0\nCurvePoint 1000 0 0\n", 2, 1, false},
        // Two points, two samples: P0 → midpoint → P1.
        {"Curve 1 0 0 255 255 255\nCurvePoint -1000 0 0\nCurvePoint 1000 0 0\n", 2, 3, true},
        // Shape 2: points evaluated and counted, nothing drawn.
        {"Curve 1 0 2 255 255 255\nCurvePoint -1000 0 0\nCurvePoint 1000 0 0\n", 2, 3, false},
        {"Curve 1 0 0 255 255 255\n", 0, -1, false},
    };
    for (const Case& c : cases) {
        auto e = Scene2D();
        e->staging.vertex.vertexCount = -1;
        ASSERT_TRUE(gl_engine::Run(*e, c.text));
        EXPECT_EQ(e->gridPoints.counter - 1, c.points) << c.text;
        EXPECT_EQ(e->staging.vertex.vertexCount, c.vertexCount) << c.text;
        const auto px = gl_engine::Read(*e);
        // The line y = 0 from x = −1 to 1 unit: pixels 512..768 on row 360.
        EXPECT_EQ(Lit(At(px, 600, 360)) || Lit(At(px, 600, 359)), c.drawn) << c.text;
    }
}

TEST(Curve, OpenAndClosedEndConditionsShapeTheSamples) {
    const char* points =
        "CurvePoint 0 0 0\nCurvePoint 1000 0 0\nCurvePoint 1000 1000 0\nCurvePoint 0 1000 0\n";
    const double x[4] = {0, 1, 1, 0};
    for (int closed : {0, 1}) {
        auto e = Scene2D();
        ASSERT_TRUE(gl_engine::Run(*e, "Curve 1 0 " + std::to_string(closed) + " 255 255 255\n" + points));
        EXPECT_EQ(e->gridPoints.segmentSamples, 2);
        const render::Vertex* v = e->staging.vertex.vertices.data();
        for (int j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(v[2 * j].x, float(x[j])) << "a sample at t = 0 is its point";
        // Mid-point of the first segment: open repeats P0 before it, closed takes P3.
        const double before = closed ? x[3] : x[0];
        EXPECT_FLOAT_EQ(v[1].x, ops2d::CatmullRom(before, x[0], x[1], x[2], 0.5));
        // Mid-point of the last drawn segment P3 → P4: open repeats P3, closed wraps to P0 and P1.
        const double p4 = closed ? x[0] : x[3], p5 = closed ? x[1] : x[3];
        EXPECT_FLOAT_EQ(v[7].x, ops2d::CatmullRom(x[2], x[3], p4, p5, 0.5));
        EXPECT_EQ(e->staging.vertex.vertexCount, 7);
    }
    EXPECT_FLOAT_EQ(ops2d::CatmullRom(5, 1, 2, 9, 0), 1.0f);
    EXPECT_FLOAT_EQ(ops2d::CatmullRom(0, 1, 2, 3, 0.5), 1.5f);  // collinear points stay on the line
}

TEST(ShowSlot, ShowsASlotPixelForPixelAndAnEmptySlotBindsNothing) {
    auto e = Scene2D();
    gfx::Device& d = *e->render.device;
    d.SetRenderTarget(0, e->render.textureSlots[2]->GetSurfaceLevel(0));
    d.Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF204060, 1, 0);
    d.SetRenderTarget(0, e->render.backBufferSurface);
    render::SetViewportMode(e->render, 1);
    ASSERT_TRUE(gl_engine::Run(*e, "ShowSlot 2\n"));
    auto px = gl_engine::Read(*e);
    EXPECT_EQ(At(px, 640, 360).r, 0x20);
    EXPECT_EQ(At(px, 384, 104).b, 0x60);
    EXPECT_FALSE(Lit(At(px, 383, 360)));
    // Mode 6's alpha test and blend factors stay; FullScreenPass switched blending off.
    EXPECT_EQ(d.GetRenderState(gfx::RS_ALPHAREF), 1u);
    EXPECT_EQ(d.GetRenderState(gfx::RS_ALPHAFUNC), std::uint32_t(gfx::CMP_GREATEREQUAL));
    EXPECT_EQ(d.GetRenderState(gfx::RS_SRCBLEND), std::uint32_t(gfx::BLEND_SRCALPHA));
    EXPECT_EQ(d.GetRenderState(gfx::RS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(d.GetRenderState(gfx::RS_COLORVERTEX), 1u);

    ASSERT_TRUE(gl_engine::Run(*e, "ShowSlot 59\n"));
    EXPECT_EQ(d.GetTexture(0), nullptr);
    ASSERT_TRUE(gl_engine::Run(*e, "ShowSlot -5\n"));
    EXPECT_EQ(d.GetTexture(0), nullptr);
    EXPECT_EQ(d.GetPixelShader(), nullptr);
}

TEST(ImagePasses, RepeatedInvertsAndASlotFeedbackLoopKeepEveryEdgeExact) {
    // White 64-pixel squares on black in the 512 x 512 viewport (x 384..895, y 104..615): one in
    // the middle, one in the top-left and one in the bottom-right corner, so the viewport's first
    // and last rows and columns carry edges. Passes sample with linear filtering (the scene root's).
    auto e = Scene2D();
    gfx::Device& d = *e->render.device;
    const gfx::Rect squares[3] = {{608, 328, 672, 392}, {384, 104, 448, 168}, {832, 552, 896, 616}};
    auto white = [&](int x, int y, int dx, int dy) {
        for (const gfx::Rect& s : squares)
            if (x + dx >= s.left && x + dx < s.right && y + dy >= s.top && y + dy < s.bottom) return true;
        return false;
    };
    d.Clear(3, squares, gfx::CLEAR_TARGET, 0xFFFFFFFF, 1, 0);
    // Every pixel of the viewport inverted `inverts` times, everything outside it untouched.
    auto expect = [&](const std::vector<Rgba>& px, int inverts, const char* what) {
        for (int y = 0; y < 720; ++y)
            for (int x = 0; x < 1280; ++x) {
                const bool inViewport = x >= 384 && x < 896 && y >= 104 && y < 616;
                const bool lit = white(x, y, 0, 0) != (inViewport && inverts % 2 == 1);
                ASSERT_EQ(At(px, x, y).r, lit ? 255 : 0) << what << " " << inverts << " at " << x << "," << y;
            }
    };
    int inverts = 0;
    for (int n : {1, 2, 10}) {
        for (; inverts < n; ++inverts) ASSERT_TRUE(gl_engine::Run(*e, "Invert\n"));
        expect(gl_engine::Read(*e), n, "inverts");
    }

    // Slot 2 holds the same picture; each frame shows it on the viewport and copies the viewport back.
    d.SetRenderTarget(0, e->render.textureSlots[2]->GetSurfaceLevel(0));
    d.Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1, 0);
    gfx::Rect inSlot[3];
    for (int i = 0; i < 3; ++i)
        inSlot[i] = {squares[i].left - 384, squares[i].top - 104, squares[i].right - 384,
                     squares[i].bottom - 104};
    d.Clear(3, inSlot, gfx::CLEAR_TARGET, 0xFFFFFFFF, 1, 0);
    d.SetRenderTarget(0, e->render.backBufferSurface);
    render::SetViewportMode(e->render, 1);
    for (int frame = 0; frame < 240; ++frame)
        ASSERT_TRUE(gl_engine::Run(*e, "ShowSlot 2\nCopyTargetToSlot 2 2 0\n"));
    std::vector<std::uint8_t> slot(512 * 512 * 4);
    ASSERT_TRUE(
        d.ReadPixels(e->render.textureSlots[2]->GetSurfaceLevel(0), slot.data(), gfx::PixelOrder::kRGBA));
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            ASSERT_EQ(slot[(std::size_t(y) * 512 + std::size_t(x)) * 4], white(x, y, 384, 104) ? 255 : 0)
                << "slot after 240 frames at " << x << "," << y;
}

TEST(ImagePasses, OffsetsAndCopyRectangleComeFromTheViewportRecord) {
    // A 3D-mode scene keeps the 1280 x 720 viewport record while it draws into a 512-texel slot:
    // each pass samples at (x + 0.5 * 512 / 1280, y + 0.5 * 512 / 720) texels, so with linear
    // filtering pixel (x, y) takes 0.3 of its left and 0.144 of its upper neighbour.
    auto e = gl_engine::Make();
    ASSERT_TRUE(gl_engine::Run(*e, "SceneBegin screen=0\nSetRenderTarget target=5\n"
                                   "Checkerboard 8 8 255 255 255 0 0 0 0\n"));
    gfx::Device& d = *e->render.device;
    auto slot = [&] {
        std::vector<std::uint8_t> px(512 * 512 * 4);
        EXPECT_TRUE(d.ReadPixels(e->render.textureSlots[5]->GetSurfaceLevel(0), px.data(),
                                 gfx::PixelOrder::kRGBA));
        std::vector<double> red(512 * 512);
        for (std::size_t i = 0; i < red.size(); ++i) red[i] = px[4 * i];
        return red;
    };
    std::vector<double> model = slot();
    for (double v : model) ASSERT_TRUE(v == 0 || v == 255) << "the checkerboard is two colours";
    const double fx = 0.5 - 0.5 * 512 / 1280.0, fy = 0.5 - 0.5 * 512 / 720.0;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<double> next(model.size());
        auto at = [&](int x, int y) { return model[std::size_t(y) * 512 + std::size_t(x)]; };
        for (int y = 1; y < 512; ++y)
            for (int x = 1; x < 512; ++x)
                next[std::size_t(y) * 512 + std::size_t(x)] =
                    255 - ((1 - fy) * ((1 - fx) * at(x, y) + fx * at(x - 1, y)) +
                           fy * ((1 - fx) * at(x, y - 1) + fx * at(x - 1, y - 1)));
        model = next;
    }
    ASSERT_TRUE(gl_engine::Run(*e, "Invert\nInvert\n"));
    const std::vector<double> got = slot();
    int grey = 0;
    for (int y = 2; y < 510; ++y)
        for (int x = 2; x < 510; ++x) {
            const std::size_t i = std::size_t(y) * 512 + std::size_t(x);
            ASSERT_NEAR(got[i], model[i], 3) << x << "," << y;
            grey += got[i] > 8 && got[i] < 247;
        }
    EXPECT_GT(grey, 1000) << "the cell edges go grey";

    // The record larger than the back buffer is refused by the device and kept as the record: the
    // copy rectangle lies outside the surface, the copy fails and the grid shows the last copy.
    e.reset();
    e = gl_engine::Make();
    ASSERT_TRUE(gl_engine::Run(*e, "SceneBegin screen=1\nClearColour 255 0 0 255\nScreenGrid 1 1 0\n"
                                   "ClearColour 0 0 255 255\nSetViewport 0 0 1280 800\nScreenGrid 1 1 0\n"));
    const Rgba c = At(gl_engine::Read(*e), 640, 360);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.b, 0);
}

TEST(ImagePasses, FullScreenPassesCopyTheTargetIntoC0First) {
    // C0 holds blue from an earlier copy; each pass copies the red target into it before drawing.
    for (const char* op : {"FractalFill density=1 zoom=256", "NoiseFill zoom=10", "ShowSlot 3"}) {
        auto e = Scene2D();
        gfx::Device& d = *e->render.device;
        ASSERT_TRUE(gl_engine::Run(*e, "ClearColour 0 0 255 255\nMirrorBlend 0 0\nClearColour 255 0 0 255\n" +
                                           std::string(op) + "\n"));
        std::vector<std::uint8_t> c0(512 * 512 * 4);
        ASSERT_TRUE(d.ReadPixels(e->render.copyTextures[0]->GetSurfaceLevel(0), c0.data(),
                                 gfx::PixelOrder::kRGBA));
        const std::size_t centre = (256 * 512 + 256) * 4;
        EXPECT_EQ(c0[centre], 255) << op;
        EXPECT_EQ(c0[centre + 2], 0) << op;
    }
    // FractalFill leaves C0 on stage 0: a blob field that keeps the texture shows the red copy.
    auto e = Scene2D();
    ASSERT_TRUE(gl_engine::Run(*e, "ClearColour 0 0 255 255\nMirrorBlend 0 0\nClearColour 255 0 0 255\n"
                                   "FractalFill density=1 zoom=256\nBlobField mode=2 blobs=1 size=2000 amplitude=0\n"));
    const Rgba c = At(gl_engine::Read(*e), 640, 360);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.b, 0);
}
