// Quad drawing, target copies, blend modes, texture binding, geometry capture and the frame's device
// steps, on a headless device. Expected pictures follow from the routines' formulas.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/gfx/hlsl_compiler.h"
#include "project/capture.h"
#include "project/engine.h"
#include "project/handlers.h"
#include "project/text_format.h"
#include "render/image_programs.h"
#include "render/quad_drawing.h"
#include "render/state_helpers.h"

using namespace render;
using namespace gfx;

namespace {

class Quad : public ::testing::Test {
  protected:
    void SetUp() override {
        e.messages.quiet = true;
        std::string error;
        ASSERT_TRUE(CreateDeviceAndResources(e.render, CreateOptions{}, e.messages, nullptr, &error))
            << error;
        d = e.render.device.get();
        e.messages.shown.clear();
    }

    std::unique_ptr<Shader> Program(ImageProgramId id) {
        const ImageProgramText& t = ImageProgramTextOf(id);
        HlslResult c = CompileHlsl(t.source, t.length, t.vertex ? "vs_main" : "ps_main",
                                   t.vertex ? "vs_3_0" : "ps_3_0", HlslSource::kBuiltIn);
        EXPECT_TRUE(c.ok) << c.errors;
        std::string error;
        auto s = t.vertex ? d->CreateVertexShader(c.code, &error) : d->CreatePixelShader(c.code, &error);
        EXPECT_TRUE(s) << error;
        return s;
    }

    // Pixel (x, y) of a surface as 0xAARRGGBB.
    std::uint32_t Pixel(Surface* s, int x, int y) {
        std::vector<std::uint8_t> px(std::size_t(s->Width()) * s->Height() * 4);
        EXPECT_TRUE(d->ReadPixels(s, px.data(), PixelOrder::kBGRA));
        std::uint32_t v;
        std::memcpy(&v, &px[(std::size_t(y) * s->Width() + x) * 4], 4);
        return v;
    }

    void Stage(std::initializer_list<std::array<float, 2>> corners, std::uint32_t colour) {
        VertexStaging& v = e.staging.vertex;
        int i = 0;
        for (const auto& c : corners) {
            Vertex& o = v.vertices[std::size_t(i)];
            o = Vertex{};
            o.x = c[0], o.y = c[1], o.z = 0.5f;
            o.diffuse = colour;
            e.staging.index.indices[std::size_t(i)] = std::uint32_t(i);
            ++i;
        }
        v.vertexCount = v.indexCount = i;
        v.primitiveCount = i / 3;
    }

