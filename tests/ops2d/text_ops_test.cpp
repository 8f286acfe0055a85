/*
 * Runs single text records on a GL engine and checks the geometry they stage, reading vertices,
 * indices and counts from the engine rather than from a picture. TextLine carries its string in
 * the record, while TextPage reads the engine's text buffer, which is filled directly by a test or
 * by LoadTextPage from the resources. Positions, sizes and spacings are given in thousandths of a
 * unit, so the expected values are recomputed here from the measured glyph widths. Several tests
 * reuse one engine for successive cases, so state left by one case would show in the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../scene/gl_engine.h"
#include "mesh/grid.h"
#include "platform/res/resources.h"
#include "scene_2d.h"

namespace {

// An engine drawing to the back buffer with Scale2D (1, 1) and the embedded resources.
std::unique_ptr<Engine> Plain() {
    auto e = gl_engine::Make();
    e->resources = &res::EmbeddedResources();
    // The target decides the horizontal factor of text. On the back buffer that is Scale2D, here
    // 1, so staged x values compare directly with the record's units.
    e->render.device->SetRenderTarget(0, e->render.backBufferSurface);
    return e;
}

// Character n owns vertices 4n to 4n+3, clockwise from the top left. The reference points into the
// staging array, so read it before the next run stages new text.
const render::Vertex& V(const Engine& e, int i) {
    return e.staging.vertex.vertices[std::size_t(i)];
}

// Copies the terminator too, since the page text ends there. Bytes beyond it keep their old
// contents, and the text must fit the buffer.
void PutText(Engine& e, const char* text) {
    std::memcpy(e.render.textBuffer.data(), text, std::strlen(text) + 1);
}

}  // namespace

TEST(TextLine, QuadsAdvanceByTheMeasuredGlyphWidthsPlusTheSpacing) {
    auto e = Plain();
    const auto& w = e->render.glyphWidths;
    EXPECT_LT(w['i'], w['W']) << "the embedded font is proportional";
    EXPECT_EQ(w[' '], 24) << "an empty cell";
    ASSERT_TRUE(gl_engine::Run(*e,
                               "TextLine x=500 y=-250 z=100 width=320 height=640 red=0x1FF green=2 blue=3 "
                               "spacing=7 source=-2 \"Wi W\"\n"));
    const std::string text = "Wi W";
    const float cw = 0.32f, ch = 0.64f;
    // Pen offset of the current character from the record's x.
    float a = 0;
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        // Each quad is a full cell wide, centred on x plus the pen offset. The first spans 0.34 to
        // 0.66 however narrow its glyph is; only the advance depends on the glyph.
        EXPECT_NEAR(V(*e, 4 * n).x, 0.5f - cw / 2 + a, 1e-5f);
        EXPECT_NEAR(V(*e, 4 * n + 1).x, 0.5f + cw / 2 + a, 1e-5f);
        EXPECT_NEAR(V(*e, 4 * n).y, -0.25f + ch / 2, 1e-6f);
        EXPECT_NEAR(V(*e, 4 * n + 2).y, -0.25f - ch / 2, 1e-6f);
        EXPECT_FLOAT_EQ(V(*e, 4 * n + 3).z, 0.1f);
        EXPECT_EQ(V(*e, 4 * n + 2).diffuse, 0x00FF0203u) << "colour masked to 8 bits, alpha 0";
        // Glyph widths are texels of a 32-texel cell, so the space advances 24 × 0.32 / 32 + 0.007
        // = 0.247.
        a += float(w[std::size_t(text[std::size_t(n)])]) * cw / 32 + 0.007f;
    }
    // 'W' is code 87: cell column 55 / 16 = 3, row 55 % 16 = 7, sampled 6 texels right, 1 up.
    EXPECT_FLOAT_EQ(V(*e, 0).uv[0][0], 102.0f / 512);
    // Row 7 starts at texel 7 × 32 = 224, and one up gives 223. The opposite corner lies 32 texels
    // further on both axes.
    EXPECT_FLOAT_EQ(V(*e, 0).uv[0][1], 223.0f / 512);
    EXPECT_FLOAT_EQ(V(*e, 2).uv[0][0], 134.0f / 512);
    EXPECT_FLOAT_EQ(V(*e, 2).uv[0][1], 255.0f / 512);
    EXPECT_FLOAT_EQ(V(*e, 8).uv[0][1], -1.0f / 512) << "the space, cell (0, 0)";
    EXPECT_EQ(e->staging.vertex.vertexCount, 16);
    EXPECT_EQ(e->staging.vertex.indexCount, 24);
    EXPECT_EQ(e->staging.vertex.primitiveCount, 8);
    // Skips the first quad's six indices, so the second quad shows that indices are offset by four
    // vertices per character.
    const std::uint32_t* idx = e->staging.index.indices.data() + 6;
    EXPECT_EQ(std::vector<std::uint32_t>(idx, idx + 6), (std::vector<std::uint32_t>{4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(e->render.device->GetTexture(0), e->render.fontTexture.get());
    EXPECT_EQ(e->render.device->GetRenderState(gfx::RS_ALPHABLENDENABLE), 0u);
}

TEST(TextLine, RevealShowsSpeedTimesElapsedOverOneHundredCharacters) {
    struct Case {
        int mode, start, speed;
        double time;
        int visible;
    } cases[] = {
        {1, 100, 30, 110, 3},    // 30 × 10 × 0.01
        {1, 100, 30, 113.4, 4},  // 4.02 truncated
        {1, 111, 30, 110, 0},    // starts later
        {1, 0, 3000, 110, 10},   // never more than the text
        {1, 100, -30, 110, 0},   // a negative speed shows nothing
        {0, 100, 30, 0, 10},     // no reveal
        {2, 5000, 0, 0, 10},
    };
    auto e = Plain();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 1000 + c.start);
        // The reveal compares this time with revealStart, so it must be set before the record
        // runs.
        e->interp.operatorTime = c.time;
        ASSERT_TRUE(
            gl_engine::Run(*e, "TextLine width=100 height=100 source=-2 reveal=" + std::to_string(c.mode) +
                                   " revealStart=" + std::to_string(c.start) +
                                   " revealSpeed=" + std::to_string(c.speed) + " \"0123456789\"\n"));
        // A case that shows nothing must still write zero counts, otherwise those of the case
        // before would remain.
        EXPECT_EQ(e->staging.vertex.vertexCount, 4 * c.visible);
        EXPECT_EQ(e->staging.vertex.indexCount, 6 * c.visible);
        EXPECT_EQ(e->staging.vertex.primitiveCount, 2 * c.visible);
    }
}

TEST(TextLine, TextureSlotTargetDrawsWithFourThirdsAndKeepsScale2D) {
    struct Case {
        bool toSlot;
        float factor;
    } cases[] = {{false, 1.7777778f}, {true, 1.3333334f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toSlot);
        auto e = scene_2d::Make();  // Scale2D (1.7777778, 1)
        if (c.toSlot) e->render.device->SetRenderTarget(0, e->render.textureSlots[3]->GetSurfaceLevel(0));
        ASSERT_TRUE(gl_engine::Run(*e, "TextLine x=300 width=300 height=300 source=-2 \"i\"\n"));
        // The left edge 0.15 lands at 0.2667 on the back buffer but at 0.2 in a texture slot.
        EXPECT_NEAR(V(*e, 0).x, (0.3f - 0.15f) * c.factor, 1e-5f);
        EXPECT_NEAR(V(*e, 1).x, (0.3f + 0.15f) * c.factor, 1e-5f);
        // The slot's 4/3 applies to that draw only; the stored scale must survive for later
        // operators.
        EXPECT_FLOAT_EQ(e->render.view.scale2D[0], 1.7777778f);
        EXPECT_EQ(e->render.device->GetTransform(gfx::TS_VIEW).m[14], 7.0f) << "the camera view is restored";
    }
}

TEST(TextPage, LinesBreakOrRunOnAndCentreOnX) {
    // "AB", CR LF, "C": line widths from the glyph widths; the line feed has no glyph (width 0).
    struct Case {
        std::string fields;
        int quads;
        int cQuad;      // the quad of 'C'
        bool cOnLine2;  // drawn one line step lower
        bool centred;
    } cases[] = {
        {"crAsSpace=0 centre=0", 3, 2, true, false},
        {"crAsSpace=0 centre=1", 3, 2, true, true},
        {"crAsSpace=1 centre=0", 5, 4, false, false},  // CR as a space, LF as an empty glyph
        {"crAsSpace=1 centre=1", 5, 4, false, true},   // centred on the first line's width
    };
    auto e = Plain();
    PutText(*e, "xAB\r\nC");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        ASSERT_TRUE(gl_engine::Run(*e,
                                   "TextPage x=100 y=200 width=320 height=320 spacing=5 lineSpacing=400 "
                                   "start=1 maxChars=100 source=-2 " +
                                       c.fields + "\n"));
        const auto& w = e->render.glyphWidths;
        const float cw = 0.32f, adv = cw / 32, sp = 0.005f;
        // A line's width includes the spacing after its last glyph, so centring shifts by half of
        // that as well.
        const float line1 = float(w['A'] + w['B']) * adv + 2 * sp;
        const float line2 = float(w['C']) * adv + sp;
        ASSERT_EQ(e->staging.vertex.vertexCount, 4 * c.quads);
        EXPECT_EQ(e->mesh->grid.w, 1);
        // The grid is left one wide and two high per quad, which matches the triangle count.
        EXPECT_EQ(e->mesh->grid.h, 2 * c.quads);
        const float k1 = c.centred ? -0.5f * line1 : 0;
        EXPECT_NEAR(V(*e, 0).x, 0.1f - cw / 2 + k1, 1e-5f);
        EXPECT_NEAR(V(*e, 4).x, 0.1f - cw / 2 + k1 + float(w['A']) * adv + sp, 1e-5f);
        const render::Vertex& cv = V(*e, 4 * c.cQuad);
        if (c.cOnLine2) {
            EXPECT_NEAR(cv.x, 0.1f - cw / 2 + (c.centred ? -0.5f * line2 : 0), 1e-5f);
            EXPECT_NEAR(cv.y, 0.2f + 0.16f - 0.4f, 1e-5f);
        } else {
            // Even an empty glyph adds its spacing, hence two spacings after line1. The centring
            // shift still uses only the width up to the CR, although drawing runs on past it.
            EXPECT_NEAR(cv.x, 0.1f - cw / 2 + k1 + line1 + 24 * adv + sp + float(w['\n']) * adv + sp, 1e-5f);
            EXPECT_NEAR(cv.y, 0.2f + 0.16f, 1e-5f);
        }
    }
}

TEST(TextPage, StartAndCountLimits) {
    struct Case {
        std::string fields;
        // Here -1 means that the record must leave the counts untouched.
        int quads;
        bool logged;
    } cases[] = {
        {"start=0 maxChars=0", 0, false},
        {"start=0 maxChars=2", 2, false},
        {"start=0 maxChars=-1", 0, false},
        {"start=-1 maxChars=100", -1, false},   // draws nothing, not even its counts
        {"start=9999 maxChars=100", 0, false},  // the buffer's last byte is always a terminator
        {"start=10000 maxChars=100", 0, true},  // reads as an empty text: counts 0, the chain runs
        {"start=32767 maxChars=100", 0, true},
    };
    auto e = Plain();
    PutText(*e, "ABCDEF");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // A marker no case can produce, which tells untouched counts from counts set to 0.
        e->staging.vertex.vertexCount = 77;
        const std::string log =
            scene_2d::RunLogged(*e, "TextPage width=100 height=100 source=-2 crAsSpace=1 " + c.fields + "\n");
        EXPECT_EQ(e->staging.vertex.vertexCount, c.quads < 0 ? 77 : 4 * c.quads);
        // Compares both ways, so a limit that should pass silently fails the test if it logs.
        EXPECT_EQ(log.find("TextPage record at byte 256") != std::string::npos, c.logged) << log;
    }
}

TEST(LoadTextPage, CopiesTheEmbeddedPageWithATerminatorAndReportsAMissingOne) {
    auto e = Plain();
    // The filler shows exactly where the copy stops: one zero after the page, then untouched
    // bytes.
    std::memset(e->render.textBuffer.data(), 'x', e->render.textBuffer.size());
    // The expected bytes are those of the embedded page, whatever name the record gives.
    ASSERT_TRUE(gl_engine::Run(*e, "LoadTextPage \"bsod.txt\"\n"));
    const res::Bytes page = res::EmbeddedResources().Find(res::kTextPage);
    // An empty page would make the comparison below pass without checking anything.
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(std::memcmp(e->render.textBuffer.data(), page.data(), page.size()), 0);
    EXPECT_EQ(e->render.textBuffer[page.size()], 0);
    EXPECT_EQ(e->render.textBuffer[page.size() + 1], 'x');

    e->resources = nullptr;
    // Shows that a failed load neither clears nor overwrites the text already in the buffer.
    e->render.textBuffer[0] = 'q';
    const std::string log = scene_2d::RunLogged(*e, "LoadTextPage\n");
    EXPECT_NE(log.find("LoadTextPage record at byte 256: the text page (resource 140) is missing"),
              std::string::npos)
        << log;
    EXPECT_EQ(e->render.textBuffer[0], 'q');
}
