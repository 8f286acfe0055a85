// Device creation and the shared render resources.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/messages.h"
#include "platform/res/resources.h"
#include "render/resources.h"
#include "render/staging.h"
#include "render/state_helpers.h"

using namespace render;
using namespace gfx;

namespace {

// One full creation shared by the content checks (creation takes about a second on llvmpipe).
class SharedResources : public ::testing::Test {
  protected:
    // GoogleTest calls this once, before the first test of the suite, so the tests below work on
    // the same device and see the state and messages that earlier tests left. A failed creation is
    // printed here, and each test then stops at its own ASSERT_TRUE(ok).
    static void SetUpTestSuite() {
        r = new Resources;
        messages = new os::MessageLog;
        messages->quiet = true;
        std::string error;
        ok = CreateDeviceAndResources(*r, CreateOptions{}, *messages, &res::EmbeddedResources(), &error);
        if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
    }
    static void TearDownTestSuite() {
        delete r;
        delete messages;
    }
    // Level-0 texel (x, y) of a texture as 0xAARRGGBB.
    static std::uint32_t Texel(Texture* t, int x, int y) {
        // Locking a one-texel rectangle makes pBits point straight at (x, y), so no pitch
        // arithmetic is needed. Rect's right and bottom edges are exclusive, hence x + 1 and y +
        // 1. EXPECT is used because GoogleTest's ASSERT macros need a function that returns void.
        LockedRect l;
        Rect one{x, y, x + 1, y + 1};
        EXPECT_EQ(t->LockRect(0, &l, &one, LOCK_READONLY), D3D_OK);
        std::uint32_t v;
        std::memcpy(&v, l.pBits, 4);
        t->UnlockRect(0);
        return v;
    }
    // Static because GoogleTest builds a new fixture object for each test, while the resources
    // must outlive them all.
    static inline Resources* r = nullptr;
    static inline os::MessageLog* messages = nullptr;
    static inline bool ok = false;
};

}  // namespace

TEST_F(SharedResources, EveryResourceExistsWithItsSizeAndTheLargeOnesWaitForFirstUse) {
    ASSERT_TRUE(ok);
    EXPECT_TRUE(messages->shown.empty());
    EXPECT_EQ(r->lastSlotIndex, 63);
    for (int n = 0; n <= 63; ++n) {
        ASSERT_TRUE(r->geometry[n].vertices && r->geometry[n].indices) << n;
        EXPECT_EQ(r->geometry[n].vertices->Size(), 17'825'792u);
        EXPECT_EQ(r->geometry[n].indices->Size(), 6'291'456u);
        EXPECT_FALSE(r->geometry[n].vertices->HasStorage()) << n;
    }
    EXPECT_EQ(r->backBufferSurface, r->device->GetBackBuffer());
    EXPECT_EQ(r->backBufferSurface->Width(), 1280);
    EXPECT_EQ(r->depthTexture->Width(), 2048);
    EXPECT_EQ(r->device->GetDepthStencilSurface(), r->depthTexture->GetSurfaceLevel(0));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r->scratch[i]->Width(), 32 << i);
    EXPECT_EQ(r->scratch[7]->GetFormat(), FMT_A32B32G32R32F);
    // The render targets get their texels on first use: a project pays only for the ones it uses.
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(r->scratch[i]->HasStorage()) << i;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(r->copyTextures[k], r->copySets[0][k].get());
        EXPECT_EQ(r->copySets[2][k]->Width(), 2048);
        EXPECT_EQ(r->copySets[1][k]->LevelCount(), 11);
        for (int set = 0; set < 3; ++set) EXPECT_FALSE(r->copySets[set][k]->HasStorage()) << set << k;
    }
    for (int i = 0; i < 59; ++i) {
        ASSERT_TRUE(r->textureSlots[i]) << i;
        EXPECT_EQ(r->textureSlots[i]->Width(), 512);
        EXPECT_EQ(r->textureSlots[i]->LevelCount(), 10);
        EXPECT_EQ(r->textureSlotSizes[i], 512);
        EXPECT_FALSE(r->textureSlots[i]->HasStorage()) << i;
    }
    // A slot first used as a render target or read holds transparent black, as one made at once does.
    r->device->SetRenderTarget(0, r->textureSlots[3]->GetSurfaceLevel(0));
    EXPECT_TRUE(r->textureSlots[3]->HasStorage());
    r->device->SetRenderTarget(0, r->backBufferSurface);
    EXPECT_EQ(Texel(r->textureSlots[3], 100, 200), 0u);
    EXPECT_EQ(Texel(r->textureSlots[4], 511, 0), 0u);
    for (int i = 59; i < 256; ++i) EXPECT_EQ(r->textureSlots[i], nullptr) << i;
    EXPECT_EQ(r->readbackTexture->GetPool(), POOL_SYSTEMMEM);
    EXPECT_EQ(r->readbackTexture->GetSurfaceLevel(3)->Width(), 256);
    EXPECT_EQ(r->view.sceneWorld, BaseMatrix());
    EXPECT_EQ(r->defaultMaterial.Diffuse.g, 1.0f);
    EXPECT_EQ(r->defaultMaterial.Specular.r, 0.0f);
    EXPECT_EQ(r->defaultLight.Type, std::uint32_t(LIGHT_DIRECTIONAL));
}

