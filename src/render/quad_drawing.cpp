/*
 * Sends staged triangles to the device and copies render targets into textures that programs can
 * sample. A staged draw sets texture, material and blend states first, lets the operator change
 * the staging, then moves the result into geometry slot 0 and draws it. The full-screen passes
 * overwrite the staging with a quad and take the same route. Device states are not saved between
 * calls, so what one call sets stays in force and the order of calls matters.
 */
#include "render/quad_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/state_helpers.h"

namespace render {

using namespace gfx;

float Sign(float x) {
    return x == 0.0f ? 0.0f : x / std::fabs(x);
}

// With crossed bounds the upper one wins: a = 5, lo = 10, hi = 0 returns 0. NaN fails both
// comparisons and comes back unchanged.
float Clamp(float a, float lo, float hi) {
    if (a > hi) return hi;
    if (a < lo) return lo;
    return a;
}

// States carry over from call to call: mode 0 after mode 1 stops blending but leaves depth writes
// off, and mode 7 after mode 6 keeps the alpha test on.
void SetBlendMode(Resources& r, int mode) {
    Device* d = r.device.get();
    if (!d) return;
    auto additive = [d](std::uint32_t op) {
        d->SetRenderState(RS_ZWRITEENABLE, 0);
        d->SetRenderState(RS_ALPHATESTENABLE, 0);
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
        d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
        d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
        d->SetRenderState(RS_BLENDOP, op);
    };
    switch (mode) {
        case 0:
            d->SetRenderState(RS_ALPHABLENDENABLE, 0);
            d->SetRenderState(RS_ALPHATESTENABLE, 0);
            break;
        case 1:
            additive(BLENDOP_ADD);
            break;
        case 2:
            // Source minus target: 50 drawn over 200 falls below zero, and an 8-bit target stores
            // 0. Mode 3 swaps the operands and stores 150.
            additive(BLENDOP_SUBTRACT);
            break;
        case 3:
            additive(BLENDOP_REVSUBTRACT);
            break;
        case 4:
            additive(BLENDOP_MIN);
            break;
        case 5:
            additive(BLENDOP_MAX);
            break;
        case 6:
            d->SetRenderState(RS_ZWRITEENABLE, 0);
            d->SetRenderState(RS_ALPHABLENDENABLE, 1);
            d->SetRenderState(RS_ALPHAREF, 1);
            d->SetRenderState(RS_ALPHATESTENABLE, 1);
            d->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
            // Set explicitly, because modes 2 to 5 leave another operation behind and mode 0 does
            // not reset it.
            d->SetRenderState(RS_BLENDOP, BLENDOP_ADD);
            d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
            d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
            break;
        case 7:
            d->SetRenderState(RS_ZWRITEENABLE, 0);
            d->SetRenderState(RS_ALPHABLENDENABLE, 1);
            d->SetRenderState(RS_BLENDOP, BLENDOP_ADD);
            d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
            d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
            break;
        default:
            break;
    }
}

void ApplyMaterial(Resources& r, const Material& material) {
    if (r.quad.bindingLock == kBindingLocked || !r.device) return;
    r.device->SetMaterial(material);
}

void BindTexture(Resources& r, os::MessageLog& log, int stage, int source, int copyIndex) {
    Device* d = r.device.get();
    // The unsigned casts let one comparison catch both ends: stage -1 becomes 4294967295 and fails
    // the test against 7. The copy index is checked for slot sources too, although they do not use
    // it. A rejected call leaves the stage's former texture bound.
    if (!d || r.quad.bindingLock == kBindingLocked || source > 255 || std::uint32_t(stage) > 7 ||
        std::uint32_t(copyIndex) > 2)
        return;
    if (source >= 0) {
        d->SetTexture(std::uint32_t(stage), r.textureSlots[std::size_t(source)]);
    } else if (source == -1) {
        // The copy comes before the bind, so the stage shows the target without the draw that
        // follows. If Ck does not exist, the capture returns early and null is bound.
        CaptureTarget(r, log, copyIndex);
        d->SetTexture(std::uint32_t(stage), r.copyTextures[std::size_t(copyIndex)]);
    } else if (source == -2) {
        d->SetTexture(std::uint32_t(stage), r.fontTexture.get());
    } else if (source == -3) {
        d->SetTexture(std::uint32_t(stage), r.depthTexture.get());
    }
}

void CaptureTarget(Resources& r, os::MessageLog& log, int k) {
    Device* d = r.device.get();
    if (!d || std::uint32_t(k) > 2 || !r.copyTextures[std::size_t(k)]) return;
    Texture* copy = r.copyTextures[std::size_t(k)];
    Surface* dest = copy->GetSurfaceLevel(0);
    const int slot = r.quad.currentTargetSlot;
    if (slot == -1) {
        // The rectangle of the viewport record, not the device's viewport: a record the device refused
        // (larger than the target) gives a rectangle outside the surface, the copy fails and Ck keeps
        // what it held.
        const Viewport& v = r.view.viewport;
        // Right and bottom are exclusive edges: X = 100 with Width = 640 gives 100..740. The
        // rectangle is then stretched over the whole of level 0.
        const Rect rect{std::int32_t(v.X), std::int32_t(v.Y), std::int32_t(v.X + v.Width),
                        std::int32_t(v.Y + v.Height)};
        Surface* source = d->GetRenderTarget(0);
        if (source) d->StretchRect(source, &rect, dest, nullptr, r.quad.copyFilter);
    } else if (slot >= 0 && slot < kTextureSlotTable && r.textureSlots[std::size_t(slot)]) {
        d->StretchRect(r.textureSlots[std::size_t(slot)]->GetSurfaceLevel(0), nullptr, dest, nullptr,
                       TEXF_NONE);
    }
    if (r.quad.copyMipFlag == 1) BuildCopyMips(copy, *d, log);
}

namespace {

// Level i onto level i + 1 with linear filtering for i = 0 .. steps - 1; "err" per failed step.
void DownCopies(Texture* texture, Device& d, os::MessageLog& log, int steps) {
    // Each step reads the level the previous one wrote, so the order must stay ascending. A failed
    // step does not end the loop; later levels are then built from what the failed one held.
    for (int i = 0; i < steps; ++i) {
        Surface* from = texture->GetSurfaceLevel(i);
        Surface* to = texture->GetSurfaceLevel(i + 1);
        if (!from || !to || d.StretchRect(from, nullptr, to, nullptr, TEXF_LINEAR) != D3D_OK)
            log.Show("err", "err");
    }
}

}  // namespace

void BuildCopyMips(Texture* texture, Device& device, os::MessageLog& log) {
    if (texture) DownCopies(texture, device, log, 8);
}

void BuildSlotMips(Resources& r, os::MessageLog& log, int slot) {
    if (!r.device || slot < 0 || slot >= kTextureSlotCount || !r.textureSlots[std::size_t(slot)]) return;
    int steps = 5;
    // Five steps bring 32 down to 1, and each doubling needs one more: 512 passes 32, 64, 128 and
    // 256, which gives 9 steps, and 512 >> 9 = 1.
    for (int size = 32; size < r.textureSlotSizes[std::size_t(slot)]; size *= 2) ++steps;
    DownCopies(r.textureSlots[std::size_t(slot)], *r.device, log, steps);
}

// A result of 0 has several meanings: the back buffer is the target, the slot is empty, or the
// copy went into scratch 0 because the size is not listed.
int CopyTargetToScratch(Resources& r) {
    const int slot = r.quad.currentTargetSlot;
    if (slot < 0 || !r.device) return 0;
    if (slot >= kTextureSlotCount || !r.textureSlots[std::size_t(slot)]) return 0;  // nothing to copy
    int index = 0;
    switch (r.textureSlotSizes[std::size_t(slot)]) {
        // Index i belongs to the scratch texture of edge 32 << i, as created at start, so the two
        // lists have to change together.
        case 64:
            index = 1;
            break;
        case 128:
            index = 2;
            break;
        case 256:
            index = 3;
            break;
        case 512:
            index = 4;
            break;
        case 1024:
            index = 5;
            break;
        case 2048:
            index = 6;
            break;
        case 4096:  // only a scaled slot (--slot-scale) has the 4096 scratch's size
            index = r.screen.slotScale > 1 ? 7 : 0;
            break;
        default:
            index = 0;
            break;
    }
    if (Texture* scratch = r.scratch[std::size_t(index)].get())
        r.device->StretchRect(r.textureSlots[std::size_t(slot)]->GetSurfaceLevel(0), nullptr,
                              scratch->GetSurfaceLevel(0), nullptr, TEXF_NONE);
    return index;
}

void FillGeometryBuffers(Resources& r, const Staging& s, os::MessageLog& log, int slot) {
    // The range tests come first so that the array is not indexed with a bad slot. lastSlotIndex
    // is -1 when not even slot 0 could be made.
    if (std::uint32_t(slot) > 99 || slot > r.lastSlotIndex || !r.geometry[std::size_t(slot)].vertices ||
        !r.geometry[std::size_t(slot)].indices) {
        log.Show("error", "fillvb");
        return;
    }
    GeometrySlot& g = r.geometry[std::size_t(slot)];
    // Counts come from producers and modifiers; a copy never runs past the slot's buffers.
    const auto vertices = std::uint32_t(std::clamp<std::int32_t>(s.vertex.vertexCount, 0, kSlotVertices));
    const auto indices = std::uint32_t(std::clamp<std::int32_t>(s.vertex.indexCount, 0, kSlotIndices));
    void* data = nullptr;
    // In Direct3D 9 a lock size of 0 means the whole buffer, hence the count test. After a failed
    // lock the buffer keeps its earlier contents.
    if (vertices > 0 && g.vertices->Lock(0, vertices * kVertexSize, &data, 0) == D3D_OK) {
        std::memcpy(data, s.vertex.vertices.data(), std::size_t(vertices) * kVertexSize);
        g.vertices->Unlock();
    }
    if (indices > 0 && g.indices->Lock(0, indices * 4, &data, 0) == D3D_OK) {
        std::memcpy(data, s.index.indices.data(), std::size_t(indices) * 4);
        g.indices->Unlock();
    }
}

namespace {

void SetDrawColourSources(Device& d) {
    d.SetRenderState(RS_COLORVERTEX, 1);
    d.SetRenderState(RS_AMBIENTMATERIALSOURCE, MCS_COLOR1);
}

// Stream 0 and the indices on geometry slot 0; an indexed triangle list of the staged counts.
void DrawSlotZero(Resources& r, std::int32_t vertexCount, std::int32_t primitiveCount) {
    Device& d = *r.device;
    GeometrySlot& g = r.geometry[0];
    d.SetStreamSource(0, g.vertices.get(), 0, kVertexSize);
    d.SetIndices(g.indices.get());
    if (vertexCount <= 0 || primitiveCount <= 0) return;
    // The primitive count is taken as staged, not derived from the index count, so code that
    // changes one has to change the other. The cap keeps three indices per triangle inside the
    // buffer.
    const auto primitives = std::min<std::uint32_t>(std::uint32_t(primitiveCount), kSlotIndices / 3);
    d.DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0,
                           std::min<std::uint32_t>(std::uint32_t(vertexCount), kSlotVertices), 0, primitives);
}

void QuadPass(Resources& r, Staging& s, os::MessageLog& log, float texelOffset, bool setBlendOff,
              bool copy = true) {
    Device* d = r.device.get();
    if (!d) return;
    d->SetTransform(TS_VIEW, BaseMatrix());
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_ZENABLE, ZB_FALSE);
    d->SetRenderState(RS_ZWRITEENABLE, 0);

