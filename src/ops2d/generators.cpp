// The image generators: BlobField, PlasmaQuad, GradientQuad, Checkerboard, PointCloud, ColourBars
// draw screen-filling geometry spanning −2..2 in x and y at z = 0 (the viewport under a 2D scene's
// world and projection); FractalFill and NoiseFill are full-screen passes through built-in pixel
// programs.
//
// The geometric generators set the view to BaseMatrix when they start and call SetViewMode 0 on every
// way out, so the view is CameraViewMatrix afterwards. They leave the blend mode they set, COLORVERTEX
// on and the ambient colour taken from the vertex colour. Parameters are read before the modifier
// chain runs: the chain moves the cursor past its records.
#include <cmath>
#include <cstring>
#include <numbers>

#include "mesh/grid.h"
#include "mesh/modifier_chain.h"
#include "ops2d/ops2d_common.h"
#include "platform/gfx/device.h"
#include "project/engine.h"
#include "project/handlers.h"
#include "render/quad_drawing.h"
#include "render/state_helpers.h"

namespace {

using render::ImageProgramId;
using render::Vertex;

// Checkerboard cells beyond this many need more vertices than the staging area holds.
constexpr std::int64_t kMaxCheckerCells = render::kVertexCapacity / 4;

void ViewBase(Engine& e) {
    e.render.device->SetTransform(gfx::TS_VIEW, render::BaseMatrix());
}
void RestoreView(Engine& e) {
    render::SetViewMode(e.render, 0);
}

void Place(Vertex& v, float x, float y, std::uint32_t colour, float tu, float tv) {
    v.x = x, v.y = y, v.z = 0;
    v.diffuse = colour;
    v.uv[0][0] = tu, v.uv[0][1] = tv;
}

// Indices 4k, 4k+1, 4k+2, 4k, 4k+2, 4k+3 of quad k, from entry 6k.
void QuadIndices(std::uint32_t* out, std::uint32_t k) {
    const std::uint32_t b = 4 * k;
    const std::uint32_t q[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
    std::memcpy(out + 6 * std::size_t(k), q, sizeof q);
}

// The vertex colour drives the lit colour through the default material.
void VertexColourStates(Engine& e) {
    gfx::Device& d = *e.render.device;
    d.SetRenderState(gfx::RS_COLORVERTEX, 1);
    d.SetRenderState(gfx::RS_AMBIENTMATERIALSOURCE, gfx::MCS_COLOR1);
}

// Counts, the modifier chain, geometry slot 0, the indexed draw, then the camera view.
void DrawStaged(Engine& e, std::int32_t vertices, std::int32_t indices, std::int32_t primitives) {
    render::VertexStaging& vs = e.staging.vertex;
    vs.vertexCount = vertices;
    vs.indexCount = indices;
    vs.primitiveCount = primitives;
    mesh::RunModifierChain(e);
    render::EndStagedDraw(e.render, e.staging, e.messages);
    RestoreView(e);
}

// The gradient and plasma quads: (−2, −h)..(2, h), bottom colour on vertices 0 and 1, top colour on
// 2 and 3, texture coordinates up to (t, t).
void ScreenQuad(Engine& e, float h, std::uint32_t bottom, std::uint32_t top, float t, gfx::Texture* texture,
                int blend) {
    ViewBase(e);
    Vertex* v = e.staging.vertex.vertices.data();
    Place(v[0], -2, -h, bottom, 0, 0);
    Place(v[1], 2, -h, bottom, t, 0);
    Place(v[2], 2, h, top, t, t);
    Place(v[3], -2, h, top, 0, t);
    QuadIndices(e.staging.index.indices.data(), 0);
    VertexColourStates(e);
    render::SetBlendMode(e.render, blend);
    e.render.device->SetTexture(0, texture);  // directly: the binding lock does not apply
    render::ApplyMaterial(e.render, e.render.defaultMaterial);
    DrawStaged(e, 4, 6, 2);
}

void SetConstant(gfx::Device& d, std::uint32_t reg, float value) {
    const float c[4] = {value, 0, 0, 0};
    d.SetPixelShaderConstantF(reg, c, 1);
}

// A full-screen pass through `program` with c0.. = `constants`; both programs unbound afterwards.
void GeneratorPass(Engine& e, ImageProgramId program, const float* constants, int count) {
    gfx::Device& d = *e.render.device;
    d.SetVertexShader(ops2d::ImageProgram(e, ImageProgramId::PassThroughVertexProgram));
    d.SetPixelShader(ops2d::ImageProgram(e, program));
    for (int i = 0; i < count; ++i) SetConstant(d, std::uint32_t(i), constants[i]);
    // The programs read no texture, but the pass's copy into C0 is kept: FractalFill leaves C0 bound
    // on stage 0 and later draws may sample it.
    render::FullScreenPass(e.render, e.staging, e.messages);
    d.SetPixelShader(nullptr);
    d.SetVertexShader(nullptr);
}

}  // namespace

// p1..p3 bottom colour, p4..p6 top colour, p7 blend mode.
void OpGradientQuad(Engine& e) {
    if (!e.render.device) return;
    ScreenQuad(e, 2, ops2d::MaskedColour(e, 1), ops2d::MaskedColour(e, 4), 1, e.render.blankTexture.get(),
               P(e, 7));
}

// p1 tiling, p2..p4 colour, p5 blend mode. The height follows the horizontal 2D factor.
void OpPlasmaQuad(Engine& e) {
    if (!e.render.device) return;
    const std::uint32_t colour = ops2d::MaskedColour(e, 2);
    ScreenQuad(e, 1.5f * e.render.view.scale2D[0], colour, colour, float(P(e, 1)),
               e.render.plasmaTexture.get(), P(e, 5));
}

// p1 columns, p2 rows, p3..p5 colour A, p6..p8 colour B, p9 blend mode. Cell (0, 0) is bottom-left
// in colour A; every cell has its own four vertices. More cells than the staging area holds draw
// nothing (the chain still runs).
void OpCheckerboard(Engine& e) {
    if (!e.render.device) return;
    ViewBase(e);
    const int columns = P(e, 1), rows = P(e, 2);
    if (columns < 1 || rows < 1) return RestoreView(e);
    // More cells than the staging holds stage none (counts 0, nothing drawn); the states and the
    // chain are set and run as for a board that fits.
    const bool fits = std::int64_t(columns) * rows <= kMaxCheckerCells;
    const std::uint32_t a = ops2d::MaskedColour(e, 3), b = ops2d::MaskedColour(e, 6);
    const double cw = 4.0 / columns, ch = 4.0 / rows;
    Vertex* v = e.staging.vertex.vertices.data();
    std::uint32_t* idx = e.staging.index.indices.data();
    double y0 = -2;
    for (int r = 0; fits && r < rows; ++r, y0 += ch) {
        double x0 = -2;
        for (int c = 0; c < columns; ++c, x0 += cw) {
            const std::uint32_t k = std::uint32_t(r * columns + c);
            const std::uint32_t colour = (r % 2) == (c % 2) ? a : b;
            Vertex* q = v + 4 * std::size_t(k);
            Place(q[0], float(x0), float(y0), colour, 0, 0);
            Place(q[1], float(x0 + cw), float(y0), colour, 1, 0);
            Place(q[2], float(x0 + cw), float(y0 + ch), colour, 1, 1);
            Place(q[3], float(x0), float(y0 + ch), colour, 0, 1);
            QuadIndices(idx, k);
        }
    }
    VertexColourStates(e);
    render::SetBlendMode(e.render, P(e, 9));
    e.render.device->SetTexture(0, nullptr);
    render::ApplyMaterial(e.render, e.render.defaultMaterial);
    const std::int32_t cells = fits ? columns * rows : 0;
    DrawStaged(e, 4 * cells, 6 * cells, 2 * cells);
}

// p1 columns W; record words 2 .. W + 2 hold the colours 0xAARRGGBB of the column boundaries (word
// k covers p2k and p2k+1, so from column 53 on they overlap the name field). Words past the end of
// the record read as 0.
void OpColourBars(Engine& e) {
    if (!e.render.device) return;
    ViewBase(e);
    const int w = P(e, 1);
    e.mesh->grid.w = w;
    e.mesh->grid.h = 1;
    // Only W = 0 stops. A negative W writes no vertex and gives counts below 1, which draw nothing,
    // but the texture, blend mode and chain are set and run as for any W.
    if (w == 0) return RestoreView(e);
    const int recordWords = project::RecordSizeOf(e.registry, project::RecordType(e.project, e.cursor)) / 4;
    Vertex* v = e.staging.vertex.vertices.data();
    const float step = 4.0f / float(w);
    for (int row = 0; row < 2; ++row) {
        float x = -2;
        for (int j = 0; j <= w; ++j, x += step) {
            const std::uint32_t colour = j + 2 < recordWords ? W(e, j + 2) : 0u;
            Place(v[std::size_t(row) * std::size_t(w + 1) + std::size_t(j)], x, row == 0 ? 2.0f : -2.0f,
                  colour, (x + 2) * 0.25f, float(row));
        }
    }
    std::uint32_t* idx = e.staging.index.indices.data();
    const std::uint32_t n = w > 0 ? std::uint32_t(w) : 0u;
    for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint32_t t[6] = {j, j + 1, n + 1 + j, j + 1, n + 2 + j, n + 1 + j};
        std::memcpy(idx + 6 * std::size_t(j), t, sizeof t);
    }
    e.render.device->SetTexture(0, e.render.blankTexture.get());
    render::SetBlendMode(e.render, 0);
    VertexColourStates(e);
    render::ApplyMaterial(e.render, e.render.defaultMaterial);
    DrawStaged(e, 2 * (w + 1), 6 * w, 2 * w);
}

