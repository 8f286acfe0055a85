// The bench report: text for people and JSON for plots and comparisons, from the same figures.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "app/bench.h"
#include "platform/os/frame_timing.h"
#include "project/registry.h"

namespace app {

namespace {

// Turns a finished BenchResult into two strings, a text report and a JSON document, without
// changing it. The small helpers select, order and name frames, scenes, operator types and
// records, mostly as lists of indices into the result's vectors, and both writers call them so
// that their figures and orderings agree. Totals become per-frame values through one divisor, the
// number of timed frames but at least 1. The text cuts its longest lists short, while the JSON
// holds each record that ran and each timed frame.
constexpr int kSlowestFrames = 10;
// Memory and uploads are stated in units of 1024 * 1024 bytes, while the pixel counts below use
// plain millions.
constexpr double kMB = 1024.0 * 1024.0;

// Declared apart from the definition because GCC does not take the attribute in this place on a
// definition. It lets the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // vsnprintf stops at the end of the buffer, so one call yields at most 511 characters. Longer
    // text has to be put together from several calls or appended directly.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// The times keep the order of the run, so entry i belongs to r.frames[i].
std::vector<double> FrameTimes(const BenchResult& r) {
    std::vector<double> ms;
    ms.reserve(r.frames.size());
    for (const BenchFrame& f : r.frames) ms.push_back(f.ms);
    return ms;
}

// Each frame owns sceneWords consecutive 64-bit words, one bit per scene. With two words per
// frame, scene 70 of frame 3 is word 3 * 2 + 1 = 7, bit 6. Both indices must be in range, as
// nothing is checked here.
bool Entered(const BenchResult& r, std::size_t frame, std::size_t scene) {
    return (r.scenesEntered[frame * r.sceneWords + scene / 64] >> (scene % 64)) & 1u;
}

// The scenes entered in frame i, in project order.
std::vector<std::size_t> ScenesOf(const BenchResult& r, std::size_t i) {
    // Stays empty for a frame that entered no scene.
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < r.scenes.size(); ++k)
        if (Entered(r, i, k)) out.push_back(k);
    return out;
}

// Indices of the slowest frames, slowest first.
std::vector<std::size_t> Slowest(const BenchResult& r) {
    // Indices are sorted instead of the frames, so callers can still look up a frame's scene bits
    // by its position.
    std::vector<std::size_t> order(r.frames.size());
    std::iota(order.begin(), order.end(), 0);
    // A run of 4 frames gives 4 entries, not 10; partial_sort and resize below rely on n not
    // passing the end.
    const std::size_t n = std::min<std::size_t>(kSlowestFrames, order.size());
    // Puts just the first n in order, which is cheaper than a full sort on a long run. Frames with
    // equal times may come out in either order.
    std::partial_sort(order.begin(), order.begin() + static_cast<long>(n), order.end(),
                      [&](std::size_t a, std::size_t b) { return r.frames[a].ms > r.frames[b].ms; });
    order.resize(n);
    return order;
}

// The scene is an index into BenchResult::scenes, needed because sorting separates the entries
// from their project order.
struct SceneStats {
    std::size_t scene;
    os::TimeSummary time;  // of the frames it was entered in
};

// Every scene entered at least once, by median frame time while entered, slowest first.
std::vector<SceneStats> ScenesBySlowness(const BenchResult& r) {
    std::vector<SceneStats> out;
    std::vector<double> ms;
    for (std::size_t k = 0; k < r.scenes.size(); ++k) {
        ms.clear();
        // A frame's whole time counts for each scene entered in it. A 20 ms frame with two scenes
        // adds 20 ms to both lists, so the scene figures do not add up to the run.
        for (std::size_t i = 0; i < r.frames.size(); ++i)
            if (Entered(r, i, k)) ms.push_back(r.frames[i].ms);
        // A scene that was never entered gets no entry, so the result can be shorter than
        // r.scenes.
        if (!ms.empty()) out.push_back({k, os::Summarize(ms)});
    }
    // Stable, so scenes with the same median stay in project order.
    std::stable_sort(out.begin(), out.end(),
                     [](const SceneStats& a, const SceneStats& b) { return a.time.median > b.time.median; });
    return out;
}

// Lowest and highest resident memory over the run, the start included.
void ResidentRange(const BenchResult& r, std::uint64_t* low, std::uint64_t* high) {
    *low = *high = r.residentStart;
    // With no timed frames both values remain at the starting figure.
    for (const BenchFrame& f : r.frames) {
        *low = std::min(*low, f.residentBytes);
        *high = std::max(*high, f.residentBytes);
    }
}

// Frames without a floor cost are left out, which avoids a division by zero. The list can
// therefore be shorter than r.frames and must not be indexed by frame. A 12 ms frame with a 3 ms
// floor gives 4.
std::vector<double> FloorRatios(const BenchResult& r) {
    std::vector<double> ratios;
    for (const BenchFrame& f : r.frames)
        if (f.floorMs > 0) ratios.push_back(f.ms / f.floorMs);
    return ratios;
}

// Operator types that ran, heaviest (CPU + GPU) first.
std::vector<int> OperatorsByWeight(const BenchResult& r) {
    // The type number is itself the index into r.operators, so the returned values serve both for
    // lookup and for the type's name.
    std::vector<int> types;
    for (int t = 0; t < project::kTypeCount; ++t)
        if (r.operators[static_cast<std::size_t>(t)].calls > 0) types.push_back(t);
    // Weighs totals over the run: a cheap type that runs often can rank above a dear one that runs
    // once.
    auto weight = [&](int t) {
        const project::Cost& c = r.operators[static_cast<std::size_t>(t)];
        return c.cpuMs + c.gpuMs;
    };
    std::stable_sort(types.begin(), types.end(), [&](int a, int b) { return weight(a) > weight(b); });
    return types;
}

// The entries are the scenes in project order followed by the timeline, so an index returned here
// can be one past the end of r.scenes. Use SceneCostName for the name and check the index before
// reading r.scenes.
std::vector<std::size_t> SceneCostsByWeight(const BenchResult& r) {
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < r.sceneCosts.size(); ++k) {
        const project::Cost& c = r.sceneCosts[k];
        // Chosen by measured time, not by calls, so an entry with no time at all is dropped.
        if (c.cpuMs > 0 || c.gpuMs > 0) order.push_back(k);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return r.sceneCosts[a].cpuMs + r.sceneCosts[a].gpuMs > r.sceneCosts[b].cpuMs + r.sceneCosts[b].gpuMs;
    });
    return order;
}

