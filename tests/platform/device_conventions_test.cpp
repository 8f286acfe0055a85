// Targets, orientation, pixel centres, culling, depth sharing, viewport, clears and copies.
#include "device_fixture.h"

using namespace testgfx;

TEST_F(DeviceTest, ClearFillsTheViewportOnlyWithBgraBytesAndIgnoresWriteMasks) {
    Surface* bb = dev->GetBackBuffer();
    ASSERT_EQ(bb->Width(), 64);
    dev->Clear(0, nullptr, CLEAR_TARGET, 0x11223344, 1, 0);
    Viewport v{8, 4, 10, 6, 0, 1};
    ASSERT_EQ(dev->SetViewport(v), D3D_OK);
    dev->SetRenderState(RS_COLORWRITEENABLE, COLORWRITE_ALPHA);
    dev->Clear(0, nullptr, CLEAR_TARGET, 0x80FF0001, 1, 0);
    ExpectNear(At(bb, 8, 4), 0xFF, 0x00, 0x01, 0x80, 0, "inside");
    ExpectNear(At(bb, 17, 9), 0xFF, 0x00, 0x01, 0x80, 0, "last inside");
    ExpectNear(At(bb, 18, 9), 0x22, 0x33, 0x44, 0x11, 0, "right of it");
    ExpectNear(At(bb, 8, 10), 0x22, 0x33, 0x44, 0x11, 0, "below it");
}

TEST_F(DeviceTest, FullViewportQuadCopiesATexturePixelForPixelTopRowFirst) {
    // A 16 x 8 texture of distinct texels drawn with the half-texel offset onto a 16 x 8 target.
    std::vector<std::uint32_t> texels(16 * 8);
    for (int i = 0; i < 16 * 8; ++i) texels[i] = 0xFF000000u | (i * 2) << 16 | (255 - i) << 8 | (i % 7) * 30;
    auto tex = Image(16, 8, texels);
    auto rt = Target(16, 8);
    ASSERT_EQ(dev->SetRenderTarget(0, rt->GetSurfaceLevel(0)), D3D_OK);
    dev->SetTexture(0, tex.get());
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    const float du = 0.5f / 16, dv = 0.5f / 8;
    const Vertex68 v[4] = {V(-1, 1, 0, ~0u, du, dv), V(1, 1, 0, ~0u, 1 + du, dv),
                           V(1, -1, 0, ~0u, 1 + du, 1 + dv), V(-1, -1, 0, ~0u, du, 1 + dv)};
    for (std::uint32_t filter : {TEXF_POINT, TEXF_LINEAR}) {
        dev->SetSamplerState(0, SAMP_MAGFILTER, filter);
        dev->SetSamplerState(0, SAMP_MINFILTER, filter);
        dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
        ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, v, sizeof(Vertex68)), D3D_OK);
        const auto px = Read(rt->GetSurfaceLevel(0));
        // Both filters copy exactly: every pixel centre samples its texel's centre.
        for (int i = 0; i < 16 * 8; ++i)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(px[size_t(i) * 4 + c], (texels[i] >> (8 * c)) & 0xFF)
                    << "texel " << i << " channel " << c << " filter " << filter;
    }
}

TEST_F(DeviceTest, CullModesRemoveTheWindingSeenOnScreen) {
    // On screen (y down) the order top-left, top-right, bottom-left runs clockwise.
    const Vertex68 cw[3] = {V(-1, 1, 0, 0xFFFFFFFF), V(1, 1, 0, 0xFFFFFFFF), V(-1, -1, 0, 0xFFFFFFFF)};
    const Vertex68 ccw[3] = {cw[0], cw[2], cw[1]};
    struct Case {
        std::uint32_t cull;
        const Vertex68* tri;
        bool drawn;
    } cases[] = {{CULL_CCW, cw, true}, {CULL_CCW, ccw, false}, {CULL_CW, cw, false},
                 {CULL_CW, ccw, true}, {CULL_NONE, cw, true},  {CULL_NONE, ccw, true}};
    Surface* bb = dev->GetBackBuffer();
    for (const Case& c : cases) {
        dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
        dev->SetRenderState(RS_CULLMODE, c.cull);
        ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLELIST, 1, c.tri, sizeof(Vertex68)), D3D_OK);
        EXPECT_EQ(At(bb, 2, 2).r, c.drawn ? 255 : 0) << "cull " << c.cull << (c.tri == cw ? " cw" : " ccw");
    }
}

