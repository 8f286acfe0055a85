// Command operators: depth and fog switches, the explicit viewport, texture and material binding with
// the binding lock, the copy-texture set, texture slots (recreate, render into, mips), the projection,
// the start-up desktop image, and read-back of a slot into point tracks.
//
// Slot, size and format numbers come from records: a number outside its table does nothing and is
// reported in one log line naming the record.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ops2d/ops2d_common.h"
#include "platform/gfx/device.h"
#include "project/engine.h"
#include "project/record_messages.h"
#include "project/handlers.h"
#include "render/quad_drawing.h"
#include "render/state_helpers.h"

namespace {

// Texture slot `slot` (0..58), or null with a log line when the number or the slot names no texture.
gfx::Texture* SlotOrLog(Engine& e, int slot) {
    if (slot < 0 || slot >= render::kTextureSlotCount) {
        project::ReportRecord(e, "slot " + std::to_string(slot) + " is outside 0.." +
                       std::to_string(render::kTextureSlotCount - 1));
        return nullptr;
    }
    gfx::Texture* t = e.render.textureSlots[std::size_t(slot)];
    if (!t) project::ReportRecord(e, "slot " + std::to_string(slot) + " holds no texture");
    return t;
}

// Read-back texture level for a slot edge: 2048 → 0, 1024 → 1 … 32 → 6; −1 for any other edge.
int ReadbackLevel(int size) {
    for (int level = 0; level <= 6; ++level)
        if (size == 2048 >> level) return level;
    return -1;
}

}  // namespace

void OpDepthOn(Engine& e) {
    if (gfx::Device* d = e.render.device.get()) {
        d->SetRenderState(gfx::RS_ZENABLE, gfx::ZB_TRUE);
        d->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    }
}

void OpDepthOff(Engine& e) {
    if (gfx::Device* d = e.render.device.get()) {
        d->SetRenderState(gfx::RS_ZENABLE, gfx::ZB_FALSE);
        d->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    }
}

void OpFogOn(Engine& e) {
    gfx::Device* d = e.render.device.get();
    if (!d) return;
    d->SetRenderState(gfx::RS_FOGENABLE, 1);
    // The colour parameters are combined as they are (no masking), alpha 0.
    d->SetRenderState(gfx::RS_FOGCOLOR, std::uint32_t(P(e, 3) * 65536 | P(e, 4) * 256 | P(e, 5)));
    d->SetRenderState(gfx::RS_FOGTABLEMODE, gfx::FOG_LINEAR);
    d->SetRenderState(gfx::RS_FOGSTART, gfx::FloatBits(float(P(e, 1)) / 100.0f));
    d->SetRenderState(gfx::RS_FOGEND, gfx::FloatBits(float(P(e, 2)) / 100.0f));
}

void OpSetViewport(Engine& e) {
    render::ViewState& v = e.render.view;
    v.scale2D[0] = v.scale2D[1] = 1;
    // The numbers are the screen's pixels (slot texels while a slot is the target), scaled to the
    // device's. Negative numbers become huge unsigned ones, which the device refuses.
    const render::ScreenSize& screen = e.render.screen;
    const bool slot = e.render.quad.currentTargetSlot >= 0;
    const double sx = slot ? screen.slotScale : screen.ScaleX();
    const double sy = slot ? screen.slotScale : screen.ScaleY();
    auto scaled = [](int p, double s) {
        return p < 0 ? std::uint32_t(std::int32_t(p)) : render::ScaledPixels(p, s);
    };
    v.viewport = gfx::Viewport{
        scaled(P(e, 1), sx), scaled(P(e, 2), sy), scaled(P(e, 3), sx), scaled(P(e, 4), sy), 0, 1};
    if (e.render.device) e.render.device->SetViewport(v.viewport);
}

void OpTextureAndMaterial(Engine& e) {
    render::Resources& r = e.render;
    const int stage = P(e, 1), lock = P(e, 2), texture = P(e, 3), material = P(e, 4);
    if (lock == 1) r.quad.bindingLock = render::kBindingLocked;
    if (lock == 0) r.quad.bindingLock = render::kBindingUnlocked;
    gfx::Device* d = r.device.get();
    if (!d) return;
    // Straight on the device, so the binding is made even while locked.
    if (texture <= 255 && std::uint32_t(stage) <= 7) {
        if (texture < 0) {
            render::CaptureTarget(r, e.messages, 0);
            d->SetTexture(std::uint32_t(stage), r.copyTextures[0]);
        } else {
            d->SetTexture(std::uint32_t(stage), r.textureSlots[std::size_t(texture)]);
        }
    }
    if (material >= 0 && material <= 254) d->SetMaterial(e.lighting.materials[std::size_t(material)]);
}

void OpSelectCopySet(Engine& e) {
    const int set = P(e, 1);
    if (set < 0 || set > 2) return;
    e.render.copySet = set;
    render::PointCopyTextures(e.render);
}

