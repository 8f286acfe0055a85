// The image filters. Each rewrites the current render target in place through full-screen passes:
// a pass copies the target into copy texture C0 and draws the filtered result over the viewport
// with PassThroughVertexProgram and one built-in pixel program, whose constants come from the
// record (float registers c0, c1, ..., the value in the first component).
//
// Every filter leaves the state of its last pass (blending, depth test and writes, culling off,
// programs unbound). The mip-reading blurs (MipBlur, MaskedMipBlur, ZoomBlur) put the blend mode,
// sampler 0's mip filter, CopyFilter and CopyMipFlag back to 0/none; ZoomBlur also puts back wrap
// addressing (the border colour stays 0). The trail-blur passes put CopyFilter back to 0. Stages 1
// and 2 keep the textures the filters bound.
#include <algorithm>
#include <cmath>

#include "ops2d/ops2d_common.h"
#include "platform/gfx/device.h"
#include "platform/gfx/matrix.h"
#include "project/engine.h"
#include "project/handlers.h"
#include "render/quad_drawing.h"

namespace {

using render::ImageProgramId;

// The trail programs loop over their blur length, and the shader model they were written for stops
// a loop after 255 iterations; longer blurs are run at that length (a blur length of 32767 would
// otherwise take minutes per pass).
constexpr int kMaxTrailLength = 255;

void SetConstant(gfx::Device& d, std::uint32_t reg, float value) {
    const float c[4] = {value, 0, 0, 0};
    d.SetPixelShaderConstantF(reg, c, 1);
}

void BindPrograms(Engine& e, ImageProgramId pixel) {
    gfx::Device& d = *e.render.device;
    d.SetVertexShader(ops2d::ImageProgram(e, ImageProgramId::PassThroughVertexProgram));
    d.SetPixelShader(ops2d::ImageProgram(e, pixel));
}

void UnbindPrograms(gfx::Device& d) {
    d.SetPixelShader(nullptr);
    d.SetVertexShader(nullptr);
}

void Pass(Engine& e) {
    render::FullScreenPass(e.render, e.staging, e.messages);
}

void Capture(Engine& e, int k) {
    render::CaptureTarget(e.render, e.messages, k);
}

// Inputs of a single-pass filter: stage 0 (and 1) through BindTexture with the record's sources, or
// copy texture C0 bound directly to stage 0.
enum class Inputs { kCopy0, kSourcesP1P2 };

void SinglePass(Engine& e, Inputs inputs, ImageProgramId program, const float* constants, int count) {
    if (!e.render.device) return;
    gfx::Device& d = *e.render.device;
    if (inputs == Inputs::kSourcesP1P2) {
        render::BindTexture(e.render, e.messages, 0, P(e, 1), 0);
        render::BindTexture(e.render, e.messages, 1, P(e, 2), 1);
    } else {
        d.SetTexture(0, e.render.copyTextures[0]);  // directly: the binding lock does not apply
    }
    BindPrograms(e, program);
    for (int i = 0; i < count; ++i) SetConstant(d, std::uint32_t(i), constants[i]);
    // An image source of -1 has just copied the target into C0 (unless the bindings are locked; a
    // map source of -1 copies into C1 and draws nothing), so the pass need not copy it again.
    if (inputs == Inputs::kSourcesP1P2 && P(e, 1) == -1 &&
        e.render.quad.bindingLock != render::kBindingLocked)
        render::FullScreenPassNoCopy(e.render, e.staging, e.messages);
    else
        Pass(e);
    UnbindPrograms(d);
}

// p (1..8) over 512: the displacement amounts.
void Over512(const Engine& e, int first, int count, float* out) {
    for (int i = 0; i < count; ++i) out[i] = float(P(e, first + i)) / 512.0f;
}

// Blur length q, mode m: 0 both directions, 1 horizontal, 2 vertical, any other none. Each pass
// samples q points 2/px apart on one side with weights q (nearest) down to 1.
void TrailBlurPasses(Engine& e, int q, int m) {
    gfx::Device& d = *e.render.device;
    // Stated in the 1280-pixel screen's pixels: at another output size the step covers the same part
    // of the picture.
    const float px = ops2d::SquareViewportMode(e) ? 512.0f : float(render::kScreenWidth);
    if (q == 0) return Capture(e, 0);
    e.render.quad.copyFilter = gfx::TEXF_LINEAR;
    d.SetTexture(0, e.render.copyTextures[0]);
    d.SetVertexShader(ops2d::ImageProgram(e, ImageProgramId::PassThroughVertexProgram));
    // The programs declare q as an integer in register 0: it goes into integer register 0 and float
    // register c0 alike, so the program sees it whichever file its translation reads.
    const int length = std::min(q, kMaxTrailLength);
    const int ints[4] = {length, m, 0, 0};
    auto pass = [&](ImageProgramId program) {
        d.SetPixelShader(ops2d::ImageProgram(e, program));
        d.SetPixelShaderConstantI(0, ints, 1);
        SetConstant(d, 0, float(length));
        SetConstant(d, 1, px);
        Pass(e);
    };
    if (m == 0 || m == 2) {
        pass(ImageProgramId::TrailBlurPlusVProgram);
        pass(ImageProgramId::TrailBlurMinusVProgram);
    }
    if (m == 0 || m == 1) {
        pass(ImageProgramId::TrailBlurPlusUProgram);
        pass(ImageProgramId::TrailBlurMinusUProgram);
    }
    UnbindPrograms(d);
    e.render.quad.copyFilter = 0;
}

// Sharpen and Glow: C1 keeps the target, the trail blur blurs it, then one pass combines the
// unblurred C1 (stage 0) with the blurred target (C0, stage 1) with factor `a` in c0.
void CombineWithBlurred(Engine& e, ImageProgramId program, float a) {
    gfx::Device& d = *e.render.device;
    Capture(e, 1);
    TrailBlurPasses(e, P(e, 1), P(e, 2));
    Capture(e, 0);
    d.SetTexture(0, e.render.copyTextures[1]);
    d.SetTexture(1, e.render.copyTextures[0]);
    BindPrograms(e, program);
    SetConstant(d, 0, a);
    Pass(e);
    UnbindPrograms(d);
}

// Mip levels to add to a level of the active copy set, whose texels are finer than at 1280 x 720 when
// the back buffer is larger (0 at that size).
float CopyLevelOffset(const Engine& e) {
    return float(std::log2(render::CopyTexelScale(e.render)));
}

// MipBlur and MaskedMipBlur (`masked`): p1 strength, p2 blend mode, p3 bias, p4 gain, p5 noise; the
// masked form adds p6 mask source, p7 amplitude, p8 phase, p9 q.
void MipBlurPass(Engine& e, bool masked) {
    if (!e.render.device) return;
    gfx::Device& d = *e.render.device;
    render::QuadState& quad = e.render.quad;
    d.SetTexture(0, e.render.copyTextures[0]);
    quad.copyMipFlag = 1;
    // The edge and the levels are those of the set at 1280 x 720: a larger set is read further down
    // its chain, so the blur covers the same part of the picture.
    const float size = render::NominalCopyEdge(e.render);
    if (P(e, 1) <= 0) {
        Capture(e, 0);  // builds C0's mips too
        quad.copyMipFlag = 0;
        return;
    }
    const float width = float(P(e, 1) - 1) / 10.0f;
    render::SetBlendMode(e.render, P(e, 2));
    if (masked) render::BindTexture(e.render, e.messages, 1, P(e, 6), 2);
    BindPrograms(e, masked ? ImageProgramId::MaskedMipBlurProgram : ImageProgramId::MipBlurProgram);
    SetConstant(d, 0, size);
    SetConstant(d, 1, width);
    SetConstant(d, 2, float(P(e, 3)) / 255.0f);
    SetConstant(d, 3, float(P(e, 4)) / 100.0f + 1.0f);
    SetConstant(d, 4, float(P(e, 5)) / 100.0f);
    SetConstant(d, 5, float(e.interp.operatorTime));
    if (masked) {
        SetConstant(d, 6, float(P(e, 7)) / 255.0f);
        SetConstant(d, 7, float(P(e, 8)) / 255.0f);
        SetConstant(d, 8, float(P(e, 9)) / 255.0f + 1.0f);
    }
    SetConstant(d, masked ? 9 : 6, CopyLevelOffset(e));
    d.SetSamplerState(0, gfx::SAMP_MIPFILTER, gfx::TEXF_LINEAR);
    quad.copyFilter = gfx::TEXF_LINEAR;
    render::FullScreenPassBlended(e.render, e.staging, e.messages);  // its copy builds the mips read
    quad.copyFilter = 0;
    d.SetSamplerState(0, gfx::SAMP_MIPFILTER, gfx::TEXF_NONE);
    UnbindPrograms(d);
    render::SetBlendMode(e.render, 0);
    quad.copyMipFlag = 0;
}

// Writes `m` into the named matrix constant of a program with a constant table.
void SetMatrix(Engine& e, const gfx::ConstantTable& table, const char* name, const gfx::Matrix& m) {
    table.SetMatrix(*e.render.device, name, m.m);
}

}  // namespace