TEST_F(DeviceTest, RefusedViewportKeepsTheFullTargetViewportOfTheLastTargetChange) {
    auto rt = Target(16, 16);
    ASSERT_EQ(dev->SetRenderTarget(0, rt->GetSurfaceLevel(0)), D3D_OK);
    Viewport full = dev->GetViewport();
    EXPECT_EQ(full.Width, 16u);
    EXPECT_EQ(full.Height, 16u);
    EXPECT_EQ(dev->SetViewport({0, 0, 16, 17, 0, 1}), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetViewport({1, 0, 16, 16, 0, 1}), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->GetViewport().Height, 16u);
    // The refused viewport changed nothing: a quad still covers the whole target.
    dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
    Quad(0xFF00FF00);
    EXPECT_EQ(At(rt->GetSurfaceLevel(0), 15, 15).g, 255);
    EXPECT_EQ(At(rt->GetSurfaceLevel(0), 0, 0).g, 255);
    // A viewport that fits places the quad inside it.
    ASSERT_EQ(dev->SetViewport({4, 2, 8, 4, 0, 1}), D3D_OK);
    dev->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1, 0);
    Quad(0xFFFF0000);
    // A triangle reaching far past the viewport is cut at its edges too.
    const Vertex68 big[3] = {V(-5, 5, 0, 0xFFFF0000), V(5, 5, 0, 0xFFFF0000), V(0, -5, 0, 0xFFFF0000)};
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLELIST, 1, big, sizeof(Vertex68)), D3D_OK);
    Viewport whole{0, 0, 16, 16, 0, 1};
    dev->SetViewport(whole);
    Surface* s = rt->GetSurfaceLevel(0);
    EXPECT_EQ(At(s, 4, 2).r, 255);
    EXPECT_EQ(At(s, 11, 5).r, 255);
    EXPECT_EQ(At(s, 3, 2).r, 0);
    EXPECT_EQ(At(s, 12, 5).r, 0);
    EXPECT_EQ(At(s, 4, 6).r, 0);
}

TEST_F(DeviceTest, OneDepthTextureServesASlotAndTheBackBufferAndReadsAsATexture) {
    auto depth = dev->CreateTexture(2048, 2048, 1, USAGE_DEPTHSTENCIL, FMT_INTZ, POOL_DEFAULT);
    ASSERT_TRUE(depth);
    ASSERT_EQ(dev->SetDepthStencilSurface(depth->GetSurfaceLevel(0)), D3D_OK);
    dev->SetRenderState(RS_ZENABLE, 1);
    auto slot = Target(512, 512);
    Surface* bb = dev->GetBackBuffer();
    // Depth 0.25 written through the slot...
    dev->SetRenderTarget(0, slot->GetSurfaceLevel(0));
    dev->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1, 0);
    Quad(0xFFFFFFFF, 0.25f);
    // ...hides a farther quad on the back buffer and lets a nearer one through.
    dev->SetRenderTarget(0, bb);
    dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
    Quad(0xFFFF0000, 0.5f);
    EXPECT_EQ(At(bb, 10, 10).r, 0);
    Quad(0xFF00FF00, 0.125f);
    EXPECT_EQ(At(bb, 10, 10).g, 255);
    // A clear above 1 is taken as 1, and the depth texture then reads 1 (and 0.25 where not cleared).
    dev->SetRenderState(RS_ZENABLE, 0);
    dev->SetRenderTarget(0, slot->GetSurfaceLevel(0));
    dev->SetViewport({0, 0, 256, 512, 0, 1});
    dev->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 7.0f, 0);
    dev->SetDepthStencilSurface(nullptr);
    auto out = Target(512, 512);
    dev->SetRenderTarget(0, out->GetSurfaceLevel(0));
    dev->SetTexture(0, depth.get());
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    // Texture coordinates 0..0.25 cover the slot's 512 texels of the 2048 depth texture.
    const Vertex68 v[4] = {V(-1, 1, 0, ~0u, 0, 0), V(1, 1, 0, ~0u, 0.25f, 0), V(1, -1, 0, ~0u, 0.25f, 0.25f),
                           V(-1, -1, 0, ~0u, 0, 0.25f)};
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, v, sizeof(Vertex68)), D3D_OK);
    ExpectNear(At(out->GetSurfaceLevel(0), 100, 100), 255, 255, 255, 255, 0, "cleared half");
    ExpectNear(At(out->GetSurfaceLevel(0), 400, 100), 64, 64, 64, 64, 1, "depth 0.25");
}

