/*
 * Runs a frame by walking the records of the project image, handing each type number to its
 * registered handler and closing with a fixed end-of-frame sequence. Handlers steer the walk
 * through e.cursor; when one leaves it alone, the walk steps on by the record's size. StartPart
 * uses the same walk for a part's first frame and can then rehearse the frames around scene cuts.
 * A rehearsal runs real frames with presenting suppressed, so the device contents, the plain
 * engine state and the operator families' state are saved before it and put back after it.
 */
#include "project/interpreter.h"

#include <chrono>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <set>
#include <string>
#include <utility>

#include "platform/gfx/device.h"
#include "project/engine.h"
#include "project/frame_device_steps.h"
#include "project/handlers.h"

namespace project {

namespace {

// The two capture types are exempt from the capture RunFrame makes after an action record; the
// other three are run by number at the end of the frame.
constexpr int kCaptureBeginType = 109;
constexpr int kCaptureNowType = 107;
constexpr int kLightingOffType = 53;
constexpr int kLightingOnType = 54;
constexpr int kCameraRestoreType = 133;

// Once per place and text: a bad walk meets the same record every frame.
void ReportBadWalk(Engine& e, std::int32_t offset, const std::string& what) {
    if (ReportRecordAt(e, offset, what + "; the frame ends here"))
        e.messages.Show("project", what + "; the frame ends here");
}

// Runs another family's operator as a plain routine, when it is built.
void RunRoutine(Engine& e, int type) {
    // The handler is called directly: no modulators are applied, no observer is told and
    // currentType is not updated. A type without a handler is passed over.
    if (OperatorHandler handler = HandlerOf(e.registry, type)) handler(e);
}

}  // namespace

// Scenes count from 1, so n of 0 or less finds nothing and gives -1. Only type 0 stops the scan,
// not OpProjectEnd, so scenes stored behind the end of the timeline are found too.
std::int32_t FindScene(const Engine& e, int n) {
    int count = 0;
    std::int64_t offset = 0;
    while (InImage(offset, 2)) {
        const int type = ReadInt16(e.project.Current(), offset);
        if (type == 0) return -1;
        if (HandlerOf(e.registry, type) == &OpSceneBegin && ++count == n)
            return static_cast<std::int32_t>(offset);
        offset += RecordSizeOf(e.registry, type);
    }
    return -1;
}

void ClearResumeMark(Engine& e) {
    e.interp.resumeMark = 0;
    e.interp.resumeMarkOn = 0;
}

// Turns a frame number counted from 1 into a time counted from 0: 10 gives 9.0, and anything below
// 1 gives 0.0.
void PlaceAtFrame(Engine& e, double frame) {
    e.interp.operatorTime = frame >= 1.0 ? frame - 1.0 : 0.0;
}

void RunFrame(Engine& e) {
    FrameInterpreter& s = e.interp;
    CountFrame(e);
    s.scrollViewFlag = 0;
    device_steps::BeginScene(e);
    e.cursor = 0;
    s.currentType = 0;
    s.callTop = 0;
    // The mark is used only while a resume point record really lies at that offset; otherwise the
    // walk starts at offset 0.
    if (s.resumeMarkOn == 1 && HandlerOf(e.registry, RecordType(e.project, s.resumeMark)) == &OpResumePoint) {
        e.cursor = s.resumeMark;
    }
    // Every way out of the loop below is a break, so even a bad walk reaches EndOfFrameSequence
    // and the matching EndFrame.
    e.project.BeginFrame();

    for (;;) {
        const std::int32_t start = e.cursor;
        // The three checks build on each other: the type's two bytes must be in the image before
        // they are read, the type must be valid before its size is looked up, and the whole record
        // must fit before a handler reads it.
        if (!InImage(start, 2)) {
            ReportBadWalk(e, start, "the walk left the project image at offset " + std::to_string(start));
            break;
        }
        const int type = RecordType(e.project, start);
        if (!ValidType(type)) {
            ReportBadWalk(e, start, "record at offset " + std::to_string(start) + " has type " +
                                 std::to_string(type) + ", outside 0.." + std::to_string(kTypeCount - 1));
            break;
        }
        if (!InImage(start, RecordSizeOf(e.registry, type))) {
            ReportBadWalk(e, start, "record of type " + std::to_string(type) + " at offset " +
                                 std::to_string(start) + " runs past the end of the project image");
            break;
        }
        s.currentType = type;
        const OperatorHandler handler = HandlerOf(e.registry, type);
        if (handler) {
            // The observer is called before the modulators and again after the capture, so its
            // measurements cover both. Records without a handler are not reported to it.
            if (s.observer) s.observer->BeforeRecord(e, type, start);
            ApplyModulators(e);
            device_steps::BeforeHandler(e);
            handler(e);
            // The slot is read after the handler has run, so a change the handler made to it
            // already counts for this record.
            if (s.activeCaptureSlot > 0 && CategoryOf(e.registry, type) == kAction &&
                type != kCaptureBeginType && type != kCaptureNowType && s.captureAppend) {
                s.captureAppend(e, s.activeCaptureSlot);
            }
            device_steps::AfterHandler(e);
            if (s.observer) s.observer->AfterRecord(e, type, start);
        }
        // Tested after the handler, so a type 0 or project end record with a handler still runs it
        // before the walk stops.
        if (type == 0 || handler == &OpProjectEnd) break;
        // A cursor the handler moved is taken as it is. A jump to the record's own offset looks
        // the same as no move, so it steps on instead of repeating the record.
        if (e.cursor == start) e.cursor += RecordSizeOf(e.registry, RecordType(e.project, e.cursor));
    }

    EndOfFrameSequence(e);
    e.project.EndFrame();
    e.clock.FrameRendered();
}

namespace {

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void FinishGpu(Engine& e) {
    if (e.render.device) e.render.device->Finish();
}

// Part frames whose frame changes the timeline's scene set, with the frame before each: a windowed
// call runs while the time the FrameTime record sampled in the frame before lies in its window, so
// its first frame is the one after the frame that samples its start. Only the timeline (up to
// ProjectEnd) is read.
std::set<std::int64_t> CutFrames(const Engine& e) {
    // The set drops duplicates where windows meet and yields the frames in ascending order.
    std::set<std::int64_t> frames;
    std::int64_t offset = 0;
    while (InImage(offset, 2)) {
        const int type = ReadInt16(e.project.Current(), offset);
        // A bad record ends the scan quietly with the frames found so far; RunFrame reports it
        // when the walk gets there.
        if (!ValidType(type) || !InImage(offset, RecordSizeOf(e.registry, type))) break;
        const OperatorHandler handler = HandlerOf(e.registry, type);
        if (type == 0 || handler == &OpProjectEnd) break;
        const auto at = static_cast<std::int32_t>(offset);
        if (handler == &OpSceneCall && Param(e.project, at, 2) == 1) {
            // Start 100 and length 50 give end 150, so the cuts lie at 100 and 151 and the frames
            // are 99 to 101 and 150 to 152. A start of 0 would also give -1, which is dropped.
            const std::int64_t start = Param(e.project, at, 3);
            const std::int64_t end = start + Param(e.project, at, 5);
            for (const std::int64_t t : {start, end + 1})
                for (std::int64_t k = t - 1; k <= t + 1; ++k)
                    if (k >= 0) frames.insert(k);
        }
        offset += RecordSizeOf(e.registry, type);
    }
    return frames;
}

// The walk's state but the path table, which only one-time records fill.
struct WalkState {
    // A field added here must also go into the constructor and PutBack, or a rehearsal leaks its
    // value into the show.
    std::int32_t currentType, callTop, callDepthLimit, resumeMark, resumeMarkOn;
    std::array<std::int32_t, kCallStackCapacity> callStack;
    double operatorTime;
    std::int32_t sceneWindowStart, sceneWindowEnd;
    std::array<float, 16> scrollViewMatrix;
    std::int32_t scrollViewFlag, activeCaptureSlot, suppressPresent;
    RecordObserver* observer;
    ModulatorSet modulators;
    std::array<std::int32_t, kPathCount> pathLengths;

