// Interpreter CPU time per frame: a project of 5,000 records with trivial handlers, every one of
// their 20 parameters modulated, including the per-frame copy of the project image. The device steps
// of the frame are not part of this figure.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "project/engine.h"
#include "project/interpreter.h"
#include "project/text_format.h"

namespace {

void Trivial(Engine& e) {
    benchmark::DoNotOptimize(P(e, 1));
}

std::string Values(int v) {
    std::string s;
    for (int i = 0; i < 20; ++i) {
        s += ' ';
        s += std::to_string(v + i);
    }
    return s;
}

std::unique_ptr<Engine> ModulatedProject(const char* modeOp) {
    std::string text = "ProjectHeader \"bench\"\nRootSceneBegin screen=1\nResumePoint\n";
    text += std::string(modeOp) + "\nModRate" + Values(10) + "\nModAmplitude" + Values(100) + "\nModPhase" +
            Values(0) + "\n";
    for (int i = 0; i < 5000; ++i) text += "SpotRect" + Values(i % 1000) + "\n";
    text += "FrameTime\nProjectEnd\n";
    std::vector<std::uint8_t> blob;
    project::TextError error;
    if (!project::Assemble(text, "bench.proj", &blob, &error)) throw std::runtime_error(error.Format());
    auto e = std::make_unique<Engine>();
    e->registry.entries[3].handler = &Trivial;
    e->project.Load(blob);
    project::RunFrame(*e);  // the first frame runs the preparation part
    return e;
}

void BM_Frame(benchmark::State& state, const char* modeOp) {
    auto e = ModulatedProject(modeOp);
    for (auto _ : state) project::RunFrame(*e);
    state.counters["records"] = 5000;
}

BENCHMARK_CAPTURE(BM_Frame, sine, "ModSine")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, square_ramp, "ModSquareRamp")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, random, "ModRandom")->Unit(benchmark::kMicrosecond);

// The image copy alone, for reference.
void BM_ImageCopy(benchmark::State& state) {
    auto e = std::make_unique<Engine>();
    for (auto _ : state) {
        e->project.BeginFrame();
        e->project.EndFrame();
    }
}
BENCHMARK(BM_ImageCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
