// Start-up cost of the built-in image programs: translating all of them from HLSL to GLSL (glslang
// and SPIRV-Cross), without the cache, as the first run of a process does, and creating them on the
// device.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/hlsl_compiler.h"
#include "render/image_programs.h"
#include "render/staging.h"

namespace {

void BM_TranslateAllImagePrograms(benchmark::State& state) {
    for (auto _ : state) {
        for (const render::ImageProgramText& t : render::ImageProgramTexts()) {
            gfx::HlslResult r = gfx::TranslateHlsl(t.source, t.length, t.vertex ? "vs_main" : "ps_main",
                                                   t.vertex ? "vs_3_0" : "ps_3_0");
            if (!r.ok) state.SkipWithError(t.name);
            benchmark::DoNotOptimize(r.code.glsl.data());
        }
    }
    state.counters["programs"] = double(render::ImageProgramTexts().size());
}
BENCHMARK(BM_TranslateAllImagePrograms)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The most expensive single text, for scale.
void BM_TranslateFbmNoiseProgram(benchmark::State& state) {
    const render::ImageProgramText& t = render::ImageProgramTextOf(render::ImageProgramId::FbmNoiseProgram);
    for (auto _ : state) {
        gfx::HlslResult r = gfx::TranslateHlsl(t.source, t.length, "ps_main", "ps_3_0");
        benchmark::DoNotOptimize(r.code.glsl.data());
    }
}
BENCHMARK(BM_TranslateFbmNoiseProgram)->Unit(benchmark::kMillisecond);

// With the cache warm, a second engine's start-up costs only the lookups.
void BM_CompileImageProgramsCached(benchmark::State& state) {
    render::ImagePrograms programs;
    std::string errors;
    render::CompileImagePrograms(&programs, &errors);
    for (auto _ : state) {
        render::ImagePrograms again;
        render::CompileImagePrograms(&again, &errors);
        benchmark::DoNotOptimize(again.programs[0].code.glsl.data());
    }
}
BENCHMARK(BM_CompileImageProgramsCached)->Unit(benchmark::kMillisecond);

// A project's program text (outside input) is translated in a child process: fork, translate, pipe
// back. Each iteration compiles a text the cache has not seen.
void BM_CompileOutsideTextInChild(benchmark::State& state) {
    const render::ImageProgramText& t = render::ImageProgramTextOf(render::ImageProgramId::HslAdjustProgram);
    long n = 0;
    for (auto _ : state) {
        std::string text(t.source, t.length);
        text += "\n// " + std::to_string(n++);
        gfx::HlslResult r = gfx::CompileHlsl(text.data(), text.size(), "ps_main", "ps_3_0");
        if (!r.ok) state.SkipWithError("does not compile");
        benchmark::DoNotOptimize(r.code.glsl.data());
    }
}
BENCHMARK(BM_CompileOutsideTextInChild)->Unit(benchmark::kMillisecond);

void BM_TranslateHslAdjustInProcess(benchmark::State& state) {
    const render::ImageProgramText& t = render::ImageProgramTextOf(render::ImageProgramId::HslAdjustProgram);
    for (auto _ : state) {
        gfx::HlslResult r = gfx::TranslateHlsl(t.source, t.length, "ps_main", "ps_3_0");
        benchmark::DoNotOptimize(r.code.glsl.data());
    }
}
BENCHMARK(BM_TranslateHslAdjustInProcess)->Unit(benchmark::kMillisecond);

// Start-up on the device: every built-in text translated without the cache (as the first engine of a
// process does) and created as a device program (the driver compiles each stage). With argument 1,
// each pixel program is also drawn once with the pass-through vertex program, which links the pair:
// what the first frames pay on top.
void BM_CreateImageProgramsOnDevice(benchmark::State& state) {
    gfx::DeviceOptions options;
    options.backBufferWidth = options.backBufferHeight = 8;
    std::string error;
    std::unique_ptr<gfx::Device> device = gfx::Device::Create(options, &error);
    if (!device) {
        state.SkipWithError(error.c_str());
        return;
    }
    const bool draw = state.range(0) != 0;
    using Corner = render::Vertex;
    const std::array<Corner, 3> triangle = {
        {{-1, 1, 0, 0, 0, 0, 0, {}}, {1, 1, 0, 0, 0, 0, 0, {}}, {-1, -1, 0, 0, 0, 0, 0, {}}}};
    device->SetFVF(gfx::kFvfVertex68);
    for (auto _ : state) {
        std::vector<std::unique_ptr<gfx::Shader>> shaders;
        gfx::Shader* passThrough = nullptr;
        for (const render::ImageProgramText& t : render::ImageProgramTexts()) {
            gfx::HlslResult r = gfx::TranslateHlsl(t.source, t.length, t.vertex ? "vs_main" : "ps_main",
                                                   t.vertex ? "vs_3_0" : "ps_3_0");
            if (!r.ok) state.SkipWithError(t.name);
            shaders.push_back(t.vertex ? device->CreateVertexShader(r.code)
                                       : device->CreatePixelShader(r.code));
            if (!shaders.back()) state.SkipWithError(t.name);
            if (t.vertex) passThrough = shaders.back().get();
        }
        if (draw) {
            device->SetVertexShader(passThrough);
            for (const auto& s : shaders) {
                if (s->Stage() != gfx::ShaderStage::kPixel) continue;
                device->SetPixelShader(s.get());
                device->DrawPrimitiveUP(gfx::PT_TRIANGLELIST, 1, triangle.data(), sizeof(Corner));
            }
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
        }
        device->Finish();
    }
    state.counters["programs"] = double(render::ImageProgramTexts().size());
}
BENCHMARK(BM_CreateImageProgramsOnDevice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