    explicit WalkState(const FrameInterpreter& s)
        : currentType(s.currentType), callTop(s.callTop), callDepthLimit(s.callDepthLimit),
          resumeMark(s.resumeMark), resumeMarkOn(s.resumeMarkOn), callStack(s.callStack),
          operatorTime(s.operatorTime), sceneWindowStart(s.sceneWindowStart), sceneWindowEnd(s.sceneWindowEnd),
          scrollViewMatrix(s.scrollViewMatrix), scrollViewFlag(s.scrollViewFlag),
          activeCaptureSlot(s.activeCaptureSlot), suppressPresent(s.suppressPresent), observer(s.observer),
          modulators(s.modulators), pathLengths(s.paths.lengths) {}

    void PutBack(FrameInterpreter& s) const {
        s.currentType = currentType;
        s.callTop = callTop;
        s.callDepthLimit = callDepthLimit;
        s.resumeMark = resumeMark;
        s.resumeMarkOn = resumeMarkOn;
        s.callStack = callStack;
        s.operatorTime = operatorTime;
        s.sceneWindowStart = sceneWindowStart;
        s.sceneWindowEnd = sceneWindowEnd;
        s.scrollViewMatrix = scrollViewMatrix;
        s.scrollViewFlag = scrollViewFlag;
        s.activeCaptureSlot = activeCaptureSlot;
        s.suppressPresent = suppressPresent;
        s.observer = observer;
        s.modulators = modulators;
        s.paths.lengths = pathLengths;
    }
};

// The engine's plain state that a frame can change, outside the device and the operator families.
struct PlainState {
    os::FrameClock clock;
    WalkState interp;
    Rng rng;
    std::int32_t cursor = 0;
    ProjectBuffer project;
    render::LightingTables lighting;
    render::GridPoints gridPoints;
    std::int32_t vertexCount = 0, indexCount = 0, primitiveCount = 0;
    std::int32_t lastSlotIndex = -1;
    bool particleCornersFilled = false;
    // Textures are kept as plain pointers: this saves which texture sits in which slot, not its
    // texels, and owns nothing. The texels are the business of the device's SaveContents.
    std::array<gfx::Texture*, 3> copyTextures{};
    std::array<gfx::Texture*, render::kTextureSlotTable> textureSlots{};
    std::array<std::int32_t, render::kTextureSlotCount> textureSlotSizes{};
    std::vector<std::uint8_t> readbackBuffer;
    std::int32_t readbackSize = 0;
    std::array<std::uint8_t, render::kTextBufferSize> textBuffer{};
    render::ViewState view;
    render::QuadState quad;
    std::array<std::array<std::int32_t, 3>, render::kGeometrySlots> geometryCounts{};

