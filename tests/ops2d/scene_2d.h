// Engines for the operator tests: a 2D scene on the back buffer as the scene-begin operator sets it
// up, and access to slot textures.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../scene/gl_engine.h"
#include "platform/gfx/device.h"
#include "platform/gfx/matrix.h"
#include "project/frame_device_steps.h"

namespace scene_2d {

// World and view BaseMatrix, square projection, the 512 x 512 viewport centred (x 384..895,
// y 104..615) with Scale2D (1.7777778, 1), cleared black. The camera view is a translation by 7
// along z, so a restored view can be told from BaseMatrix.
inline std::unique_ptr<Engine> Make() {
    auto e = gl_engine::Make();
    gfx::Device& d = *e->render.device;
    d.SetRenderTarget(0, e->render.backBufferSurface);
    d.Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1, 0);
    e->render.view.cameraView = gfx::Translation(0, 0, 7);
    project::device_steps::SceneBeginStates(*e, 1, 0, 0);
    d.BeginScene();
    return e;
}

// Fills level 0 of slot `slot` with one colour (0xAARRGGBB) by clearing it as a target; the back
// buffer is the target again afterwards, with the viewport it had.
inline void FillSlot(Engine& e, int slot, std::uint32_t colour) {
    gfx::Device& d = *e.render.device;
    const gfx::Viewport v = d.GetViewport();
    d.SetRenderTarget(0, e.render.textureSlots[std::size_t(slot)]->GetSurfaceLevel(0));
    d.Clear(0, nullptr, gfx::CLEAR_TARGET, colour, 1, 0);
    d.SetRenderTarget(0, e.render.backBufferSurface);
    d.SetViewport(v);
}

// Level `level` of a slot texture as 0xAARRGGBB texels, top row first.
inline std::vector<std::uint32_t> SlotTexels(Engine& e, int slot, int level = 0) {
    gfx::Texture* t = e.render.textureSlots[std::size_t(slot)];
    gfx::Surface* s = t->GetSurfaceLevel(level);
    std::vector<std::uint32_t> out(std::size_t(s->Width()) * std::size_t(s->Height()));
    gfx::LockedRect l;
    EXPECT_EQ(s->LockRect(&l, nullptr, gfx::LOCK_READONLY), gfx::D3D_OK);
    for (int y = 0; y < s->Height(); ++y)
        std::memcpy(out.data() + std::size_t(y) * std::size_t(s->Width()),
                    static_cast<const std::uint8_t*>(l.pBits) + std::size_t(y) * std::size_t(l.Pitch),
                    std::size_t(s->Width()) * 4);
    s->UnlockRect();
    return out;
}

// Runs `text` as gl_engine::Run does and returns the log lines it wrote on standard error.
inline std::string RunLogged(Engine& e, const std::string& text) {
    const bool quiet = e.messages.quiet;
    e.messages.quiet = false;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(gl_engine::Run(e, text));
    e.messages.quiet = quiet;
    return testing::internal::GetCapturedStderr();
}

}  // namespace scene_2d
