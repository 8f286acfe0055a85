// The capture operators: collect staged geometry into geometry slots, store the staging into a slot,
// and copy render targets into texture slots.
#include <algorithm>
#include <cstring>

#include "platform/gfx/device.h"
#include "project/capture.h"
#include "project/engine.h"
#include "project/handlers.h"
#include "render/image_programs.h"
#include "render/quad_drawing.h"
#include "render/state_helpers.h"

namespace project {

namespace {

render::GeometrySlot* Slot(Engine& e, int slot) {
    if (slot < 0 || slot > e.render.lastSlotIndex || slot >= render::kGeometrySlots) return nullptr;
    return &e.render.geometry[std::size_t(slot)];
}

void ClearCounts(render::GeometrySlot& g) {
    g.vertexCount = g.indexCount = g.primitiveCount = 0;
}

}  // namespace

void CaptureAppend(Engine& e, int slot) {
    render::GeometrySlot* g = Slot(e, slot);
    if (!g || !g->vertices || !g->indices) return;
    const render::VertexStaging& s = e.staging.vertex;
    const std::int64_t v0 = g->vertexCount, i0 = g->indexCount;
    const std::int64_t n = std::max(0, s.vertexCount), k = std::max(0, s.indexCount);
    if (v0 + n > render::kSlotVertices || i0 + k > render::kSlotIndices) return;

    // The offset goes into IndexStaging itself: the staging keeps the offset indices afterwards.
    std::uint32_t* staged = e.staging.index.indices.data();
    for (std::int64_t i = 0; i < k; ++i) staged[i] += std::uint32_t(v0);
    void* data = nullptr;
    if (n > 0 && g->vertices->Lock(std::uint32_t(v0 * render::kVertexSize),
                                   std::uint32_t(n * render::kVertexSize), &data, 0) == gfx::D3D_OK) {
        std::memcpy(data, s.vertices.data(), std::size_t(n) * render::kVertexSize);
        g->vertices->Unlock();
    }
    if (k > 0 && g->indices->Lock(std::uint32_t(i0 * 4), std::uint32_t(k * 4), &data, 0) == gfx::D3D_OK) {
        std::memcpy(data, staged, std::size_t(k) * 4);
        g->indices->Unlock();
    }
    g->vertexCount += std::int32_t(n);
    g->primitiveCount += s.primitiveCount;
    g->indexCount += std::int32_t(k);
}

}  // namespace project

// CaptureBegin (109): p1 slot. Clears the slot's counts and makes it the capture slot; slot 0 is
// cleared but never captures automatically.
void OpCaptureBegin(Engine& e) {
    const int slot = P(e, 1);
    render::GeometrySlot* g = project::Slot(e, slot);
    if (!g) return;
    project::ClearCounts(*g);
    e.interp.activeCaptureSlot = slot;
}

// CaptureEnd (110).
void OpCaptureEnd(Engine& e) {
    e.interp.activeCaptureSlot = -1;
}

// CaptureNow (107): p1 slot; appends whatever is staged now.
void OpCaptureNow(Engine& e) {
    project::CaptureAppend(e, P(e, 1));
}

// CaptureClear (108): p1 slot; its counts become 0.
void OpCaptureClear(Engine& e) {
    if (render::GeometrySlot* g = project::Slot(e, P(e, 1))) project::ClearCounts(*g);
}

// StoreStaging (98): p1 slot; the staging replaces the slot's contents and counts.
void OpStoreStaging(Engine& e) {
    const int slot = P(e, 1);
    render::GeometrySlot* g = project::Slot(e, slot);
    if (!g) return;
    render::FillGeometryBuffers(e.render, e.staging, e.messages, slot);
    const render::VertexStaging& s = e.staging.vertex;
    // The counts say what the buffers hold: the fill copies no more than they take.
    g->vertexCount = std::clamp<std::int32_t>(s.vertexCount, 0, render::kSlotVertices);
    g->indexCount = std::clamp<std::int32_t>(s.indexCount, 0, render::kSlotIndices);
    g->primitiveCount = s.primitiveCount;
}

namespace {

gfx::Surface* SlotSurface(Engine& e, int slot) {
    if (!e.render.device || slot < 0 || slot >= render::kTextureSlotCount) return nullptr;
    gfx::Texture* t = e.render.textureSlots[std::size_t(slot)];
    return t ? t->GetSurfaceLevel(0) : nullptr;
}

}  // namespace

