// The flow and time operators: scene begin, call, return and end, the resume point, the call depth,
// depth clear, fog off, the frame time and the scroll view. They are the only operators that steer
// the walk or the time base.
#include <algorithm>

#include "platform/os/clock.h"
#include "project/engine.h"
#include "project/frame_device_steps.h"
#include "project/handlers.h"

namespace {

void SceneBeginSteps(Engine& e) {
    e.interp.modulators.Reset();
    project::device_steps::SceneBeginStates(e, P(e, 1), P(e, 2), P(e, 3));
}

// View = translation by (-OperatorTime / 1000, 0, 0); sets the scroll flag.
void ScrollViewOnSteps(Engine& e) {
    project::FrameInterpreter& s = e.interp;
    s.scrollViewMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    s.scrollViewMatrix[12] = static_cast<float>(-s.operatorTime / 1000.0);
    project::device_steps::ScrollView(e);
    s.scrollViewFlag = 1;
}

}  // namespace

// p1 screen mode, p2 keep viewport, p3 keep projection.
void OpSceneBegin(Engine& e) {
    SceneBeginSteps(e);
}

// Opens the root scene; identical to SceneBegin but a separate routine, so the scene search (which
// counts records whose handler is SceneBegin's) does not count it.
void OpRootSceneBegin(Engine& e) {
    SceneBeginSteps(e);
}

// p1 scene number (1-based), p2 windowed (1: only inside [p3, p3 + p5], both ends inclusive),
// p3 window start frame, p5 window length in frames.
void OpSceneCall(Engine& e) {
    project::FrameInterpreter& s = e.interp;
    const int scene = P(e, 1);
    if (P(e, 2) == 1) {
        const int start = P(e, 3);
        const int end = start + P(e, 5);
        if (s.operatorTime < start || s.operatorTime > end) return;
        s.sceneWindowStart = start;
        s.sceneWindowEnd = end;
    }
    if (scene < 1 || s.callTop >= s.callDepthLimit || s.callTop >= project::kCallStackCapacity) return;
    const std::int32_t target = project::FindScene(e, scene);
    if (target < 0) return;
    s.callStack[s.callTop++] = e.cursor;
    e.cursor = target;
}

// Switches capture off; with a pending call, continues after the call record.
void OpSceneReturn(Engine& e) {
    project::FrameInterpreter& s = e.interp;
    s.activeCaptureSlot = -1;
    if (s.callTop <= 0) return;
    const std::int32_t call = s.callStack[--s.callTop];
    e.cursor = call + project::RecordSizeOf(e.registry, project::RecordType(e.project, call));
}

// The walk ends after a record with this handler; the handler itself does nothing.
void OpProjectEnd(Engine&) {}

void OpResumePoint(Engine& e) {
    project::FrameInterpreter& s = e.interp;
    s.resumeMark = e.cursor;
    s.resumeMarkOn = 1;
    s.callDepthLimit = project::kDefaultCallDepth;
}

// p1 new depth limit; taken only while the current limit lies within 2..64. The stack holds 64
// entries, so the new limit is kept within 0..64 (0: every call is ignored).
void OpSetCallDepth(Engine& e) {
    project::FrameInterpreter& s = e.interp;
    if (s.callDepthLimit < 2 || s.callDepthLimit > 64) return;
    s.callDepthLimit = std::clamp<int>(P(e, 1), 0, project::kCallStackCapacity);
}

void OpClearDepth(Engine& e) {
    project::device_steps::ClearDepth(e);
}

void OpFogOff(Engine& e) {
    project::device_steps::FogOff(e);
}

// Samples the clock into the operator time, runs the scroll view, and stores the frame number into
// p1 of this record in the master image, so the stored project shows the current frame.
void OpFrameTime(Engine& e) {
    project::FrameInterpreter& s = e.interp;
    s.operatorTime = (e.clock.NowMs() - e.clock.partStartMs) / os::kFramePeriodMs;
    ScrollViewOnSteps(e);
    if (s.operatorTime < 0.0) s.operatorTime = 0.0;
    project::WriteInt16(e.project.Master(), std::int64_t(e.cursor) + 2,
                        project::TruncToInt16Bits(s.operatorTime));
}

void OpScrollViewOn(Engine& e) {
    ScrollViewOnSteps(e);
}

void OpScrollViewOff(Engine& e) {
    e.interp.scrollViewFlag = 0;
}
