// The interpreter's CPU time per frame and the GL work each frame issues, measured the same way on
// the desktop (`opdemo frame-work`) and in the web page (`?work_from=A&work_to=B&part=P`), so the two can be set
// side by side: frames on the virtual clock, each frame's RunFrame timed on the wall clock without
// waiting for the GPU, the device's work meter counting draws, target switches, uploads, copies and
// clears.
#pragma once

#include <string>
#include <vector>

struct Engine;

namespace app {

struct FrameWork {
    long frames = 0;
    double cpuMedianMs = 0, cpuMeanMs = 0;
    // Per frame, averaged over the frames.
    double draws = 0, targetSwitches = 0, uploadBytes = 0, copyPixels = 0, clearPixels = 0;
};

// Runs the loaded project's preparation frame, then (A > 0) frame A - 1 unmeasured, then frames
// A..B measured.
FrameWork MeasureFrameWork(Engine& e, long from, long to);
std::string FrameWorkJson(const FrameWork& w);

}  // namespace app
