// The 257-tap filters and the chorus on 8 seconds of sound. "realtime" is seconds of sound
// processed per second of run time (the target is at least 50 on one core).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "project/engine.h"
#include "project/registry.h"
#include "sound/sound_state.h"

namespace {

// Times single sound operators by calling their handlers directly, without a project or the
// interpreter. Each benchmark passes a type and parameters to RunOperator, which writes them as a
// record, points the engine's cursor at it and runs the handler over the work buffer, refilled
// from Source() before every call.
constexpr int kSamples = 8 * 44100;

std::vector<std::int16_t> Source() {
    std::vector<std::int16_t> v(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        // The peak is at most 9000 + 7000 + 1000 = 17000, within 16 bits. The product needs 64
        // bits, as 352,799 * 7919 is about 2.79 billion.
        v[i] = static_cast<std::int16_t>(9000 * std::sin(i * 0.031) + 7000 * std::sin(i * 0.37) +
                                         static_cast<int>(std::int64_t(i) * 7919 % 2001) - 1000);
    }
    return v;
}

void RunOperator(benchmark::State& state, int type, std::initializer_list<int> params) {
    Engine e;
    std::uint8_t* image = e.project.Current();
    project::WriteInt16(image, 256, type);
    int i = 1;
    // The type sits at byte 256 and parameters follow as 16-bit values from 258, so a sixth lands
    // at 268.
    for (int p : params) project::WriteInt16(image, 256 + 2 * i++, p);
    e.cursor = 256;
    const project::OperatorHandler handler = project::HandlerOf(e.registry, type);
    const std::vector<std::int16_t> source = Source();
    e.sound->sampleCount = kSamples;
    for (auto _ : state) {
        // Restores the input, so no pass filters the previous pass's output; this copy is inside
        // the timing.
        std::memcpy(e.sound->Work(), source.data(), source.size() * 2);
        handler(e);
        benchmark::DoNotOptimize(e.sound->Work()[kSamples / 2]);
    }
    // The 8 seconds are multiplied by the iteration count: 10 passes in one second give 80.
    state.counters["realtime"] = benchmark::Counter(8.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_HighPass(benchmark::State& state) {
    RunOperator(state, 145, {500});
}
void BM_SixBandEqualizer(benchmark::State& state) {
    RunOperator(state, 155, {260, 220, 200, 180, 160, 140});
}
void BM_SixBandEqualizerZero(benchmark::State& state) {
    RunOperator(state, 195, {60, 20, 0, -20, -40, -60});
}
void BM_Chorus3Voices(benchmark::State& state) {
    RunOperator(state, 154, {3, 8, 3000, 0, 128});
}
void BM_Chorus8Voices(benchmark::State& state) {
    RunOperator(state, 154, {8, 12, 3000, 0, 128});
}

BENCHMARK(BM_HighPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixBandEqualizer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixBandEqualizerZero)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chorus3Voices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chorus8Voices)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
