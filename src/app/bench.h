// `opdemo bench`: runs frames of a production headless on the virtual clock, writes nothing, waits
// for each frame's GPU work and reports where the time goes: frame-time statistics, resident
// memory, the slowest frames and scenes, and on request the cost per operator type and the ratio to
// the floor (the raw cost of the GL work issued, measured in the same run).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/floor_costs.h"
#include "platform/gfx/work_meter.h"
#include "project/frame_profile.h"
#include "project/text_format.h"

struct Engine;

namespace app {

struct BenchOptions {
    long from = 0, to = 0;  // frames from..to inclusive
    int every = 1;          // every Nth frame of the range
    bool byOperator = false;
    bool floor = false;
    bool finishTiming = false;  // GPU time by waiting for the GPU even where timer queries exist
    bool progress = false;      // a progress line on standard error
    // Run the range once untimed before the timed pass: what the driver and the engine make at a
    // scene's first frame (program compiles, caches) is then out of the figures and out of the
    // memory samples, so a leak shows as growth over the timed pass.
    bool warmUp = false;
};

struct BenchFrame {
    long frame = 0;
    double ms = 0;                    // from the start of the frame until its GPU work has finished
    gfx::FloorWork work;              // the GL work it issued (with a floor)
    double floorMs = 0;               // what that work costs at the floor of its moment
    std::uint64_t residentBytes = 0;  // after the frame
};

struct BenchResult {
    std::string source;    // what ran: a file name or "embedded part N"
    std::string renderer;  // the GL context's description
    BenchOptions options;
    double preparationMs = 0;  // the first frame after the load, which runs the one-time records
    double rehearsalMs = 0;    // the rehearsal of the cuts after it (project::RehearseSceneCuts)
    int rehearsedFrames = 0;
    std::size_t rehearsalSavedBytes = 0;  // device contents saved around the rehearsal, then freed
    std::vector<BenchFrame> frames;
    std::vector<project::SceneInfo> scenes;
    std::size_t sceneWords = 0;
    std::vector<std::uint64_t> scenesEntered;  // per frame, sceneWords words (FrameProfiler bits)
    std::uint64_t residentStart = 0, residentEnd = 0;
    std::uint64_t residentBeforeWarmUp = 0;  // with options.warmUp
    // With options.floor: measured fully before and after the run and briefly every few seconds
    // during it (floorSamples holds them all, in order); `floor` is their median, grid upload from
    // before and after.
    gfx::FloorCosts floorBefore, floorAfter, floor;
    std::vector<gfx::FloorCosts> floorSamples;
    project::Cost work;  // GL work of all timed frames together (with a floor or by operator)
    gfx::GpuTiming timing = gfx::GpuTiming::kNone;
    std::array<project::Cost, project::kTypeCount> operators{};  // with options.byOperator
    std::vector<project::Cost> sceneCosts;                       // scenes, then the timeline
    std::vector<std::int64_t> sceneFrames;                       // frames each scene was entered in
    // With options.byOperator: every record of the project (offset and type) and its cost.
    std::vector<std::int32_t> recordOffsets;
    std::vector<std::int16_t> recordTypes;
    std::vector<project::Cost> recordCosts;
    // Where the records came from, when the caller knows (a project text): rows then name file:line.
    project::SourceMap sourceMap;
};

// Runs the frames on an engine whose project is loaded and whose device exists. False with `error`
// set when the floor cannot be measured.
bool RunBench(Engine& e, const BenchOptions& options, const std::vector<std::string>& sceneLabels,
              BenchResult* result, std::string* error);

// The report for people, and the same as JSON.
std::string BenchText(const BenchResult& r);
std::string BenchJson(const BenchResult& r);

}  // namespace app