// p1 image source, p2 map source; c0..c5 = p3..p8 / 512: red, green, blue displacement along u by
// the map's red, then along v by its green.
void OpChromaDisplace(Engine& e) {
    float c[6];
    Over512(e, 3, 6, c);
    SinglePass(e, Inputs::kSourcesP1P2, ImageProgramId::ChromaDisplaceProgram, c, 6);
}

// p1 image, p2 map; red, green and blue zoomed about the centre by p3, p4, p5 / 512 times the map.
void OpChromaZoom(Engine& e) {
    float c[3];
    Over512(e, 3, 3, c);
    SinglePass(e, Inputs::kSourcesP1P2, ImageProgramId::ChromaZoomProgram, c, 3);
}

// p1 image, p2 map, p3 / 512 swirl amount (p4 and p5 / 512 are set too; the program ignores them).
void OpSwirlDisplace(Engine& e) {
    float c[3];
    Over512(e, 3, 3, c);
    SinglePass(e, Inputs::kSourcesP1P2, ImageProgramId::SwirlDisplaceProgram, c, 3);
}

// p1 image, p2 map; amounts p3, p4 / 512, map offset p5, p6 / 1000.
void OpOffsetDisplace(Engine& e) {
    const float c[4] = {float(P(e, 3)) / 512.0f, float(P(e, 4)) / 512.0f, float(P(e, 5)) / 1000.0f,
                        float(P(e, 6)) / 1000.0f};
    SinglePass(e, Inputs::kSourcesP1P2, ImageProgramId::DisplaceProgram, c, 4);
}

