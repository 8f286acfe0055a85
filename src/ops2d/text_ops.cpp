// Text: TextLine draws the record's name field, TextPage draws lines of the text buffer, LoadTextPage
// fills the text buffer from the embedded page. Characters are textured quads on the font texture
// (a 16 x 16 grid of 32 x 32-texel cells, glyphs running down the columns), advanced by the glyph
// widths measured from the font at start-up, so the spacing is proportional.
#include <algorithm>
#include <cstring>
#include <string>

#include "mesh/grid.h"
#include "mesh/modifier_chain.h"
#include "ops2d/ops2d_common.h"
#include "platform/gfx/device.h"
#include "project/engine.h"
#include "project/record_messages.h"
#include "project/handlers.h"
#include "project/record_store.h"
#include "render/quad_drawing.h"
#include "render/state_helpers.h"

namespace {

constexpr float kSlotTargetFactor = 1.3333334f;  // horizontal factor while a texture slot is the target
constexpr int kLineLength = 32;                  // TextLine: the name field's characters at most
constexpr int kCarriageReturn = 13;
constexpr std::int32_t kPageScanLimit = 9'999;  // TextPage reads at most this far past its start

// Placement shared by every character of one text record.
struct TextFrame {
    float x = 0, y = 0, z = 0;  // base position
    float cw = 0, ch = 0;       // character width and height
    float spacing = 0;          // extra advance per character
    std::uint32_t colour = 0;
};

// The text operators' common start: the 2D view in SquareViewportMode, the horizontal factor replaced
// while a texture slot is the target, and the placement from p1..p10. Returns the factor to restore.
float BeginText(Engine& e, TextFrame& f) {
    gfx::Device& d = *e.render.device;
    if (ops2d::SquareViewportMode(e)) d.SetTransform(gfx::TS_VIEW, render::BaseMatrix());
    float* scale = e.render.view.scale2D;
    const float saved = scale[0];
    if (d.GetRenderTarget(0) != e.render.backBufferSurface) scale[0] = kSlotTargetFactor;
    f.x = float(P(e, 1)) * scale[0] / 1000.0f;
    f.y = float(P(e, 2)) * scale[1] / 1000.0f;
    f.z = float(P(e, 3)) / 1000.0f;
    f.cw = float(P(e, 4)) * scale[0] / 1000.0f;
    f.ch = float(P(e, 5)) * scale[1] / 1000.0f;
    f.colour = std::uint32_t(P(e, 6) & 0xFF) << 16 | std::uint32_t(P(e, 7) & 0xFF) << 8 |
               std::uint32_t(P(e, 8) & 0xFF);
    f.spacing = float(P(e, 10)) / 1000.0f;
    return saved;
}

// The common end: blending off, the camera view back in SquareViewportMode, the factor restored.
void EndText(Engine& e, float savedFactor) {
    e.render.device->SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    if (ops2d::SquareViewportMode(e)) render::SetViewMode(e.render, 0);
    e.render.view.scale2D[0] = savedFactor;
}

// The per-character states: vertex colour, the texture source on stage 0, the default material, the
// record's blend mode. Setting them once per record gives the same state as once per character.
void CharacterStates(Engine& e, int source) {
    render::BeginStagedDraw(e.render, e.messages, source, 0, P(e, 9));
}

// Glyph width of a character code (0 for codes without a glyph cell).
int GlyphWidth(const Engine& e, int code) {
    return code >= 0 && code < render::kGlyphWidthCount ? e.render.glyphWidths[std::size_t(code)] : 0;
}

// Writes quad n for character `code` with advance a, line offset l and centring offset k.
void GlyphQuad(Engine& e, const TextFrame& f, int n, int code, float a, float l, float k) {
    const int cell = code - 32;  // division and remainder truncate toward zero, as for codes below 32
    const float tu = float((cell / 16) * 32) / 512.0f + 6.0f / 512.0f;
    const float tv = float((cell % 16) * 32) / 512.0f - 1.0f / 512.0f;
    constexpr float kSpan = 32.0f / 512.0f;
    const float left = f.x - f.cw / 2 + a + k, right = f.x + f.cw / 2 + a + k;
    const float top = f.y + f.ch / 2 - l, bottom = f.y - f.ch / 2 - l;
    const float corner[4][4] = {{left, top, tu, tv},
                                {right, top, tu + kSpan, tv},
                                {right, bottom, tu + kSpan, tv + kSpan},
                                {left, bottom, tu, tv + kSpan}};
    render::Vertex* v = e.staging.vertex.vertices.data() + 4 * std::size_t(n);
    for (int c = 0; c < 4; ++c) {
        v[c].x = corner[c][0], v[c].y = corner[c][1], v[c].z = f.z;
        v[c].uv[0][0] = corner[c][2], v[c].uv[0][1] = corner[c][3];
        v[c].diffuse = f.colour;
    }
    const std::uint32_t b = 4 * std::uint32_t(n);
    const std::uint32_t idx[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
    std::memcpy(e.staging.index.indices.data() + 6 * std::size_t(n), idx, sizeof idx);
}

float Advance(const Engine& e, const TextFrame& f, int code) {
    return float(GlyphWidth(e, code)) * f.cw / 32.0f + f.spacing;
}

void SetCounts(Engine& e, std::int32_t n) {
    e.staging.vertex.vertexCount = 4 * n;
    e.staging.vertex.indexCount = 6 * n;
    e.staging.vertex.primitiveCount = 2 * n;
}

// Width of the line starting at buffer position i, up to the next zero byte or carriage return: a
// space counts 24/32 of the character width whatever its glyph.
float LineWidth(const Engine& e, const TextFrame& f, std::size_t i) {
    const auto& text = e.render.textBuffer;
    float width = 0;
    for (std::size_t end = std::min(text.size(), i + render::kTextBufferSize); i < end; ++i) {
        const int c = text[i];
        if (c == 0 || c == kCarriageReturn) break;
        width += (c == ' ' ? f.cw * 24.0f : f.cw * float(GlyphWidth(e, c))) / 32.0f + f.spacing;
    }
    return width;
}

}  // namespace

void OpTextLine(Engine& e) {
    if (!e.render.device) return;
    TextFrame f;
    const float saved = BeginText(e, f);
    // Bytes are character codes 0..255 (the font has Latin-1 glyphs above 127).
    const std::string text = project::RecordName(e.project.Current(), e.cursor);
    const int n = std::min<int>(int(text.size()), kLineLength);
    if (n > 0) CharacterStates(e, P(e, 11));
    float a = 0;
    for (int i = 0; i < n; ++i) {
        const int code = static_cast<unsigned char>(text[std::size_t(i)]);
        GlyphQuad(e, f, i, code, a, 0, 0);
        a += Advance(e, f, code);
    }
    // Letter-by-letter reveal: p14 characters per 100 frames from frame p13.
    int visible = n;
    if (P(e, 12) == 1) {
        const double t = e.interp.operatorTime;
        visible = 0;
        if (double(P(e, 13)) <= t)
            visible = int(std::clamp(double(P(e, 14)) * (t - double(P(e, 13))) * 0.01, 0.0, double(n)));
    }
    SetCounts(e, visible);
    mesh::RunModifierChain(e);
    render::EndStagedDraw(e.render, e.staging, e.messages);
    EndText(e, saved);
}

void OpTextPage(Engine& e) {
    if (!e.render.device) return;
    TextFrame f;
    const float saved = BeginText(e, f);
    const int start = P(e, 12);
    if (start < 0) {
        e.render.view.scale2D[0] = saved;
        return;
    }
    const auto& text = e.render.textBuffer;
    // A start past the buffer reads as an empty text: nothing is drawn, the chain still runs.
    if (std::size_t(start) >= text.size())
        project::ReportRecord(e, "start offset " + std::to_string(start) +
                       " is outside the text buffer (0.." + std::to_string(text.size() - 1) + ")");
    const float lineStep = float(P(e, 11)) / 1000.0f;
    const int maxChars = P(e, 13);
    const bool crAsSpace = P(e, 14) != 0;
    const bool centred = P(e, 16) == 1;
    float a = 0, l = 0, k = 0;
    std::size_t i = std::size_t(start);
    std::int32_t n = 0;
    if (centred) k = -0.5f * LineWidth(e, f, i);
    bool statesSet = false;
    while (i < text.size() && text[i] != 0) {
        int code = text[i];
        if (code == kCarriageReturn) {
            if (crAsSpace) {
                code = ' ';
            } else {  // a line break: skip the line feed too
                i += 2;
                l += lineStep;
                a = 0;
                if (centred) k = -0.5f * LineWidth(e, f, i);
                continue;
            }
        }
        if (n >= maxChars) break;
        if (!statesSet) {
            CharacterStates(e, P(e, 15));
            statesSet = true;
        }
        GlyphQuad(e, f, n, code, a, l, k);
        a += Advance(e, f, code);
        ++n;
        ++i;
        if (std::int64_t(i) - start > kPageScanLimit) break;
    }
    SetCounts(e, n);
    // Grid modifiers see the characters as one column of 2n rows.
    e.mesh->grid.w = 1;
    e.mesh->grid.h = 2 * n;
    mesh::RunModifierChain(e);
    render::EndStagedDraw(e.render, e.staging, e.messages);
    EndText(e, saved);
}

void OpLoadTextPage(Engine& e) {
    const res::Bytes page = e.resources ? e.resources->Find(res::kTextPage) : res::Bytes{};
    if (page.empty()) {
        project::ReportRecord(e, "the text page (resource " + std::to_string(res::kTextPage) +
                       ") is missing; the text buffer keeps its contents");
        return;
    }
    // The page and its terminating zero must fit the buffer.
    std::size_t size = page.size();
    if (size > render::kTextBufferSize - 1) {
        project::ReportRecord(e, "the text page has " + std::to_string(size) +
                       " bytes; only the first " + std::to_string(render::kTextBufferSize - 1) + " are used");
        size = render::kTextBufferSize - 1;
    }
    std::memcpy(e.render.textBuffer.data(), page.data(), size);
    e.render.textBuffer[size] = 0;
}