    // Half a texel of the viewport record, which a render-target change leaves as it was: on a
    // target of another size the pass samples off the texel centres, as the record says.
    const Viewport& v = r.view.viewport;
    // In Direct3D 9 pixel centres lie on whole coordinates and texel centres on halves, and the
    // shift lines them up. An offset of 0.5 with Width 640 gives 0.00078125. A zero width gives no
    // shift instead of a division by zero.
    const float du = v.Width ? texelOffset / float(v.Width) : 0.0f;
    const float dv = v.Height ? texelOffset / float(v.Height) : 0.0f;
    static constexpr float kCorners[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}};
    Vertex* q = s.vertex.vertices.data();
    for (int i = 0; i < 4; ++i) {
        q[i].x = kCorners[i][0];
        q[i].y = kCorners[i][1];
        q[i].z = 0;
        q[i].diffuse = 0x00FFFFFFu;
        q[i].uv[0][0] = kCorners[i][2] + du;
        q[i].uv[0][1] = kCorners[i][3] + dv;
    }
    static constexpr std::uint32_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};
    std::copy(std::begin(kQuadIndices), std::end(kQuadIndices), s.index.indices.data());

    if (copy) CaptureTarget(r, log, 0);
    ApplyMaterial(r, r.defaultMaterial);
    if (setBlendOff) SetBlendMode(r, 0);
    SetDrawColourSources(*d);

    s.vertex.vertexCount = 4;
    s.vertex.indexCount = 6;
    s.vertex.primitiveCount = 2;
    FillGeometryBuffers(r, s, log, 0);
    DrawSlotZero(r, 4, 2);

    // Ends the caller's blending after a blended pass; the other passes already have it off.
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    SetViewMode(r, 0);
}