// Edge widths p1, p2 / 256 (a width ≤ 0 becomes 0.0001).
void OpMirrorBlend(Engine& e) {
    float c[2] = {float(P(e, 1)) / 256.0f, float(P(e, 2)) / 256.0f};
    for (float& w : c)
        if (w <= 0) w = 0.0001f;
    SinglePass(e, Inputs::kCopy0, ImageProgramId::MirrorBlendProgram, c, 2);
}

// Texel size 1/512 whatever the copy set.
void OpNormalMap(Engine& e) {
    const float c[1] = {512.0f};
    SinglePass(e, Inputs::kCopy0, ImageProgramId::NormalMapProgram, c, 1);
}

// p1 raster frequency, p2 / 256 threshold, p3 angle in degrees, p4 / 256 colour amount.
void OpHalftone(Engine& e) {
    const float c[4] = {float(P(e, 1)), float(P(e, 2)) / 256.0f, float(P(e, 3)), float(P(e, 4)) / 256.0f};
    SinglePass(e, Inputs::kCopy0, ImageProgramId::HalftoneProgram, c, 4);
}

// p1 levels (at least 1), gamma p2 / 256 + 0.6 (at least 0.1).
void OpPosterize(Engine& e) {
    const float c[2] = {float(std::max(1, int(P(e, 1)))), std::max(0.1f, float(P(e, 2)) / 256.0f + 0.6f)};
    SinglePass(e, Inputs::kCopy0, ImageProgramId::PosterizeProgram, c, 2);
}

// p1 blur length, p2 mode (0 both directions, 1 horizontal, 2 vertical).
void OpTrailBlur(Engine& e) {
    if (!e.render.device) return;
    TrailBlurPasses(e, P(e, 1), P(e, 2));
}

