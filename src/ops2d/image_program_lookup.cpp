#include <string>

#include "ops2d/ops2d_state.h"
#include "platform/gfx/hlsl_compiler.h"
#include "project/engine.h"

namespace ops2d {

gfx::Shader* ImageProgram(Engine& e, render::ImageProgramId id) {
    const auto i = std::size_t(id);
    State& s = *e.ops2d;
    if (s.programs[i] || s.failed[i] || !e.render.device) return s.programs[i].get();
    const render::ImageProgramText& t = render::ImageProgramTextOf(id);
    const gfx::HlslResult r = gfx::CompileHlsl(t.source, t.length, t.vertex ? "vs_main" : "ps_main",
                                               t.vertex ? "vs_3_0" : "ps_3_0", gfx::HlslSource::kBuiltIn);
    std::string error = r.errors;
    if (r.ok)
        s.programs[i] = t.vertex ? e.render.device->CreateVertexShader(r.code, &error)
                                 : e.render.device->CreatePixelShader(r.code, &error);
    if (!s.programs[i]) {
        s.failed[i] = true;
        e.messages.Log(std::string("image program ") + t.name + ": " + error);
    }
    return s.programs[i].get();
}

float CatmullRom(double p0, double p1, double p2, double p3, double t) {
    return float(p1 + (t / 2) * ((p2 - p0) + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0))));
}

}  // namespace ops2d
