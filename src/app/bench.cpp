#include "app/bench.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/gfx/device.h"
#include "platform/os/frame_timing.h"
#include "project/engine.h"
#include "project/interpreter.h"

namespace app {

namespace {

constexpr int kFloorRepeats = 15;

// Shows "bench: done/count frames" on one terminal line, at most four times a second.
class Progress {
  public:
    explicit Progress(bool on) : on_(on) {}
    ~Progress() {
        if (shown_) std::fprintf(stderr, "\r%60s\r", "");
    }
    void Update(std::size_t done, std::size_t count, long frame, double ms) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(250) && done != count) return;
        last_ = now;
        shown_ = true;
        std::fprintf(stderr, "\rbench: %zu/%zu frames (frame %ld: %.2f ms)   ", done, count, frame, ms);
    }

  private:
    bool on_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

bool RunBench(Engine& e, const BenchOptions& o, const std::vector<std::string>& sceneLabels, BenchResult* r,
              std::string* error) {
    gfx::Device& device = *e.render.device;
    r->options = o;
    r->renderer = device.Context().Description();

    // The floor first, on a context of its own, so its memory comes and goes before the run's;
    // again after the run, so a change of the machine's load shows.
    if (o.floor) {
        if (!gfx::MeasureFloor(kFloorRepeats, &r->floorBefore, error)) return false;
        device.Context().MakeCurrent();
    }

    // Preparation pass at time 0, then (when A > 0) one frame at A - 1 so records before the
    // FrameTime record see the previous frame's time, as `render` does.
    os::FrameTimer timer;
    e.clock.kind = os::FrameClock::Kind::kVirtual;
    e.clock.partStartMs = 0.0;
    e.clock.SetFrame(0);
    project::ClearResumeMark(e);
    timer.Begin();
    project::RunFrame(e);
    device.Finish();
    r->preparationMs = timer.End();
    if (o.from > 0) {
        e.clock.SetFrame(o.from - 1);
        project::RunFrame(e);
        device.Finish();
    }

    project::FrameProfiler profiler(e, sceneLabels);
    std::unique_ptr<gfx::WorkMeter> meter;
    if (o.byOperator || o.floor) {
        gfx::WorkMeter::Options mo;
        mo.countFragments = o.floor;
        mo.timeSpans = o.byOperator;
        mo.preferTimerQueries = !o.finishTiming;
        meter = std::make_unique<gfx::WorkMeter>(device, mo);
        r->timing = meter->Timing();
        if (o.byOperator) profiler.MeasureRecords(meter.get());
    }
    // With a floor but no per-record spans, the whole frame is one span.
    const bool frameSpan = meter && !o.byOperator;

    // Everything the run keeps is made and touched now, so resident memory during the run shows
    // the engine and the driver only.
    const std::size_t count = static_cast<std::size_t>((o.to - o.from) / o.every + 1);
    r->scenes = profiler.Scenes();
    r->sceneWords = profiler.SceneWords();
    r->frames.assign(count, BenchFrame{});
    r->scenesEntered.assign(count * r->sceneWords, 0);

    e.interp.observer = &profiler;
    Progress progress(o.progress);
    r->residentStart = os::ResidentBytes();
    for (std::size_t i = 0; i < count; ++i) {
        const long k = o.from + static_cast<long>(i) * o.every;
        e.clock.SetFrame(k);
        profiler.BeginFrame();
        timer.Begin();
        if (frameSpan) meter->BeginSpan();
        project::RunFrame(e);
        if (frameSpan) meter->EndSpan();
        device.Finish();
        BenchFrame& f = r->frames[i];
        f.ms = timer.End();
        f.frame = k;
        profiler.EndFrame();
        if (frameSpan) {
            for (const gfx::SpanWork& w : meter->Collect()) {
                f.work.Add(w.floor);
                project::AddWork(r->work, w);
            }
        } else if (o.byOperator) {
            const project::Cost& last = profiler.LastFrame();
            f.work = last.floor;
            project::AddCost(r->work, last);
        }
        f.residentBytes = os::ResidentBytes();
        const auto bits = profiler.ScenesEntered();
        std::copy(bits.begin(), bits.end(), r->scenesEntered.begin() + static_cast<long>(i * r->sceneWords));
        progress.Update(i + 1, count, k, f.ms);
    }
    r->residentEnd = os::ResidentBytes();
    e.interp.observer = nullptr;
    r->operators = profiler.Operators();
    r->sceneCosts = profiler.SceneCosts();
    if (o.floor) {
        meter.reset();
        if (!gfx::MeasureFloor(kFloorRepeats, &r->floorAfter, error)) return false;
        device.Context().MakeCurrent();
        r->floor = gfx::FloorCosts::Mean(r->floorBefore, r->floorAfter);
    }
    return true;
}

}  // namespace app