    Engine e;
    Device* d = nullptr;
};

TEST(QuadMath, SignAndClamp) {
    EXPECT_EQ(Sign(0.0f), 0.0f);
    EXPECT_EQ(Sign(-3.5f), -1.0f);
    EXPECT_EQ(Sign(0.25f), 1.0f);
    struct Case {
        float a, lo, hi, want;
    } cases[] = {{5, 0, 10, 5},
                 {-1, 0, 10, 0},
                 {11, 0, 10, 10},
                 {5, 10, 0, 0} /* upper bound first */,
                 {-5, 10, 0, 10}};
    for (const Case& c : cases)
        EXPECT_EQ(Clamp(c.a, c.lo, c.hi), c.want) << c.a << " " << c.lo << " " << c.hi;
}

TEST_F(Quad, BlendModesSetOnlyTheirStates) {
    const std::uint32_t states[] = {RS_ALPHABLENDENABLE, RS_ALPHATESTENABLE, RS_ZWRITEENABLE, RS_SRCBLEND,
                                    RS_DESTBLEND,        RS_BLENDOP,         RS_ALPHAREF,     RS_ALPHAFUNC};
    constexpr std::uint32_t X = 99;  // "left as it was"
    struct Case {
        int mode;
        std::uint32_t want[8];  // in the order of `states`
    } cases[] = {
        {0, {0, 0, X, X, X, X, X, X}},
        {1, {1, 0, 0, BLEND_ONE, BLEND_ONE, BLENDOP_ADD, X, X}},
        {2, {1, 0, 0, BLEND_ONE, BLEND_ONE, BLENDOP_SUBTRACT, X, X}},
        {3, {1, 0, 0, BLEND_ONE, BLEND_ONE, BLENDOP_REVSUBTRACT, X, X}},
        {4, {1, 0, 0, BLEND_ONE, BLEND_ONE, BLENDOP_MIN, X, X}},
        {5, {1, 0, 0, BLEND_ONE, BLEND_ONE, BLENDOP_MAX, X, X}},
        {6, {1, 1, 0, BLEND_SRCALPHA, BLEND_INVSRCALPHA, BLENDOP_ADD, 1, CMP_GREATEREQUAL}},
        {7, {1, X, 0, BLEND_ONE, BLEND_ONE, BLENDOP_ADD, X, X}},
        {8, {X, X, X, X, X, X, X, X}},
        {-1, {X, X, X, X, X, X, X, X}},
    };
    for (const Case& c : cases) {
        for (std::uint32_t s : states) d->SetRenderState(s, X);
        SetBlendMode(e.render, c.mode);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(d->GetRenderState(states[i]), c.want[i]) << "mode " << c.mode << " state " << states[i];
    }

    // 6 then 0: only the two enables are switched off.
    SetBlendMode(e.render, 6);
    SetBlendMode(e.render, 0);
    EXPECT_EQ(d->GetRenderState(RS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(d->GetRenderState(RS_ALPHATESTENABLE), 0u);
    EXPECT_EQ(d->GetRenderState(RS_ALPHAREF), 1u);
    EXPECT_EQ(d->GetRenderState(RS_ALPHAFUNC), CMP_GREATEREQUAL);
    EXPECT_EQ(d->GetRenderState(RS_ZWRITEENABLE), 0u);
    EXPECT_EQ(d->GetRenderState(RS_SRCBLEND), BLEND_SRCALPHA);
}

TEST_F(Quad, BindTextureSourcesAndRefusals) {
    Resources& r = e.render;
    Texture* marker = r.textureSlots[5];
    struct Case {
        int stage, source, copy;
        Texture* want;
    } cases[] = {
        {0, 7, 0, r.textureSlots[7]},
        {0, 59, 0, nullptr},  // empty slot binds no texture
        {0, 256, 0, marker},  // source above 255: nothing
        {8, 7, 0, marker},    // stage 8: nothing (and stage 8 keeps its own)
        {0, 7, 3, marker},    // copy index 3: nothing even for a valid slot
        {0, -2, 0, r.fontTexture.get()},
        {0, -3, 0, r.depthTexture.get()},
        {0, -4, 0, marker},  // other negative sources bind nothing
        {2, -1, 2, r.copyTextures[2]},
    };
    for (const Case& c : cases) {
        d->SetTexture(0, marker);
        d->SetTexture(2, marker);
        BindTexture(r, e.messages, c.stage, c.source, c.copy);
        EXPECT_EQ(d->GetTexture(std::uint32_t(c.stage == 8 ? 0 : c.stage)), c.want)
            << c.stage << " " << c.source << " " << c.copy;
    }

    // Locked: BindTexture and ApplyMaterial do nothing.
    r.quad.bindingLock = kBindingLocked;
    d->SetTexture(0, marker);
    BindTexture(r, e.messages, 0, 7, 0);
    EXPECT_EQ(d->GetTexture(0), marker);
    Material m;
    m.Power = 7;
    ApplyMaterial(r, m);
    EXPECT_NE(d->GetMaterial().Power, 7.0f);
    r.quad.bindingLock = 0;  // any value but 1 is unlocked
    ApplyMaterial(r, m);
    EXPECT_EQ(d->GetMaterial().Power, 7.0f);
}

TEST_F(Quad, SourceMinusOneCopiesTheTargetFirst) {
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFF204060, 1, 0);
    BindTexture(e.render, e.messages, 0, -1, 1);
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1, 0);
    BindTexture(e.render, e.messages, 1, -1, 2);
    Surface* c1 = e.render.copyTextures[1]->GetSurfaceLevel(0);
    Surface* c2 = e.render.copyTextures[2]->GetSurfaceLevel(0);
    EXPECT_EQ(Pixel(c1, 10, 500), 0xFF204060u);
    EXPECT_EQ(Pixel(c2, 10, 500), 0xFF000000u);
}

TEST_F(Quad, FillGeometryBuffersRefusesSlotsWithoutBuffers) {
    e.staging.vertex.vertexCount = e.staging.vertex.indexCount = 0;
    FillGeometryBuffers(e.render, e.staging, e.messages, 0);
    EXPECT_TRUE(e.messages.shown.empty());
    for (int slot : {100, -1, kGeometrySlots, 99}) {
        e.messages.shown.clear();
        FillGeometryBuffers(e.render, e.staging, e.messages, slot);
        ASSERT_EQ(e.messages.shown.size(), 1u) << slot;
        EXPECT_EQ(e.messages.shown[0].caption, "error");
        EXPECT_EQ(e.messages.shown[0].text, "fillvb");
    }
}

// Back buffer: C0 receives only the viewport rectangle; the program reads the target as it was before
// the pass; the pass leaves its fixed state behind.
TEST_F(Quad, FullScreenPassOnTheBackBuffer) {
    auto vs = Program(ImageProgramId::PassThroughVertexProgram);
    auto ps = Program(ImageProgramId::InvertProgram);
    Resources& r = e.render;
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FF, 1, 0);  // blue everywhere
    SetViewportMode(r, 1);                                 // 384, 104, 512 x 512
    const Rect corner{384, 104, 384 + 256, 104 + 256};
    d->Clear(1, &corner, CLEAR_TARGET, 0xFFFF0000, 1, 0);  // red top-left quarter of the viewport
    r.view.cameraView = Translation(1, 2, 3);
    d->SetTransform(TS_VIEW, BaseMatrix());
    d->SetRenderState(RS_CULLMODE, CULL_CCW);
    d->SetRenderState(RS_ZENABLE, 1);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetFVF(kFvfVertex68);  // made current by the scene root in a frame