// Index r.scenes.size() is the timeline's entry: with 12 scenes, 0..11 are scenes and 12 is the
// timeline.
std::string SceneCostName(const BenchResult& r, std::size_t k) {
    return k < r.scenes.size() ? r.scenes[k].name : "(timeline)";
}

// Records that ran, heaviest (CPU + GPU) first.
std::vector<std::size_t> RecordsByWeight(const BenchResult& r) {
    // The indices fit recordCosts, recordOffsets and recordTypes alike, as the three run in
    // parallel.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < r.recordCosts.size(); ++i)
        if (r.recordCosts[i].calls > 0) order.push_back(i);
    auto weight = [&](std::size_t i) { return r.recordCosts[i].cpuMs + r.recordCosts[i].gpuMs; };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return weight(a) > weight(b); });
    return order;
}

// "file:line" of record i when the source is known, else its byte offset.
std::string RecordPlace(const BenchResult& r, std::size_t i) {
    const auto offset = static_cast<std::uint32_t>(r.recordOffsets[i]);
    // An empty answer means that the map does not know the offset; the place then reads like "byte
    // 128".
    const std::string where = r.sourceMap.Where(offset);
    return where.empty() ? "byte " + std::to_string(offset) : where;
}

// Limits the text table; the JSON takes the whole list from RecordsByWeight.
constexpr std::size_t kRecordRows = 20;

