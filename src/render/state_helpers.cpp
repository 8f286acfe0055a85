/*
 * Turns small mode numbers into device transforms, viewports, write masks and sampler filters.
 * Projection, viewport and alpha flag are recorded in the view state before the device is told, so
 * they stay readable even without a device. View and world go the other way: they are loaded from
 * matrices already in that state. Viewport sizes depend on the target current at the call, so the
 * target has to be chosen first.
 */
#include "render/state_helpers.h"

#include <bit>
#include <cmath>

namespace render {

using gfx::Matrix;

Matrix BaseMatrix() {
    Matrix m;
    m(3, 2) = 1;
    return m;
}

Matrix PerspectiveMatrix(int mode) {
    Matrix m;
    m(0, 0) = 1;
    m(1, 1) = mode == 0 ? float(1.0 / (kScreenHeight / kScreenWidth)) : 1.0f;
    m(2, 2) = std::bit_cast<float>(mode == 0 ? 0x3F800DA9u : 0x3F802903u);
    // Clip w becomes the view-space z, which gives the perspective divide; the identity's 1 at (3,
    // 3) must be cleared below for that.
    m(2, 3) = 1;
    m(3, 2) = std::bit_cast<float>(mode == 0 ? 0xBC8006D4u : 0xBC80147Eu);
    m(3, 3) = 0;
    return m;
}

Matrix OrthographicMatrix() {
    Matrix m;
    m(0, 0) = 0.25f;
    m(1, 1) = 0.25f;
    // Depth maps as (z + 1000) / 1100: z = -1000 gives 0 and z = 100 gives 1.
    m(2, 2) = float(1.0 / 1100.0);
    m(3, 2) = float(1000.0 / 1100.0);
    m(3, 3) = 1;
    return m;
}

// Mode 0 loads the camera view as it is now, so a later change to it needs another call. It also
// replaces a view set on the device alone, such as the mirrored one.
void SetViewMode(Resources& r, std::int32_t mode) {
    if (!r.device || (mode != 0 && mode != 1)) return;
    r.device->SetTransform(gfx::TS_VIEW, mode == 1 ? BaseMatrix() : r.view.cameraView);
}

void SetWorldMode(Resources& r, std::int32_t mode) {
    if (!r.device || (mode != 0 && mode != 1)) return;
    r.device->SetTransform(gfx::TS_WORLD, mode == 1 ? BaseMatrix() : r.view.sceneWorld);
}

void SetProjectionMode(Resources& r, std::int32_t mode) {
    if (mode != 0 && mode != 1) return;
    r.view.projection = PerspectiveMatrix(mode);
    if (r.device) r.device->SetTransform(gfx::TS_PROJECTION, r.view.projection);
}

// The viewports are stated in the 1280 x 720 screen's pixels (slot texels while a slot is the
// target): on a larger back buffer or scaled slots each number is scaled to the device's pixels.
void SetViewportMode(Resources& r, std::int32_t mode) {
    const bool slot = r.quad.currentTargetSlot >= 0;
    const double sx = slot ? r.screen.slotScale : r.screen.ScaleX();
    const double sy = slot ? r.screen.slotScale : r.screen.ScaleY();
    gfx::Viewport v{0, 0, 0, 0, 0, 1};
    float scale2DX = 1;
    switch (mode) {
        case 0:
            v.Width = ScaledPixels(std::int64_t(kScreenWidth), sx);
            v.Height = ScaledPixels(kScreenHeight, sy);
            break;
        case 1: {
            // The square stays square and centred: its edge follows the height.
            const std::uint32_t edge = ScaledPixels(512, sy);
            // At 1280 x 720 the edge is 512, so X = (1280 - 512) / 2 = 384 and Y = (720 - 512) / 2
            // = 104.
            const double width = kScreenWidth * sx, height = double(kScreenHeight) * sy;
            v.X = std::uint32_t((width - edge) * 0.5);
            v.Y = std::uint32_t((std::int64_t(std::llround(height)) - std::int64_t(edge)) / 2);
            v.Width = v.Height = edge;
            scale2DX = float(kScreenWidth / kScreenHeight);
            break;
        }
        case 2:
            v.Width = ScaledPixels(std::int64_t(kScreenWidth), sx);
            v.Height = ScaledPixels(800, sy);
            break;
        case 3:
            // Both edges use the vertical scale, so the viewport stays square when the two scales
            // differ.
            v.Width = v.Height = ScaledPixels(1024, sy);
            break;
        default:
            return;
    }
    r.view.viewport = v;
    r.view.scale2D[0] = scale2DX;
    r.view.scale2D[1] = 1;
    if (r.device) r.device->SetViewport(v);  // refused when larger than the target
}

void ColourWriteMask(Resources& r, std::int32_t mode) {
    std::uint32_t mask;
    switch (mode) {
        case 0:
            mask = gfx::COLORWRITE_RED | gfx::COLORWRITE_GREEN | gfx::COLORWRITE_BLUE;
            break;
        case 1:
            mask = 0xF;
            break;
        case 2:
            mask = gfx::COLORWRITE_ALPHA;
            break;
        default:
            return;
    }
    // Derived from the mask, so modes 1 and 2 give 1 and mode 0 gives 0; an unlisted mode has
    // already returned and keeps the old flag.
    r.view.alphaWriteFlag = (mask & gfx::COLORWRITE_ALPHA) ? 1 : 0;
    if (r.device) r.device->SetRenderState(gfx::RS_COLORWRITEENABLE, mask);
}

void SamplerFilters(Resources& r, std::int32_t sampler, std::int32_t mag, std::int32_t min,
                    std::int32_t mip) {
    if (!r.device) return;
    // A sampler number the device does not have changes nothing.
    const auto s = std::uint32_t(sampler);
    r.device->SetSamplerState(s, gfx::SAMP_MAGFILTER, std::uint32_t(mag));
    r.device->SetSamplerState(s, gfx::SAMP_MINFILTER, std::uint32_t(min));
    r.device->SetSamplerState(s, gfx::SAMP_MIPFILTER, std::uint32_t(mip));
}

// Zero means orthographic here, whereas mode 0 of SetProjectionMode is the screen-aspect
// perspective; the two arguments are not interchangeable.
void SetProjection(Resources& r, std::int32_t perspective) {
    r.view.projection = perspective == 0 ? OrthographicMatrix() : PerspectiveMatrix(0);
    if (r.device) r.device->SetTransform(gfx::TS_PROJECTION, r.view.projection);
}

}  // namespace render
