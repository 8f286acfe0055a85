// The alpha and colour image operators. Each is one full-screen pass over the current target through
// a built-in pixel program: the target is copied into C0 (bound to stage 0, read as it was before the
// pass) and redrawn with the program applied, so the operator works in place. Constants are the
// record's parameters over 255, 256 or 100 as each operator says.
//
// Operators that rewrite alpha make sure alpha is written: with alpha writes off they switch the mask
// to red-green-blue-alpha for the pass and back to red-green-blue after it. Invert does the opposite:
// with alpha writes on it switches them off for the pass and back to red-green-blue-alpha after, so
// alpha is never inverted.
#include <numbers>

#include "ops2d/ops2d_common.h"
#include "platform/gfx/device.h"
#include "project/engine.h"
#include "project/handlers.h"
#include "render/quad_drawing.h"
#include "render/state_helpers.h"

namespace {

using render::ImageProgramId;

enum class Guard { kNone, kAlphaOn, kAlphaOff };

struct Pass {
    ImageProgramId program;
    bool bindProgram = true;   // false: the pass keeps whatever pixel program is bound
    bool secondInput = false;  // stage 1 = BindTexture(1, p1, 1)
    Guard guard = Guard::kNone;
    float constants[5] = {};
    int constantCount = 0;
};

void RunPass(Engine& e, const Pass& pass) {
    if (!e.render.device) return;
    gfx::Device& d = *e.render.device;
    // Directly on the device: the binding lock does not apply.
    d.SetTexture(0, e.render.copyTextures[0]);
    if (pass.secondInput) render::BindTexture(e.render, e.messages, 1, P(e, 1), 1);
    const bool alphaWrites = e.render.view.alphaWriteFlag == 1;
    bool restore = false;
    if (pass.guard == Guard::kAlphaOn && !alphaWrites) {
        render::ColourWriteMask(e.render, 1);
        restore = true;
    } else if (pass.guard == Guard::kAlphaOff && alphaWrites) {
        render::ColourWriteMask(e.render, 0);
        restore = true;
    }
    d.SetVertexShader(ops2d::ImageProgram(e, ImageProgramId::PassThroughVertexProgram));
    if (pass.bindProgram) d.SetPixelShader(ops2d::ImageProgram(e, pass.program));
    for (int i = 0; i < pass.constantCount; ++i) {
        const float c[4] = {pass.constants[i], pass.constants[i], pass.constants[i], pass.constants[i]};
        d.SetPixelShaderConstantF(std::uint32_t(i), c, 1);
    }
    render::FullScreenPass(e.render, e.staging, e.messages);
    d.SetPixelShader(nullptr);
    d.SetVertexShader(nullptr);
    if (restore) render::ColourWriteMask(e.render, pass.guard == Guard::kAlphaOn ? 0 : 1);
}

Pass Simple(ImageProgramId id, Guard guard) {
    Pass p{id};
    p.guard = guard;
    return p;
}

// Pass with p1..pn divided by `divisor` in c0..c(n−1).
Pass Scaled(ImageProgramId id, Guard guard, const Engine& e, int n, float divisor) {
    Pass p = Simple(id, guard);
    for (int i = 0; i < n; ++i) p.constants[i] = float(P(e, i + 1)) / divisor;
    p.constantCount = n;
    return p;
}

}  // namespace

void OpBlendMode(Engine& e) {
    render::SetBlendMode(e.render, P(e, 1));
}

void OpAlphaFromLuma(Engine& e) {
    RunPass(e, Simple(ImageProgramId::AlphaFromAverageProgram, Guard::kAlphaOn));
}
void OpAlphaToRgb(Engine& e) {
    RunPass(e, Simple(ImageProgramId::AlphaToGreyProgram, Guard::kAlphaOn));
}
void OpAlphaInvert(Engine& e) {
    RunPass(e, Simple(ImageProgramId::InvertAlphaProgram, Guard::kAlphaOn));
}
void OpAlphaSet(Engine& e) {
    RunPass(e, Scaled(ImageProgramId::SetAlphaProgram, Guard::kAlphaOn, e, 1, 255.0f));
}
void OpInvert(Engine& e) {
    RunPass(e, Simple(ImageProgramId::InvertProgram, Guard::kAlphaOff));
}

// p1 the mask (a texture slot, or −1 for a copy of the target); p2 = 0 multiplies alpha by the
// mask's alpha, p2 = 1 by its complement; any other p2 keeps the pixel program already bound.
void OpAlphaMask(Engine& e) {
    Pass p = Simple(P(e, 2) == 1 ? ImageProgramId::AlphaCutProgram : ImageProgramId::AlphaMultiplyProgram,
                    Guard::kAlphaOn);
    p.bindProgram = P(e, 2) == 0 || P(e, 2) == 1;
    p.secondInput = true;
    RunPass(e, p);
}

void OpAlphaCopy(Engine& e) {
    Pass p = Simple(ImageProgramId::AlphaFromSecondProgram, Guard::kAlphaOn);
    p.secondInput = true;
    RunPass(e, p);
}

void OpDesaturate(Engine& e) {
    RunPass(e, Scaled(ImageProgramId::DesaturateProgram, Guard::kNone, e, 1, 256.0f));
}
void OpLevelBrightness(Engine& e) {
    RunPass(e, Scaled(ImageProgramId::LevelProgram, Guard::kNone, e, 2, 256.0f));
}
// The program scales the alpha sine by the red factor c0, not by c3.
void OpSineColour(Engine& e) {
    RunPass(e, Scaled(ImageProgramId::SineChannelsProgram, Guard::kNone, e, 4, 100.0f));
}
void OpChannelScale(Engine& e) {
    RunPass(e, Scaled(ImageProgramId::ScaleChannelsProgram, Guard::kNone, e, 4, 256.0f));
}

void OpGradientMap(Engine& e) {
    Pass p = Simple(ImageProgramId::ChannelLookupProgram, Guard::kNone);
    p.secondInput = true;
    RunPass(e, p);
}

// c0 is the hue offset in radians, added by the program to a hue measured in turns.
void OpHslAdjust(Engine& e) {
    Pass p = Simple(ImageProgramId::HslAdjustProgram, Guard::kNone);
    p.constants[0] = float(P(e, 1)) * std::numbers::pi_v<float> / 180.0f;
    p.constants[1] = float(P(e, 2)) / 256.0f + 1.0f;
    p.constants[2] = float(P(e, 3)) / 256.0f;
    p.constants[3] = float(P(e, 4)) / 256.0f;
    p.constants[4] = 1.0f;
    p.constantCount = 5;
    RunPass(e, p);
}

void OpRgbSet(Engine& e) {
    if (e.render.device)
        render::CaptureTarget(e.render, e.messages, 0);  // an extra copy; the pass copies again
    RunPass(e, Scaled(ImageProgramId::SetColourProgram, Guard::kAlphaOn, e, 3, 255.0f));
}
