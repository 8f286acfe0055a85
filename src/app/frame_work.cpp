/*
 * Plays a range of frames one by one, timing the interpreter on the CPU and collecting the
 * device's work counters, then reduces both to one result per run. Times are kept per frame for
 * the median, while counters are summed and divided at the end. The result can be printed as a
 * single JSON object.
 */
#include "app/frame_work.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/gfx/device.h"
#include "platform/gfx/work_meter.h"
#include "project/engine.h"
#include "project/interpreter.h"

namespace app {

FrameWork MeasureFrameWork(Engine& e, long from, long to) {
    FrameWork w;
    gfx::Device& device = *e.render.device;
    // Must come before the loop: it brings the engine to the state that frame `from` expects.
    project::StartPart(e, {.from = from});
    gfx::WorkMeter meter(device, gfx::WorkMeter::Options{.countFragments = false, .timeSpans = false, .preferTimerQueries = false});
    std::vector<double> cpu;
    for (long k = from; k <= to; ++k) {
        e.clock.SetFrame(k);
        meter.BeginSpan();
        const auto start = std::chrono::steady_clock::now();
        project::RunFrame(e);
        cpu.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        meter.EndSpan();
        device.Finish();  // outside the timed part: the next frame starts with the GPU idle
        for (const gfx::SpanWork& s : meter.Collect()) {
            w.draws += s.draws;
            w.targetSwitches += s.floor.targetSwitches;
            w.uploadBytes += s.floor.uploadBytes;
            w.copyPixels += double(s.copyPixels);
            w.clearPixels += s.floor.clearPixels;
        }
    }
    w.frames = long(cpu.size());
    // With `to` below `from` no frame ran; leaving here avoids dividing by zero and indexing an
    // empty list.
    if (cpu.empty()) return w;
    for (double* v : {&w.draws, &w.targetSwitches, &w.uploadBytes, &w.copyPixels, &w.clearPixels}) *v /= double(w.frames);
    double sum = 0;
    for (double c : cpu) sum += c;
    w.cpuMeanMs = sum / double(cpu.size());
    std::sort(cpu.begin(), cpu.end());
    // For an even count this is the upper of the two middle values: index 2 of 4.
    w.cpuMedianMs = cpu[cpu.size() / 2];
    return w;
}

std::string FrameWorkJson(const FrameWork& w) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"frames\": %ld, \"cpu_median_ms\": %.3f, \"cpu_mean_ms\": %.3f, \"draws\": %.2f, "
                  "\"target_switches\": %.2f, \"upload_bytes\": %.0f, \"copy_pixels\": %.0f, "
                  "\"clear_pixels\": %.0f}",
                  w.frames, w.cpuMedianMs, w.cpuMeanMs, w.draws, w.targetSwitches, w.uploadBytes, w.copyPixels,
                  w.clearPixels);
    return text;
}

}  // namespace app
