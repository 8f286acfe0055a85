// The device side of the frame walk, scene begin and the end of frame. NOT WIRED YET: the device
// layer (gfx::Device, the render-state, view/world/projection and viewport helpers, BindingLock) is
// not part of this tree, so every step below does nothing yet; its comment lists exactly what it
// sets. Render states use the Direct3D 9 names and values the device layer mirrors.
#include "project/frame_device_steps.h"

#include "project/engine.h"

namespace project::device_steps {

void BeginScene(Engine&) {
    // device.BeginScene().
}

void BeforeHandler(Engine&) {
    // FILLMODE = SOLID.
}

void AfterHandler(Engine&) {
    // Stages 1..7: COLOROP = DISABLE.
}

void SceneBeginStates(Engine&, int /*screen*/, int /*keepViewport*/, int /*keepProjection*/) {
    // 1. SetWorldMode(screen).
    // 2. Read the current render target.
    // 3. If keepProjection is 0: SetProjectionMode(1) when the target is the back buffer and screen
    //    is 1, else SetProjectionMode(0).
    // 4. If screen is 1: SceneWorldMatrix = BaseMatrix; view transform = BaseMatrix.
    // 5. CULLMODE = NONE; ZENABLE = TRUE; ZWRITEENABLE = FALSE; FILLMODE = SOLID; sampler 0
    //    MAGFILTER = MINFILTER = LINEAR; ALPHABLENDENABLE = FALSE.
    // 6. ColourWriteMask(0) when screen is 1, else ColourWriteMask(1).
    // 7. TEXTUREFACTOR = 0xFFFFFFFF; stage 0: ALPHAOP = SELECTARG1, COLOROP = MODULATE,
    //    COLORARG1 = TEXTURE, COLORARG2 = DIFFUSE.
    // 8. AMBIENT = 0x00FFFFFF; LIGHTING = TRUE; SPECULARENABLE = TRUE; lights 0..7 disabled;
    //    DIFFUSEMATERIALSOURCE = MATERIAL; SHADEMODE = GOURAUD; NORMALIZENORMALS = TRUE; vertex format
    //    0x552.
    // 9. If keepViewport is 0: SetViewportMode(screen).
    // 10. ClearDepth (below).
}

void ClearDepth(Engine&) {
    // device.Clear(0 rectangles, ZBUFFER only, colour 0, depth 8.0 (the device clamps it to 1), stencil 0).
}

void FogOff(Engine&) {
    // FOGENABLE = FALSE.
}

void ScrollView(Engine&) {
    // View transform = e.interp.scrollViewMatrix; world transform = SceneWorldMatrix.
}

void EndFrameTargetAndView(Engine&) {
    // Samplers 0..7: MIPFILTER = NONE. Render target 0 = BackBufferSurface (CurrentTargetSlot = -1).
    // SetViewMode(0); SetViewportMode(0).
}

void EndScene(Engine&) {
    // device.EndScene().
}

void Present(Engine&) {
    // device.Present(whole back buffer) to the main window (or the headless back buffer).
}

void ResetPipeline(Engine&) {
    // FILLMODE = SOLID; pixel program none; vertex program none.
    // Stages 1..7: COLOROP = DISABLE, ALPHAOP = DISABLE. Stage 0: COLOROP = MODULATE.
    // BindingLock = -1 (unlocked); ColourWriteMask(0).
    // Stage 0: COLOROP = MODULATE.
    // SetViewMode(1); SetWorldMode(1); SetProjectionMode(1).
}

void ViewIdentity(Engine&) {
    // View transform = identity.
}

void LightsOffCullNone(Engine&) {
    // Lights 0..7 disabled; CULLMODE = NONE.
}

void SceneModesZero(Engine&) {
    // SetViewMode(0); SetWorldMode(0); SetProjectionMode(0).
}

}  // namespace project::device_steps
