// The device side of the frame walk, scene begin and the end of frame. Render states use the
// Direct3D 9 names and values the device layer mirrors. With no device (CPU-only runs and tests)
// every step does nothing.
#include "project/frame_device_steps.h"

#include "platform/gfx/device.h"
#include "project/engine.h"
#include "render/quad_drawing.h"
#include "render/state_helpers.h"

namespace project::device_steps {

namespace {

gfx::Device* Dev(Engine& e) {
    return e.render.device.get();
}

// Clear value of the depth clears: above the 0..1 range on purpose; the device takes it as 1.
constexpr float kDepthClearValue = 8.0f;

}  // namespace

void BeginScene(Engine& e) {
    if (gfx::Device* d = Dev(e)) d->BeginScene();
}

void BeforeHandler(Engine& e) {
    if (gfx::Device* d = Dev(e)) d->SetRenderState(gfx::RS_FILLMODE, gfx::FILL_SOLID);
}

void AfterHandler(Engine& e) {
    gfx::Device* d = Dev(e);
    if (!d) return;
    for (std::uint32_t stage = 1; stage < 8; ++stage)
        d->SetTextureStageState(stage, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
}

void SceneBeginStates(Engine& e, int screen, int keepViewport, int keepProjection) {
    gfx::Device* d = Dev(e);
    if (!d) return;
    render::Resources& r = e.render;
    render::SetWorldMode(r, screen);
    const bool backBuffer = d->GetRenderTarget(0) == r.backBufferSurface;
    if (keepProjection == 0) render::SetProjectionMode(r, backBuffer && screen == 1 ? 1 : 0);
    if (screen == 1) {
        r.view.sceneWorld = render::BaseMatrix();
        d->SetTransform(gfx::TS_VIEW, render::BaseMatrix());
    }
    d->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    d->SetRenderState(gfx::RS_ZENABLE, gfx::ZB_TRUE);
    d->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    d->SetRenderState(gfx::RS_FILLMODE, gfx::FILL_SOLID);
    d->SetSamplerState(0, gfx::SAMP_MAGFILTER, gfx::TEXF_LINEAR);
    d->SetSamplerState(0, gfx::SAMP_MINFILTER, gfx::TEXF_LINEAR);
    d->SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    render::ColourWriteMask(r, screen == 1 ? 0 : 1);
    d->SetRenderState(gfx::RS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d->SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG1);
    d->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
    d->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
    d->SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
    d->SetRenderState(gfx::RS_AMBIENT, 0x00FFFFFFu);
    d->SetRenderState(gfx::RS_LIGHTING, 1);
    d->SetRenderState(gfx::RS_SPECULARENABLE, 1);
    for (std::uint32_t i = 0; i < gfx::kLights; ++i) d->LightEnable(i, false);
    d->SetRenderState(gfx::RS_DIFFUSEMATERIALSOURCE, gfx::MCS_MATERIAL);
    d->SetRenderState(gfx::RS_SHADEMODE, gfx::SHADE_GOURAUD);
    d->SetRenderState(gfx::RS_NORMALIZENORMALS, 1);
    d->SetFVF(gfx::kFvfVertex68);
    if (keepViewport == 0) render::SetViewportMode(r, screen);
    ClearDepth(e);
}

void ClearDepth(Engine& e) {
    if (gfx::Device* d = Dev(e)) d->Clear(0, nullptr, gfx::CLEAR_ZBUFFER, 0, kDepthClearValue, 0);
}

void FogOff(Engine& e) {
    if (gfx::Device* d = Dev(e)) d->SetRenderState(gfx::RS_FOGENABLE, 0);
}

void ScrollView(Engine& e) {
    gfx::Device* d = Dev(e);
    if (!d) return;
    gfx::Matrix view;
    for (int i = 0; i < 16; ++i) view.m[i] = e.interp.scrollViewMatrix[std::size_t(i)];
    d->SetTransform(gfx::TS_VIEW, view);
    d->SetTransform(gfx::TS_WORLD, e.render.view.sceneWorld);
}

void EndFrameTargetAndView(Engine& e) {
    gfx::Device* d = Dev(e);
    if (!d) return;
    for (std::uint32_t s = 0; s < 8; ++s) d->SetSamplerState(s, gfx::SAMP_MIPFILTER, gfx::TEXF_NONE);
    d->SetRenderTarget(0, e.render.backBufferSurface);
    // Kept on purpose although the frame's end only restores the target itself: the slot number
    // must name the target that is actually bound, or the next frame's image passes and target
    // copies (CaptureTarget, CopyTargetToSlot, CopyTargetToScratch) would read a slot texture while
    // the back buffer is drawn on.
    e.render.quad.currentTargetSlot = -1;
    render::PointCopyTextures(e.render);
    render::SetViewMode(e.render, 0);
    render::SetViewportMode(e.render, 0);
}

void EndScene(Engine& e) {
    if (gfx::Device* d = Dev(e)) d->EndScene();
}

void Present(Engine& e) {
    if (gfx::Device* d = Dev(e)) d->Present();
}

void ResetPipeline(Engine& e) {
    gfx::Device* d = Dev(e);
    if (!d) return;
    render::Resources& r = e.render;
    d->SetRenderState(gfx::RS_FILLMODE, gfx::FILL_SOLID);
    d->SetPixelShader(nullptr);
    d->SetVertexShader(nullptr);
    for (std::uint32_t stage = 1; stage < 8; ++stage) {
        d->SetTextureStageState(stage, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
        d->SetTextureStageState(stage, gfx::TSS_ALPHAOP, gfx::TOP_DISABLE);
    }
    d->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
    r.quad.bindingLock = render::kBindingUnlocked;
    render::ColourWriteMask(r, 0);
    d->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
    render::SetViewMode(r, 1);
    render::SetWorldMode(r, 1);
    render::SetProjectionMode(r, 1);
}

void ViewIdentity(Engine& e) {
    if (gfx::Device* d = Dev(e)) d->SetTransform(gfx::TS_VIEW, gfx::Matrix());
}

void LightsOffCullNone(Engine& e) {
    gfx::Device* d = Dev(e);
    if (!d) return;
    for (std::uint32_t i = 0; i < gfx::kLights; ++i) d->LightEnable(i, false);
    d->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
}

void SceneModesZero(Engine& e) {
    if (!Dev(e)) return;
    render::SetViewMode(e.render, 0);
    render::SetWorldMode(e.render, 0);
    render::SetProjectionMode(e.render, 0);
}

}  // namespace project::device_steps