// Unsharp mask: unblurred + (p3/10 + 1) · (unblurred − blurred), blurred by the trail blur p1, p2.
void OpSharpen(Engine& e) {
    if (!e.render.device) return;
    CombineWithBlurred(e, ImageProgramId::SharpenProgram, float(P(e, 3)) / 10.0f + 1.0f);
}

// unblurred + p3/10 · blurred, blurred by the trail blur p1, p2.
void OpGlow(Engine& e) {
    if (!e.render.device) return;
    CombineWithBlurred(e, ImageProgramId::AddScaledProgram, float(P(e, 3)) / 10.0f);
}

// Emboss of the trail-blurred target (p1, p2) at angle p3 degrees (with 3.14 for π) and offset
// (p1 + p4/512)/512: 0.5 − blurred(u)/2 + blurred(u + offset)/2.
void OpEmboss(Engine& e) {
    if (!e.render.device) return;
    gfx::Device& d = *e.render.device;
    Capture(e, 1);
    const double angle = P(e, 3) * 3.14 / 180.0;
    TrailBlurPasses(e, P(e, 1), P(e, 2));
    const double length = (P(e, 1) + P(e, 4) / 512.0) / 512.0;
    d.SetTexture(0, e.render.copyTextures[1]);
    d.SetTexture(1, e.render.copyTextures[0]);
    BindPrograms(e, ImageProgramId::EmbossProgram);
    SetConstant(d, 0, float(std::sin(angle) * length));
    SetConstant(d, 1, float(std::cos(angle) * length));
    Pass(e);
    UnbindPrograms(d);
}

void OpMipBlur(Engine& e) {
    MipBlurPass(e, false);
}

void OpMaskedMipBlur(Engine& e) {
    MipBlurPass(e, true);
}

// p1 mip level, p2 blend mode, p3 bias, p4 gain, p5 samples, p6, p7 centre offset, p8 step, all
// sampled from C0's mips with transparent black outside. With no samples (p5 ≤ 0) nothing is drawn:
// C0 is refreshed (with its mips) and the state is left as after a blur.
void OpZoomBlur(Engine& e) {
    if (!e.render.device) return;
    gfx::Device& d = *e.render.device;
    render::QuadState& quad = e.render.quad;
    d.SetTexture(0, e.render.copyTextures[0]);
    quad.copyMipFlag = 1;
    render::SetBlendMode(e.render, P(e, 2));
    const int samples = P(e, 5);
    // A level above 0 is the same blur further down a copy set made larger with the back buffer; level
    // 0 and below read the top level, the finest there is.
    const float level = P(e, 1) > 0 ? float(P(e, 1)) + CopyLevelOffset(e) : float(P(e, 1));
    const float c[7] = {level,                   float(P(e, 3)) / 255.0f,   float(P(e, 4)) / 100.0f + 1.0f,
                        float(samples),          -float(P(e, 6)) / 1024.0f, float(P(e, 7)) / 1024.0f,
                        float(P(e, 8)) / 1024.0f};
    BindPrograms(e, ImageProgramId::ZoomBlurProgram);
    for (int i = 0; i < 7; ++i) SetConstant(d, std::uint32_t(i), c[i]);
    d.SetSamplerState(0, gfx::SAMP_ADDRESSU, gfx::TADDRESS_BORDER);
    d.SetSamplerState(0, gfx::SAMP_ADDRESSV, gfx::TADDRESS_BORDER);
    d.SetSamplerState(0, gfx::SAMP_BORDERCOLOR, 0);
    // At a level of 0 or less every sample reads the top level whatever the mip filter (the level
    // selects magnification), so the sampler leaves the mips out: the same picture, and the
    // rasteriser samples one level instead of blending two.
    d.SetSamplerState(0, gfx::SAMP_MIPFILTER, P(e, 1) <= 0 ? gfx::TEXF_NONE : gfx::TEXF_LINEAR);
    quad.copyFilter = gfx::TEXF_LINEAR;
    if (samples > 0) {
        // Nor does the pass's copy build C0's mips then: eight down-copies (each a driver blit that
        // waits for the rasteriser) that no sample of this pass reads. The levels below the top
        // keep what the last mip-building copy left, which only a mip-reading blur reads, and
        // each of those builds them afresh.
        if (P(e, 1) <= 0) quad.copyMipFlag = 0;
        render::FullScreenPassBlended(e.render, e.staging, e.messages);
    } else {
        Capture(e, 0);
    }
    quad.copyFilter = 0;
    d.SetSamplerState(0, gfx::SAMP_MIPFILTER, gfx::TEXF_NONE);
    UnbindPrograms(d);
    render::SetBlendMode(e.render, 0);
    d.SetSamplerState(0, gfx::SAMP_ADDRESSU, gfx::TADDRESS_WRAP);
    d.SetSamplerState(0, gfx::SAMP_ADDRESSV, gfx::TADDRESS_WRAP);
    quad.copyMipFlag = 0;
}