TEST_F(DeviceTest, StretchRectScalesWithEachFilterAndRefusesBadRectangles) {
    // Source 4 x 1: black, white, black, white.
    auto src = Target(4, 1);
    auto dst = Target(8, 2);
    auto half = Target(2, 1);
    dev->SetRenderTarget(0, src->GetSurfaceLevel(0));
    dev->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1, 0);
    for (int x : {1, 3}) {
        Rect r{x, 0, x + 1, 1};
        dev->Clear(1, &r, CLEAR_TARGET, 0xFFFFFFFF, 1, 0);
    }
    Surface* s = src->GetSurfaceLevel(0);
    for (std::uint32_t f : {TEXF_NONE, TEXF_POINT}) {
        ASSERT_EQ(dev->StretchRect(s, nullptr, dst->GetSurfaceLevel(0), nullptr, f), D3D_OK);
        const int expect[8] = {0, 0, 255, 255, 0, 0, 255, 255};
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(At(dst->GetSurfaceLevel(0), x, 1).r, expect[x]) << x << " filter " << f;
    }
    // Linear 2:1 reduction averages neighbours: (0 + 255) / 2.
    ASSERT_EQ(dev->StretchRect(s, nullptr, half->GetSurfaceLevel(0), nullptr, TEXF_LINEAR), D3D_OK);
    EXPECT_NEAR(At(half->GetSurfaceLevel(0), 0, 0).r, 128, 1);
    // A sub-rectangle of the back buffer onto a sub-rectangle.
    Surface* bb = dev->GetBackBuffer();
    dev->SetRenderTarget(0, bb);
    dev->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FF, 1, 0);
    Rect from{10, 10, 12, 11}, to{2, 0, 4, 1};
    ASSERT_EQ(dev->StretchRect(bb, &from, dst->GetSurfaceLevel(0), &to, TEXF_NONE), D3D_OK);
    EXPECT_EQ(At(dst->GetSurfaceLevel(0), 2, 0).b, 255);
    EXPECT_EQ(At(dst->GetSurfaceLevel(0), 1, 0).b, 0);
    // Outside the surface, empty, same surface, or an unknown filter: refused.
    Rect outside{0, 0, 5, 1}, empty{1, 0, 1, 1};
    EXPECT_EQ(dev->StretchRect(s, &outside, half->GetSurfaceLevel(0), nullptr, TEXF_NONE),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->StretchRect(s, &empty, half->GetSurfaceLevel(0), nullptr, TEXF_NONE), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->StretchRect(s, nullptr, s, nullptr, TEXF_NONE), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->StretchRect(s, nullptr, half->GetSurfaceLevel(0), nullptr, TEXF_ANISOTROPIC),
              D3DERR_INVALIDCALL);
}