    d->SetVertexShader(vs.get());
    d->SetPixelShader(ps.get());
    d->SetTexture(0, r.copyTextures[0]);
    FullScreenPass(r, e.staging, e.messages);
    d->SetPixelShader(nullptr);
    d->SetVertexShader(nullptr);

    Surface* c0 = r.copyTextures[0]->GetSurfaceLevel(0);
    EXPECT_EQ(Pixel(c0, 2, 2), 0xFFFF0000u);  // viewport's top-left, not the buffer's
    EXPECT_EQ(Pixel(c0, 509, 509), 0xFF0000FFu);
    Surface* bb = r.backBufferSurface;
    EXPECT_EQ(Pixel(bb, 400, 120), 0x0000FFFFu);  // inverted red (alpha inverted too)
    EXPECT_EQ(Pixel(bb, 800, 500), 0x00FFFF00u);  // inverted blue
    EXPECT_EQ(Pixel(bb, 10, 10), 0xFF0000FFu);    // outside the viewport: untouched

    EXPECT_EQ(d->GetRenderState(RS_CULLMODE), CULL_NONE);
    EXPECT_EQ(d->GetRenderState(RS_ZENABLE), 0u);
    EXPECT_EQ(d->GetRenderState(RS_ZWRITEENABLE), 0u);
    EXPECT_EQ(d->GetRenderState(RS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(d->GetRenderState(RS_COLORVERTEX), 1u);
    EXPECT_EQ(d->GetRenderState(RS_AMBIENTMATERIALSOURCE), MCS_COLOR1);
    EXPECT_TRUE(d->GetTransform(TS_VIEW) == r.view.cameraView);
    EXPECT_EQ(d->GetMaterial().Diffuse.r, 1.0f);
    EXPECT_EQ(e.staging.vertex.vertexCount, 4);
    EXPECT_EQ(e.staging.vertex.primitiveCount, 2);
    EXPECT_FLOAT_EQ(e.staging.vertex.vertices[2].uv[0][0], 1.0f + 0.5f / 512);
    EXPECT_TRUE(e.messages.shown.empty());
}

// A texture slot as target: C0 receives the whole slot texture whatever the viewport.
TEST_F(Quad, FullScreenPassOnASlotCopiesTheWholeSlot) {
    Resources& r = e.render;
    d->SetRenderTarget(0, r.textureSlots[3]->GetSurfaceLevel(0));
    r.quad.currentTargetSlot = 3;
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFF00FF00, 1, 0);
    Viewport v{0, 0, 128, 128, 0, 1};
    d->SetViewport(v);
    auto vs = Program(ImageProgramId::PassThroughVertexProgram);
    auto ps = Program(ImageProgramId::CopyProgram);
    d->SetVertexShader(vs.get());
    d->SetPixelShader(ps.get());
    FullScreenPass(r, e.staging, e.messages);
    EXPECT_EQ(Pixel(r.copyTextures[0]->GetSurfaceLevel(0), 500, 500), 0xFF00FF00u);
    EXPECT_EQ(CopyTargetToScratch(r), 4);  // a 512 slot goes to scratch 4
    r.quad.currentTargetSlot = -1;
    EXPECT_EQ(CopyTargetToScratch(r), 0);
}

TEST_F(Quad, MipBuildsCoverTheChain) {
    Resources& r = e.render;
    d->SetRenderTarget(0, r.textureSlots[4]->GetSurfaceLevel(0));
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFF808080, 1, 0);
    BuildSlotMips(r, e.messages, 4);  // 512: nine steps, down to level 9 (1 x 1)
    EXPECT_TRUE(e.messages.shown.empty());
    EXPECT_EQ(Pixel(r.textureSlots[4]->GetSurfaceLevel(9), 0, 0), 0xFF808080u);
    BuildSlotMips(r, e.messages, 59);  // empty slot: skipped
    EXPECT_TRUE(e.messages.shown.empty());
}

