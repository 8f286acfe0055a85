// Image operators drawn into a texture slot: a 2D scene set up on the back buffer (world and view
// BaseMatrix, square projection, vertex format, linear sampler 0, the camera view a translation of
// 7 along z so a restored view can be told from BaseMatrix), then texture slot 0 made the render
// target at the size asked for (the device's viewport and the viewport record become the whole slot)
// with its depth cleared.
// A table of cases shares one engine (creating one costs more than most cases) and sets the scene
// up again before each case.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../scene/gl_engine.h"
#include "platform/gfx/device.h"
#include "platform/gfx/matrix.h"
#include "project/frame_device_steps.h"
#include "render/state_helpers.h"

namespace image_target {

using gl_engine::Rgba;

struct Image {
    std::vector<Rgba> px;
    int size = 0;
    const Rgba& operator()(int x, int y) const {
        return px[std::size_t(y) * std::size_t(size) + std::size_t(x)];
    }
};

inline gfx::Color Argb(const Rgba& c) {
    return gfx::Color(std::uint32_t(c.a) << 24 | std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 |
                      std::uint32_t(c.b));
}

// Texture slot `slot` as a size x size render-target texture (512, the slot's own size, keeps the
// slot's texture).
inline void ResizeSlot(Engine& e, int slot, int size) {
    render::Resources& r = e.render;
    if (size != r.textureSlotSizes[std::size_t(slot)]) {
        r.slotTextures[std::size_t(slot)] =
            r.device->CreateTexture(std::uint32_t(size), std::uint32_t(size), 1, gfx::USAGE_RENDERTARGET,
                                    gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT);
        r.textureSlots[std::size_t(slot)] = r.slotTextures[std::size_t(slot)].get();
        r.textureSlotSizes[std::size_t(slot)] = size;
    }
}

// Fills level 0 of texture slot `slot` with `colour` (the current target is kept).
inline void FillSlot(Engine& e, int slot, const Rgba& colour) {
    gfx::Device& d = *e.render.device;
    gfx::Surface* target = d.GetRenderTarget(0);
    d.SetRenderTarget(0, e.render.textureSlots[std::size_t(slot)]->GetSurfaceLevel(0));
    d.Clear(0, nullptr, gfx::CLEAR_TARGET, Argb(colour), 1, 0);
    d.SetRenderTarget(0, target);
}

// Sets `e` up as described above; run again before each case of a table, it puts back what the
// cases change (copy set, stored view-world matrix, camera view, scene states).
inline void SlotScene(Engine& e, int size) {
    gfx::Device& d = *e.render.device;
    d.SetRenderTarget(0, e.render.backBufferSurface);
    e.render.quad.currentTargetSlot = -1;
    for (std::size_t k = 0; k < 3; ++k) e.render.copyTextures[k] = e.render.copySets[0][k].get();
    e.render.view.storedViewWorld = gfx::Matrix{{}};
    e.render.view.cameraView = gfx::Translation(0, 0, 7);
    project::device_steps::SceneBeginStates(e, 1, 0, 0);
    d.BeginScene();
    ResizeSlot(e, 0, size);
    d.SetRenderTarget(0, e.render.textureSlots[0]->GetSurfaceLevel(0));
    e.render.quad.currentTargetSlot = 0;
    // The viewport record of the whole slot, as SetViewport 0 0 size size makes it: passes take
    // their half-texel offsets from the record.
    e.render.view.viewport = gfx::Viewport{0, 0, std::uint32_t(size), std::uint32_t(size), 0, 1};
    d.Clear(0, nullptr, gfx::CLEAR_ZBUFFER, 0, 1, 0);  // the slot's part of the depth buffer
}

inline std::unique_ptr<Engine> SlotScene(int size) {
    auto e = gl_engine::Make();
    SlotScene(*e, size);
    return e;
}

inline Image Read(Engine& e) {
    Image image;
    int h = 0;
    image.px = gl_engine::Read(e, &image.size, &h);
    return image;
}

inline bool Near(const Rgba& got, const Rgba& want, int tolerance, bool alpha = false) {
    auto ok = [&](int a, int b) { return a >= b - tolerance && a <= b + tolerance; };
    return ok(got.r, want.r) && ok(got.g, want.g) && ok(got.b, want.b) && (!alpha || ok(got.a, want.a));
}

inline ::testing::AssertionResult PixelNear(const Image& image, int x, int y, const Rgba& want, int tolerance,
                                            bool alpha = false) {
    const Rgba& got = image(x, y);
    if (Near(got, want, tolerance, alpha)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is (" << got.r << ", " << got.g << ", " << got.b << ", "
           << got.a << "), expected (" << want.r << ", " << want.g << ", " << want.b << ", " << want.a
           << ") within " << tolerance;
}

}  // namespace image_target
