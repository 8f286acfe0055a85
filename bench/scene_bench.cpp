// Costs of the scene modifiers and cameras on the CPU (no device), each against a floor measured in
// the same run:
//  - the grid chain: a 255 x 255 plane subdivided once with cubic midpoints (to 510 x 510, 261,121
//    vertices), smoothed once, selected by a sphere and rotated, against building the plane alone;
//  - the key-framed camera: a timeline of 200 key records, every one searching the keys each frame,
//    against the same timeline of fixed cameras.
// Run: build/release/bench/scene_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "project/engine.h"
#include "project/interpreter.h"
#include "project/text_format.h"

namespace {

std::unique_ptr<Engine> MakeEngine(const std::string& text) {
    auto e = std::make_unique<Engine>();
    e->messages.quiet = true;
    std::vector<std::uint8_t> blob;
    project::TextError error;
    std::string loadError;
    if (!project::Assemble("ProjectHeader\nRootSceneBegin\nResumePoint\n" + text + "ProjectEnd\n",
                           "bench.proj", &blob, &error) ||
        !e->project.Load(blob, &loadError)) {
        std::fprintf(stderr, "bench project: %s%s\n", error.Format().c_str(), loadError.c_str());
        return nullptr;
    }
    return e;
}

void RunFrames(benchmark::State& state, const std::string& text) {
    auto e = MakeEngine(text);
    if (!e) {
        state.SkipWithError("project");
        return;
    }
    for (auto _ : state) {
        project::RunFrame(*e);
        benchmark::DoNotOptimize(e->staging.vertex.vertices[0]);
    }
}

const std::string kPlane = "MeshPlane 0 0 0 4000 4000 0 -5 0 255 255\n";

void BM_PlaneOnly(benchmark::State& state) {
    RunFrames(state, kPlane);
}
void BM_PlaneSubdivideSmoothSelectRotate(benchmark::State& state) {
    RunFrames(state, kPlane +
                         "GridSubdivide 1 1\nGridSmooth 1\nSelectNone\nSelectSphere 1 0 0 0 3000 0 1\n"
                         "GridRotate 450 2\n");
}

std::string Cameras(bool keyed) {
    std::string text;
    for (int k = 0; k < 200; ++k) {
        text += "KeyCamera " + std::to_string(k) + " 1000 -3000 0 0 0 0 " + (keyed ? "1 " : "0 ") +
                std::to_string(k * 30) + "\n";
    }
    return text + "FrameTime\n";
}
void BM_FixedCameras200(benchmark::State& state) {
    RunFrames(state, Cameras(false));
}
void BM_KeyedCameras200(benchmark::State& state) {
    RunFrames(state, Cameras(true));
}

}  // namespace

BENCHMARK(BM_PlaneOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneSubdivideSmoothSelectRotate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedCameras200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyedCameras200)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