// p1 mode (0: dark rings on white, combined by minimum; 1: bright spots on black, by maximum; other
// modes keep the target, texture and blend mode), p2 blobs, p3 blob size, p4 path amplitude, p5
// phase in hundredths of a degree. The fill keeps the target's alpha.
void OpBlobField(Engine& e) {
    if (!e.render.device) return;
    gfx::Device& d = *e.render.device;
    ViewBase(e);
    const int mode = P(e, 1), n = P(e, 2);
    gfx::Shader* vertex = ops2d::ImageProgram(e, ImageProgramId::PassThroughVertexProgram);
    if (mode == 0) {
        render::FillWhiteKeepAlpha(e.render, e.staging, e.messages, vertex,
                                   ops2d::ImageProgram(e, ImageProgramId::WhiteKeepAlphaProgram));
        d.SetTexture(0, e.render.ringTexture.get());
        render::SetBlendMode(e.render, 4);
    } else if (mode == 1) {
        render::FillBlackKeepAlpha(e.render, e.staging, e.messages, vertex,
                                   ops2d::ImageProgram(e, ImageProgramId::BlackKeepAlphaProgram));
        d.SetTexture(0, e.render.spotTexture.get());
        render::SetBlendMode(e.render, 5);
    }
    ViewBase(e);  // the fill pass restored the camera view
    if (n < 1) return RestoreView(e);
    const float s = float(P(e, 3)) / 1000.0f * 0.5f;
    const double amplitude = P(e, 4);
    const double phase = (double(P(e, 5)) / 100.0) * std::numbers::pi / 180.0;
    Vertex* v = e.staging.vertex.vertices.data();
    std::uint32_t* idx = e.staging.index.indices.data();
    for (int i = 0; i < n; ++i) {
        const float x = float(std::sin(3.0 * i + phase) * amplitude / 1000.0);
        const float y = float(std::sin(8.0 * i + phase) * amplitude / 1000.0);
        Vertex* q = v + 4 * std::size_t(i);
        Place(q[0], x - s, y - s, 0x00FFFFFFu, 0, 0);
        Place(q[1], x + s, y - s, 0x00FFFFFFu, 1, 0);
        Place(q[2], x + s, y + s, 0x00FFFFFFu, 1, 1);
        Place(q[3], x - s, y + s, 0x00FFFFFFu, 0, 1);
        for (int k = 0; k < 4; ++k) q[k].nx = q[k].ny = q[k].nz = 0;
        QuadIndices(idx, std::uint32_t(i));
    }
    VertexColourStates(e);
    render::ApplyMaterial(e.render, e.render.defaultMaterial);
    DrawStaged(e, 4 * n, 6 * n, 2 * n);
}