// p1 depth source (normally −3, the depth texture). Writes positions (x, y, z mapped to 0..1)
// reconstructed with the camera view.
void OpPositionFromDepth(Engine& e) {
    if (!e.render.device) return;
    gfx::Device& d = *e.render.device;
    render::BindTexture(e.render, e.messages, 0, P(e, 1), 0);
    BindPrograms(e, ImageProgramId::DepthToPositionProgram);
    const gfx::ConstantTable& table = e.render.imagePrograms.depthToPositionTable;
    const gfx::Matrix& view = e.render.view.cameraView;
    SetMatrix(e, table, "tVI", gfx::Transpose(view));
    const float v1[4] = {view(2, 0) + view(3, 0), view(2, 1) + view(3, 1), view(2, 2) + view(3, 2) - 1.0f, 0};
    table.SetVector(d, "v1", v1);
    SetMatrix(e, table, "tV", view);
    SetMatrix(e, table, "tP", e.render.view.projection);
    gfx::Matrix inverse;
    gfx::Inverse(e.render.view.projection, &inverse);
    SetMatrix(e, table, "tPi", inverse);
    const int slot = e.render.quad.currentTargetSlot;
    const bool slotTarget = slot >= 0 && slot < render::kTextureSlotCount;
    // The part of the depth texture the target covers: the slot's edge, or the back buffer's size.
    const float depthW = e.render.depthTexture ? float(e.render.depthTexture->Width()) : 2048.0f;
    const float depthH = e.render.depthTexture ? float(e.render.depthTexture->Height()) : 2048.0f;
    const float slotSize = slotTarget ? float(e.render.textureSlotSizes[std::size_t(slot)]) : 0.0f;
    const float rx = (slotTarget ? slotSize : float(e.render.screen.width)) / depthW;
    const float ry = (slotTarget ? slotSize : float(e.render.screen.height)) / depthH;
    table.SetFloat(d, "rx", rx);
    table.SetFloat(d, "ry", ry);
    Pass(e);
    UnbindPrograms(d);
}

// p1 position image, p2 light depth image, p3 colour image: the colour darkened where the light
// depth image shows an occluder, seen through StoredViewWorldMatrix. p5 is passed as `power`, which
// the program does not read.
void OpDepthShadow(Engine& e) {
    if (!e.render.device) return;
    gfx::Device& d = *e.render.device;
    render::BindTexture(e.render, e.messages, 0, P(e, 1), 0);
    render::BindTexture(e.render, e.messages, 1, P(e, 2), 0);
    render::BindTexture(e.render, e.messages, 2, P(e, 3), 0);
    BindPrograms(e, ImageProgramId::ShadowProgram);
    const gfx::ConstantTable& table = e.render.imagePrograms.shadowTable;
    const render::ViewState& v = e.render.view;
    const gfx::Matrix view = gfx::Multiply(v.sceneWorld, v.cameraView);
    SetMatrix(e, table, "light", v.storedViewWorld);
    SetMatrix(e, table, "view", view);
    SetMatrix(e, table, "proj", v.projection);
    SetMatrix(e, table, "vp", gfx::Multiply(view, v.projection));
    SetMatrix(e, table, "lvp", gfx::Multiply(v.storedViewWorld, v.projection));
    table.SetFloat(d, "power", float(P(e, 5)) / 255.0f);
    Pass(e);
    UnbindPrograms(d);
}