// Used in the text headings and as the JSON's gpu_timing value, so a changed wording also reaches
// whatever reads the JSON.
const char* TimingName(gfx::GpuTiming t) {
    switch (t) {
        case gfx::GpuTiming::kTimerQuery:
            return "timer queries";
        case gfx::GpuTiming::kFinish:
            return "wall time around a finish";
        default:
            return "none";
    }
}

// ---- JSON

std::string Quote(const std::string& s) {
    // The surrounding quotes are part of the result, so callers must not add their own.
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            out += Format("\\u%04x", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A finite number as JSON (JSON has no infinities or NaN).
std::string Num(double v) {
    if (!std::isfinite(v)) return "null";
    // Six significant digits, so 1234567 is written as 1.23457e+06, which is still a valid JSON
    // number. Figures that must stay exact go through integer formats instead.
    return Format("%.6g", v);
}

// A cost's figures; floor_ms only with a floor.
std::string CostJson(const project::Cost& c, double frames, const BenchResult& r) {
    // Returns members without braces, so a caller can put keys of its own before them in the same
    // object. The divisor must not be 0; both writers pass at least 1.
    std::string s = Format(
        "\"calls\": %lld, \"cpu_ms\": %s, \"gpu_ms\": %s, \"cpu_ms_per_frame\": %s, \"gpu_ms_per_frame\": "
        "%s, "
        "\"draws\": %llu, \"fragments\": %llu, \"copy_pixels\": %llu, \"clear_pixels\": %s, "
        "\"target_switches\": %s, \"upload_bytes\": %s",
        static_cast<long long>(c.calls), Num(c.cpuMs).c_str(), Num(c.gpuMs).c_str(),
        Num(c.cpuMs / frames).c_str(), Num(c.gpuMs / frames).c_str(),
        static_cast<unsigned long long>(c.draws), static_cast<unsigned long long>(c.fragments),
        static_cast<unsigned long long>(c.copyPixels), Num(c.floor.clearPixels).c_str(),
        Num(c.floor.targetSwitches).c_str(), Num(c.floor.uploadBytes).c_str());
    // Prices the summed work with the run's median floor, not with the floor of each frame's
    // moment as BenchFrame::floorMs has it.
    if (r.options.floor && r.floor.Valid()) s += ", \"floor_ms\": " + Num(r.floor.Ms(c.floor));
    return s;
}

std::string SummaryJson(const os::TimeSummary& s) {
    return Format(
        "{\"count\": %zu, \"min\": %s, \"median\": %s, \"p95\": %s, \"p99\": %s, \"max\": %s, \"mean\": %s}",
        s.count, Num(s.min).c_str(), Num(s.median).c_str(), Num(s.p95).c_str(), Num(s.p99).c_str(),
        Num(s.max).c_str(), Num(s.mean).c_str());
}

}  // namespace

// Sections follow the options: the floor table needs a valid floor, and the operator, record and
// scene cost tables need byOperator. The rest is printed for each run.
std::string BenchText(const BenchResult& r) {
    const BenchOptions& o = r.options;
    const std::vector<double> ms = FrameTimes(r);
    const os::TimeSummary t = os::Summarize(ms);
    // At least 1, so the per-frame divisions below also hold for a run without frames.
    const double frames = static_cast<double>(std::max<std::size_t>(r.frames.size(), 1));
    std::string s = "opdemo bench: " + r.source + "\n";
    s += Format("  frames %ld..%ld", o.from, o.to);
    if (o.every > 1) s += Format(" every %d", o.every);
    s += Format(": %zu frames on the virtual clock, nothing written; %s\n", r.frames.size(),
                r.renderer.c_str());
    s += Format("  preparation frame (one-time records): %.2f ms\n", r.preparationMs);
    if (r.rehearsedFrames > 0)
        s += Format("  rehearsal of the cuts: %d frames, %.2f ms (%.1f MB of device contents saved and put back)\n",
                    r.rehearsedFrames, r.rehearsalMs, double(r.rehearsalSavedBytes) / kMB);
    // The starting figure is the one taken after the warm-up, so this growth is not part of the
    // "end - start" figure below.
    if (o.warmUp)
        s += Format("  after a warm-up pass over the range (untimed): resident memory %.1f -> %.1f MB\n",
                    r.residentBeforeWarmUp / kMB, r.residentStart / kMB);
    if (o.byOperator)
        s += "  by operator: every record is measured apart (GPU time: " + std::string(TimingName(r.timing)) +
             "), so frames take longer than in a plain run\n";
    s += "\nframe time, ms (until the frame's GPU work has finished)\n";
    // Frames divided by their summed time: 100 frames in 2000 ms give 50.0. A total of 0 prints
    // 0.0 instead of dividing.
    s += Format("  median %.2f   p95 %.2f   p99 %.2f   max %.2f   mean %.2f   -> %.1f frames per second\n",
                t.median, t.p95, t.p99, t.max, t.mean, t.total > 0 ? 1000.0 * frames / t.total : 0.0);

    std::uint64_t low = 0, high = 0;
    ResidentRange(r, &low, &high);
    // Subtracted as doubles because the counts are unsigned: a drop from 100 to 90 MB has to print
    // as -10.0, not wrap to a huge number.
    s += Format(
        "resident memory, MB: start %.1f   end %.1f   lowest %.1f   highest %.1f   (end - start %+.1f)\n",
        r.residentStart / kMB, r.residentEnd / kMB, low / kMB, high / kMB,
        (double(r.residentEnd) - double(r.residentStart)) / kMB);

    // Decides on the extra columns in headings and rows alike, here and in the operator table, so
    // the two stay aligned.
    const bool floors = o.floor && r.floor.Valid();
    s += "\nslowest frames\n";
    s += floors ? "   frame        ms   /floor   scenes entered\n" : "   frame        ms   scenes entered\n";
    for (std::size_t i : Slowest(r)) {
        const BenchFrame& f = r.frames[i];
        s += Format("  %6ld  %8.2f", f.frame, f.ms);
        // The dash is padded to the nine characters of the number it replaces, which keeps the
        // scene names in line.
        if (floors) s += f.floorMs > 0 ? Format("  %7.2f", f.ms / f.floorMs) : std::string("        -");
        s += "  ";
        // Appended directly and not through Format, whose buffer would cut a long list of names.
        for (std::size_t k : ScenesOf(r, i)) s += " " + r.scenes[k].name;
        s += "\n";
    }

    const std::vector<SceneStats> scenes = ScenesBySlowness(r);
    s += "\nscenes by median frame time while entered, ms\n";
    s += "  scene                   frames    median       p99       max\n";
    for (const SceneStats& st : scenes)
        s += Format("  %-22s %7zu  %8.2f  %8.2f  %8.2f\n", r.scenes[st.scene].name.c_str(), st.time.count,
                    st.time.median, st.time.p99, st.time.max);
    // ScenesBySlowness leaves out scenes without a frame, so the difference counts them: 17
    // entries for 20 scenes prints "3 of 20".
    if (scenes.size() < r.scenes.size())
        s +=
            Format("  (%zu of %zu scenes never entered)\n", r.scenes.size() - scenes.size(), r.scenes.size());

    if (floors) {
        const gfx::FloorCosts& f = r.floor;
        const std::vector<double> ratios = FloorRatios(r);
        const os::TimeSummary q = os::Summarize(ratios);
        std::vector<double> floorMs;
        // Frames with a floor of 0 are included here but not in the ratios, so the two summaries
        // can cover different numbers of frames.
        for (const BenchFrame& fr : r.frames) floorMs.push_back(fr.floorMs);
        const os::TimeSummary fl = os::Summarize(floorMs);
        // The first and last samples are the full measurements before and after the run, so 9
        // samples mean 7 during it. Sample 1 is the first of the brief ones and gives their repeat
        // count; with two samples or fewer both numbers print as 0.
        s += Format(
            "\nfloor: raw GL on a context of its own, ms (before and after: medians of %d; %zu samples "
            "of %d during the run)\n",
            r.floorBefore.repeats, r.floorSamples.size() > 2 ? r.floorSamples.size() - 2 : 0,
            r.floorSamples.size() > 2 ? r.floorSamples[1].repeats : 0);
        s += "                  pass 1280x720  pass 512x512  target switch  clear 1280x720  grid upload\n";
        auto row = [&](const char* label, const gfx::FloorCosts& c, bool grid) {
            s += Format("  %-14s %15.2f %13.2f %14.3f %15.3f", label, c.pass720Ms, c.pass512Ms, c.switchMs,
                        c.clear720Ms);
            s += grid ? Format(" %12.2f\n", c.gridUploadMs) : std::string("\n");
        };
        row("before", r.floorBefore, true);
        row("after", r.floorAfter, true);
        row("all (median)", f, true);
        // Takes in the samples from before and after the run as well, since floorSamples holds
        // them too.
        std::vector<double> pass720;
        for (const gfx::FloorCosts& c : r.floorSamples) pass720.push_back(c.pass720Ms);
        const os::TimeSummary p = os::Summarize(pass720);
        // This line states a rule applied elsewhere: floorMs arrives already priced. The 5 has to
        // change together with that pricing; with 3 samples the line says 3.
        s += Format(
            "  the 1280x720 pass ranged over %.2f..%.2f ms during the run; each frame is priced at the "
            "median of the %d samples nearest to it\n",
            p.min, p.max, static_cast<int>(std::min<std::size_t>(5, r.floorSamples.size())));
        s += Format("  (grid upload: %.1f MB)\n", f.gridBytes / kMB);
        const project::Cost& w = r.work;
        // Run totals divided by the frame count. One full 1280x720 pass per frame is 921600 pixels
        // and shows as 0.92 Mpx.
        s += Format(
            "  GL work per frame (mean): %.1f draws, %.2f Mpx drawn, %.2f Mpx copied, %.2f Mpx "
            "cleared, %.1f target switches, %.2f MB uploaded\n",
            w.draws / frames, w.fragments / frames / 1e6, w.copyPixels / frames / 1e6,
            w.floor.clearPixels / frames / 1e6, w.floor.targetSwitches / frames,
            w.floor.uploadBytes / frames / kMB);
        s += Format("  floor of that work: median %.2f ms, max %.2f ms\n", fl.median, fl.max);
        // The count is 0 when FloorRatios found no frame with a floor cost; a row of ratios would
        // then have nothing behind it.
        if (q.count)
            s += Format("  frame time / floor: median %.2f   p95 %.2f   p99 %.2f   max %.2f\n", q.median,
                        q.p95, q.p99, q.max);
        else
            s += "  frame time / floor: no frame issued work with a floor cost\n";
    }

    if (o.byOperator) {
        s += "\noperators, heaviest first (ms per frame; GPU: " + std::string(TimingName(r.timing)) + ")\n";
        s += floors ? "  operator                 runs/frame     cpu     gpu   draws   Mpx drawn  Mpx copied "
                      "  floor"
                      "  gpu/floor\n"
                    : "  operator                 runs/frame     cpu     gpu   draws\n";
        for (int type : OperatorsByWeight(r)) {
            const project::Cost& c = r.operators[static_cast<std::size_t>(type)];
            // Runs per frame can be a fraction: 30 calls over 100 frames print as 0.3.
            s += Format("  %-24s %10.1f %7.3f %7.3f %7.1f", project::TypeName(type).c_str(), c.calls / frames,
                        c.cpuMs / frames, c.gpuMs / frames, c.draws / frames);
            if (floors) {
                // The floor of the type's whole work over the run. The ratio below divides total
                // by total, so the frame count cancels out, and it compares GPU time alone, unlike
                // the frame ratio, which uses the full frame time.
                const double floor = r.floor.Ms(c.floor);
                s += Format(" %11.2f %11.2f %7.3f", c.fragments / frames / 1e6, c.copyPixels / frames / 1e6,
                            floor / frames);
                s += floor > 0 ? Format("  %9.2f", c.gpuMs / floor) : std::string("          -");
            }
            s += "\n";
        }
        // What the rows hold against the frame: with a wait timed after each record, CPU and GPU
        // time add up to the record's wall time; timer queries overlap the CPU time instead.
        double rows = 0;
        // Sums the whole table, to be set against the mean frame time once divided by the frames.
        for (const project::Cost& c : r.operators) rows += c.cpuMs + c.gpuMs;
        rows /= frames;
        if (r.timing == gfx::GpuTiming::kFinish) {
            // Rows of 9.50 ms in a mean frame of 10.00 ms leave 0.50 ms outside. The clamp keeps
            // the remainder from printing as negative if the rows come out above the mean.
            s += Format(
                "  the rows add up to %.2f of the mean frame's %.2f ms; the other %.2f ms is outside every "
                "record: the walk between records, the frame's start and its final wait for the GPU\n",
                rows, t.mean, std::max(0.0, t.mean - rows));
        } else {
            s += Format(
                "  the rows add up to %.2f of the mean frame's %.2f ms, but GPU time from timer queries "
                "overlaps CPU time and leaves out the driver's own costs of the queries; --gpu-time finish "
                "gives rows that add up to the frame\n",
                rows, t.mean);
        }

        s += "\nrecords, heaviest first (ms per frame of the run)\n";
        s += "  record                           operator                 runs/frame     cpu     gpu\n";
        const std::vector<std::size_t> records = RecordsByWeight(r);
        // Here n is the rank in the table, while i below is the record's index in the parallel
        // record vectors.
        for (std::size_t n = 0; n < std::min(records.size(), kRecordRows); ++n) {
            const std::size_t i = records[n];
            const project::Cost& c = r.recordCosts[i];
            s += Format("  %-32s %-24s %10.1f %7.3f %7.3f\n", RecordPlace(r, i).c_str(),
                        project::TypeName(r.recordTypes[i]).c_str(), c.calls / frames, c.cpuMs / frames,
                        c.gpuMs / frames);
        }
        // With 57 records that ran, 20 are shown and this line reports 37.
        if (records.size() > kRecordRows)
            s += Format("  (%zu more records ran; --json lists them all)\n", records.size() - kRecordRows);

        s += "\nscenes by their own records' cost (ms per frame of the run, and per frame while entered)\n";
        s += "  scene                        cpu     gpu   frames   cpu/entered  gpu/entered\n";
        for (std::size_t k : SceneCostsByWeight(r)) {
            const project::Cost& c = r.sceneCosts[k];
            s += Format("  %-24s %7.3f %7.3f", SceneCostName(r, k).c_str(), c.cpuMs / frames, c.gpuMs / frames);
            // The timeline has no scene entry to look up, so an index beyond the scenes counts as
            // 0 and takes the other branch.
            const std::int64_t entered = k < r.sceneFrames.size() ? r.sceneFrames[k] : 0;
            // Also guards the divisions. A scene costing 20 ms in all over 100 frames but entered
            // in 25 of them shows 0.200 per frame and 0.800 per entered frame.
            if (entered > 0) {
                s += Format(" %8lld %13.3f %12.3f\n", static_cast<long long>(entered), c.cpuMs / entered,
                            c.gpuMs / entered);
            } else {
                // The timeline is counted as present in each frame, so its last two columns repeat
                // the per-frame cost. A scene with a cost but no entered frame ends its row here.
                s += k < r.scenes.size() ? "\n" : Format(" %8zu %13.3f %12.3f\n", r.frames.size(), c.cpuMs / frames,
                                                         c.gpuMs / frames);
            }
        }
    }
    return s;
}

// Members are appended one after another, each ending in a comma. That works with optional members
// left out because per_frame, written without a condition, comes last and closes the object
// without one.
std::string BenchJson(const BenchResult& r) {
    const BenchOptions& o = r.options;
    const std::vector<double> ms = FrameTimes(r);
    const os::TimeSummary t = os::Summarize(ms);
    const double frames = static_cast<double>(std::max<std::size_t>(r.frames.size(), 1));
    std::string s = "{\n";
    s += "  \"source\": " + Quote(r.source) + ",\n";
    s += "  \"renderer\": " + Quote(r.renderer) + ",\n";
    s += Format("  \"range\": {\"first\": %ld, \"last\": %ld, \"every\": %d, \"frames\": %zu},\n", o.from,
                o.to, o.every, r.frames.size());
    s += "  \"preparation_ms\": " + Num(r.preparationMs) + ",\n";
    s += Format("  \"rehearsal\": {\"frames\": %d, \"ms\": %s, \"saved_bytes\": %zu},\n", r.rehearsedFrames,
                Num(r.rehearsalMs).c_str(), r.rehearsalSavedBytes);
    // The figure called resident_after is residentStart, the level from which the timed pass
    // begins.
    if (o.warmUp)
        s += Format("  \"warm_up\": {\"resident_before\": %llu, \"resident_after\": %llu},\n",
                    static_cast<unsigned long long>(r.residentBeforeWarmUp),
                    static_cast<unsigned long long>(r.residentStart));
    s += "  \"frame_ms\": " + SummaryJson(t) + ",\n";
    s += "  \"fps\": " + Num(t.total > 0 ? 1000.0 * frames / t.total : 0.0) + ",\n";
    std::uint64_t low = 0, high = 0;
    ResidentRange(r, &low, &high);
    s += Format(
        "  \"resident_bytes\": {\"start\": %llu, \"end\": %llu, \"lowest\": %llu, \"highest\": %llu},\n",
        static_cast<unsigned long long>(r.residentStart), static_cast<unsigned long long>(r.residentEnd),
        static_cast<unsigned long long>(low), static_cast<unsigned long long>(high));

    s += "  \"slowest_frames\": [";
    bool first = true;
    for (std::size_t i : Slowest(r)) {
        // The separator goes in front of each entry but the first, so no comma is left before the
        // closing bracket.
        s += first ? "\n" : ",\n";
        first = false;
        s += Format("    {\"frame\": %ld, \"ms\": %s, \"scenes\": [", r.frames[i].frame,
                    Num(r.frames[i].ms).c_str());
        bool firstScene = true;
        for (std::size_t k : ScenesOf(r, i)) {
            s += (firstScene ? "" : ", ") + Quote(r.scenes[k].name);
            firstScene = false;
        }
        s += "]}";
    }
    s += "\n  ],\n";

    // Sorts the summaries back into project order, since scenes are listed here by position and
    // not by slowness. Scenes that were never entered keep a default-built summary and are still
    // listed.
    std::vector<os::TimeSummary> byScene(r.scenes.size());
    for (const SceneStats& st : ScenesBySlowness(r)) byScene[st.scene] = st.time;
    s += "  \"scenes\": [";
    for (std::size_t k = 0; k < r.scenes.size(); ++k) {
        s += k ? ",\n" : "\n";
        s += Format("    {\"number\": %d, \"name\": %s, \"frames_entered\": %zu, \"frame_ms\": %s",
                    r.scenes[k].number, Quote(r.scenes[k].name).c_str(), byScene[k].count,
                    SummaryJson(byScene[k]).c_str());
        // The cost of the scene's own records, where frame_ms covers everything in the frames it
        // was entered in.
        if (o.byOperator && k < r.sceneCosts.size())
            s += ", \"own\": {" + CostJson(r.sceneCosts[k], frames, r) + "}";
        s += "}";
    }
    s += "\n  ],\n";
    // The timeline's cost is stored after those of the scenes, hence back().
    if (o.byOperator && !r.sceneCosts.empty())
        s += "  \"timeline\": {" + CostJson(r.sceneCosts.back(), frames, r) + "},\n";

    // The same condition as for the floor section of the text, so both reports include or omit it
    // together.
    if (o.floor && r.floor.Valid()) {
        auto floorJson = [](const gfx::FloorCosts& f) {
            return Format(
                "{\"pass_1280x720_ms\": %s, \"pass_512x512_ms\": %s, \"target_switch_ms\": %s, "
                "\"grid_upload_ms\": %s, \"grid_upload_bytes\": %llu, \"clear_1280x720_ms\": %s, "
                "\"repeats\": %d}",
                Num(f.pass720Ms).c_str(), Num(f.pass512Ms).c_str(), Num(f.switchMs).c_str(),
                Num(f.gridUploadMs).c_str(), static_cast<unsigned long long>(f.gridBytes),
                Num(f.clear720Ms).c_str(), f.repeats);
        };
        s += "  \"floor\": " + floorJson(r.floor) + ",\n";
        s += "  \"floor_before\": " + floorJson(r.floorBefore) + ",\n";
        s += "  \"floor_after\": " + floorJson(r.floorAfter) + ",\n";
        s += "  \"floor_samples\": [";
        // Kept in the order measured: the first entry is the one from before the run and the last
        // the one from after it.
        for (std::size_t i = 0; i < r.floorSamples.size(); ++i)
            s += (i ? ", " : "") + floorJson(r.floorSamples[i]);
        s += "],\n";
        s += "  \"work\": {" + CostJson(r.work, frames, r) + "},\n";
        s += "  \"floor_ratio\": " + SummaryJson(os::Summarize(FloorRatios(r))) + ",\n";
    }
    if (o.byOperator) {
        s += "  \"gpu_timing\": " + Quote(TimingName(r.timing)) + ",\n";
        s += "  \"operators\": [";
        // Set again for each list, as the loop before may have left it false.
        first = true;
        for (int type : OperatorsByWeight(r)) {
            s += first ? "\n" : ",\n";
            first = false;
            s += Format("    {\"type\": %d, \"name\": %s, ", type, Quote(project::TypeName(type)).c_str()) +
                 CostJson(r.operators[static_cast<std::size_t>(type)], frames, r) + "}";
        }
        s += "\n  ],\n";
        s += "  \"records\": [";
        first = true;
        for (std::size_t i : RecordsByWeight(r)) {
            s += first ? "\n" : ",\n";
            first = false;
            const auto offset = static_cast<std::uint32_t>(r.recordOffsets[i]);
            const project::RecordSource* src = r.sourceMap.RecordAt(offset);
            std::string file = "null";
            // The cast turns a negative file index into a very large number, so this one
            // comparison refuses both ends of the range.
            if (src && static_cast<std::size_t>(src->file) < r.sourceMap.files.size())
                file = Quote(r.sourceMap.files[static_cast<std::size_t>(src->file)]);
            // The cost is joined on as a string of its own, so the buffer limit in Format applies
            // to each half separately.
            s += Format("    {\"offset\": %u, \"type\": %d, \"name\": %s, \"file\": %s, \"line\": %d, ", offset,
                        r.recordTypes[i], Quote(project::TypeName(r.recordTypes[i])).c_str(), file.c_str(),
                        src ? src->line : 0) +
                 CostJson(r.recordCosts[i], frames, r) + "}";
        }
        s += "\n  ],\n";
    }

    // Per frame, as parallel arrays for plotting.
    auto column = [&](const char* name, auto value, bool last) {
        s += Format("    \"%s\": [", name);
        for (std::size_t i = 0; i < r.frames.size(); ++i) s += (i ? ", " : "") + value(r.frames[i]);
        s += last ? "]\n" : "],\n";
    };
    s += "  \"per_frame\": {\n";
    column(
        "frame", [](const BenchFrame& f) { return std::to_string(f.frame); }, false);
    column(
        "ms", [](const BenchFrame& f) { return Num(f.ms); }, false);
    // Depends on the option alone, so the column is there with --floor whatever r.floor.Valid()
    // says.
    if (o.floor)
        column(
            "floor_ms", [](const BenchFrame& f) { return Num(f.floorMs); }, false);
    // Closes the object without a comma, so it must stay the final column; a new one belongs above
    // it and passes false.
    column(
        "resident_bytes", [](const BenchFrame& f) { return std::to_string(f.residentBytes); }, true);
    s += "  }\n}\n";
    return s;
}

}  // namespace app
