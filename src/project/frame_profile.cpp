/*
 * Walks the project image once to list its records and scenes, then charges each record the walk
 * runs to its operator type, its scene, the frame and the record itself. CPU time is booked as
 * soon as a record ends, while GPU work waits until EndFrame collects the meter's spans.
 * BeforeRecord leaves the scene, record index and start time in members that AfterRecord reads, so
 * the two must come in strict pairs without nesting. With a meter, each pair makes one span and
 * one Pending entry, and the two lists are matched by position.
 */
#include "project/frame_profile.h"

#include <algorithm>

#include "platform/gfx/work_meter.h"
#include "project/engine.h"
#include "project/handlers.h"

namespace project {

namespace {

// Printable text only, so a name field cannot garble a report.
std::string Printable(const std::string& s) {
    std::string out;
    for (char c : s) out += (c >= 0x20 && c < 0x7F && c != '"') ? c : '?';
    return out;
}

}  // namespace

void AddWork(Cost& to, const gfx::SpanWork& w) {
    // A span without a positive time adds nothing to gpuMs, but its draws, fragments and other
    // work still count.
    if (w.gpuMs > 0) to.gpuMs += w.gpuMs;
    to.draws += w.draws;
    to.fragments += w.fragments;
    to.copyPixels += w.copyPixels;
    to.floor.Add(w.floor);
}

void AddCost(Cost& to, const Cost& from) {
    to.calls += from.calls;
    to.cpuMs += from.cpuMs;
    to.gpuMs += from.gpuMs;
    to.draws += from.draws;
    to.fragments += from.fragments;
    to.copyPixels += from.copyPixels;
    to.floor.Add(from.floor);
}

FrameProfiler::FrameProfiler(const Engine& e, std::span<const std::string> labels)
    : sceneBegin_(&OpSceneBegin) {
    // The scenes in project order, numbered as SceneCall numbers them (see FindScene).
    const std::uint8_t* image = e.project.Master();
    // The walk steps from record to record by size and follows no calls, so offsets are stored in
    // ascending order, which the binary searches in RecordAt and SceneAt need.
    std::int64_t offset = 0;
    while (InImage(offset, 2)) {
        const int type = ReadInt16(image, offset);
        if (type == 0) break;
        recordOffsets_.push_back(static_cast<std::int32_t>(offset));
        if (HandlerOf(e.registry, type) == sceneBegin_) {
            SceneInfo s;
            s.number = static_cast<int>(scenes_.size()) + 1;
            s.offset = static_cast<std::int32_t>(offset);
            const std::size_t i = scenes_.size();
            const std::string field = RecordName(image, s.offset);
            // A label wins over the record's name field, and the number is the last resort: the
            // third scene with neither becomes "scene 3".
            if (i < labels.size() && !labels[i].empty()) {
                s.name.assign(1, '@').append(Printable(labels[i]));
            } else if (!field.empty()) {
                s.name.assign(1, '"').append(Printable(field)).push_back('"');
            } else {
                s.name.assign("scene ").append(std::to_string(s.number));
            }
            scenes_.push_back(std::move(s));
        }
        offset += RecordSizeOf(e.registry, type);
    }
    // One bit per scene, rounded up to whole words: 64 scenes take one word, 65 take two.
    entered_.assign((scenes_.size() + 63) / 64, 0);
    // The extra entry at index scenes_.size() collects the records that run outside any scene.
    sceneCosts_.assign(scenes_.size() + 1, Cost{});
    sceneFrames_.assign(scenes_.size(), 0);
    recordCosts_.assign(recordOffsets_.size(), Cost{});
    sceneAtDepth_.fill(-1);
}

int FrameProfiler::RecordAt(std::int32_t offset) const {
    const auto it = std::lower_bound(recordOffsets_.begin(), recordOffsets_.end(), offset);
    return it != recordOffsets_.end() && *it == offset ? static_cast<int>(it - recordOffsets_.begin()) : -1;
}

int FrameProfiler::SceneAt(std::int32_t offset) const {
    const auto it = std::lower_bound(scenes_.begin(), scenes_.end(), offset,
                                     [](const SceneInfo& s, std::int32_t o) { return s.offset < o; });
    return it != scenes_.end() && it->offset == offset ? static_cast<int>(it - scenes_.begin()) : -1;
}

void FrameProfiler::BeginFrame() {
    std::fill(entered_.begin(), entered_.end(), 0);
    sceneAtDepth_.fill(-1);
    pending_.clear();
    lastFrame_ = Cost{};
}

void FrameProfiler::BeforeRecord(Engine& e, int type, std::int32_t offset) {
    // sceneAtDepth_ has kCallStackCapacity + 1 entries, so both ends of the clamp are valid
    // indices.
    const auto depth = static_cast<std::size_t>(std::clamp<int>(e.interp.callTop, 0, kCallStackCapacity));
    if (HandlerOf(e.registry, type) == sceneBegin_) {
        const int scene = SceneAt(offset);
        sceneAtDepth_[depth] = scene;
        // Scene index 70 sets bit 6 of word 1. This happens even when records are not measured.
        if (scene >= 0) entered_[static_cast<std::size_t>(scene) / 64] |= std::uint64_t(1) << (scene % 64);
    }
    if (!measure_) return;
    // Taken before the handler runs: a call or a return moves the stack, but its record belongs to
    // the scene it runs in.
    const int scene = sceneAtDepth_[depth];
    recordScene_ = scene >= 0 ? scene : static_cast<std::int32_t>(scenes_.size());
    recordIndex_ = RecordAt(offset);
    if (meter_) meter_->BeginSpan();
    // Read last here and first in AfterRecord, so the profiler's lookups and the meter's span
    // calls stay out of the CPU time.
    recordStart_ = std::chrono::steady_clock::now();
}

void FrameProfiler::AfterRecord(Engine&, int type, std::int32_t) {
    if (!measure_) return;
    const double cpu =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - recordStart_).count();
    if (meter_) meter_->EndSpan();
    Cost& op = operators_[static_cast<std::size_t>(type)];
    ++op.calls;
    op.cpuMs += cpu;
    Cost& scene = sceneCosts_[static_cast<std::size_t>(recordScene_)];
    ++scene.calls;
    scene.cpuMs += cpu;
    ++lastFrame_.calls;
    lastFrame_.cpuMs += cpu;
    // A record missing from the list still counts for its type, its scene and the frame.
    if (recordIndex_ >= 0) {
        Cost& record = recordCosts_[static_cast<std::size_t>(recordIndex_)];
        ++record.calls;
        record.cpuMs += cpu;
    }
    if (meter_) pending_.push_back(Pending{static_cast<std::int16_t>(type), recordScene_, recordIndex_});
}

void FrameProfiler::EndFrame() {
    for (std::size_t k = 0; k < scenes_.size(); ++k) {
        // Counts a scene once per frame, however often it was entered.
        if (Has(entered_, k)) ++sceneFrames_[k];
    }
    if (!meter_) return;
    const std::span<const gfx::SpanWork> spans = meter_->Collect();
    // Stops at the shorter list, so a span without a Pending entry is charged to nothing.
    const std::size_t n = std::min(spans.size(), pending_.size());
    for (std::size_t i = 0; i < n; ++i) {
        AddWork(lastFrame_, spans[i]);
        AddWork(operators_[static_cast<std::size_t>(pending_[i].type)], spans[i]);
        AddWork(sceneCosts_[static_cast<std::size_t>(pending_[i].scene)], spans[i]);
        if (pending_[i].record >= 0) AddWork(recordCosts_[static_cast<std::size_t>(pending_[i].record)], spans[i]);
    }
    pending_.clear();
}

}  // namespace project
