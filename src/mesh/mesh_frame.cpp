/*
 * Sets up and issues the device calls that the mesh drawing operators share: view, cull and
 * material state, slot lookup, buffer binding and bounded triangle draws. An instanced draw enters
 * the square view, binds a slot, resets the matrices and primitive range in State, lets the
 * modifier chain edit them, clamps the range and then draws. Without a device the drawing calls
 * are skipped, but counts and ranges are still kept up to date.
 */
#include "mesh/mesh_frame.h"

#include <algorithm>

#include "mesh/state.h"
#include "platform/gfx/device.h"
#include "project/engine.h"
#include "render/quad_drawing.h"
#include "render/state_helpers.h"

namespace mesh {

bool SquareViewportMode(const Engine& e) {
    return e.render.view.scale2D[0] != e.render.view.scale2D[1];
}
float HorizontalScale(const Engine& e) {
    return e.render.view.scale2D[0];
}
float VerticalScale(const Engine& e) {
    return e.render.view.scale2D[1];
}

// The view is replaced only when the two 2D scales differ. LeaveSquareView repeats that test, so
// the scales must not change between the two calls.
void EnterSquareView(Engine& e) {
    if (SquareViewportMode(e) && e.render.device)
        e.render.device->SetTransform(gfx::TS_VIEW, render::BaseMatrix());
}
void LeaveSquareView(Engine& e) {
    if (SquareViewportMode(e)) render::SetViewMode(e.render, 0);
}

void SetCull(Engine& e, std::uint32_t mode) {
    if (e.render.device) e.render.device->SetRenderState(gfx::RS_CULLMODE, mode);
}

// With vertex colours off, lighting takes its colours from the current material, which is what
// lets a blended material tint each copy.
void MaterialColourSources(Engine& e) {
    if (gfx::Device* d = e.render.device.get()) {
        d->SetRenderState(gfx::RS_COLORVERTEX, 0);
        d->SetRenderState(gfx::RS_AMBIENTMATERIALSOURCE, gfx::MCS_MATERIAL);
    }
}

const gfx::Material* MaterialEntry(const Engine& e, int m) {
    if (m < 0 || m >= render::kMaterialCount) return nullptr;
    return &e.lighting.materials[std::size_t(m)];
}

// A number outside the table leaves the material applied before in force.
void ApplyMaterialNumber(Engine& e, int m) {
    if (const gfx::Material* mat = MaterialEntry(e, m)) render::ApplyMaterial(e.render, *mat);
}

void DrawStagedGrid(Engine& e) {
    gfx::Device* d = e.render.device.get();
    if (!d) return;
    // This refills geometry slot 0 from the staging, so whatever that slot held is replaced even
    // if the count test below then stops the draw.
    render::FillGeometryBuffers(e.render, e.staging, e.messages, 0);
    const render::GeometrySlot& g = e.render.geometry[0];
    d->SetStreamSource(0, g.vertices.get(), 0, render::kVertexSize);
    d->SetIndices(g.indices.get());
    const render::VertexStaging& vs = e.staging.vertex;
    const std::int64_t indices = std::clamp<std::int64_t>(vs.indexCount, 0, render::kSlotIndices);
    // Only whole triangles that have their indices are drawn: 10 indices allow 3, even if the
    // primitive count says 5.
    const std::int64_t triangles = std::min<std::int64_t>(vs.primitiveCount, indices / 3);
    if (vs.vertexCount <= 0 || triangles <= 0) return;
    d->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 0,
                            std::uint32_t(std::min<std::int64_t>(vs.vertexCount, render::kSlotVertices)), 0,
                            std::uint32_t(triangles));
}

void ResetDrawState(State& s, std::int32_t primitiveCount) {
    s.objectMatrix = gfx::Identity();
    s.instancePreMatrix = gfx::Identity();
    s.instancePostMatrix = gfx::Identity();
    s.primitiveRange = {0, primitiveCount};
}

// Run after the chain, which may have edited the range. With 12 primitives, 5..20 becomes 5..12; a
// reversed range stays reversed, and DrawSlotTriangles draws nothing for it.
void ClampPrimitiveRange(State& s, std::int32_t primitiveCount) {
    const std::int32_t top = std::max(primitiveCount, 0);
    s.primitiveRange.first = std::clamp(s.primitiveRange.first, 0, top);
    s.primitiveRange.end = std::clamp(s.primitiveRange.end, 0, top);
}

render::GeometrySlot* StoredSlot(Engine& e, int slot) {
    if (slot < 0 || slot > e.render.lastSlotIndex || slot >= render::kGeometrySlots) return nullptr;
    return &e.render.geometry[std::size_t(slot)];
}

void UseSlotBuffers(Engine& e, const render::GeometrySlot& g, bool indexed) {
    // The staged counts become the slot's, so what follows (a capture, a split, the chain) sees the
    // geometry being drawn.
    render::VertexStaging& vs = e.staging.vertex;
    vs.vertexCount = g.vertexCount;
    vs.primitiveCount = g.primitiveCount;
    vs.indexCount = g.indexCount;
    gfx::Device* d = e.render.device.get();
    if (!d) return;
    d->SetStreamSource(0, g.vertices.get(), 0, render::kVertexSize);
    // A draw without indices leaves the previously bound index buffer in place.
    if (indexed) d->SetIndices(g.indices.get());
}

void DrawSlotTriangles(Engine& e, const render::GeometrySlot& g, std::int32_t first, std::int32_t end,
                       bool indexed) {
    gfx::Device* d = e.render.device.get();
    if (!d || end <= first || first < 0) return;
    // The slot's own count of indices (or vertices) bounds what is read, whatever its primitive
    // count says.
    const std::int64_t held = indexed ? g.indexCount : g.vertexCount;
    const std::int64_t start = 3 * std::int64_t(first);
    // With 24 indices, range 2..10 starts at index 6 and is cut from 8 triangles to (24 - 6) / 3 =
    // 6.
    const std::int64_t triangles = std::min<std::int64_t>(end - first, (held - start) / 3);
    if (triangles <= 0) return;
    if (indexed) {
        d->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 0, std::uint32_t(std::max(g.vertexCount, 0)),
                                std::uint32_t(start), std::uint32_t(triangles));
    } else {
        d->DrawPrimitive(gfx::PT_TRIANGLELIST, std::uint32_t(start), std::uint32_t(triangles));
    }
}

}  // namespace mesh