TEST_F(SharedResources, ProceduralTexturesHoldTheirFormulas) {
    ASSERT_TRUE(ok);
    // The spot is 255 minus the distance from (256, 256), clamped at 0 and repeated in all four
    // channels. At distance 100 that gives 155, which is 0x9B; the corner (0, 0) is about 362 away
    // and clamps to 0.
    EXPECT_EQ(Texel(r->spotTexture.get(), 256, 256), 0xFFFFFFFFu);
    EXPECT_EQ(Texel(r->spotTexture.get(), 256 + 255, 256), 0u);           // distance 255: 0
    EXPECT_EQ(Texel(r->spotTexture.get(), 256 + 100, 256), 0x9B9B9B9Bu);  // 255 − 100
    EXPECT_EQ(Texel(r->spotTexture.get(), 0, 0), 0u);
    // The ring is the distance itself, clamped at 255. Texel (511, 511) is about 360 from the
    // centre, so it reads 0xFF instead of wrapping round.
    EXPECT_EQ(Texel(r->ringTexture.get(), 256, 256), 0u);
    EXPECT_EQ(Texel(r->ringTexture.get(), 256, 256 + 255), 0xFFFFFFFFu);
    EXPECT_EQ(Texel(r->ringTexture.get(), 256 + 3, 256 + 4), 0x05050505u);  // distance 5
    EXPECT_EQ(Texel(r->ringTexture.get(), 511, 511), 0xFFFFFFFFu);
    EXPECT_EQ(Texel(r->plasmaTexture.get(), 0, 0), 0x7F7F7F7Fu);
    // Row 64, column 64: 63.5 + 127 + 63.5 = 254.
    EXPECT_EQ(Texel(r->plasmaTexture.get(), 64, 64), 0xFEFEFEFEu);
    // Colour is full white while alpha is 0, so this differs from a texel cleared to 0.
    EXPECT_EQ(Texel(r->blankTexture.get(), 31, 31), 0x00FFFFFFu);
    EXPECT_EQ(Texel(r->blankTexture.get(), 0, 0), 0x00FFFFFFu);
}

