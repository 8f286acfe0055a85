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
#include <cstddef>
#include <cstdint>
#include <functional>

#include "project/modulators.h"

struct Engine;

namespace project {

inline constexpr int kCallStackCapacity = 64;
inline constexpr int kDefaultCallDepth = 64;

// Draws over the finished picture of a presented frame (the player's information and error lines),
// after the back buffer is the target again and before the picture is presented. The device state
// it leaves is reset by the rest of the end-of-frame sequence.
class FrameOverlay {
  public:
    virtual ~FrameOverlay() = default;
    virtual void Draw(Engine& e) = 0;
};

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
    FrameOverlay* overlay = nullptr;  // null: nothing is drawn over the picture
    std::int32_t activeCaptureSlot = -1;
    std::int32_t suppressPresent = 0;  // set by the shell around a preparation pass
    // Called after every action record while activeCaptureSlot > 0; inert while it is null.
    CaptureAppendFn captureAppend = nullptr;
    // Sees every record that runs; null (the default) costs one test per record.
    RecordObserver* observer = nullptr;
    // Saves what the operator families above this layer keep from frame to frame and returns what
    // puts it back (the engine's constructor sets it); null: nothing of theirs is saved.
    std::function<void()> (*saveFamilyState)(Engine& e) = nullptr;
    ModulatorSet modulators;
    PathTable paths;
};

// Renders one frame and, unless suppressPresent is 1, presents it.
void RunFrame(Engine& e);

// How a front end starts a project just loaded: the preparation pass (the first frame, which runs
// every record), then the rehearsal of the timeline's cuts, then the frame before the first one
// played.
struct PartStart {
    // True: the preparation runs at part frame 0 on the virtual clock (offline front ends). False:
    // on the clock as it stands (the player, whose real clock starts after it).
    bool virtualClock = true;
    // The first frame the front end plays; when above 0 the frame before it runs after the
    // preparation (virtual clock only), so the records before FrameTime see its time.
    long from = 0;
    bool rehearse = true;  // RehearseSceneCuts after the preparation (where the device allows)
    // The preparation frame is run through this hook instead (a test's or host's own frame
    // function); no rehearsal then, as the hook decides what a frame is.
    const std::function<void(Engine&)>* runFrame = nullptr;
    // Called with true before and false after each rehearsed frame: a front end that draws its
    // frames inside something of its own (a benchmark's fragment-counting queries, under which the
    // driver compiles other variants) draws the rehearsed ones inside it too. Null: nothing.
    std::function<void(bool)> aroundRehearsedFrame = nullptr;
};

struct PartStartReport {
    double preparationMs = 0;  // the preparation frame, until its GPU work has finished
    double rehearsalMs = 0;    // the rehearsal, saving and putting back included
    int rehearsedFrames = 0;
    std::size_t savedBytes = 0;  // the device contents the rehearsal saved (freed after it)
    bool restored = true;        // false: something the rehearsal saved was destroyed by its frames
};

PartStartReport StartPart(Engine& e, const PartStart& how);

// Runs, unpresented and in time order, the frames around every change of the timeline's scene set
// (each windowed SceneCall's first frame and the first frame after its window, each with the frame
// before it), and then puts everything those frames changed back as it was: the device's texels,
// buffers and states (gfx::Device::SaveContents), the clock, the walk's whole state (operator time,
// modulators, resume mark), the generator, the project image and the engine's plain per-frame
// state. The driver compiles its programs for the states a draw meets, and a scene's states depend
// on the scenes that ran before it (sampler address modes, blending and depth tests left set,
// modulated amounts of the scene's own time), so a preparation that runs every scene once in an
// order of its own leaves compiles for the cuts of the show; after the rehearsal those are made and
// the pictures of every later frame are those the engine draws without it. Nothing runs on a device
// that cannot save its contents (OpenGL ES) or for a timeline without windowed calls. `report`
// (optional) gets the figures.
int RehearseSceneCuts(Engine& e, PartStartReport* report = nullptr,
                      const std::function<void(bool)>& aroundFrame = nullptr);

// The fixed sequence that ends every frame and leaves the device in a known state.
void EndOfFrameSequence(Engine& e);

// Offset of scene n (1-based, counting SceneBegin records in project order; RootSceneBegin does not
// count), or -1 when there is none before a type-0 record or the end of the image.
std::int32_t FindScene(const Engine& e, int n);

// After a project load: the next frame runs from record 0.
void ClearResumeMark(Engine& e);

// Places the walk at part frame `frame` without playing up to it: the records that run before the
// FrameTime record see the time of the frame before (frame - 1, not below 0), as they do when the
// frames are played in order. The clock, which the FrameTime record samples, is the caller's.
void PlaceAtFrame(Engine& e, double frame);

}  // namespace project
