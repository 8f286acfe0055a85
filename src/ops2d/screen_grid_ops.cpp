// The geometry filters: ScreenGrid redraws the current image through copy texture C0 on a W x H grid
// that its modifier chain can bend; TextureCombine draws a screen quad combining two textures, by two
// blended draws, by one draw through two texture stages, or by bump-mapped environment mapping; and
// the texture-coordinate modifiers UvCopySet, UvPlanar, UvSpherical (every staged vertex) and UvRotate,
// UvGridScale (every vertex of the current mesh grid).
#include <algorithm>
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

// Only the combine quad uses this: its half-height is 2 divided by the aspect, so a 4:3 screen
// would give 1.5.
constexpr double kScreenAspect = render::kScreenWidth / render::kScreenHeight;

// Vertex colour drives the lit colour, with the default material.
void VertexColourSources(Engine& e) {
    gfx::Device& d = *e.render.device;
    d.SetRenderState(gfx::RS_COLORVERTEX, 1);
    // The ambient term takes its colour from the vertex diffuse instead of the material, so the
    // diffuse values staged by the drawing operators tint the result.
    d.SetRenderState(gfx::RS_AMBIENTMATERIALSOURCE, gfx::MCS_COLOR1);
}

// Texture-coordinate set chosen by a set selector: 0 or 1, anything else none (−1).
int SetOf(int selector) {
    // The callers return on −1 before they index uv[set], so neither set is touched for an unknown
    // selector.
    return selector == 0 || selector == 1 ? selector : -1;
}

// The staged vertices a modifier may visit: the vertex count, within the staging.
std::int32_t StagedVertices(const Engine& e) {
    // The clamp keeps the modifier loops inside the vertex array whatever the count holds; a
    // negative count becomes an empty loop.
    return std::clamp(e.staging.vertex.vertexCount, 0, render::kVertexCapacity);
}

// The vertices of the current mesh grid, (W + 1)(H + 1), within the staging.
std::int32_t GridVertices(const Engine& e) {
    const mesh::MeshGrid& g = e.mesh->grid;
    if (g.w < 0 || g.h < 0) return 0;
    // The product is formed in 64 bits and capped before it is narrowed. A 32 x 24 grid gives 33 *
    // 25 = 825 vertices.
    return std::int32_t(std::min<std::int64_t>(std::int64_t(g.w + 1) * (g.h + 1), render::kVertexCapacity));
}

}  // namespace

void OpScreenGrid(Engine& e) {
    if (!e.render.device) return;
    gfx::Device& d = *e.render.device;
    render::Resources& r = e.render;
    d.SetTransform(gfx::TS_VIEW, render::BaseMatrix());
    render::CaptureTarget(r, e.messages, 0);
    const int w = P(e, 1), h = P(e, 2);
    e.mesh->grid.w = w;
    e.mesh->grid.h = h;
    if (w == 0 || h == 0) {  // only a zero side stops before the chain
        render::SetViewMode(r, 0);
        return;
    }
    // A negative side, or more cells than one geometry slot holds, stages no grid (counts 0, nothing
    // drawn); the states and the chain are set and run as for a grid that fits.
    std::int64_t vertices = (std::int64_t(w) + 1) * (std::int64_t(h) + 1);
    std::int64_t indices = 6 * std::int64_t(w) * h;
    const bool fits =
        w > 0 && h > 0 && vertices <= render::kSlotVertices && indices <= render::kSlotIndices;
    if (!fits) vertices = indices = 0;
    render::Vertex* v = e.staging.vertex.vertices.data();
    const float dy = 4.0f / float(h), dv = 1.0f / float(h), dx = 4.0f / float(w);
    float y = 2, tv = 0;
    for (int row = 0; fits && row <= h; ++row, y -= dy, tv += dv) {
        float x = -2;
        for (int c = 0; c <= w; ++c, x += dx, ++v) {
            v->x = x, v->y = y, v->z = 0;
            v->uv[0][0] = (x + 2) * 0.25f;
            v->uv[0][1] = tv;
            v->diffuse = 0x00FFFFFFu;
        }
    }
    std::uint32_t* idx = e.staging.index.indices.data();
    const auto W = std::uint32_t(w);
    for (std::uint32_t row = 0; fits && row < std::uint32_t(h); ++row)
        for (std::uint32_t c = 0; c < W; ++c) {
            const std::uint32_t a = row * (W + 1) + c;
            const std::uint32_t cell[6] = {a, a + 1, a + W + 1, a + 1, a + W + 2, a + W + 1};
            std::memcpy(idx, cell, sizeof cell);
            idx += 6;
        }
    e.staging.vertex.vertexCount = std::int32_t(vertices);
    e.staging.vertex.indexCount = std::int32_t(indices);
    e.staging.vertex.primitiveCount = std::int32_t(indices / 3);
    d.SetTexture(0, r.copyTextures[0]);  // directly: the binding lock does not apply
    render::SetBlendMode(r, P(e, 3));
    VertexColourSources(e);
    render::ApplyMaterial(r, r.defaultMaterial);
    mesh::RunModifierChain(e);
    render::EndStagedDraw(r, e.staging, e.messages);
    render::SetViewMode(r, 0);
}

