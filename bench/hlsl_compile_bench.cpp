// Start-up cost of the built-in image programs: translating all of them from HLSL to GLSL (glslang
// and SPIRV-Cross), without the cache, as the first run of a process does.
#include <benchmark/benchmark.h>

#include "platform/gfx/hlsl_compiler.h"
#include "render/image_programs.h"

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

}  // namespace

BENCHMARK_MAIN();
