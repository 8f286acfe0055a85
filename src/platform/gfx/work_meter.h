// The device's profiling hook: while a WorkMeter is attached, the device reports the GL work it
// issues (draws, target switches, copies, clears, uploads) and the meter charges it to the span
// that is open, together with the samples the draws wrote (occlusion queries, restarted at every
// target switch so each count knows its target's size) and, when asked, the span's GPU time.
// Nothing of this runs while no meter is attached: the device tests one pointer per call.
//
// GPU time: with timer queries (GL_TIME_ELAPSED) each span is flushed on its own, because a
// binning rasteriser such as llvmpipe runs a query's begin and end in every tile of a scene, so a
// query shares its time with everything else in that scene. Without timer queries the meter waits
// for the GPU at the start and the end of a span and takes the wall time of the second wait.
// Either way spans are measured apart from one another, which costs the overlap a frame otherwise
// has: per-span times add up to more than an unmeasured frame.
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
    std::uint32_t targetSwitches = 0;
    std::uint64_t fragments = 0;    // samples written by draws (0 unless fragments are counted)
    std::uint64_t copyPixels = 0;   // destination pixels of surface copies
    std::uint64_t clearPixels = 0;  // pixels cleared, once per plane (colour; depth and stencil)
    std::uint64_t uploadBytes = 0;  // bytes handed to buffers and textures
    double gpuMs = -1;              // GPU time of the span; < 0 when not timed
    double floorMs = 0;             // what the work costs at the floor (0 without a floor)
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
    // Costs the spans' work at this floor from now on (null: no floor).
    void SetFloor(const FloorCosts* floor) { floor_ = floor; }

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
    const FloorCosts* floor_ = nullptr;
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