void OpTextureCombine(Engine& e) {
    if (!e.render.device) return;
    gfx::Device& d = *e.render.device;
    render::Resources& r = e.render;
    const int first = P(e, 1), second = P(e, 2), mode = P(e, 3);
    auto grey = [](int level) { return std::uint32_t(level & 0xFF) * 0x010101u; };

    render::CaptureTarget(r, e.messages, 0);
    d.SetTransform(gfx::TS_VIEW, render::BaseMatrix());
    d.SetTransform(gfx::TS_WORLD, render::BaseMatrix());
    const float h = ops2d::SquareViewportMode(e) ? 2.0f : float(2.0 / kScreenAspect);
    const float right = float(2.0 - 0.5 / double(r.screen.width));
    const float bottom = float(-h + 0.5 / double(r.screen.height));
    constexpr float kNudge = 1.0f / 4096.0f;
    const float corner[4][4] = {{-2, h, 0, 0}, {right, h, 1, 0}, {right, bottom, 1, 1}, {-2, bottom, 0, 1}};
    render::Vertex* v = e.staging.vertex.vertices.data();
    auto setColour = [v](std::uint32_t colour) {
        for (int k = 0; k < 4; ++k) v[k].diffuse = colour;
    };
    for (int k = 0; k < 4; ++k) {
        v[k].x = corner[k][0], v[k].y = corner[k][1], v[k].z = 0;
        v[k].uv[0][0] = corner[k][2] + kNudge;
        v[k].uv[0][1] = corner[k][3] + kNudge;
    }
    setColour(grey(P(e, 4)));
    static constexpr std::uint32_t kQuad[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(e.staging.index.indices.data(), kQuad, sizeof kQuad);
    VertexColourSources(e);
    e.staging.vertex.vertexCount = 4;
    e.staging.vertex.indexCount = 6;
    e.staging.vertex.primitiveCount = 2;

    d.SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
    d.SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
    d.SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_CURRENT);
    d.SetTextureStageState(1, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
    d.SetTextureStageState(1, gfx::TSS_COLORARG2, gfx::TA_CURRENT);
    render::SetBlendMode(r, 0);
    render::BindTexture(r, e.messages, 0, first, 0);
    render::ApplyMaterial(r, r.defaultMaterial);
    d.SetTextureStageState(1, gfx::TSS_TEXTURETRANSFORMFLAGS, gfx::TTFF_COUNT2);
    d.SetTextureStageState(1, gfx::TSS_TEXCOORDINDEX, 0);
    render::GeometrySlot& g = r.geometry[0];
    d.SetStreamSource(0, g.vertices.get(), 0, render::kVertexSize);
    d.SetIndices(g.indices.get());

    // Modes 0..4 blend a second draw (blend modes 1..5); modes 5..14 take this stage-1 operation.
    static constexpr std::uint32_t kStageOps[10] = {
        gfx::TOP_MODULATE,   gfx::TOP_MODULATE2X, gfx::TOP_MODULATE4X,
        gfx::TOP_ADD,        gfx::TOP_ADDSIGNED,  gfx::TOP_ADDSIGNED2X,
        gfx::TOP_SUBTRACT,   gfx::TOP_ADDSMOOTH,  gfx::TOP_MODULATEALPHA_ADDCOLOR,
        gfx::TOP_DOTPRODUCT3};
    if (mode >= 0 && mode <= 4) {
        render::EndStagedDraw(r, e.staging, e.messages);
        render::SetBlendMode(r, mode + 1);
        setColour(grey(P(e, 5)));
        render::BindTexture(r, e.messages, 0, second, 0);
        render::EndStagedDraw(r, e.staging, e.messages);
    } else if (mode >= 5 && mode <= 14) {
        d.SetTextureStageState(1, gfx::TSS_COLOROP, kStageOps[mode - 5]);
        render::BindTexture(r, e.messages, 1, second, 1);
        render::EndStagedDraw(r, e.staging, e.messages);
        d.SetTextureStageState(1, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
    } else if (mode == 16) {
        // The captured image on stage 0, the bump map (first source) displacing the environment
        // texture (second source) on stage 2.
        d.SetTexture(0, r.copyTextures[0]);
        render::BindTexture(r, e.messages, 1, first, 0);
        render::BindTexture(r, e.messages, 2, second, 1);
        d.SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
        d.SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
        d.SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
        d.SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG1);
        d.SetTextureStageState(0, gfx::TSS_ALPHAARG1, gfx::TA_TEXTURE);
        d.SetTextureStageState(1, gfx::TSS_TEXCOORDINDEX, 0);
        d.SetTextureStageState(1, gfx::TSS_COLOROP, gfx::TOP_BUMPENVMAP);
        d.SetTextureStageState(1, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
        d.SetTextureStageState(1, gfx::TSS_COLORARG2, gfx::TA_CURRENT);
        d.SetTextureStageState(1, gfx::TSS_BUMPENVMAT00, gfx::FloatBits(1));
        d.SetTextureStageState(1, gfx::TSS_BUMPENVMAT01, gfx::FloatBits(0));
        d.SetTextureStageState(1, gfx::TSS_BUMPENVMAT10, gfx::FloatBits(0));
        d.SetTextureStageState(1, gfx::TSS_BUMPENVMAT11, gfx::FloatBits(1));
        d.SetTextureStageState(2, gfx::TSS_TEXCOORDINDEX, 0);
        d.SetTextureStageState(2, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
        d.SetTextureStageState(2, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
        d.SetTextureStageState(2, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
        render::EndStagedDraw(r, e.staging, e.messages);
        d.SetTexture(1, nullptr);
        d.SetTextureStageState(1, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
        d.SetTextureStageState(2, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
    }
    // Any other mode (15 included, which has no operation) draws nothing.
    render::SetViewMode(r, 0);
    for (std::uint32_t s = 0; s < 2; ++s) {
        d.SetSamplerState(s, gfx::SAMP_MAGFILTER, gfx::TEXF_LINEAR);
        d.SetSamplerState(s, gfx::SAMP_MINFILTER, gfx::TEXF_LINEAR);
    }
}

// Gives set 1 the same coordinates as set 0, so that a later modifier can change one set and leave
// the other as it was.
void OpUvCopySet(Engine& e) {
    render::Vertex* v = e.staging.vertex.vertices.data();
    for (std::int32_t i = 0, n = StagedVertices(e); i < n; ++i) {
        v[i].uv[1][0] = v[i].uv[0][0];
        v[i].uv[1][1] = v[i].uv[0][1];
    }
}

void OpUvPlanar(Engine& e) {
    const int set = SetOf(P(e, 1)), plane = P(e, 4);
    if (set < 0 || plane < 0 || plane > 2) return;
    // The parameters shrink the scale in thousandths: 0 keeps the position as it is, 500 halves
    // it, 1000 collapses it to 0 and −1000 doubles it.
    const float su = 1.0f - float(P(e, 2)) / 1000.0f, sv = 1.0f - float(P(e, 3)) / 1000.0f;
    render::Vertex* v = e.staging.vertex.vertices.data();
    for (std::int32_t i = 0, n = StagedVertices(e); i < n; ++i) {
        // Plane 0 projects x and y, plane 1 x and z, plane 2 y and z.
        const float a = plane == 2 ? v[i].y : v[i].x;
        const float b = plane == 0 ? v[i].y : v[i].z;
        v[i].uv[set][0] = su * a;
        v[i].uv[set][1] = sv * b;
    }
}

void OpUvSpherical(Engine& e) {
    const int set = SetOf(P(e, 1));
    if (set < 0 || P(e, 4) != 0) return;
    const float su = 1.0f - float(P(e, 2)) / 1000.0f, sv = 1.0f - float(P(e, 3)) / 1000.0f;
    constexpr float kPi = std::numbers::pi_v<float>;
    render::Vertex* v = e.staging.vertex.vertices.data();
    for (std::int32_t i = 0, n = StagedVertices(e); i < n; ++i) {
        if (set == 0) {  // from the position, expected within −1..1
            // asin / π lies in −0.5..0.5, so at scale 1 the result covers 0..1: x = 0.5 gives
            // about 0.667. The scale is applied before the 0.5 is added and so works around the
            // texture centre. Outside −1..1 asin returns NaN.
            v[i].uv[0][0] = su * std::asin(v[i].x) / kPi + 0.5f;
            v[i].uv[0][1] = sv * std::asin(v[i].y) / kPi + 0.5f;
        } else {  // from the normal
            // No 0.5 is added here, so a unit normal gives coordinates from −su to su, centred on
            // 0.
            v[i].uv[1][0] = su * v[i].nx;
            v[i].uv[1][1] = sv * v[i].ny;
        }
    }
}

void OpUvRotate(Engine& e) {
    const int set = SetOf(P(e, 2));
    if (set < 0) return;
    // The angle comes in tenths of a degree: 900 gives 90 degrees, or 1.57 radians with this
    // constant.
    const float phi = float(P(e, 1)) / 10.0f * 3.14f / 180.0f;  // 3.14, as the effects were tuned with
    const float c = std::cos(phi), s = std::sin(phi);
    render::Vertex* v = e.staging.vertex.vertices.data();
    for (std::int32_t i = 0, n = GridVertices(e); i < n; ++i) {
        // Both old values are read first because each result needs both. The turn is about
        // coordinate (0, 0), not the texture centre: at 90 degrees (1, 0) becomes roughly (0, −1).
        const float u = v[i].uv[set][0], t = v[i].uv[set][1];
        v[i].uv[set][0] = c * u + s * t;
        v[i].uv[set][1] = c * t - s * u;
    }
}

void OpUvGridScale(Engine& e) {
    const int set = SetOf(P(e, 3));
    if (set < 0) return;
    // The parameters are percentages added to 1: 0 changes nothing, 50 scales by 1.5, −100
    // collapses the coordinate to 0 and −200 mirrors it.
    const float fu = float(P(e, 1)) / 100.0f + 1.0f, fv = float(P(e, 2)) / 100.0f + 1.0f;
    render::Vertex* v = e.staging.vertex.vertices.data();
    for (std::int32_t i = 0, n = GridVertices(e); i < n; ++i) {
        v[i].uv[set][0] *= fu;
        v[i].uv[set][1] *= fv;
    }
}
