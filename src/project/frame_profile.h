// The frame profiler: watches the interpreter's walk (a RecordObserver) and tells which scenes each
// frame entered and, when asked, what every record cost: CPU time of the record (its modulators,
// handler and capture), and through an attached gfx::WorkMeter the GPU time and the GL work of the
// passes it issued. Costs are gathered per record, per operator type and per scene (the innermost
// scene a record runs in; records of the root timeline count as the timeline).
//
// It works for any operator type: it keys everything on the type number and asks the registry for
// nothing but the scene-begin handler. Storage is sized when the profiler is made, so profiling a
// frame allocates nothing once the work meter has seen the largest frame.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/floor_costs.h"
#include "project/interpreter.h"
#include "project/registry.h"

namespace gfx {
class WorkMeter;
struct SpanWork;
}  // namespace gfx

namespace project {

struct Cost {
    std::int64_t calls = 0;  // records run
    double cpuMs = 0;
    double gpuMs = 0;  // sum of the measured spans (timed spans only)
    std::uint64_t draws = 0, fragments = 0, copyPixels = 0;
    gfx::FloorWork floor;  // the GL work issued, as the floor prices it
};

// Adds a span's work, or another cost, to a cost.
void AddWork(Cost& to, const gfx::SpanWork& work);
void AddCost(Cost& to, const Cost& from);

struct SceneInfo {
    int number = 0;           // 1-based, as SceneCall counts them
    std::int32_t offset = 0;  // of its SceneBegin record
    std::string name;         // "@label", the record's name field in quotes, or "scene N"
};

class FrameProfiler : public RecordObserver {
  public:
    // Reads the scenes of the project loaded in `e`. `labels[n - 1]` names scene n where present
    // and not empty.
    FrameProfiler(const Engine& e, std::span<const std::string> labels);

    // Gathers the cost of every record per operator type and per scene from now on: CPU time, and
    // with a meter the GL work and GPU time of each record as a span of its own. Until this is
    // called only the scenes entered are followed.
    void MeasureRecords(gfx::WorkMeter* meter) {
        measure_ = true;
        meter_ = meter;
    }

    // Around each frame: BeginFrame before RunFrame; EndFrame after the GPU has finished it.
    void BeginFrame();
    void EndFrame();

    const std::vector<SceneInfo>& Scenes() const { return scenes_; }
    // Scene k (index into Scenes()) was entered during the last frame when bit k % 64 of word k / 64
    // is set.
    std::span<const std::uint64_t> ScenesEntered() const { return entered_; }
    static bool Has(std::span<const std::uint64_t> bits, std::size_t k) {
        return (bits[k / 64] >> (k % 64)) & 1u;
    }
    std::size_t SceneWords() const { return entered_.size(); }

    // Totals since the profiler was made.
    const std::array<Cost, kTypeCount>& Operators() const { return operators_; }
    // Index k: scene k; the last entry: the root timeline.
    const std::vector<Cost>& SceneCosts() const { return sceneCosts_; }
    // Frames in which scene k was entered, since the profiler was made.
    const std::vector<std::int64_t>& SceneFrames() const { return sceneFrames_; }
    // Every record of the project in order: its offset, and its cost (while measuring records).
    const std::vector<std::int32_t>& RecordOffsets() const { return recordOffsets_; }
    const std::vector<Cost>& RecordCosts() const { return recordCosts_; }
    // The last frame's records together (while measuring records).
    const Cost& LastFrame() const { return lastFrame_; }

    void BeforeRecord(Engine& e, int type, std::int32_t offset) override;
    void AfterRecord(Engine& e, int type, std::int32_t offset) override;

  private:
    int SceneAt(std::int32_t offset) const;   // index into scenes_, -1 when none begins there
    int RecordAt(std::int32_t offset) const;  // index into recordOffsets_, -1 when none begins there

    struct Pending {
        std::int16_t type;
        std::int32_t scene;   // index into sceneCosts_
        std::int32_t record;  // index into recordCosts_, -1 for none
    };

    bool measure_ = false;
    gfx::WorkMeter* meter_ = nullptr;
    OperatorHandler sceneBegin_ = nullptr;
    std::vector<SceneInfo> scenes_;
    std::vector<std::uint64_t> entered_;
    std::array<std::int32_t, kCallStackCapacity + 1> sceneAtDepth_{};
    std::array<Cost, kTypeCount> operators_{};
    std::vector<Cost> sceneCosts_;
    std::vector<std::int64_t> sceneFrames_;
    std::vector<std::int32_t> recordOffsets_;
    std::vector<Cost> recordCosts_;
    Cost lastFrame_;
    std::vector<Pending> pending_;
    std::chrono::steady_clock::time_point recordStart_{};
    std::int32_t recordScene_ = 0;
    std::int32_t recordIndex_ = -1;
};

}  // namespace project
