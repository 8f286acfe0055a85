// The CPU cost of binding a project program with its full constant set, per draw:
//  - BindOnly: BindProjectProgram of a slot whose vertex and pixel programs declare every engine
//    constant (six matrices, the light-view pair, fog, time, scene window, grid, screen, viewer and
//    light vectors), 17 integer variables and two samplers, each set by name in both tables;
//  - BindAndDraw: the same binding followed by a one-pixel draw, so the constant upload the device
//    does at draw time is counted; DrawOnly is that draw with the program left bound (the floor).
// The per-draw cost of binding is BindAndDraw - DrawOnly (target: at most 10 us). The queue is drained
// every 256 draws inside the timing.
// Run: build/release/bench/shader_bind_bench  (add --benchmark_repetitions=5 for spread)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mesh/state.h"
#include "platform/gfx/device.h"
#include "platform/gfx/matrix.h"
#include "platform/res/resources.h"
#include "project/engine.h"
#include "project/registry.h"
#include "project/text_format.h"
#include "render/resources.h"
#include "render/staging.h"
#include "shaders/binding.h"
#include "shaders/shader_records.h"

namespace {

const char* kProject = R"(ShaderSource slot=3 <<HLSL
//vs:vs_all
//ps:ps_all
//vars
int i2; int i3; int i4; int i5; int i6; int i7; int i8; int i9; int i10;
int i11; int i12; int i13; int i14; int i15; int i16; int i17; int i18;
sampler Tdiff:register (s0);
sampler Tnorm:register (s1);
//endvars
float4x4 mW, mWV, mWVP, mWVPt, mV, mP, mL, mWLP;
int time, sceneStart, sceneFinish, instN, greedx, greedy, scrW, scrH;
float4 FogColor, VFogColor, vL, vVP;
float FogStart, FogEnd, VFogStart, VFogEnd;
float4 All() {
    float4 s = mul(float4(1, 2, 3, 1), mW) + mul(float4(1, 2, 3, 1), mWV) + mul(float4(1, 2, 3, 1), mWVP)
             + mul(float4(1, 2, 3, 1), mWVPt) + mul(float4(1, 2, 3, 1), mV) + mul(float4(1, 2, 3, 1), mP)
             + mul(float4(1, 2, 3, 1), mL) + mul(float4(1, 2, 3, 1), mWLP);
    s += float4(time, sceneStart, sceneFinish, instN) + float4(greedx, greedy, scrW, scrH);
    s += FogColor + VFogColor + vL + vVP + float4(FogStart, FogEnd, VFogStart, VFogEnd);
    s.x += i2 + i3 + i4 + i5 + i6 + i7 + i8 + i9 + i10 + i11 + i12 + i13 + i14 + i15 + i16 + i17 + i18;
    return s * 1e-9;
}
void vs_all(inout float4 p : POSITION0, inout float2 uv : TEXCOORD0, out float4 k : TEXCOORD1) {
    p = float4(p.xyz, 1);
    k = All();
}
float4 ps_all(float2 uv : TEXCOORD0, float4 k : TEXCOORD1) : COLOR {
    return k + All() + tex2D(Tdiff, uv) + tex2D(Tnorm, uv);
};
HLSL
UseShader slot=3 p2=1 p3=2 p4=3 p5=4 p6=5 p7=6 p8=7 p9=8 p10=9 p11=10 p12=11 p13=12 p14=13 p15=14 p16=15 p17=16 p18=17 p19=20 p20=21
)";

constexpr std::int32_t kUseShaderRecord = 256 + 65'792;

std::unique_ptr<Engine> MakeEngine() {
    auto e = std::make_unique<Engine>();
    e->messages.quiet = true;
    std::string error;
    if (!render::CreateDeviceAndResources(e->render, render::CreateOptions{}, e->messages, &res::EmbeddedResources(),
                                          &error)) {
        std::fprintf(stderr, "device: %s\n", error.c_str());
        return nullptr;
    }
    std::vector<std::uint8_t> blob;
    project::TextError textError;
    std::string loadError;
    if (!project::Assemble(std::string("ProjectHeader\n") + kProject, "bench.proj", &blob, &textError) ||
        !e->project.Load(blob, &loadError)) {
        std::fprintf(stderr, "project: %s%s\n", textError.Format().c_str(), loadError.c_str());
        return nullptr;
    }
    e->cursor = 256;
    project::HandlerOf(e->registry, 225)(*e);
    if (!e->shaders->slots[3].vertexProgram || !e->shaders->slots[3].pixelProgram) {
        std::fprintf(stderr, "the benchmark program does not compile\n");
        return nullptr;
    }
    gfx::Device& d = *e->render.device;
    d.SetRenderTarget(0, e->render.backBufferSurface);
    d.SetRenderState(gfx::RS_ZENABLE, 0);
    d.SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    d.SetFVF(gfx::kFvfVertex68);
    e->render.view.sceneWorld = gfx::Translation(0.5f, 0.25f, 1);
    e->render.view.cameraView = gfx::LookAtLH({1, 2, -3}, {0, 0, 0}, {0, 1, 0});
    e->render.view.projection = gfx::PerspectiveFovLH(1, 16.0f / 9, 0.1f, 100);
    e->render.view.lightView = gfx::LookAtLH({-2, 3, 1}, {0, 0, 0}, {0, 1, 0});
    d.BeginScene();
    return e;
}

// A triangle covering one pixel's centre.
void DrawPixel(gfx::Device& d) {
    render::Vertex v[3] = {};
    v[0].x = -1, v[0].y = 1;
    v[1].x = -1 + 4.0f / 1280, v[1].y = 1;
    v[2].x = -1, v[2].y = 1 - 4.0f / 720;
    d.DrawPrimitiveUP(gfx::PT_TRIANGLELIST, 1, v, sizeof(render::Vertex));
}

void BindOnly(benchmark::State& state) {
    auto e = MakeEngine();
    if (!e) {
        state.SkipWithError("no engine");
        return;
    }
    for (auto _ : state) {
        e->shaders->binding.instanceNumber++;
        shaders::BindProjectProgram(*e, 3, kUseShaderRecord);
    }
}

void Draws(benchmark::State& state, bool bind) {
    auto e = MakeEngine();
    if (!e) {
        state.SkipWithError("no engine");
        return;
    }
    gfx::Device& d = *e->render.device;
    shaders::BindProjectProgram(*e, 3, kUseShaderRecord);
    for (int i = 0; i < 64; ++i) DrawPixel(d);  // link and warm the program
    d.Finish();
    int n = 0;
    for (auto _ : state) {
        if (bind) {
            e->shaders->binding.instanceNumber++;
            shaders::BindProjectProgram(*e, 3, kUseShaderRecord);
        }
        DrawPixel(d);
        if (++n % 256 == 0) d.Finish();
    }
    d.Finish();
}

void BindAndDraw(benchmark::State& state) {
    Draws(state, true);
}
void DrawOnly(benchmark::State& state) {
    Draws(state, false);
}

}  // namespace

BENCHMARK(BindOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BindAndDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