void OpRecreateSlot(Engine& e) {
    const int slot = P(e, 1), sizeIndex = P(e, 2), formatIndex = P(e, 3);
    if (std::uint32_t(slot) > 58 || std::uint32_t(sizeIndex) > 7 || std::uint32_t(formatIndex) > 3) {
        project::ReportRecord(e, "slot " + std::to_string(slot) + ", size index " +
                       std::to_string(sizeIndex) + ", format index " + std::to_string(formatIndex) +
                       " (allowed 0..58, 0..7, 0..3): nothing recreated");
        return;
    }
    render::Resources& r = e.render;
    if (!r.device) return;
    static constexpr gfx::Format kFormats[4] = {gfx::FMT_A8R8G8B8, gfx::FMT_A16B16G16R16F,
                                                gfx::FMT_A32B32G32R32F, gfx::FMT_A16B16G16R16};
    const std::uint32_t size = (32u << sizeIndex) * std::uint32_t(r.screen.slotScale);
    // The bound target and CurrentTargetSlot stay: when the slot's texture is the render target,
    // drawing goes on into the released texture, which no slot shows (it is kept as an orphan
    // until the next such release, so the device never draws into freed memory).
    gfx::Texture* old = r.textureSlots[std::size_t(slot)];
    if (old && r.slotTextures[std::size_t(slot)].get() == old &&
        r.device->GetRenderTarget(0) == old->GetSurfaceLevel(0))
        r.orphanedTarget = std::move(r.slotTextures[std::size_t(slot)]);
    r.textureSlots[std::size_t(slot)] = nullptr;
    r.slotTextures[std::size_t(slot)].reset();
    r.slotTextures[std::size_t(slot)] = r.device->CreateTexture(size, size, 0, gfx::USAGE_RENDERTARGET,
                                                                kFormats[formatIndex], gfx::POOL_DEFAULT);
    if (gfx::Texture* t = r.slotTextures[std::size_t(slot)].get())
        t->SetDetailLevels(r.screen.SlotDetailLevels());
    r.textureSlots[std::size_t(slot)] = r.slotTextures[std::size_t(slot)].get();
    r.textureSlotSizes[std::size_t(slot)] = std::int32_t(size);
}

void OpSetRenderTarget(Engine& e) {
    render::Resources& r = e.render;
    const int target = P(e, 1);
    if (target == -1) {
        if (r.device) r.device->SetRenderTarget(0, r.backBufferSurface);
        r.quad.currentTargetSlot = -1;  // first: the viewport is stated for the screen
        render::PointCopyTextures(r);
        render::SetViewportMode(r, 0);
        return;
    }
    if (target < 0 || target >= render::kTextureSlotCount) {
        project::ReportRecord(e, "target " + std::to_string(target) +
                       " is neither -1 (the screen) nor a slot 0.." +
                       std::to_string(render::kTextureSlotCount - 1));
        return;
    }
    gfx::Texture* slot = SlotOrLog(e, target);
    if (!slot || !r.device) return;
    // The viewport record and Scale2D stay; the device's viewport becomes the whole slot.
    if (r.device->SetRenderTarget(0, slot->GetSurfaceLevel(0)) == gfx::D3D_OK) {
        r.quad.currentTargetSlot = target;
        render::PointCopyTextures(r);
    }
}

void OpProjectionSelect(Engine& e) {
    render::SetProjectionMode(e.render, P(e, 1));
}

void OpDesktopToSlot(Engine& e) {
    render::Resources& r = e.render;
    gfx::Texture* slot = SlotOrLog(e, P(e, 1));
    if (!slot || !r.device || !r.desktopTexture) return;
    const os::DesktopSnapshot& s = e.desktop;
    if (s.width <= 0 || s.height <= 0 || s.rgba.size() < std::size_t(s.width) * std::size_t(s.height) * 4) {
        project::ReportRecord(e, "there is no desktop image");
        return;
    }
    // The picture replaces the slot's colour only: its alpha stays as it was. The slot's alpha goes
    // into the alpha bytes of the 1024-texel copy, texel (c, r) taking that of slot texel
    // (c * W / 1024, r * H / 1024), so the linear-filtered copy onto a slot of up to 1024 texels
    // gives back each slot texel's own alpha (a larger slot blends neighbouring alphas at their
    // edges). A slot whose format a read-back cannot take (the 8- and 16-byte formats) becomes
    // opaque, as the copy cannot leave its alpha alone.
    gfx::Surface* slotSurface = slot->GetSurfaceLevel(0);
    const std::size_t sw = slotSurface->Width(), sh = slotSurface->Height();
    std::vector<std::uint8_t> before(sw * sh * 4);
    const bool keepAlpha = r.device->ReadPixels(slotSurface, before.data(), gfx::PixelOrder::kBGRA);
    gfx::LockedRect l;
    if (r.desktopTexture->LockRect(0, &l, nullptr, gfx::LOCK_DISCARD) != gfx::D3D_OK) return;
    constexpr int kEdge = 1024;
    for (int row = 0; row < kEdge; ++row) {
        auto* out = static_cast<std::uint8_t*>(l.pBits) + std::size_t(row) * std::size_t(l.Pitch);
        const std::size_t sy = std::size_t(std::int64_t(row) * s.height / kEdge);
        for (int c = 0; c < kEdge; ++c) {
            const std::size_t sx = std::size_t(std::int64_t(c) * s.width / kEdge);
            const std::uint8_t* p = s.rgba.data() + (sy * std::size_t(s.width) + sx) * 4;
            out[4 * c + 0] = p[2];
            out[4 * c + 1] = p[1];
            out[4 * c + 2] = p[0];
            out[4 * c + 3] =
                keepAlpha ? before[((std::size_t(row) * sh / kEdge) * sw + std::size_t(c) * sw / kEdge) * 4 + 3]
                          : std::uint8_t(0xFF);
        }
    }
    r.desktopTexture->UnlockRect(0);
    r.device->StretchRect(r.desktopTexture->GetSurfaceLevel(0), nullptr, slot->GetSurfaceLevel(0), nullptr,
                          gfx::TEXF_LINEAR);
}

