// Helpers that put the device into one of a few fixed configurations, by a mode number taken from a
// record parameter: view and world matrices, the two perspective projections, the four viewports
// with their 2D scale factors, and the colour write mask. A mode a helper does not list leaves the
// device unchanged. Matrices are row-vector, row-major (gfx/matrix.h).
#pragma once

#include <cstdint>

#include "platform/gfx/matrix.h"
#include "render/resources.h"

namespace render {

// Identity with a translation of +1 along z: the view and world of 2D and screen-space drawing.
gfx::Matrix BaseMatrix();
// The screen-aspect (mode 0) and square (mode 1) perspective matrices, constants bit for bit.
gfx::Matrix PerspectiveMatrix(int mode);
// x and y from −4 to 4, depth from −1000 (near) to 100 (far).
gfx::Matrix OrthographicMatrix();

// 1: view = BaseMatrix; 0: view = CameraViewMatrix.
void SetViewMode(Resources& r, std::int32_t mode);
// 1: world = BaseMatrix; 0: world = SceneWorldMatrix.
void SetWorldMode(Resources& r, std::int32_t mode);
// 0: screen-aspect perspective; 1: square perspective. Written to ProjectionMatrix and the device.
void SetProjectionMode(Resources& r, std::int32_t mode);
// 0: 1280 x 720; 1: 512 x 512 centred, Scale2D (1.7777778, 1); 2: 1280 x 800; 3: 1024 x 1024, in
// the screen's pixels (scaled to a larger back buffer), or in slot texels times the slot scale while
// a slot is the target.
// The state keeps the viewport asked for; the device refuses one larger than the target and keeps
// its own.
void SetViewportMode(Resources& r, std::int32_t mode);
// 0: red, green, blue; 1: all four; 2: alpha only. AlphaWriteFlag is 1 whenever alpha is written.
void ColourWriteMask(Resources& r, std::int32_t mode);

// Sampler `sampler`: magnification, minification and mip filters (0 none, 1 point, 2 linear,
// 3 anisotropic).
void SamplerFilters(Resources& r, std::int32_t sampler, std::int32_t mag, std::int32_t min, std::int32_t mip);
// p = 0: the orthographic matrix; otherwise the screen-aspect perspective.
void SetProjection(Resources& r, std::int32_t perspective);

}  // namespace render