TEST_F(SharedResources, FontTextureAndGlyphWidthsComeFromTheFontBitmap) {
    ASSERT_TRUE(ok);
    // The embedded bitmap, expanded: every font texel is the expansion of its bit.
    const res::Bytes font = res::EmbeddedResources().Find(res::kFontBitmap);
    // The size is 5 bytes before the bits, 512 * 512 / 8 = 32,768 bytes of bits, and 1 byte after
    // them. The + 5 below skips the leading bytes.
    ASSERT_EQ(font.size(), 32'774u);
    std::vector<std::uint32_t> pixels(512 * 512);
    ExpandBitmap1(font.data() + 5, 32768, pixels.data());
    // A step of 37 moves the position within a byte by 5 each time, so the samples in a row reach
    // all eight bit positions and would expose a reversed bit order.
    for (int y : {40, 200, 300})
        for (int x = 0; x < 512; x += 37)
            ASSERT_EQ(Texel(r->fontTexture.get(), x, y), pixels[y * 512 + x]) << x << "," << y;
    std::array<std::int8_t, kGlyphWidthCount> widths;
    MeasureGlyphWidths(pixels.data(), widths);
    EXPECT_EQ(widths, r->glyphWidths);
    // Codes below 32 have no cell in the bitmap, so their widths stay 0.
    EXPECT_EQ(widths[0], 0);
    EXPECT_EQ(widths[31], 0);
}

namespace {

// The quad over a whole w x h target with Direct3D's pixel-centre convention: its corners half a pixel
// up and left, so each pixel centre samples its own texel.
using Corner = render::Vertex;

std::array<Corner, 4> FullTargetQuad(int w, int h) {
    std::array<Corner, 4> q{};
    // Clip space spans 2 units over w pixels, so a pixel is 2 / w wide and half a pixel is 1 / w.
    // For 512 that is 1 / 512.
    const float dx = 1.0f / float(w), dy = 1.0f / float(h);
    // The order is top left, top right, bottom left, bottom right, as a two-triangle strip needs.
    // Clip-space y points up while texture v points down, so the top corners get v = 0.
    const float pos[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; ++i) {
        q[std::size_t(i)].x = pos[i][0] - dx;
        q[std::size_t(i)].y = pos[i][1] + dy;
        q[std::size_t(i)].uv[0][0] = pos[i][0] > 0 ? 1.0f : 0.0f;
        q[std::size_t(i)].uv[0][1] = pos[i][1] > 0 ? 0.0f : 1.0f;
    }
    return q;
}

}  // namespace

TEST_F(SharedResources, BuiltInProgramsAreDevicePrograms) {
    ASSERT_TRUE(ok);
    const ImagePrograms& p = r->imagePrograms;
    const auto& texts = ImageProgramTexts();
    // The program array and the text table are parallel: index i must mean the same program in
    // both. The name lookup must return that index too, so a duplicated name would fail here for
    // one of its entries.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Shader* s = p.programs[i].shader.get();
        ASSERT_NE(s, nullptr) << texts[i].name;
        EXPECT_EQ(s->Stage(), texts[i].vertex ? ShaderStage::kVertex : ShaderStage::kPixel) << texts[i].name;
        EXPECT_EQ(FindImageProgram(texts[i].name), int(i));
    }
    EXPECT_EQ(FindImageProgram("NoSuchProgram"), -1);
    EXPECT_NE(p.depthToPositionTable.Find("tVI"), nullptr);
    EXPECT_NE(p.shadowTable.Find("light"), nullptr);
    EXPECT_TRUE(messages->shown.empty());
}

// DepthViewProgram on the shared depth texture itself: depth 1 shows black, 1 - 1/32 white. rx and ry
// (c0, c1) scale the coordinates into the part of the depth texture the 512 slot covers.
TEST_F(SharedResources, DepthViewProgramShowsTheSharedDepthTexture) {
    ASSERT_TRUE(ok);
    Device& d = *r->device;
    Texture* slot = r->textureSlots[0];
    ASSERT_NE(slot, nullptr);
    const auto quad = FullTargetQuad(512, 512);
    std::vector<std::uint8_t> pixels(512 * 512 * 4);
    // Both depths are exact in binary floating point, so the clear value carries no rounding of
    // its own.
    for (const auto& [depth, want] : {std::pair{1.0f, 0}, std::pair{1.0f - 1.0f / 32, 255}}) {
        SCOPED_TRACE(depth);
        d.SetDepthStencilSurface(r->depthTexture->GetSurfaceLevel(0));
        d.SetRenderTarget(0, slot->GetSurfaceLevel(0));
        // The clear writes the test depth into the shared texture and paints the slot green. Green
        // has red 0 and green 255, so a pixel the draw misses fails for either expected value.
        ASSERT_EQ(d.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF00FF00, depth, 0), D3D_OK);
        // Sampled, so not attached while the program reads it.
        d.SetDepthStencilSurface(nullptr);
        d.SetRenderState(RS_ZENABLE, 0);
        d.SetRenderState(RS_CULLMODE, CULL_NONE);
        d.SetTexture(0, r->depthTexture.get());
        d.SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
        d.SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
        d.SetFVF(kFvfVertex68);
        d.SetVertexShader(r->imagePrograms.Shader(ImageProgramId::PassThroughVertexProgram));
        d.SetPixelShader(r->imagePrograms.Shader(ImageProgramId::DepthViewProgram));
        // The slot covers 512 of the depth texture's 2048 texels, and 512 / 2048 = 0.25.
        const float rx[4] = {0.25f, 0, 0, 0}, ry[4] = {0.25f, 0, 0, 0};
        d.SetPixelShaderConstantF(0, rx, 1);
        d.SetPixelShaderConstantF(1, ry, 1);
        ASSERT_EQ(d.DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, quad.data(), sizeof(Corner)), D3D_OK);
        // The device is shared, so the bindings are undone here. The depth texture must leave
        // sampler 0 before it is attached as the depth surface again.
        d.SetVertexShader(nullptr);
        d.SetPixelShader(nullptr);
        d.SetTexture(0, nullptr);
        d.SetRenderState(RS_ZENABLE, 1);
        d.SetDepthStencilSurface(r->depthTexture->GetSurfaceLevel(0));
        ASSERT_TRUE(d.ReadPixels(slot->GetSurfaceLevel(0), pixels.data(), PixelOrder::kRGBA));
        d.SetRenderTarget(0, r->backBufferSurface);
        // These are the first pixel, the end of the first row, the centre and the last pixel, so a
        // shifted or partly drawn quad shows up.
        for (int at : {0, 511, 512 * 256 + 256, 512 * 512 - 1}) {
            const std::uint8_t* px = &pixels[std::size_t(at) * 4];
            EXPECT_EQ(int(px[0]), want) << "pixel " << at;
            EXPECT_EQ(int(px[1]), want);
            EXPECT_EQ(int(px[2]), want);
            EXPECT_EQ(int(px[3]), 255);
        }
    }
}

