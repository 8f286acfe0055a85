// Drawing stored geometry: DrawGeometrySlot redraws a captured geometry slot with its own texture,
// material and blend, placed by the object matrix its chain builds; DrawVertexTextureGrid draws
// W x H cells of corner vertices that a vertex program places by sampling a texture.
#include <algorithm>

#include "mesh/mesh_frame.h"
#include "mesh/modifier_chain.h"
#include "mesh/program_hooks.h"
#include "mesh/state.h"
#include "platform/gfx/device.h"
#include "project/engine.h"
#include "project/handlers.h"
#include "render/quad_drawing.h"
#include "render/state_helpers.h"

// DrawGeometrySlot (99): p1 geometry slot, p2 texture, p3 material, p4 blend. The chain may move the
// slot (object matrix) and pick the triangles to draw (primitive range, clamped to the slot).
// Afterwards the world transform is BaseMatrix and culling is off.
void OpDrawGeometrySlot(Engine& e) {
    render::GeometrySlot* g = mesh::StoredSlot(e, P(e, 1));
    if (!g) return;
    mesh::State& s = *e.mesh;
    mesh::EnterSquareView(e);
    mesh::SetCull(e, gfx::CULL_CCW);
    mesh::MaterialColourSources(e);
    render::BindTexture(e.render, e.messages, 0, P(e, 2), 0);
    mesh::ApplyMaterialNumber(e, P(e, 3));
    render::SetBlendMode(e.render, P(e, 4));
    mesh::UseSlotBuffers(e, *g, true);
    mesh::SetCull(e, gfx::CULL_NONE);
    const std::int32_t primitives = g->primitiveCount;
    mesh::ResetDrawState(s, primitives);
    mesh::RunModifierChain(e);
    mesh::ClampPrimitiveRange(s, primitives);
    s.objectMatrix = gfx::Multiply(s.objectMatrix, e.render.view.sceneWorld);
    if (gfx::Device* d = e.render.device.get()) {
        d->SetTransform(gfx::TS_WORLD, s.objectMatrix);
        mesh::DrawSlotTriangles(e, *g, s.primitiveRange.first, s.primitiveRange.end, true);
    }
    mesh::LeaveSquareView(e);
    if (gfx::Device* d = e.render.device.get()) d->SetTransform(gfx::TS_WORLD, render::BaseMatrix());
    mesh::SetCull(e, gfx::CULL_NONE);
    mesh::EndShadedDraw(e);
}

// DrawVertexTextureGrid (231): p1 W, p2 H, p3 and p4 U and V addressing of the vertex texture (1 wrap,
// otherwise clamp), p5 texture slot sampled by the vertex program. Draws 2WH triangles of the
// particle corner buffer (position and one texture pair: particle number and corner); the bound
// vertex program places them. At most the 524,288 triangles the corner buffer holds are drawn.
void OpDrawVertexTextureGrid(Engine& e) {
    mesh::State& s = *e.mesh;
    const std::int64_t w = P(e, 1), h = P(e, 2);
    const bool wrapU = P(e, 3) == 1, wrapV = P(e, 4) == 1;
    const int slot = P(e, 5);
    const std::int64_t triangles = w > 0 && h > 0 ? 2 * w * h : 0;
    gfx::Device* d = e.render.device.get();
    mesh::MaterialColourSources(e);
    if (d) {
        d->SetStreamSource(0, render::ParticleCornerBuffer(e.render), 0, 20);
        d->SetFVF(gfx::kFvfVertex20);
    }
    // The grid's W and H (not clamped; a vertex program reads them as greedx and greedy) and the
    // staged counts of a W x H grid, held to the int32 range.
    e.mesh->grid = {std::int32_t(w), std::int32_t(h)};
    auto count = [](std::int64_t v) { return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
    render::VertexStaging& vs = e.staging.vertex;
    vs.primitiveCount = count(2 * w * h);
    vs.indexCount = count(6 * w * h);
    vs.vertexCount = count((w + 1) * (h + 1));
    mesh::SetCull(e, gfx::CULL_NONE);
    const auto primitives = std::int32_t(std::min<std::int64_t>(triangles, INT32_MAX));
    mesh::ResetDrawState(s, primitives);
    mesh::RunModifierChain(e);
    mesh::ClampPrimitiveRange(s, primitives);  // kept for the chain's sake; the whole grid is drawn
    if (d) {
        d->SetTransform(gfx::TS_WORLD, gfx::Multiply(s.objectMatrix, e.render.view.sceneWorld));
        d->SetTexture(gfx::VERTEXTEXTURESAMPLER0, slot >= 0 && slot < render::kTextureSlotTable
                                                      ? e.render.textureSlots[std::size_t(slot)]
                                                      : nullptr);
        d->SetSamplerState(gfx::VERTEXTEXTURESAMPLER0, gfx::SAMP_ADDRESSU,
                           wrapU ? gfx::TADDRESS_WRAP : gfx::TADDRESS_CLAMP);
        d->SetSamplerState(gfx::VERTEXTEXTURESAMPLER0, gfx::SAMP_ADDRESSV,
                           wrapV ? gfx::TADDRESS_WRAP : gfx::TADDRESS_CLAMP);
        const std::int64_t held = render::kParticleCornerCount / 3;
        if (triangles > 0)
            d->DrawPrimitive(gfx::PT_TRIANGLELIST, 0, std::uint32_t(std::min(triangles, held)));
    }
    mesh::LeaveSquareView(e);
    if (d) {
        d->SetTransform(gfx::TS_WORLD, render::BaseMatrix());
        d->SetFVF(gfx::kFvfVertex68);
    }
    mesh::SetCull(e, gfx::CULL_NONE);
}