// Two appends land at offsets 0 and 3 of the slot; drawing the slot shows both triangles.
TEST_F(Quad, CaptureAppendsOffsetIndicesIntoTheSlot) {
    Resources& r = e.render;
    Stage({{-1, 1}, {0, 1}, {-1, -1}}, 0xFFFF0000);
    project::CaptureAppend(e, 5);
    Stage({{1, 1}, {1, -1}, {0.2f, -1}}, 0xFF00FF00);
    project::CaptureAppend(e, 5);
    EXPECT_EQ(r.geometry[5].vertexCount, 6);
    EXPECT_EQ(r.geometry[5].indexCount, 6);
    EXPECT_EQ(r.geometry[5].primitiveCount, 2);
    // The offset is made in the staging itself, which keeps the offset indices.
    EXPECT_EQ(e.staging.index.indices[0], 3u);

    // The unchanged staging again: its indices, already offset by 3, are offset by 6 more.
    project::CaptureAppend(e, 5);
    EXPECT_EQ(r.geometry[5].vertexCount, 9);
    EXPECT_EQ(e.staging.index.indices[2], 2u + 3u + 6u);

    d->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1, 0);
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_ZENABLE, 0);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetTransform(TS_WORLD, Identity());
    d->SetTransform(TS_VIEW, Identity());
    d->SetTransform(TS_PROJECTION, Identity());
    d->SetFVF(kFvfVertex68);
    d->SetStreamSource(0, r.geometry[5].vertices.get(), 0, kVertexSize);
    d->SetIndices(r.geometry[5].indices.get());
    d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 9, 0, 3);
    EXPECT_EQ(Pixel(r.backBufferSurface, 50, 50), 0xFFFF0000u);
    EXPECT_EQ(Pixel(r.backBufferSurface, 1270, 50), 0xFF00FF00u);

    // Slot 0 never takes part through the hook; invalid slots and overfull appends do nothing.
    project::CaptureAppend(e, -1);
    project::CaptureAppend(e, kGeometrySlots);
    r.geometry[6].vertexCount = kVertexCapacity - 2;
    project::CaptureAppend(e, 6);
    EXPECT_EQ(r.geometry[6].vertexCount, kVertexCapacity - 2);
    r.geometry[6].vertexCount = kVertexCapacity - 3;  // fills it exactly: allowed
    project::CaptureAppend(e, 6);
    EXPECT_EQ(r.geometry[6].vertexCount, kVertexCapacity);
}