TEST(ResourceHelpers, ExpandBitmapAndGlyphWidths) {
    // Bit 7 of byte 0 is pixel (0, 0); byte 64 starts row 1.
    std::vector<std::uint8_t> bits(32768, 0);
    bits[0] = 0x80;
    bits[64 + 1] = 0x01;  // row 1, pixel 15
    // Filling with 7 first proves that clear bits are written as 0 and not just left alone.
    std::vector<std::uint32_t> px(512 * 512, 7);
    ExpandBitmap1(bits.data(), bits.size(), px.data());
    EXPECT_EQ(px[0], 0xFFFFFFFFu);
    EXPECT_EQ(px[1], 0u);
    EXPECT_EQ(px[512 + 15], 0xFFFFFFFFu);
    EXPECT_EQ(px[512 + 14], 0u);
    // A short bitmap reads as clear bits beyond its end.
    ExpandBitmap1(bits.data(), 1, px.data());
    EXPECT_EQ(px[512 + 15], 0u);

    // Glyph widths: character 32 + k is in cell column k / 16, row k % 16.
    std::fill(px.begin(), px.end(), 0u);
    auto set = [&](int x, int y) { px[std::size_t(y) * 512 + x] = 0xFFFFFFFFu; };
    set(10, 5);                  // k = 0 (space cell): width 10
    set(32 * 0 + 32, 32);        // k = 1 (row 1): pixel at x = 32 of its cell, i.e. the next column
    set(32 + 3, 0);              // k = 16 (column 1, row 0): width 3
    set(15 * 32 + 31, 15 * 32);  // k = 255: rightmost cell, width 31
    std::array<std::int8_t, kGlyphWidthCount> w;
    // A width is the x of the rightmost set pixel within the cell, without adding 1. The scan also
    // takes in x = 32, the first column of the next cell, which is how character 33 gets 32. A
    // cell with no set pixel gets 24.
    MeasureGlyphWidths(px.data(), w);
    EXPECT_EQ(w[32 + 0], 10);
    EXPECT_EQ(w[32 + 1], 32);
    EXPECT_EQ(w[32 + 16], 3);
    EXPECT_EQ(w[32 + 2], 24);  // empty cell
    EXPECT_EQ(w[32 + 255], 31);
    EXPECT_EQ(w[5], 0);
}

TEST(ResourceCreation, FailedSlotStopsTheGeometrySlotsAndOtherFailuresAreShownAndSkipped) {
    Resources r;
    os::MessageLog messages;
    messages.quiet = true;
    CreateOptions o;
    // Returning true makes the named creation fail. The index tells apart items that share a name,
    // such as the geometry slots.
    o.refuse = [](std::string_view what, int index) {
        return (what == "index" && index == 10) || what == "font" || (what == "slot" && index == 5);
    };
    ASSERT_TRUE(CreateDeviceAndResources(r, o, messages, nullptr));
    EXPECT_EQ(r.lastSlotIndex, 9);
    for (int n = 0; n < 10; ++n) EXPECT_TRUE(r.geometry[n].vertices && r.geometry[n].indices) << n;
    // Slot 10 was refused only its index buffer, yet its vertex buffer must be gone too: a slot is
    // either complete or empty.
    for (int n = 10; n < 64; ++n) EXPECT_FALSE(r.geometry[n].vertices || r.geometry[n].indices) << n;
    // The messages come in creation order: geometry, font, texture slot.
    ASSERT_EQ(messages.shown.size(), 3u);
    EXPECT_EQ(messages.shown[0].caption, "");
    EXPECT_EQ(messages.shown[0].text, "10");
    EXPECT_EQ(messages.shown[1].text, "font texture creation error");
    EXPECT_EQ(messages.shown[2].caption, "tex");
    EXPECT_EQ(messages.shown[2].text, std::to_string(D3DERR_OUTOFVIDEOMEMORY));
    // Unlike a geometry failure, a failed texture slot leaves a gap and the slots after it are
    // still created.
    EXPECT_EQ(r.textureSlots[5], nullptr);
    EXPECT_TRUE(r.textureSlots[6]);
    EXPECT_TRUE(r.plasmaTexture);  // creation went on
}

