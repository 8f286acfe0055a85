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

constexpr int kFloorRepeats = 15;       // before and after the run
constexpr int kFloorSampleRepeats = 3;  // during the run
constexpr double kFloorSampleSeconds = 2.0;
constexpr std::size_t kFloorWindow = 5;  // samples around a frame that price it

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

// Prices each frame at the median of the floor samples taken nearest to it, and the run as a whole
// at the median of all samples. The grid upload is measured before and after the run only.
void PriceFrames(const std::vector<std::size_t>& sampledAt, BenchResult* r) {
    const std::vector<gfx::FloorCosts>& samples = r->floorSamples;
    const std::size_t n = samples.size();
    const double gridUploadMs = (r->floorBefore.gridUploadMs + r->floorAfter.gridUploadMs) / 2;
    const std::size_t window = std::min(kFloorWindow, n);
    std::size_t next = 0;  // first sample taken after frame i
    for (std::size_t i = 0; i < r->frames.size(); ++i) {
        while (next < n && sampledAt[next] <= i) ++next;
        // `window` consecutive samples centred on the frame, kept inside the list.
        const std::size_t first = std::min(next > window / 2 ? next - window / 2 : 0, n - window);
        gfx::FloorCosts local = gfx::FloorCosts::Median({samples.data() + first, window});
        local.gridUploadMs = gridUploadMs;
        local.gridBytes = r->floorBefore.gridBytes;
        r->frames[i].floorMs = local.Ms(r->frames[i].work);
    }
    r->floor = gfx::FloorCosts::Median(samples);
    r->floor.gridUploadMs = gridUploadMs;
    r->floor.gridBytes = r->floorBefore.gridBytes;
}

}  // namespace

bool RunBench(Engine& e, const BenchOptions& o, const std::vector<std::string>& sceneLabels, BenchResult* r,
              std::string* error) {
    gfx::Device& device = *e.render.device;
    r->options = o;
    r->renderer = device.Context().Description();

    // The floor on a context of its own: fully before and after the run, and briefly every few
    // seconds during it, so each frame is priced at the machine's speed of the moment.
    std::unique_ptr<gfx::FloorProbe> probe;
    if (o.floor) {
        probe = gfx::FloorProbe::Create(error);
        if (!probe) return false;
        r->floorBefore = probe->Measure(kFloorRepeats, true);
        device.Context().MakeCurrent();
    }

    // Preparation pass at time 0, the rehearsal of the cuts, then (when A > 0) one frame at A - 1
    // so records before the FrameTime record see the previous frame's time, as `render` does.
    os::FrameTimer timer;
    // The meter's fragment counting changes what the driver compiles for a draw, so it is made
    // first and the rehearsed frames are drawn inside its spans, as the timed frames are.
    std::unique_ptr<gfx::WorkMeter> meter;
    if (o.byOperator || o.floor) {
        gfx::WorkMeter::Options mo;
        mo.countFragments = o.floor;
        mo.timeSpans = o.byOperator;
        mo.preferTimerQueries = !o.finishTiming;
        meter = std::make_unique<gfx::WorkMeter>(device, mo);
    }
    project::PartStart how{.from = o.from};
    if (meter)
        how.aroundRehearsedFrame = [&](bool begin) {
            if (begin) {
                meter->BeginSpan();
            } else {
                meter->EndSpan();
                meter->Collect();
            }
        };
    const project::PartStartReport start = project::StartPart(e, how);
    device.Finish();
    r->preparationMs = start.preparationMs;
    r->rehearsalMs = start.rehearsalMs;
    r->rehearsedFrames = start.rehearsedFrames;
    r->rehearsalSavedBytes = start.savedBytes;
    auto runFrame = [&](long k) {
        e.clock.SetFrame(k);
        project::RunFrame(e);
        device.Finish();
    };
    if (o.warmUp) {
        r->residentBeforeWarmUp = os::ResidentBytes();
        for (long k = o.from; k <= o.to; k += o.every) runFrame(k);
        if (o.from > 0) runFrame(o.from - 1);
    }

    project::FrameProfiler profiler(e, sceneLabels);
    if (meter) {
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
    std::vector<std::size_t> sampledAt;  // frame index each floor sample was taken before
    if (o.floor) {
        r->floorSamples.reserve(1024);
        sampledAt.reserve(1024);
        r->floorSamples.assign(1, r->floorBefore);
        sampledAt.assign(1, 0);
    }
    auto lastSample = std::chrono::steady_clock::now();

    e.interp.observer = &profiler;
    Progress progress(o.progress);
    r->residentStart = os::ResidentBytes();
    for (std::size_t i = 0; i < count; ++i) {
        const long k = o.from + static_cast<long>(i) * o.every;
        if (probe && std::chrono::steady_clock::now() - lastSample >
                         std::chrono::duration<double>(kFloorSampleSeconds)) {
            r->floorSamples.push_back(probe->Measure(kFloorSampleRepeats, false));
            sampledAt.push_back(i);
            device.Context().MakeCurrent();
            lastSample = std::chrono::steady_clock::now();
        }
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
    r->sceneFrames = profiler.SceneFrames();
    if (o.byOperator) {
        r->recordOffsets = profiler.RecordOffsets();
        r->recordCosts = profiler.RecordCosts();
        r->recordTypes.clear();
        for (std::int32_t offset : r->recordOffsets)
            r->recordTypes.push_back(project::ReadInt16(e.project.Master(), offset));
    }
    if (probe) {
        meter.reset();
        r->floorAfter = probe->Measure(kFloorRepeats, true);
        device.Context().MakeCurrent();
        r->floorSamples.push_back(r->floorAfter);
        sampledAt.push_back(count);
        PriceFrames(sampledAt, r);
    }
    return true;
}

}  // namespace app
