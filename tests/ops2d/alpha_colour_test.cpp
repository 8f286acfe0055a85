/*
 * Runs colour and alpha operator records through the engine and checks the pixels they produce and
 * the device state they leave. The first two tests drive a clear and the write-mask switch
 * directly. The operator table goes through RunImageOp, which prepares two source slots and the
 * back buffer, runs one record and hands back the centre pixel. The test body then compares the
 * colour within one step and the write mask and pixel shader exactly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../scene/gl_engine.h"
#include "platform/gfx/device.h"
#include "render/state_helpers.h"

using gl_engine::Rgba;

TEST(ClearColour, ClearsTheViewportOnlyWithAlphaAndLowBytes) {
    auto e = gl_engine::Make();
    gfx::Device& d = *e->render.device;
    d.SetRenderTarget(0, e->render.backBufferSurface);
    // The whole back buffer is painted before the viewport narrows, so a pixel outside the square
    // still shows this grey if the record's clear stays inside.
    d.Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF808080, 1, 0);
    render::SetViewportMode(e->render, 1);  // 512 x 512 centred
    render::ColourWriteMask(e->render, 0);  // a clear ignores the write mask
    ASSERT_TRUE(gl_engine::Run(*e, "ClearColour 0x12 0x134 -1 0\n"));
    const auto px = gl_engine::Read(*e);
    // The index is row * 1280 + column. The centred square spans columns 384 to 895, so column 640
    // lies inside it and column 100 outside.
    const Rgba in = px[360 * 1280 + 640], out = px[360 * 1280 + 100];
    EXPECT_EQ(in.r, 0x12);
    EXPECT_EQ(in.g, 0x34);
    EXPECT_EQ(in.b, 0xFF);
    EXPECT_EQ(in.a, 0) << "alpha 0 clears to fully transparent";
    EXPECT_EQ(out.r, 0x80);
    EXPECT_EQ(out.a, 0xFF);
}

TEST(WriteMask, ModesSetTheMaskAndTheAlphaFlag) {
    auto e = gl_engine::Make();
    struct Case {
        int mode;
        std::uint32_t mask;
        int flag;
    } cases[] = {{1, 0xF, 1}, {0, 0x7, 0}, {2, 0x8, 1}, {3, 0x8, 1} /* 3 changes nothing */};
    // One engine runs the cases in table order. Mode 3 expects 0x8 and flag 1 only because mode 2
    // ran just before it, so reordering the table breaks that case.
    for (const Case& c : cases) {
        ASSERT_TRUE(gl_engine::Run(*e, "WriteMask " + std::to_string(c.mode) + "\n"));
        EXPECT_EQ(e->render.device->GetRenderState(gfx::RS_COLORWRITEENABLE), c.mask) << c.mode;
        EXPECT_EQ(e->render.view.alphaWriteFlag, c.flag) << c.mode;
    }
}

namespace {

struct ImageCase {
    const char* text;
    std::uint32_t start;  // the back buffer before the pass, 0xAARRGGBB
    int r, g, b, a;       // expected bytes
    // maskBefore is a mode number for ColourWriteMask, while maskAfter is the raw device mask:
    // mode 1 corresponds to 0xF.
    int maskBefore = 1, maskAfter = 0xF;
};

// The back buffer over the full 1280 x 720 viewport, cleared to `start`; slot 5 holds alpha 0x20,
// slot 6 the gradient colour (10, 20, 30).
Rgba RunImageOp(Engine& e, const ImageCase& c) {
    gfx::Device& d = *e.render.device;
    d.SetRenderTarget(0, e.render.textureSlots[5]->GetSurfaceLevel(0));
    d.Clear(0, nullptr, gfx::CLEAR_TARGET, 0x20FFFFFF, 1, 0);
    d.SetRenderTarget(0, e.render.textureSlots[6]->GetSurfaceLevel(0));
    d.Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF0A141E, 1, 0);
    d.SetRenderTarget(0, e.render.backBufferSurface);
    // A clear is limited to the viewport, so the full-screen mode has to come before the start
    // colour is laid down.
    render::SetViewportMode(e.render, 0);
    d.Clear(0, nullptr, gfx::CLEAR_TARGET, c.start, 1, 0);
    d.SetFVF(gfx::kFvfVertex68);  // as the scene root leaves it
    render::ColourWriteMask(e.render, c.maskBefore);
    d.BeginScene();
    EXPECT_TRUE(gl_engine::Run(e, c.text));
    return gl_engine::Read(e)[360 * 1280 + 640];
}

}  // namespace