TEST(ResourceCreation, ParticleCornersAreFilledOnFirstUse) {
    Resources r;
    os::MessageLog messages;
    ASSERT_TRUE(CreateDeviceAndResources(r, CreateOptions{}, messages, nullptr));
    EXPECT_FALSE(r.particleCorners->HasStorage());
    // The first call gives the buffer its storage and contents. Its size is 262,144 particles * 6
    // corners * 20 bytes = 31,457,280.
    VertexBuffer* b = ParticleCornerBuffer(r);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Size(), 31'457'280u);
    void* data;
    const std::uint32_t n = 1'572'863;  // the last corner: particle 262,143, corner 5
    // Lock takes a byte offset. Corner 13 is 2 * 6 + 1, so it belongs to particle 2 as corner 1,
    // which f[3] and f[4] must hold.
    ASSERT_EQ(b->Lock(13 * 20, 20, &data, LOCK_READONLY), D3D_OK);
    float f[5];
    std::memcpy(f, data, 20);
    b->Unlock();
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[3], 2.0f);
    EXPECT_EQ(f[4], 1.0f);
    ASSERT_EQ(b->Lock(n * 20, 20, &data, LOCK_READONLY), D3D_OK);
    std::memcpy(f, data, 20);
    b->Unlock();
    // Floats hold whole numbers exactly up to 2^24, so the largest particle number can be compared
    // without a tolerance.
    EXPECT_EQ(f[3], 262'143.0f);
    EXPECT_EQ(f[4], 5.0f);
}

// The copy sets are copies of the screen: at another back-buffer size each set keeps its share of
// the screen's pixels, and while a texture slot is the target C0..C2 are the sets at the slots'
// scale, so a slot is still copied texel for texel into the 512 set. Filter amounts stated in
// copy texels scale by the ratio.
TEST(ResourceCreation, CopySetsFollowTheBackBufferAndTheSlotScale) {
    struct Case {
        int width, height, slotScale;
        int screenEdge;  // of the 512 set
        int slotEdge;
    };
    const Case cases[] = {
        {1280, 720, 1, 512, 512},
        {3840, 2160, 1, 1536, 512},
        {1920, 1080, 1, 768, 512},
        {1280, 720, 2, 512, 1024},
        {2560, 1440, 2, 1024, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " slots x" +
                     std::to_string(c.slotScale));
        Resources r;
        os::MessageLog messages;
        messages.quiet = true;
        CreateOptions o;
        o.device.backBufferWidth = c.width;
        o.device.backBufferHeight = c.height;
        o.slotScale = c.slotScale;
        ASSERT_TRUE(CreateDeviceAndResources(r, o, messages, nullptr));
        for (int set = 0; set < 3; ++set) {
            r.copySet = set;
            r.quad.currentTargetSlot = -1;
            PointCopyTextures(r);
            ASSERT_TRUE(r.copyTextures[2]);
            EXPECT_EQ(r.copyTextures[2]->Width(), c.screenEdge << set);
            EXPECT_EQ(NominalCopyEdge(r), float(512 << set));
            EXPECT_DOUBLE_EQ(CopyTexelScale(r), c.screenEdge / 512.0);
            r.quad.currentTargetSlot = 3;
            PointCopyTextures(r);
            ASSERT_TRUE(r.copyTextures[0]);
            EXPECT_EQ(r.copyTextures[0]->Width(), c.slotEdge << set);
            EXPECT_DOUBLE_EQ(CopyTexelScale(r), c.slotEdge / 512.0);
            // Equal scales share one set of textures.
            EXPECT_EQ(c.screenEdge == c.slotEdge, r.copyTextures[0] == r.copySets[std::size_t(set)][0].get());
        }
    }
}
