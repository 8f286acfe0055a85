#include "project/interpreter.h"

#include <string>

#include "project/engine.h"
#include "project/frame_device_steps.h"
#include "project/handlers.h"

namespace project {

namespace {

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
    if (OperatorHandler handler = HandlerOf(e.registry, type)) handler(e);
}

}  // namespace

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
    if (s.resumeMarkOn == 1 && HandlerOf(e.registry, RecordType(e.project, s.resumeMark)) == &OpResumePoint) {
        e.cursor = s.resumeMark;
    }
    e.project.BeginFrame();

    for (;;) {
        const std::int32_t start = e.cursor;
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
            if (s.observer) s.observer->BeforeRecord(e, type, start);
            ApplyModulators(e);
            device_steps::BeforeHandler(e);
            handler(e);
            if (s.activeCaptureSlot > 0 && CategoryOf(e.registry, type) == kAction &&
                type != kCaptureBeginType && type != kCaptureNowType && s.captureAppend) {
                s.captureAppend(e, s.activeCaptureSlot);
            }
            device_steps::AfterHandler(e);
            if (s.observer) s.observer->AfterRecord(e, type, start);
        }
        if (type == 0 || handler == &OpProjectEnd) break;
        if (e.cursor == start) e.cursor += RecordSizeOf(e.registry, RecordType(e.project, e.cursor));
    }

    EndOfFrameSequence(e);
    e.project.EndFrame();
    e.clock.FrameRendered();
}

void EndOfFrameSequence(Engine& e) {
    device_steps::EndFrameTargetAndView(e);
    if (e.interp.suppressPresent == 0 && e.interp.overlay) e.interp.overlay->Draw(e);
    device_steps::EndScene(e);
    if (e.interp.suppressPresent == 0) device_steps::Present(e);
    device_steps::ResetPipeline(e);
    OpClearDepth(e);
    OpFogOff(e);
    device_steps::ViewIdentity(e);
    RunRoutine(e, kLightingOnType);
    device_steps::LightsOffCullNone(e);
    RunRoutine(e, kLightingOffType);
    RunRoutine(e, kCameraRestoreType);
    device_steps::SceneModesZero(e);
    OpClearDepth(e);
    device_steps::ViewIdentity(e);
}

}  // namespace project