// p1 points, added in white. Point i lies at the low bytes of sin i and cos i scaled by 32768, so the
// positions depend only on the index. Leaves the shared random generator seeded with 0.
void OpPointCloud(Engine& e) {
    if (!e.render.device) return;
    gfx::Device& d = *e.render.device;
    ViewBase(e);
    const int n = P(e, 1);
    if (n < 1) return RestoreView(e);
    render::SetBlendMode(e.render, 1);
    e.rng.Seed(0);
    const float sx = e.render.view.scale2D[0];
    Vertex* v = e.staging.vertex.vertices.data();
    for (int i = 0; i < n; ++i) {
        const float a = float(i);
        const int lx = int(float(std::sin(double(a))) * 32768.0f) & 255;
        const int ly = int(float(std::cos(double(a))) * 32768.0f) & 255;
        Vertex& p = v[std::size_t(i)];
        p.x = float(lx) / 128.0f * 2.0f - 2.0f;
        p.y = (float(ly) / 128.0f * 1.5f - 1.5f) * sx;
        p.z = 0;
        p.nx = 0;
        p.diffuse = 0x00FFFFFFu;
    }
    d.SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    d.SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    d.SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
    d.SetRenderState(gfx::RS_SRCBLEND, gfx::BLEND_ONE);
    d.SetRenderState(gfx::RS_DESTBLEND, gfx::BLEND_ONE);
    d.SetRenderState(gfx::RS_BLENDOP, gfx::BLENDOP_ADD);
    VertexColourStates(e);
    render::ApplyMaterial(e.render, e.render.defaultMaterial);
    d.SetTexture(0, nullptr);
    e.staging.vertex.vertexCount = n;
    render::GeometrySlot& g = e.render.geometry[0];
    if (g.vertices) {
        void* data = nullptr;
        const std::uint32_t bytes = std::uint32_t(n) * render::kVertexSize;
        if (g.vertices->Lock(0, bytes, &data, 0) == gfx::D3D_OK) {
            std::memcpy(data, v, bytes);
            g.vertices->Unlock();
        }
        d.SetStreamSource(0, g.vertices.get(), 0, render::kVertexSize);
        d.DrawPrimitive(gfx::PT_POINTLIST, 0, std::uint32_t(n));
    }
    RestoreView(e);
}

