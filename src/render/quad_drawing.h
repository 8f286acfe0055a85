// Quad drawing and surface copies: moving the staging area into a geometry slot, the staged-draw
// sequence of drawing operators, texture binding by slot number, material application, the eight
// numbered blend modes, copies of the current render target into the copy textures, mip chains built
// by down-copies, and the full-screen pass that image operators draw through.
//
// Texture sources of BindTexture: 0..255 the texture slots (59..255 empty: they bind no texture),
// -1 a fresh copy of the current target in copy texture C0/C1/C2, -2 the font, -3 the depth texture.
#pragma once

#include <cstdint>

#include "platform/gfx/device.h"
#include "platform/os/messages.h"
#include "render/resources.h"
#include "render/staging.h"

namespace render {

// 0 for x = 0, else x / |x|.
float Sign(float x);
// hi when a > hi, else lo when a < lo, else a (the upper bound is tested first).
float Clamp(float a, float lo, float hi);

// Blend modes; each sets only the states it names, in this order (any other mode changes nothing):
// 0: ALPHABLENDENABLE off, ALPHATESTENABLE off (depth writes, alpha reference and function stay).
// 1..5: ZWRITEENABLE off, ALPHATESTENABLE off, blending ONE/ONE with BLENDOP ADD, SUBTRACT,
//       REVSUBTRACT, MIN, MAX.
// 6: ZWRITEENABLE off, blending on, ALPHAREF 1, alpha test on with GREATEREQUAL, ADD,
//    SRCALPHA/INVSRCALPHA.
// 7: ZWRITEENABLE off, blending on, ADD, ONE/ONE (alpha test unchanged).
void SetBlendMode(Resources& r, int mode);
// Makes `material` the device material unless the binding lock is on.
void ApplyMaterial(Resources& r, const gfx::Material& material);
// Binds a texture source to a stage. Does nothing while locked, for a source above 255, a stage
// outside 0..7 or a copy index outside 0..2; a negative source other than -1..-3 binds nothing.
void BindTexture(Resources& r, os::MessageLog& log, int stage, int source, int copyIndex);
// Copies the current render target into copy texture Ck (level 0): from the back buffer only the
// viewport rectangle, filtered with CopyFilter; from a texture slot the whole slot texture, unfiltered.
// Rebuilds Ck's mips while CopyMipFlag is 1. k outside 0..2 does nothing.
void CaptureTarget(Resources& r, os::MessageLog& log, int k);
// Levels 1..8 of a copy texture from level 0 by linear down-copies; a failed step shows "err".
void BuildCopyMips(gfx::Texture* texture, gfx::Device& device, os::MessageLog& log);
// The whole mip chain of texture slot `slot` (its step count follows TextureSlotSizes); empty slots
// are skipped; a failed step shows "err".
void BuildSlotMips(Resources& r, os::MessageLog& log, int slot);
// Copies the current slot target into the scratch texture of its size and returns the scratch index
// (64 → 1 … 2048 → 6, other sizes → 0); returns 0 and copies nothing while drawing to the back buffer.
int CopyTargetToScratch(Resources& r);
// Copies the staged vertices and indices into geometry slot `slot` from position 0. A slot number
// that names no buffer pair shows "fillvb" / "error" and copies nothing. Copies never exceed the
// slot's buffers; zero counts copy nothing.
void FillGeometryBuffers(Resources& r, const Staging& s, os::MessageLog& log, int slot);

// The staged-draw sequence of drawing operators, around the operator's modifier chain:
// before it, stage 0 gets `textureSource` (BindTexture with `copyIndex`), the default material, blend
// mode `blend`, COLORVERTEX on and the ambient colour from the vertex colour; after it, the staging
// goes into geometry slot 0 and is drawn as an indexed triangle list.
void BeginStagedDraw(Resources& r, os::MessageLog& log, int textureSource, int copyIndex, int blend);
void EndStagedDraw(Resources& r, const Staging& s, os::MessageLog& log);
template <class ModifierChain>
void DrawStaged(Resources& r, const Staging& s, os::MessageLog& log, int textureSource, int copyIndex,
                int blend, ModifierChain&& chain) {
    BeginStagedDraw(r, log, textureSource, copyIndex, blend);
    chain();
    EndStagedDraw(r, s, log);
}

// The full-viewport quad pass. The caller binds the programs (PassThroughVertexProgram and a pixel
// program), textures and constants first and unbinds the programs afterwards. Copies the target into
// C0 before drawing, so a program reading C0 sees the target as it was. Leaves behind: culling off,
// depth test and writes off, blending off, COLORVERTEX on, ambient from the vertex colour, the
// default material (unless locked), stream 0 and indices on geometry slot 0, view = CameraViewMatrix.
// The staging holds the quad afterwards.
void FullScreenPass(Resources& r, Staging& s, os::MessageLog& log);
// The same with 0.75-texel coordinate offsets and the caller's blend mode; blending is off afterwards.
void FullScreenPassBlended(Resources& r, Staging& s, os::MessageLog& log);
// FullScreenPass without the copy into C0, only for a caller that has just copied the target into C0
// (CaptureTarget with copy 0) and drawn nothing since, whose copy would only be made again. A pass
// whose program reads no copy texture still copies: C0 stays bound on stages and is read by later
// draws that do not copy first, so skipping the copy would leave them an older picture.
void FullScreenPassNoCopy(Resources& r, Staging& s, os::MessageLog& log);
// Full-screen pass through the given pass-through vertex program and the black (or white) keep-alpha
// pixel program; both programs are unbound afterwards, the pixel program first.
void FillBlackKeepAlpha(Resources& r, Staging& s, os::MessageLog& log, gfx::Shader* passThroughVertex,
                        gfx::Shader* blackKeepAlpha);
void FillWhiteKeepAlpha(Resources& r, Staging& s, os::MessageLog& log, gfx::Shader* passThroughVertex,
                        gfx::Shader* whiteKeepAlpha);

}  // namespace render