// Fixture project: a stager action (type 3) runs inside a capture window and a category-2 record
// does not append; slot 0 clears but never captures; a clear action paints the back buffer.
void StageTriangle(Engine& e) {
    render::VertexStaging& v = e.staging.vertex;
    v.vertexCount = v.indexCount = 3;
    v.primitiveCount = 1;
    for (std::uint32_t i = 0; i < 3; ++i) e.staging.index.indices[i] = i;
}
void ClearTo(Engine& e) {
    const auto colour = std::uint32_t(0xFF000000u | (std::uint32_t(P(e, 1) & 0xFF) << 16) |
                                      (std::uint32_t(P(e, 2) & 0xFF) << 8) | std::uint32_t(P(e, 3) & 0xFF));
    e.render.device->Clear(0, nullptr, CLEAR_TARGET, colour, 1, 0);
}

TEST_F(Quad, FrameWithCaptureAndClear) {
    project::TextError error;
    std::vector<std::uint8_t> blob;
    ASSERT_TRUE(project::Assemble(R"(
ProjectHeader
RootSceneBegin screen=1
ResumePoint
CaptureBegin slot=0
op3
CaptureBegin slot=7
op3
GridMove
op3
CaptureEnd
op3
op4 10 20 30
FogOff
ClearDepth
ProjectEnd
)",
                                  "capture.proj", &blob, &error))
        << error.Format();
    std::string loadError;
    ASSERT_TRUE(e.project.Load(blob, &loadError)) << loadError;
    e.registry.entries[3].handler = &StageTriangle;
    e.registry.entries[4].handler = &ClearTo;
    e.registry.entries[15].handler = &StageTriangle;  // a modifier: never appended
    e.render.geometry[0].vertexCount = 99;
    d->SetRenderState(RS_FOGENABLE, 1);
    project::RunFrame(e);

    EXPECT_EQ(e.render.geometry[0].vertexCount, 0);
    EXPECT_EQ(e.render.geometry[7].vertexCount, 6);  // two stagers; the modifier and CaptureEnd add nothing
    EXPECT_EQ(e.interp.activeCaptureSlot, -1);
    EXPECT_EQ(Pixel(e.render.backBufferSurface, 640, 360), 0xFF0A141Eu);
    // The end of the frame: back buffer target, fog off, programs off, view identity, no alpha writes.
    EXPECT_EQ(d->GetRenderTarget(0), e.render.backBufferSurface);
    EXPECT_EQ(d->GetRenderState(RS_FOGENABLE), 0u);
    EXPECT_EQ(d->GetRenderState(RS_CULLMODE), CULL_NONE);
    EXPECT_EQ(d->GetRenderState(RS_COLORWRITEENABLE), 7u);
    EXPECT_EQ(d->GetTextureStageState(1, TSS_COLOROP), TOP_DISABLE);
    EXPECT_EQ(d->GetTextureStageState(0, TSS_COLOROP), TOP_MODULATE);
    EXPECT_TRUE(d->GetTransform(TS_VIEW) == Identity());
    EXPECT_TRUE(d->GetTransform(TS_WORLD) == e.render.view.sceneWorld);
    EXPECT_EQ(d->GetViewport().Width, 1280u);
    EXPECT_EQ(e.render.quad.bindingLock, kBindingUnlocked);
}

// A frame that ends with a texture slot as its target: the end of the frame returns to the back
// buffer and forgets the slot, so the next frame's target copy reads the back buffer.
void TargetSlot3(Engine& e) {
    e.render.device->SetRenderTarget(0, e.render.textureSlots[3]->GetSurfaceLevel(0));
    e.render.quad.currentTargetSlot = 3;
    e.render.device->Clear(0, nullptr, CLEAR_TARGET, 0xFF00FF00, 1, 0);
}

