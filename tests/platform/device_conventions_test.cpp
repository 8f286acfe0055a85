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

TEST_F(DeviceTest, LinearFilteredPassesCopyExactlyPassAfterPassAtOddSizes) {
    // White squares on black, one in each corner so the first and last rows and columns carry
    // edges, ping-ponged through two same-sized targets with linear filtering.
    dev->SetDepthStencilSurface(nullptr);  // the automatic one is only as large as the back buffer
    for (auto [w, h] : {std::pair{37, 23}, {64, 64}, {1, 1}}) {
        std::vector<std::uint32_t> texels(size_t(w) * h);
        auto expected = [&](int x, int y) {
            const bool corner = (x < 5 || x >= w - 5) && (y < 4 || y >= h - 4);
            const bool middle = x >= w / 3 && x < w / 2 && y >= h / 3 && y < h / 2;
            return corner || middle ? 0xFFFFFFFFu : 0xFF000000u;
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) texels[size_t(y) * w + x] = expected(x, y);
        auto image = Image(w, h, texels);
        std::unique_ptr<Texture> t[2] = {Target(w, h), Target(w, h)};
        dev->SetRenderTarget(0, t[0]->GetSurfaceLevel(0));
        dev->SetTexture(0, image.get());
        dev->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        dev->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
        dev->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
        const float du = 0.5f / float(w), dv = 0.5f / float(h);
        const Vertex68 v[4] = {V(-1, 1, 0, ~0u, du, dv), V(1, 1, 0, ~0u, 1 + du, dv),
                               V(1, -1, 0, ~0u, 1 + du, 1 + dv), V(-1, -1, 0, ~0u, du, 1 + dv)};
        ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, v, sizeof(Vertex68)), D3D_OK);
        for (int pass = 1; pass <= 10; ++pass) {
            Surface* out = t[pass & 1]->GetSurfaceLevel(0);
            dev->SetRenderTarget(0, out);
            dev->Clear(0, nullptr, CLEAR_TARGET, 0xFF00FF00, 1, 0);  // green shows an uncovered pixel
            dev->SetTexture(0, t[(pass + 1) & 1].get());
            ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, v, sizeof(Vertex68)), D3D_OK);
            if (pass != 1 && pass != 2 && pass != 10) continue;
            const auto px = Read(out);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const size_t i = (size_t(y) * w + x) * 4;
                    ASSERT_EQ(px[i + 1], (expected(x, y) >> 8) & 0xFF)
                        << w << "x" << h << " pass " << pass << " at " << x << "," << y;
                }
        }
        dev->SetTexture(0, nullptr);
    }
}

TEST_F(DeviceTest, PrimitivesWithEdgesOnPixelBoundariesCoverExactlyTheirPixels) {
    // Rectangles in pixels on the 64 x 32 back buffer: pixel (x, y) is covered when its centre
    // (x, y) lies inside, and a centre on the left or top edge counts as inside.
    struct Case {
        int left, top, right, bottom;
    } cases[] = {{0, 0, 64, 32},   {4, 2, 10, 7},   {0, 0, 1, 1},
                 {63, 31, 64, 32}, {0, 31, 64, 32}, {63, 0, 64, 32}};
    Surface* bb = dev->GetBackBuffer();
    for (const Case& c : cases)
        for (bool strip : {false, true}) {
            const float l = c.left / 32.0f - 1, r = c.right / 32.0f - 1;
            const float t = 1 - c.top / 16.0f, b = 1 - c.bottom / 16.0f;
            dev->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1, 0);
            const Vertex68 fan[4] = {V(l, t, 0, ~0u), V(r, t, 0, ~0u), V(r, b, 0, ~0u), V(l, b, 0, ~0u)};
            const Vertex68 zig[4] = {V(l, b, 0, ~0u), V(l, t, 0, ~0u), V(r, b, 0, ~0u), V(r, t, 0, ~0u)};
            ASSERT_EQ(dev->DrawPrimitiveUP(strip ? PT_TRIANGLESTRIP : PT_TRIANGLEFAN, 2, strip ? zig : fan,
                                           sizeof(Vertex68)),
                      D3D_OK);
            const auto px = Read(bb);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 64; ++x) {
                    const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                    ASSERT_EQ(px[(size_t(y) * 64 + x) * 4], inside ? 255 : 0)
                        << c.left << "," << c.top << "," << c.right << "," << c.bottom
                        << (strip ? " strip" : " fan") << " at " << x << "," << y;
                }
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