void OpBuildTargetMips(Engine& e) {
    if (e.render.quad.currentTargetSlot >= 0)
        render::BuildSlotMips(e.render, e.messages, e.render.quad.currentTargetSlot);
}

void OpReadbackSlot(Engine& e) {
    render::Resources& r = e.render;
    const int number = P(e, 1);
    gfx::Texture* slot = SlotOrLog(e, number);
    if (!slot || !r.device || !r.readbackTexture) return;
    const int size = r.textureSlotSizes[std::size_t(number)];
    const int level = ReadbackLevel(size);
    // Only A8R8G8B8 slots of 32..2048 texels have a read-back level; others leave the buffer as it was.
    if (level < 0 || slot->GetFormat() != gfx::FMT_A8R8G8B8) {
        project::ReportRecord(e, "slot " + std::to_string(number) + " (" +
                       std::to_string(size) + " texels, format " + std::to_string(slot->GetFormat()) +
                       ") cannot be read back; only 8-bit ARGB slots of 32..2048 texels can");
        return;
    }
    gfx::Surface* source = slot->GetSurfaceLevel(0);
    gfx::Surface* dest = r.readbackTexture->GetSurfaceLevel(level);
    gfx::LockedRect l;
    if (!source || !dest || r.device->GetRenderTargetData(source, dest) != gfx::D3D_OK ||
        dest->LockRect(&l, nullptr, gfx::LOCK_READONLY) != gfx::D3D_OK)
        return;
    // The buffer holds the image upside down: its row 0 is the slot's bottom row. A scaled slot
    // (--slot-scale) is read at the size the project asked for, one texel from the middle of each
    // block, so the tracks made from it keep their points.
    std::uint8_t* buffer = render::ReadbackBytes(r);
    const int k = std::max(1, r.screen.slotScale);
    const int out = size % k == 0 ? size / k : size;
    const int step = out == size ? 1 : k;
    const std::size_t rowBytes = std::size_t(out) * 4;
    for (int row = 0; row < out; ++row) {
        const auto* in = static_cast<const std::uint8_t*>(l.pBits) +
                         std::size_t(row * step + step / 2) * std::size_t(l.Pitch);
        std::uint8_t* to = buffer + std::size_t(out - 1 - row) * rowBytes;
        if (step == 1) {
            std::memcpy(to, in, rowBytes);
            continue;
        }
        for (int c = 0; c < out; ++c)
            std::memcpy(to + std::size_t(c) * 4, in + std::size_t(c * step + step / 2) * 4, 4);
    }
    dest->UnlockRect();
    r.readbackSize = out;
}

void OpTrackFromImage(Engine& e) {
    const int matchByte = P(e, 1), matchValue = P(e, 2), heightByte = P(e, 3), track = P(e, 4);
    if (track < 0 || track >= project::kTrackCount || matchByte < 0 || matchByte > 3 || heightByte < 0 ||
        heightByte > 3) {
        project::ReportRecord(e, "track " + std::to_string(track) + " (0.." +
                       std::to_string(project::kTrackCount - 1) + "), match byte " +
                       std::to_string(matchByte) + " and height byte " + std::to_string(heightByte) +
                       " (0..3): no track made");
        return;
    }
    project::PointTracks& t = e.tracks;
    const std::size_t first = project::PointTracks::At(track, 0);
    std::fill_n(t.x.data() + first, project::kTrackPoints, 0);
    std::fill_n(t.y.data() + first, project::kTrackPoints, 0);
    std::fill_n(t.z.data() + first, project::kTrackPoints, 0);
    const int n = e.render.readbackSize;
    if (n <= 0 || std::size_t(n) * std::size_t(n) * 4 > render::kReadbackBufferSize) return;
    const std::uint8_t* image = render::ReadbackBytes(e.render);
    std::int64_t i = 0;
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) {
            const std::uint8_t* pixel = image + (std::size_t(j) * std::size_t(n) + std::size_t(k)) * 4;
            if (pixel[matchByte] != matchValue) continue;
            // A track holds 262,144 points; further matches are dropped.
            if (!project::PointTracks::Valid(track, i)) return;
            const std::size_t at = project::PointTracks::At(track, i);
            t.x[at] = k - n / 2;
            t.z[at] = j - n / 2;
            t.y[at] = pixel[heightByte];
            ++i;
        }
}