TEST_F(Quad, FrameEndLeavesNoSlotTargetBehind) {
    project::TextError error;
    std::vector<std::uint8_t> blob;
    ASSERT_TRUE(
        project::Assemble("ProjectHeader\nop4 255 0 0\nop5\nProjectEnd\n", "target.proj", &blob, &error))
        << error.Format();
    std::string loadError;
    ASSERT_TRUE(e.project.Load(blob, &loadError)) << loadError;
    e.registry.entries[4].handler = &ClearTo;
    e.registry.entries[5].handler = &TargetSlot3;
    project::RunFrame(e);
    EXPECT_EQ(d->GetRenderTarget(0), e.render.backBufferSurface);
    EXPECT_EQ(e.render.quad.currentTargetSlot, -1);
    ASSERT_TRUE(
        project::Assemble("ProjectHeader\nCopyTargetToSlot slot=6\nProjectEnd\n", "copy.proj", &blob, &error))
        << error.Format();
    ASSERT_TRUE(e.project.Load(blob, &loadError)) << loadError;
    project::RunFrame(e);
    EXPECT_EQ(Pixel(e.render.textureSlots[6]->GetSurfaceLevel(0), 100, 100), 0xFFFF0000u)
        << "the back buffer's red";
}

// DepthView shows depth 1 as black and 1 - 1/64 as mid grey, on the back buffer or, in mode 1, in a
// slot texture, after which the back buffer is the target again.
TEST_F(Quad, DepthViewShowsTheDepthBufferAsGrey) {
    std::vector<std::uint8_t> blob;
    project::TextError error;
    ASSERT_TRUE(project::Assemble("ProjectHeader\nDepthView mode=0\nDepthView mode=1 slot=4\nProjectEnd\n",
                                  "depth.proj", &blob, &error))
        << error.Format();
    std::string loadError;
    ASSERT_TRUE(e.project.Load(blob, &loadError)) << loadError;
    const std::int32_t first = project::RecordSizeOf(e.registry, project::RecordType(e.project, 0));
    const std::int32_t second = first + project::RecordSizeOf(e.registry, 185);

    d->SetFVF(kFvfVertex68);  // made current by the scene root in a frame
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    e.cursor = first;
    OpDepthView(e);
    EXPECT_EQ(Pixel(e.render.backBufferSurface, 640, 360), 0xFF000000u);

    d->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f - 1.0f / 64, 0);
    e.cursor = second;
    OpDepthView(e);
    const std::uint32_t grey = Pixel(e.render.textureSlots[4]->GetSurfaceLevel(0), 256, 256);
    EXPECT_NEAR(double(grey & 0xFF), 128.0, 2.0) << std::hex << grey;
    EXPECT_EQ(grey >> 8 & 0xFF, grey & 0xFF);
    EXPECT_EQ(d->GetRenderTarget(0), e.render.backBufferSurface);
    EXPECT_EQ(e.render.quad.currentTargetSlot, -1);
    EXPECT_EQ(d->GetViewport().Width, 1280u);
    EXPECT_EQ(d->GetPixelShader(), nullptr);
}

}  // namespace