// A depth buffer larger than the target is cleared over the target's area only, whether the
// viewport covers the whole target or part of it; a depth-only clear leaves the colour alone.
TEST_F(DeviceTest, DepthClearStaysInsideTheTargetOfALargerDepthBuffer) {
    auto depth = dev->CreateTexture(128, 128, 1, USAGE_DEPTHSTENCIL, FMT_INTZ, POOL_DEFAULT);
    ASSERT_TRUE(depth);
    auto big = Target(128, 128);
    ASSERT_EQ(dev->SetDepthStencilSurface(depth->GetSurfaceLevel(0)), D3D_OK);
    dev->SetRenderTarget(0, big->GetSurfaceLevel(0));
    dev->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 0.25f, 0);
    Surface* bb = dev->GetBackBuffer();  // 64 x 32
    dev->SetRenderTarget(0, bb);
    dev->Clear(0, nullptr, CLEAR_TARGET, 0xFF102030, 1, 0);
    dev->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0);
    dev->SetViewport({0, 0, 16, 8, 0, 1});
    dev->Clear(0, nullptr, CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 0.5f, 3);
    ExpectNear(At(bb, 40, 20), 0x10, 0x20, 0x30, 0xFF, 0, "colour after depth clears");
    dev->SetDepthStencilSurface(nullptr);
    dev->SetRenderTarget(0, big->GetSurfaceLevel(0));
    dev->SetTexture(0, depth.get());
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    Quad(0xFF000000);
    Surface* out = big->GetSurfaceLevel(0);
    ExpectNear(At(out, 4, 4), 128, 128, 128, -1, 1, "the part viewport");
    ExpectNear(At(out, 40, 20), 255, 255, 255, -1, 0, "the rest of the target");
    ExpectNear(At(out, 70, 10), 64, 64, 64, -1, 1, "right of the target");
    ExpectNear(At(out, 10, 40), 64, 64, 64, -1, 1, "below the target");
}

// A depth buffer nobody has cleared yet holds the far plane: draws pass the depth test, and the
// texture reads 1 — whether its storage is made at creation or on first use.
TEST_F(DeviceTest, FreshDepthTexturesStartAtTheFarPlane) {
    for (const bool deferred : {false, true}) {
        for (const Format f : {FMT_INTZ, FMT_D24S8}) {
            const std::string what =
                std::string(deferred ? "deferred " : "") + (f == FMT_INTZ ? "INTZ" : "D24S8");
            auto depth =
                dev->CreateTexture(64, 64, 1, USAGE_DEPTHSTENCIL, f, POOL_DEFAULT, nullptr, deferred);
            ASSERT_TRUE(depth) << what;
            ASSERT_EQ(dev->SetDepthStencilSurface(depth->GetSurfaceLevel(0)), D3D_OK);
            Surface* bb = dev->GetBackBuffer();
            dev->SetRenderTarget(0, bb);
            dev->SetRenderState(RS_ZENABLE, 1);
            dev->SetRenderState(RS_ZWRITEENABLE, 0);
            dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
            Quad(0xFF00FF00, 0.999f);
            EXPECT_EQ(At(bb, 10, 10).g, 255) << what << ": a far quad passes the fresh depth";
            dev->SetRenderState(RS_ZENABLE, 0);
            dev->SetDepthStencilSurface(nullptr);
            dev->SetTexture(0, depth.get());
            dev->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
            Quad(0xFF000000, 0.5f);
            ExpectNear(At(bb, 20, 20), 255, 255, 255, -1, 0, what + " read as a texture");
            dev->SetTexture(0, nullptr);
            dev->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
        }
    }
}