    explicit PlainState(const Engine& e)
        : clock(e.clock), interp(e.interp), rng(e.rng), cursor(e.cursor), project(e.project),
          lighting(e.lighting), gridPoints(e.gridPoints) {
        const render::Resources& r = e.render;
        vertexCount = e.staging.vertex.vertexCount;
        indexCount = e.staging.vertex.indexCount;
        primitiveCount = e.staging.vertex.primitiveCount;
        lastSlotIndex = r.lastSlotIndex;
        particleCornersFilled = r.particleCornersFilled;
        copyTextures = r.copyTextures;
        textureSlots = r.textureSlots;
        textureSlotSizes = r.textureSlotSizes;
        readbackBuffer = r.readbackBuffer;
        readbackSize = r.readbackSize;
        textBuffer = r.textBuffer;
        view = r.view;
        quad = r.quad;
        // Only the counts of each geometry slot are saved, in the order vertex, index, primitive
        // that PutBack reads them in.
        for (std::size_t i = 0; i < r.geometry.size(); ++i)
            geometryCounts[i] = {r.geometry[i].vertexCount, r.geometry[i].indexCount, r.geometry[i].primitiveCount};
    }

    // Good for one call only, since the project buffer and the readback buffer are moved out of
    // the snapshot.
    void PutBack(Engine& e) {
        e.clock = clock;
        interp.PutBack(e.interp);
        e.rng = rng;
        e.cursor = cursor;
        e.project = std::move(project);
        e.lighting = lighting;
        e.gridPoints = gridPoints;
        e.staging.vertex.vertexCount = vertexCount;
        e.staging.vertex.indexCount = indexCount;
        e.staging.vertex.primitiveCount = primitiveCount;
        render::Resources& r = e.render;
        r.lastSlotIndex = lastSlotIndex;
        r.particleCornersFilled = particleCornersFilled;
        r.copyTextures = copyTextures;
        r.textureSlots = textureSlots;
        r.textureSlotSizes = textureSlotSizes;
        r.readbackBuffer = std::move(readbackBuffer);
        r.readbackSize = readbackSize;
        r.textBuffer = textBuffer;
        r.view = view;
        r.quad = quad;
        for (std::size_t i = 0; i < r.geometry.size(); ++i) {
            r.geometry[i].vertexCount = geometryCounts[i][0];
            r.geometry[i].indexCount = geometryCounts[i][1];
            r.geometry[i].primitiveCount = geometryCounts[i][2];
        }
    }
};

}  // namespace

// Returns the number of frames rehearsed. With no cuts, or a device that cannot save its contents,
// it returns 0 before changing the clock or walk state and leaves the report untouched.
int RehearseSceneCuts(Engine& e, PartStartReport* report, const std::function<void(bool)>& aroundFrame) {
    const auto started = std::chrono::steady_clock::now();
    const std::set<std::int64_t> frames = CutFrames(e);
    if (frames.empty()) return 0;
    gfx::Device* device = e.render.device.get();
    std::unique_ptr<gfx::Device::Contents> contents;
    if (device) {
        contents = device->SaveContents();
        if (!contents) return 0;  // this device cannot put its texels back: no rehearsal
    }
    // Must come before the settings below, so that PutBack also undoes suppressPresent, the
    // cleared observer and the clock changes.
    PlainState plain(e);
    // The hook returns the function that undoes the families' changes, so it has to be called
    // before the first rehearsed frame.
    std::function<void()> putFamiliesBack;
    if (e.interp.saveFamilyState) putFamiliesBack = e.interp.saveFamilyState(e);

    // Besides Present this also holds back the overlay, see EndOfFrameSequence. Without an
    // observer the rehearsed frames stay out of any profile.
    e.interp.suppressPresent = 1;
    e.interp.observer = nullptr;
    // On the virtual clock SetFrame picks each frame's time, however long the frames take to run.
    e.clock.kind = os::FrameClock::Kind::kVirtual;
    e.clock.partStartMs = 0.0;
    for (const std::int64_t k : frames) {
        e.clock.SetFrame(k);
        if (aroundFrame) aroundFrame(true);
        RunFrame(e);
        if (aroundFrame) aroundFrame(false);
    }

    // Stays true without a device. When the device fails to restore, the rest of the state is
    // still put back and the report carries the failure.
    bool restored = true;
    if (device) restored = device->RestoreContents(*contents);
    plain.PutBack(e);
    if (putFamiliesBack) putFamiliesBack();
    if (report) {
        // The size has to be read before contents is released below.
        report->savedBytes = contents ? contents->Bytes() : 0;
        report->restored = restored;
    }
    contents.reset();
    FinishGpu(e);
#if defined(__GLIBC__)
    // The saved copies were hundreds of megabytes of the driver's heap: hand the freed pages back to
    // the system, so the show starts with the memory it needs and not the rehearsal's peak.
    malloc_trim(0);
#endif
    if (report) {
        report->rehearsedFrames = static_cast<int>(frames.size());
        report->rehearsalMs = MsSince(started);
    }
    return static_cast<int>(frames.size());
}

PartStartReport StartPart(Engine& e, const PartStart& how) {
    PartStartReport report;
    if (how.virtualClock) {
        e.clock.kind = os::FrameClock::Kind::kVirtual;
        e.clock.partStartMs = 0.0;
        e.clock.SetFrame(0);
    }
    // Without this the first frame could start at a mark left from earlier instead of at offset 0.
    ClearResumeMark(e);
    const auto started = std::chrono::steady_clock::now();
    // Both the pointer and the function it points to may be empty; either way the normal walk
    // runs.
    if (how.runFrame && *how.runFrame) {
        (*how.runFrame)(e);
    } else {
        RunFrame(e);
    }
    // Finishing the device before the time is taken makes preparationMs include the work the frame
    // queued.
    FinishGpu(e);
    report.preparationMs = MsSince(started);
    // RehearseSceneCuts calls RunFrame itself, so a part with a frame runner of its own is not
    // rehearsed.
    if (how.rehearse && !(how.runFrame && *how.runFrame)) RehearseSceneCuts(e, &report, how.aroundRehearsedFrame);
    // Windowed calls look at the time sampled in the frame before, so a start at frame 100 first
    // runs frame 99. For a start at 0 there is no earlier frame to run.
    if (how.virtualClock && how.from > 0) {
        e.clock.SetFrame(how.from - 1);
        RunFrame(e);
    }
    return report;
}

void EndOfFrameSequence(Engine& e) {
    device_steps::EndFrameTargetAndView(e);
    // Drawn once the back buffer is bound and while the device scene is still open, so the overlay
    // lands on top of the finished image.
    if (e.interp.suppressPresent == 0 && e.interp.overlay) e.interp.overlay->Draw(e);
    device_steps::EndScene(e);
    if (e.interp.suppressPresent == 0) device_steps::Present(e);
    // From here on nothing changes the presented image; the steps set the states the next frame
    // starts from.
    device_steps::ResetPipeline(e);
    OpClearDepth(e);
    OpFogOff(e);
    device_steps::ViewIdentity(e);
    RunRoutine(e, kLightingOnType);
    device_steps::LightsOffCullNone(e);
    RunRoutine(e, kLightingOffType);
    RunRoutine(e, kCameraRestoreType);
    // Replaces the modes of 1 that ResetPipeline set, so the order of the two decides what the
    // next frame finds.
    device_steps::SceneModesZero(e);
    OpClearDepth(e);
    // Repeated because the camera restore and SetViewMode(0) ran after the first one; the frame
    // has to end with the identity view.
    device_steps::ViewIdentity(e);
}

}  // namespace project
