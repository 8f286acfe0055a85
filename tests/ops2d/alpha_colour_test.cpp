#include <gtest/gtest.h>

#include "../scene/gl_engine.h"
#include "platform/gfx/device.h"
#include "render/state_helpers.h"

using gl_engine::Rgba;

TEST(ClearColour, ClearsTheViewportOnlyWithAlphaAndLowBytes) {
    auto e = gl_engine::Make();
    gfx::Device& d = *e->render.device;
    d.SetRenderTarget(0, e->render.backBufferSurface);
    d.Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF808080, 1, 0);
    render::SetViewportMode(e->render, 1);  // 512 x 512 centred
    render::ColourWriteMask(e->render, 0);  // a clear ignores the write mask
    ASSERT_TRUE(gl_engine::Run(*e, "ClearColour 0x12 0x134 -1 0\n"));
    const auto px = gl_engine::Read(*e);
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
    for (const Case& c : cases) {
        ASSERT_TRUE(gl_engine::Run(*e, "WriteMask " + std::to_string(c.mode) + "\n"));
        EXPECT_EQ(e->render.device->GetRenderState(gfx::RS_COLORWRITEENABLE), c.mask) << c.mode;
        EXPECT_EQ(e->render.view.alphaWriteFlag, c.flag) << c.mode;
    }
}