TEST_F(DeviceTest, DepthTextureBoundWhereNoStageReadsItKeepsDepthTesting) {
    auto depth = dev->CreateTexture(2048, 2048, 1, USAGE_DEPTHSTENCIL, FMT_INTZ, POOL_DEFAULT);
    ASSERT_EQ(dev->SetDepthStencilSurface(depth->GetSurfaceLevel(0)), D3D_OK);
    dev->SetRenderState(RS_ZENABLE, 1);
    dev->SetRenderState(RS_ZWRITEENABLE, 1);
    Surface* bb = dev->GetBackBuffer();
    // Units the untextured fixed-function draw does not read: a disabled stage, a stage after a
    // disabled one, a vertex sampler.
    struct Case {
        std::uint32_t sampler;
        const char* what;
    } cases[] = {{1, "disabled stage 1"},
                 {2, "stage 2 after disabled stage 1"},
                 {VERTEXTEXTURESAMPLER0, "vertex sampler 0"}};
    dev->SetTextureStageState(2, TSS_COLOROP, TOP_SELECTARG1);
    for (const Case& c : cases) {
        dev->SetTexture(c.sampler, depth.get());
        dev->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1, 0);
        Quad(0xFFFF0000, 0.25f);  // nearer, drawn first
        Quad(0xFF00FF00, 0.5f);
        const Bgra px = At(bb, 10, 10);
        EXPECT_EQ(px.r, 255) << c.what;
        EXPECT_EQ(px.g, 0) << c.what;
        dev->SetTexture(c.sampler, nullptr);
    }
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

// Lines and points are one pixel of the 1280 x 720 screen: a device made with three back-buffer
// pixels to one draws a horizontal line three rows high and a point three pixels square there, and
// keeps other targets (texture slots of the size the project asked for) at their own scale.
TEST(DevicePrimitivePixels, LinesAndPointsFollowTheTargetsScale) {
    struct Case {
        float screen, other;
        bool backBuffer;
        int pixels;
    } cases[] = {{1, 1, true, 1}, {3, 1, true, 3}, {3, 1, false, 1}, {3, 2, false, 2}};
    for (const Case& c : cases) {
        DeviceOptions o;
        o.backBufferWidth = 32;
        o.backBufferHeight = 32;
        o.primitivePixels = c.screen;
        o.targetPrimitivePixels = c.other;
        std::string error;
        auto dev = Device::Create(o, &error);
        ASSERT_TRUE(dev) << error;
        auto slot = dev->CreateTexture(32, 32, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT);
        Surface* target = c.backBuffer ? dev->GetRenderTarget(0) : slot->GetSurfaceLevel(0);
        ASSERT_EQ(dev->SetRenderTarget(0, target), D3D_OK);
        dev->SetFVF(kFvfVertex68);
        dev->SetRenderState(RS_LIGHTING, 0);
        dev->SetRenderState(RS_ZENABLE, 0);
        dev->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1, 0);
        // The line through the middle of row 8, the point at the centre of pixel (24, 24).
        const Vertex68 line[2] = {V(-1, 0.46875f, 0.5f, 0xFFFFFFFFu), V(1, 0.46875f, 0.5f, 0xFFFFFFFFu)};
        ASSERT_EQ(dev->DrawPrimitiveUP(PT_LINELIST, 1, line, sizeof(Vertex68)), D3D_OK);
        const Vertex68 point = V(0.53125f, -0.53125f, 0.5f, 0xFFFFFFFFu);
        ASSERT_EQ(dev->DrawPrimitiveUP(PT_POINTLIST, 1, &point, sizeof(Vertex68)), D3D_OK);
        std::vector<std::uint8_t> px(32 * 32 * 4);
        ASSERT_TRUE(dev->ReadPixels(target, px.data(), PixelOrder::kBGRA));
        auto lit = [&](int x, int y) { return px[(std::size_t(y) * 32 + std::size_t(x)) * 4 + 1] > 128; };
        int lineRows = 0, pointPixels = 0;
        for (int y = 0; y < 32; ++y) lineRows += lit(4, y);
        for (int y = 16; y < 32; ++y)
            for (int x = 16; x < 32; ++x) pointPixels += lit(x, y);
        EXPECT_EQ(lineRows, c.pixels) << c.screen << " / " << c.other << " back buffer " << c.backBuffer;
        EXPECT_EQ(pointPixels, c.pixels * c.pixels)
            << c.screen << " / " << c.other << " back buffer " << c.backBuffer;
        EXPECT_EQ(dev->TakeGlError(), 0u);
    }
}
