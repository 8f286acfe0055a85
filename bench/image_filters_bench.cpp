// Frame time of a 1280 x 720 filter chain (Glow, MipBlur, ZoomBlur, TrailBlur on the back buffer,
// 512 copy set) against its floor: the same number of full-screen passes and target copies, with
// the same copy filters and mip builds, each pass drawing through a one-tap copy program. Both run
// alternately in the same iterations, so the ratio is measured under the same machine load.
//
// The chain: Glow (trail length 4, both directions: a copy into C1, four trail passes, a copy into
// C0, the combining pass), MipBlur (one pass whose copy builds 8 mip levels), ZoomBlur (8 samples,
// likewise), TrailBlur (length 4, both directions: four passes). In all 11 passes, 13 target copies
// (10 of them linear) and 16 mip down-copies.
//
// Run: build/release/bench/image_filters_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/res/resources.h"
#include "project/engine.h"
#include "project/frame_device_steps.h"
#include "project/registry.h"
#include "project/text_format.h"
#include "render/quad_drawing.h"
#include "render/resources.h"
#include "render/state_helpers.h"

namespace {

// The chain as a production would use it, and the same chain with one sample per trail pass and
// per zoom-blur pass (the mip blur always takes nine): the second shows how much of the cost is the
// programs' samples rather than the passes and copies.
constexpr const char* kChains[2] = {
    "ProjectHeader\n"
    "Glow length=4 mode=0 amount=5\n"
    "MipBlur strength=20 blend=0 bias=0 gain=0 noise=30\n"
    "ZoomBlur level=1 blend=0 bias=0 gain=0 samples=8 centreX=0 centreY=0 step=20\n"
    "TrailBlur length=4 mode=0\n",
    "ProjectHeader\n"
    "Glow length=1 mode=0 amount=5\n"
    "MipBlur strength=20 blend=0 bias=0 gain=0 noise=30\n"
    "ZoomBlur level=1 blend=0 bias=0 gain=0 samples=1 centreX=0 centreY=0 step=20\n"
    "TrailBlur length=1 mode=0\n"};

struct Bench {
    std::unique_ptr<Engine> engine;
    std::vector<std::int32_t> records;  // offsets of the chain's records
};

Bench Make(int chain) {
    Bench b;
    b.engine = std::make_unique<Engine>();
    Engine& e = *b.engine;
    e.messages.quiet = true;
    std::string error;
    if (!render::CreateDeviceAndResources(e.render, render::CreateOptions{}, e.messages,
                                          &res::EmbeddedResources(), &error)) {
        std::fprintf(stderr, "device: %s\n", error.c_str());
        b.engine.reset();
        return b;
    }
    std::vector<std::uint8_t> blob;
    project::TextError textError;
    if (!project::Assemble(kChains[chain], "chain.proj", &blob, &textError) ||
        !e.project.Load(blob, &error)) {
        std::fprintf(stderr, "chain: %s %s\n", textError.Format().c_str(), error.c_str());
        b.engine.reset();
        return b;
    }
    for (std::int32_t offset = 256; offset + 256 <= std::int32_t(blob.size()); offset += 256)
        b.records.push_back(offset);
    gfx::Device& d = *e.render.device;
    d.SetRenderTarget(0, e.render.backBufferSurface);
    project::device_steps::SceneBeginStates(e, 0, 0, 0);  // the full 1280 x 720 viewport
    d.BeginScene();
    d.Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF336699, 1, 0);
    return b;
}

// Runs the chain's records `first` .. `last` (0..3: Glow, MipBlur, ZoomBlur, TrailBlur).
void RunChain(Bench& b, int first = 0, int last = 3) {
    Engine& e = *b.engine;
    for (int k = first; k <= last; ++k) {
        e.cursor = b.records[std::size_t(k)];
        project::HandlerOf(e.registry, project::RecordType(e.project, e.cursor))(e);
    }
}

// The same operators' passes and copies, in order, each pass through the copy program.
void RunFloor(Bench& b, int first = 0, int last = 3) {
    Engine& e = *b.engine;
    render::Resources& r = e.render;
    gfx::Device& d = *r.device;
    auto pass = [&] {
        d.SetTexture(0, r.copyTextures[0]);
        d.SetVertexShader(r.imagePrograms.Shader(render::ImageProgramId::PassThroughVertexProgram));
        d.SetPixelShader(r.imagePrograms.Shader(render::ImageProgramId::CopyProgram));
        render::FullScreenPass(r, e.staging, e.messages);
        d.SetPixelShader(nullptr);
        d.SetVertexShader(nullptr);
    };
    for (int k = first; k <= last; ++k) {
        switch (k) {
            case 0:  // Glow: a copy, four linear-copy passes, a copy, a pass
                render::CaptureTarget(r, e.messages, 1);
                r.quad.copyFilter = gfx::TEXF_LINEAR;
                for (int i = 0; i < 4; ++i) pass();
                r.quad.copyFilter = 0;
                render::CaptureTarget(r, e.messages, 0);
                pass();
                break;
            case 1:  // MipBlur and ZoomBlur: a linear copy that builds the mips, a pass
            case 2:
                r.quad.copyMipFlag = 1;
                r.quad.copyFilter = gfx::TEXF_LINEAR;
                pass();
                r.quad.copyMipFlag = 0;
                r.quad.copyFilter = 0;
                break;
            case 3:  // TrailBlur: four linear-copy passes
                r.quad.copyFilter = gfx::TEXF_LINEAR;
                for (int i = 0; i < 4; ++i) pass();
                r.quad.copyFilter = 0;
                break;
        }
    }
}

double Ms(std::chrono::steady_clock::duration t) {
    return std::chrono::duration<double, std::milli>(t).count();
}

// state.range(0), range(1): the first and last operator of the chain to run; range(2): the chain
// (0 as a production uses it, 1 with one sample per pass).
void BM_FilterChainAgainstFloor(benchmark::State& state) {
    Bench b = Make(int(state.range(2)));
    if (!b.engine) return state.SkipWithError("no device");
    const int first = int(state.range(0)), last = int(state.range(1));
    gfx::Device& d = *b.engine->render.device;
    for (int i = 0; i < 2; ++i) {  // warm the caches
        RunChain(b, first, last);
        RunFloor(b, first, last);
    }
    d.Finish();
    double chain = 0, floor = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        RunChain(b, first, last);
        d.Finish();
        const auto t1 = std::chrono::steady_clock::now();
        RunFloor(b, first, last);
        d.Finish();
        const auto t2 = std::chrono::steady_clock::now();
        chain += Ms(t1 - t0);
        floor += Ms(t2 - t1);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = double(state.iterations());
    state.counters["chain_ms"] = chain / n;
    state.counters["floor_ms"] = floor / n;
    state.counters["ratio"] = chain / floor;
}

// The whole chain, each operator on its own (Glow, MipBlur, ZoomBlur, TrailBlur), then the whole
// chain with one sample per pass.
BENCHMARK(BM_FilterChainAgainstFloor)
    ->Args({0, 3, 0})
    ->Args({0, 0, 0})
    ->Args({1, 1, 0})
    ->Args({2, 2, 0})
    ->Args({3, 3, 0})
    ->Args({0, 3, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