// A slot made at --slot-scale K is K times finer than the slot the project asks for: drawn with a
// point mip filter it must read the level it reads at scale 1, whose picture it only refines. Each of
// slot 3's first levels is cleared to its own colour (no mips built), so the colour drawn names the
// level read. Full screen on the 1280 x 720 back buffer, a 512 slot is magnified (level of detail
// log2(512 / 720) < 0: level 0); at scale K unbiased it would be log2(512K / 720), level 1 or 2.
// Drawn into a half-size viewport of slot 5, whose texels are finer by the same K, it reads level
// 1 (detail log2(2) = 1) at every scale. C0 copied from slot 5 and drawn back onto it texel for
// texel reads level 0 (its only built level), also where the screen's copy sets serve the slots
// (2560 x 1440 at scale 2).
TEST(QuadSlotScale, ScaledSlotsReadTheLevelTheyReadAtScaleOne) {
    const std::uint32_t levelColours[3] = {0xFF00FF00u, 0xFFFF0000u, 0xFF0000FFu};
    enum Draw { kSlotOnScreen, kSlotOnHalfSlot, kCopyOnSlot };
    struct Case {
        int width, height, scale;
        Draw draw;
        std::uint32_t want;
    };
    std::vector<Case> cases;
    for (const int scale : {1, 2, 4}) {
        cases.push_back({1280, 720, scale, kSlotOnScreen, levelColours[0]});
        cases.push_back({1280, 720, scale, kSlotOnHalfSlot, levelColours[1]});
        cases.push_back({1280, 720, scale, kCopyOnSlot, 0xFFFFFF00u});
    }
    cases.push_back({2560, 1440, 2, kSlotOnScreen, levelColours[0]});  // log2(1024 / 1440) < 0
    cases.push_back({2560, 1440, 2, kCopyOnSlot, 0xFFFFFF00u});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " slot scale " +
                     std::to_string(c.scale) + " draw " + std::to_string(int(c.draw)));
        Resources r;
        os::MessageLog messages;
        messages.quiet = true;
        Staging staging;
        CreateOptions o;
        o.device.backBufferWidth = c.width;
        o.device.backBufferHeight = c.height;
        o.slotScale = c.scale;
        ASSERT_TRUE(CreateDeviceAndResources(r, o, messages, nullptr));
        Device& d = *r.device;
        Texture* slot3 = r.textureSlots[3];
        ASSERT_TRUE(slot3 && r.textureSlots[5]);
        ASSERT_EQ(slot3->Width(), 512 * c.scale);
        for (int level = 0; level < 3; ++level) {
            ASSERT_EQ(d.SetRenderTarget(0, slot3->GetSurfaceLevel(level)), D3D_OK);
            d.Clear(0, nullptr, CLEAR_TARGET, levelColours[level], 1, 0);
        }
        Surface* target =
            c.draw == kSlotOnScreen ? r.backBufferSurface : r.textureSlots[5]->GetSurfaceLevel(0);
        ASSERT_EQ(d.SetRenderTarget(0, target), D3D_OK);
        r.quad.currentTargetSlot = c.draw == kSlotOnScreen ? -1 : 5;
        PointCopyTextures(r);
        Texture* source = slot3;
        if (c.draw == kCopyOnSlot) {
            d.Clear(0, nullptr, CLEAR_TARGET, 0xFFFFFF00u, 1, 0);
            CaptureTarget(r, messages, 0);  // level 0 of C0 only
            source = r.copyTextures[0];
        }
        if (c.draw == kSlotOnHalfSlot) {
            const std::uint32_t half = std::uint32_t(target->Width() / 2);
            d.SetViewport(Viewport{0, 0, half, half, 0, 1});
        }
        SamplerFilters(r, 0, 1, 1, 1);
        d.SetFVF(kFvfVertex68);
        d.SetVertexShader(r.imagePrograms.Shader(ImageProgramId::PassThroughVertexProgram));
        d.SetPixelShader(r.imagePrograms.Shader(ImageProgramId::CopyProgram));
        d.SetTexture(0, source);
        FullScreenPassNoCopy(r, staging, messages);
        d.SetPixelShader(nullptr);
        d.SetVertexShader(nullptr);

        std::vector<std::uint8_t> px(std::size_t(target->Width()) * target->Height() * 4);
        ASSERT_TRUE(d.ReadPixels(target, px.data(), PixelOrder::kBGRA));
        const int x = c.draw == kSlotOnHalfSlot ? target->Width() / 4 : target->Width() / 2;
        const int y = c.draw == kSlotOnHalfSlot ? target->Width() / 4 : target->Height() / 2;
        std::uint32_t got;
        std::memcpy(&got, &px[(std::size_t(y) * target->Width() + x) * 4], 4);
        EXPECT_EQ(got, c.want);
        EXPECT_TRUE(messages.shown.empty());
    }
}
