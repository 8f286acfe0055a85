/*
 * Charges GL work to spans and turns query results into per-span figures. BeginSpan opens a slot,
 * the device's reports add to it while it is open, and EndSpan closes its queries. Sample counts,
 * and times taken by timer query, stay in GL until Collect reads them, empties the span list and
 * rewinds the query pools for reuse.
 */
#include "platform/gfx/work_meter.h"

#include <epoxy/gl.h>

#include "platform/gfx/device.h"

namespace gfx {

WorkMeter::WorkMeter(Device& device, const Options& options) : device_(device), options_(options) {
    if (options_.timeSpans) {
        GLint bits = 0;
        // With timer queries declined, bits stays 0 and the choice falls to kFinish.
        if (options_.preferTimerQueries) glGetQueryiv(GL_TIME_ELAPSED, GL_QUERY_COUNTER_BITS, &bits);
        timing_ = bits > 0 ? GpuTiming::kTimerQuery : GpuTiming::kFinish;
    }
    // Seeds the size for the first segment, because TargetChanged reports only later switches.
    if (const Surface* target = device_.GetRenderTarget(0))
        targetPixels_ = std::uint64_t(target->Width()) * std::uint64_t(target->Height());
    device_.SetWorkMeter(this);
}

WorkMeter::~WorkMeter() {
    // Ends the active queries before their names are deleted.
    if (open_) EndSpan();
    device_.SetWorkMeter(nullptr);
    if (!samplePool_.empty()) glDeleteQueries(GLsizei(samplePool_.size()), samplePool_.data());
    if (!timePool_.empty()) glDeleteQueries(GLsizei(timePool_.size()), timePool_.data());
}

// Creates a query only when the pool is used up; after Collect resets the cursor, the same names
// are handed out again.
unsigned WorkMeter::TakeQuery(std::vector<unsigned>& pool, std::size_t& next) {
    if (next == pool.size()) {
        unsigned q = 0;
        glGenQueries(1, &q);
        pool.push_back(q);
    }
    return pool[next++];
}

// Needs a span already counted, as spanCount_ - 1 is its index. A span with two target switches
// yields three segments, each holding one target size.
void WorkMeter::StartSegment() {
    const unsigned q = TakeQuery(samplePool_, nextSample_);
    glBeginQuery(GL_SAMPLES_PASSED, q);
    segments_.push_back(Segment{q, std::uint32_t(spanCount_ - 1), targetPixels_});
}

void WorkMeter::StopSegment() {
    glEndQuery(GL_SAMPLES_PASSED);
}

void WorkMeter::BeginSpan() {
    // GL allows one active query per target, so a span left open is closed first.
    if (open_) EndSpan();
    if (spanCount_ == spans_.size()) {
        spans_.emplace_back();
        timeQueries_.push_back(0);
    }
    // The slot may hold figures from before the last Collect.
    spans_[spanCount_] = SpanWork{};
    timeQueries_[spanCount_] = 0;
    ++spanCount_;
    if (timing_ == GpuTiming::kTimerQuery) {
        // The span starts with the GPU idle and its work in a scene of its own.
        glFinish();
        const unsigned q = TakeQuery(timePool_, nextTime_);
        glBeginQuery(GL_TIME_ELAPSED, q);
        timeQueries_[spanCount_ - 1] = q;
    } else if (timing_ == GpuTiming::kFinish) {
        glFinish();
    }
    open_ = true;
    if (options_.countFragments) StartSegment();
}

void WorkMeter::EndSpan() {
    if (!open_) return;
    if (options_.countFragments) StopSegment();
    open_ = false;
    if (timing_ == GpuTiming::kTimerQuery) {
        glEndQuery(GL_TIME_ELAPSED);
        glFlush();
    } else if (timing_ == GpuTiming::kFinish) {
        const auto start = std::chrono::steady_clock::now();
        glFinish();
        // current() still finds this span after open_ is cleared, because it depends on spanCount_
        // alone.
        current().gpuMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
}

std::span<const SpanWork> WorkMeter::Collect() {
    if (open_) EndSpan();
    for (const Segment& s : segments_) {
        GLuint64 samples = 0;
        // GL_QUERY_RESULT waits until the result is available.
        glGetQueryObjectui64v(s.query, GL_QUERY_RESULT, &samples);
        SpanWork& w = spans_[s.span];
        w.fragments += samples;
        w.floor.AddShaded(double(samples), double(s.targetPixels));
    }
    for (std::size_t i = 0; i < spanCount_; ++i) {
        // Zero marks a span without a timer query; its gpuMs stays as EndSpan left it.
        if (!timeQueries_[i]) continue;
        GLuint64 ns = 0;
        glGetQueryObjectui64v(timeQueries_[i], GL_QUERY_RESULT, &ns);
        spans_[i].gpuMs = double(ns) / 1e6;
    }
    const std::size_t count = spanCount_;
    segments_.clear();
    spanCount_ = 0;
    nextSample_ = nextTime_ = 0;
    // The view points into spans_, whose slots the next BeginSpan starts overwriting from index 0.
    return {spans_.data(), count};
}

void WorkMeter::TargetChanged(int width, int height) {
    // Recorded even between spans, since the next segment takes its size from here.
    targetPixels_ = std::uint64_t(width) * std::uint64_t(height);
    if (!open_) return;
    ++current().floor.targetSwitches;
    if (options_.countFragments) {
        StopSegment();
        StartSegment();
    }
}

void WorkMeter::Copied(std::uint64_t pixels, std::uint64_t targetPixels) {
    if (!open_) return;
    current().copyPixels += pixels;
    current().floor.AddShaded(double(pixels), double(targetPixels));
}

void WorkMeter::Cleared(std::uint64_t pixels) {
    if (!open_) return;
    current().floor.clearPixels += double(pixels);
}

void WorkMeter::Uploaded(std::uint64_t bytes) {
    if (!open_) return;
    current().floor.uploadBytes += double(bytes);
}

}  // namespace gfx