// The pass binds no programs itself, so these must be on the device before it runs. Clearing them
// keeps later draws from running through them.
void FillKeepAlpha(Resources& r, Staging& s, os::MessageLog& log, Shader* vertex, Shader* pixel) {
    if (!r.device) return;
    r.device->SetVertexShader(vertex);
    r.device->SetPixelShader(pixel);
    FullScreenPass(r, s, log);
    r.device->SetPixelShader(nullptr);
    r.device->SetVertexShader(nullptr);
}

}  // namespace

void BeginStagedDraw(Resources& r, os::MessageLog& log, int textureSource, int copyIndex, int blend) {
    if (!r.device) return;
    // With source -1 the target is captured here, before the modifier chain runs, so nothing the
    // chain draws is in the copy.
    BindTexture(r, log, 0, textureSource, copyIndex);
    ApplyMaterial(r, r.defaultMaterial);
    SetBlendMode(r, blend);
    SetDrawColourSources(*r.device);
}

void EndStagedDraw(Resources& r, const Staging& s, os::MessageLog& log) {
    if (!r.device) return;
    FillGeometryBuffers(r, s, log, 0);
    DrawSlotZero(r, s.vertex.vertexCount, s.vertex.primitiveCount);
}

void FullScreenPass(Resources& r, Staging& s, os::MessageLog& log) {
    QuadPass(r, s, log, 0.5f, true);
}

// Samples a quarter texel past the centre: on a texture of the viewport's size, linear filtering
// mixes 3/4 of one texel with 1/4 of the next along each axis.
void FullScreenPassBlended(Resources& r, Staging& s, os::MessageLog& log) {
    QuadPass(r, s, log, 0.75f, false);
}

void FullScreenPassNoCopy(Resources& r, Staging& s, os::MessageLog& log) {
    QuadPass(r, s, log, 0.5f, true, false);
}

void FillBlackKeepAlpha(Resources& r, Staging& s, os::MessageLog& log, Shader* passThroughVertex,
                        Shader* blackKeepAlpha) {
    FillKeepAlpha(r, s, log, passThroughVertex, blackKeepAlpha);
}

void FillWhiteKeepAlpha(Resources& r, Staging& s, os::MessageLog& log, Shader* passThroughVertex,
                        Shader* whiteKeepAlpha) {
    FillKeepAlpha(r, s, log, passThroughVertex, whiteKeepAlpha);
}

}  // namespace render