// Julia-type escape-time fractal: c0 a = p1/256, c1 b = p2/256, c2 iteration budget p3, c3 zoom
// p4/256, c4 cross-term factor p5/256 + 2, c5 blend p6/256, c6 twist p7/256. Stage 0 gets copy
// texture C0, which the program does not read.
void OpFractalFill(Engine& e) {
    if (!e.render.device) return;
    e.render.device->SetTexture(0, e.render.copyTextures[0]);
    const float c[7] = {float(P(e, 1)) / 256.0f, float(P(e, 2)) / 256.0f,        float(P(e, 3)),
                        float(P(e, 4)) / 256.0f, float(P(e, 5)) / 256.0f + 2.0f, float(P(e, 6)) / 256.0f,
                        float(P(e, 7)) / 256.0f};
    GeneratorPass(e, ImageProgramId::FractalProgram, c, 7);
}

// Grey fractal value noise: c0 x offset p1/1000, c1 y offset p2/1000, c2 zoom p3/10, c3..c10 the
// octave offsets p4..p11 / 100. No texture is bound.
void OpNoiseFill(Engine& e) {
    if (!e.render.device) return;
    float c[11] = {float(P(e, 1)) / 1000.0f, float(P(e, 2)) / 1000.0f, float(P(e, 3)) / 10.0f};
    for (int k = 0; k < 8; ++k) c[3 + k] = float(P(e, 4 + k)) / 100.0f;
    GeneratorPass(e, ImageProgramId::FbmNoiseProgram, c, 11);
}
