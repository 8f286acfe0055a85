// The frame interpreter: produces one frame by walking the project's records in order and running
// each record's handler. It owns the per-frame cycle of the two project images, the scene call stack,
// the resume mark that lets later frames skip the project's one-time preparation records, the
// operator time and the end-of-frame sequence.
//
// A project: header; root scene begin; preparation records; ResumePoint; the per-frame timeline
// (cameras, windowed SceneCall records, FrameTime); ProjectEnd; then the scene blocks, each opened by
// SceneBegin and closed by SceneReturn. The first frame after a load runs everything up to
// ProjectEnd; every later frame starts at the ResumePoint record.
//
// Project data is outside input: a walk that would leave the project image, or meets a record type
// outside 0..245, ends the frame with one message instead of reading outside.
#pragma once

#include <array>
#include <cstdint>

#include "project/modulators.h"

struct Engine;

namespace project {

inline constexpr int kCallStackCapacity = 64;
inline constexpr int kDefaultCallDepth = 64;

// Appends the staged geometry to a geometry slot; provided by the geometry capture code.
using CaptureAppendFn = void (*)(Engine& e, int slot);

// Watches the walk record by record (the profiler). Called around every record that has a handler:
// BeforeRecord before its modulators are applied, AfterRecord after its handler, its capture append
// and the step after it. `offset` is the record's (a flow record may have moved the cursor on).
class RecordObserver {
  public:
    virtual ~RecordObserver() = default;
    virtual void BeforeRecord(Engine& e, int type, std::int32_t offset) = 0;
    virtual void AfterRecord(Engine& e, int type, std::int32_t offset) = 0;
};

struct FrameInterpreter {
    std::int32_t currentType = 0;  // type of the record being executed (a chain's drawing record)
    std::array<std::int32_t, kCallStackCapacity> callStack{};  // offsets of SceneCall records
    std::int32_t callTop = 0;
    std::int32_t callDepthLimit = kDefaultCallDepth;
    std::int32_t resumeMark = 0;
    std::int32_t resumeMarkOn = 0;
    double operatorTime = 0.0;  // frames of 1/60 s since the playing part started
    std::int32_t sceneWindowStart = 0;
    std::int32_t sceneWindowEnd = 0;
    std::array<float, 16> scrollViewMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::int32_t scrollViewFlag = 0;
    std::int32_t activeCaptureSlot = -1;
    std::int32_t suppressPresent = 0;  // set by the shell around a preparation pass
    // Called after every action record while activeCaptureSlot > 0; inert while it is null.
    CaptureAppendFn captureAppend = nullptr;
    // Sees every record that runs; null (the default) costs one test per record.
    RecordObserver* observer = nullptr;
    ModulatorSet modulators;
    PathTable paths;
};

// Renders one frame and, unless suppressPresent is 1, presents it.
void RunFrame(Engine& e);

// The fixed sequence that ends every frame and leaves the device in a known state.
void EndOfFrameSequence(Engine& e);

// Offset of scene n (1-based, counting SceneBegin records in project order; RootSceneBegin does not
// count), or -1 when there is none before a type-0 record or the end of the image.
std::int32_t FindScene(const Engine& e, int n);

// After a project load: the next frame runs from record 0.
void ClearResumeMark(Engine& e);

}  // namespace project