// Expected values from each program's formula on c = (64, 128, 192, 96) / 255 unless stated.
TEST(AlphaColourOperators, EachPassMatchesItsFormula) {
    // Packed as 0xAARRGGBB: alpha 0x60 = 96, red 0x40 = 64, green 0x80 = 128, blue 0xC0 = 192.
    const std::uint32_t c = 0x604080C0;
    const auto sine = [](double v, double k) { return gl_engine::Byte(std::sin(v / 255.0 * k)); };
    // Worked values: own alpha squared is 96 * 96 / 255 = 36, and LevelBrightness 512 -64 turns
    // red 64 into 2 * 64 - 64 = 64, while blue reaches 320 and saturates to 255.
    const ImageCase cases[] = {
        {"AlphaFromLuma\n", c, 64, 128, 192, 128, 0, 0x7},  // alpha switched on for the pass, then off
        {"AlphaToRgb\n", c, 96, 96, 96, 96},
        {"AlphaInvert\n", c, 64, 128, 192, 159},
        {"AlphaSet 255\n", c, 64, 128, 192, 255},
        {"AlphaSet 128\n", c, 64, 128, 192, 128},
        {"AlphaMask -1 0\n", c, 64, 128, 192, 36},  // own alpha squared
        {"AlphaMask -1 1\n", c, 64, 128, 192, 60},  // a · (1 − a)
        {"AlphaCopy 5\n", c, 64, 128, 192, 32},
        {"Invert\n", c, 191, 127, 63, 96},          // alpha never inverted
        {"Invert\n", c, 191, 127, 63, 96, 2, 0xF},  // alpha-only mask: colour inverted, mask all four after
        {"Desaturate 256\n", c, 128, 128, 128, 96},
        {"Desaturate 0\n", c, 64, 128, 192, 96},
        {"LevelBrightness 256 0\n", c, 64, 128, 192, 96},
        {"LevelBrightness 512 -64\n", c, 64, 192, 255, 128},  // saturate(2c − 0.25)
        {"SineColour 100 200 300 50\n", c, sine(64, 1), sine(128, 2), sine(192, 3), sine(96, 0.5)},
        {"GradientMap 6\n", c, 10, 20, 30, 96},
        {"HslAdjust 0 0 0 0\n", c, 64, 128, 192, 96},
        {"RgbSet 255 0 128\n", c, 255, 0, 128, 96},
        {"ChannelScale 255 128 256 256\n", 0xFFFFFFFF, 254, 128, 255, 255},  // 255/256 is not 1
    };
    // A new engine per case keeps one pass's mask or shader from reaching the next.
    for (const ImageCase& k : cases) {
        auto e = gl_engine::Make();
        const Rgba px = RunImageOp(*e, k);
        EXPECT_NEAR(px.r, k.r, 1) << k.text;
        EXPECT_NEAR(px.g, k.g, 1) << k.text;
        EXPECT_NEAR(px.b, k.b, 1) << k.text;
        EXPECT_NEAR(px.a, k.a, 1) << k.text;
        EXPECT_EQ(e->render.device->GetRenderState(gfx::RS_COLORWRITEENABLE), std::uint32_t(k.maskAfter))
            << k.text;
        EXPECT_EQ(e->render.device->GetPixelShader(), nullptr) << k.text;
    }
}