// CopyTargetToSlot (45): p1 texture slot, p2 copy filter (0 none, 1 point, 2 linear), p3 build mips.
// From the back buffer the rectangle of the viewport record is copied with filter p2; from a slot target the whole
// slot texture, unfiltered.
void OpCopyTargetToSlot(Engine& e) {
    const int slot = P(e, 1);
    gfx::Surface* dest = SlotSurface(e, slot);
    if (!dest) return;
    gfx::Device& d = *e.render.device;
    const int current = e.render.quad.currentTargetSlot;
    if (current == -1) {
        const gfx::Viewport& v = e.render.view.viewport;  // the record, as CaptureTarget reads it
        const gfx::Rect rect{std::int32_t(v.X), std::int32_t(v.Y), std::int32_t(v.X + v.Width),
                             std::int32_t(v.Y + v.Height)};
        if (gfx::Surface* source = d.GetRenderTarget(0))
            d.StretchRect(source, &rect, dest, nullptr, std::uint32_t(P(e, 2)));
    } else if (gfx::Surface* source = SlotSurface(e, current)) {
        d.StretchRect(source, nullptr, dest, nullptr, gfx::TEXF_NONE);
    }
    if (P(e, 3) == 1) render::BuildSlotMips(e.render, e.messages, slot);
}

// CopyScreenToSlot (60): p1 texture slot, p2 filter, p3 build mips. Copies (0, 0, 1280, 720) of the
// current render target: the whole screen, in the back buffer's pixels.
void OpCopyScreenToSlot(Engine& e) {
    const int slot = P(e, 1);
    gfx::Surface* dest = SlotSurface(e, slot);
    if (!dest) return;
    gfx::Device& d = *e.render.device;
    const gfx::Rect rect{0, 0, e.render.screen.width, e.render.screen.height};
    if (gfx::Surface* source = d.GetRenderTarget(0))
        d.StretchRect(source, &rect, dest, nullptr, std::uint32_t(P(e, 2)));
    if (P(e, 3) == 1) render::BuildSlotMips(e.render, e.messages, slot);
}

// DepthView (185): p1 mode (1: draw into texture slot p2), p2 texture slot (0..58). Shows the depth
// texture as grey levels: depth 1 black, depth 1 - 1/32 and nearer white. The scale factors pick the
// part of the 2048 x 2048 depth texture the previous drawing covered: the slot's size when drawing
// into a slot target already, else the screen (the back buffer's size over the depth texture's).
void OpDepthView(Engine& e) {
    gfx::Device* d = e.render.device.get();
    if (!d) return;
    const int mode = P(e, 1), slot = P(e, 2);
    const bool intoSlot = mode == 1 && slot >= 0 && slot <= 58;
    if (intoSlot) {
        gfx::Surface* target = SlotSurface(e, slot);
        if (!target) return;
        d->SetRenderTarget(0, target);
        const auto size = std::uint32_t(std::max(0, e.render.textureSlotSizes[std::size_t(slot)]));
        d->SetViewport(gfx::Viewport{0, 0, size, size, 0, 1});
        e.render.quad.currentTargetSlot = slot;
        render::PointCopyTextures(e.render);
    }
    const render::ImagePrograms& programs = e.render.imagePrograms;
    d->SetVertexShader(programs.Shader(render::ImageProgramId::PassThroughVertexProgram));
    d->SetPixelShader(programs.Shader(render::ImageProgramId::DepthViewProgram));
    d->SetTexture(0, e.render.depthTexture.get());

    const float depthW = e.render.depthTexture ? float(e.render.depthTexture->Width()) : 2048.0f;
    const float depthH = e.render.depthTexture ? float(e.render.depthTexture->Height()) : 2048.0f;
    float rx = float(e.render.screen.width) / depthW, ry = float(e.render.screen.height) / depthH;
    const int current = e.render.quad.currentTargetSlot;
    if (current >= 0 && current < render::kTextureSlotCount && mode != 1) {
        const float size = float(e.render.textureSlotSizes[std::size_t(current)]);
        rx = size / depthW;
        ry = size / depthH;
    }
    const float c0[4] = {rx, 0, 0, 0}, c1[4] = {ry, 0, 0, 0};
    d->SetPixelShaderConstantF(0, c0, 1);
    d->SetPixelShaderConstantF(1, c1, 1);

    render::FullScreenPass(e.render, e.staging, e.messages);
    d->SetPixelShader(nullptr);
    d->SetVertexShader(nullptr);
    if (mode == 1) {
        d->SetRenderTarget(0, e.render.backBufferSurface);
        e.render.quad.currentTargetSlot = -1;  // first: the viewport is stated for the screen
        render::PointCopyTextures(e.render);
        render::SetViewportMode(e.render, 0);
    }
}
