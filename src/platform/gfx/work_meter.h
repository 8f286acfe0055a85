// The device's profiling hook: while a WorkMeter is attached, the device reports the GL work it
// issues (draws, target switches, copies, clears, uploads) and the meter charges it to the span
// that is open, together with the samples the draws wrote (occlusion queries, restarted at every
// target switch so each count knows its target's size) and, when asked, the span's GPU time.
// Nothing of this runs while no meter is attached: the device tests one pointer per call.
//
// GPU time: every span starts with the GPU idle, so the CPU time measured around it is its own
// (a span waits only for GPU work it needs itself, as when a copy on llvmpipe reads back the
// target it has just drawn). With timer queries (GL_TIME_ELAPSED) the span's work is then flushed
// as a scene of its own, because a binning rasteriser such as llvmpipe runs a query's begin and
// end in every tile of a scene, so a query shares its time with everything else in that scene.
// Without timer queries, or when asked, the meter takes the wall time of a wait for the GPU at the
// end of the span, which includes the cost of the wait itself. Either way spans are measured apart
// from one another, which costs the overlap a frame otherwise has: measured frames take longer.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/gfx/floor_costs.h"

namespace gfx {

class Device;

// The GL work of one span.
struct SpanWork {
    std::uint32_t draws = 0;
    std::uint64_t fragments = 0;   // samples written by draws (0 unless fragments are counted)
    std::uint64_t copyPixels = 0;  // destination pixels of surface copies
    // Fragments and copies by their target's size, clears, switches and bytes uploaded to buffers
    // and textures, as the floor prices them.
    FloorWork floor;
    double gpuMs = -1;  // GPU time of the span; < 0 when not timed
};

enum class GpuTiming { kNone, kTimerQuery, kFinish };

class WorkMeter {
  public:
    struct Options {
        bool countFragments = true;
        bool timeSpans = false;
        bool preferTimerQueries = true;  // false: wall time around a finish even where queries exist
    };

    // Attaches to `device`, whose context must be current; detaches when destroyed.
    WorkMeter(Device& device, const Options& options);
    ~WorkMeter();
    WorkMeter(const WorkMeter&) = delete;
    WorkMeter& operator=(const WorkMeter&) = delete;

    GpuTiming Timing() const { return timing_; }

    // Spans do not nest; work issued outside a span is counted nowhere.
    void BeginSpan();
    void EndSpan();
    // After the GPU has finished everything (Device::Finish): the spans ended since the last call,
    // in order. The storage is reused by the next call.
    std::span<const SpanWork> Collect();

  private:
    friend class Device;
    friend class Surface;
    friend class Buffer;
    // Called by the device layer.
    void TargetChanged(int width, int height);
    void Drew() {
        if (open_) ++current().draws;
    }
    void Copied(std::uint64_t pixels, std::uint64_t targetPixels);
    void Cleared(std::uint64_t pixels);
    void Uploaded(std::uint64_t bytes);

    SpanWork& current() { return spans_[spanCount_ - 1]; }
    void StartSegment();
    void StopSegment();
    unsigned TakeQuery(std::vector<unsigned>& pool, std::size_t& next);

    struct Segment {
        unsigned query;
        std::uint32_t span;
        std::uint64_t targetPixels;
    };

    Device& device_;
    Options options_;
    GpuTiming timing_ = GpuTiming::kNone;
    bool open_ = false;
    std::uint64_t targetPixels_ = 0;
    std::chrono::steady_clock::time_point finishStart_{};

    // Reused across collections: they grow to the largest frame and stay.
    std::vector<SpanWork> spans_;
    std::size_t spanCount_ = 0;
    std::vector<Segment> segments_;
    std::vector<unsigned> timeQueries_;  // one per span while timing with queries
    std::vector<unsigned> samplePool_, timePool_;
    std::size_t nextSample_ = 0, nextTime_ = 0;
};

}  // namespace gfx
