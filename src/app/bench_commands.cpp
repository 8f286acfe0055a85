// The bench command: frame-time statistics of a production, headless on the virtual clock.
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/bench.h"
#include "app/commands.h"
#include "app/part_sources.h"
#include "app/player.h"
#include "platform/os/desktop_snapshot.h"
#include "platform/res/resources.h"
#include "project/engine.h"
#include "project/handlers.h"
#include "project/project_check.h"
#include "project/record_messages.h"
#include "project/text_format.h"

namespace app {

namespace {

// Takes the settings of one bench run from the command line, carries the run out and prints its
// figures. AddBenchCommands binds the options to a shared argument struct, and its callback hands
// that struct to Bench once the line is parsed. Bench loads a project blob, settles the frame
// range, creates a headless device, passes the engine to RunBench and prints the result, with a
// JSON copy on request. The order counts: the range may have to be read from the loaded project,
// and RunBench needs both project and device.
struct BenchArgs {
    std::string project;  // empty: the embedded production
    int part = 1;
    std::string frames;  // empty: the whole part, or 0:599 for a project file
    int every = 1;
    std::string json;
    bool byOperator = false;
    bool floor = false;
    bool warmUp = false;
    std::string gpuTime = "auto";
    std::string assets;  // empty: the project file's folder (the working directory for the embedded parts)
    std::string size = "1280x720";  // the back buffer (the 16:9 screen that fits)
};

// The last frame a project shows: the end of its latest scene window (windows include their end
// frame); -1 when no scene call has a window.
long ProjectEndFrame(const Engine& e) {
    // Starts below any valid frame, so the caller can tell "no window" from a window that ends at
    // frame 0.
    long end = -1;
    const std::uint8_t* image = e.project.Master();
    std::int64_t offset = 0;
    // Two bytes are enough to read a record's type. The walk ends at the edge of the image, at a
    // type of 0 or after the project-end record.
    while (project::InImage(offset, 2)) {
        const int type = project::ReadInt16(image, offset);
        if (type == 0) break;
        // Scene calls are recognised by their handler, not by a type number. The 12 bytes asked
        // for cover the last field read, at offset 10, and a call counts as having a window when
        // the field at offset 4 is 1.
        if (project::HandlerOf(e.registry, type) == &OpSceneCall && project::InImage(offset, 12) &&
            project::ReadInt16(image, offset + 4) == 1) {
            // Start plus length: a window starting at 100 with length 50 ends at 150. The highest
            // end wins, whatever the order of the calls.
            end = std::max(end, long(project::ReadInt16(image, offset + 6)) + project::ReadInt16(image, offset + 10));
        }
        offset += project::RecordSizeOf(e.registry, type);
        if (project::HandlerOf(e.registry, type) == &OpProjectEnd) break;
    }
    return end;
}

// Returns the exit code: 0 after a full report, 1 as soon as a step fails, with the reason on
// standard error.
int Bench(const BenchArgs& a) {
    const res::Resources& embedded = res::EmbeddedResources();
    std::vector<std::uint8_t> blob;
    std::vector<std::string> labels;
    project::SourceMap map;
    std::string source;
    std::string error;
    // -1 marks an end still to be found. A project file without --frames keeps it until the
    // project is loaded.
    long from = 0, to = -1;
    if (a.project.empty()) {
        const res::Bytes bytes = embedded.Find(a.part == 1 ? res::kFirstProject : res::kSecondProject);
        blob.assign(bytes.begin(), bytes.end());
        source = "embedded part " + std::to_string(a.part);
        EmbeddedPartSource(embedded, a.part, &labels, &map);
        // The frames the player shows: part one until its frame 8584, part two until its 6866.
        to = static_cast<long>(a.part == 1 ? kSecondPartLoadFrame : kSecondPartLength);
    } else {
        std::vector<project::TextError> warnings;
        const bool read = project::LoadPlayableProject(a.project, &blob, &error, &labels, &map, &warnings);
        // Printed before the result is checked, so the warnings also show when the load fails.
        for (const project::TextError& w : warnings)
            std::fprintf(stderr, "opdemo bench: warning: %s\n", w.Format().c_str());
        if (!read) {
            std::fprintf(stderr, "opdemo bench: %s\n", error.c_str());
            return 1;
        }
        source = a.project;
    }
    if (!a.frames.empty() && !ParseFrames(a.frames, &from, &to)) {
        std::fprintf(stderr, "opdemo bench: --frames %s: expected A:B with 0 <= A <= B\n", a.frames.c_str());
        return 1;
    }

    render::CreateOptions create;
    int w = 0, h = 0;
    if (!ParseSize(a.size, &w, &h)) {
        std::fprintf(stderr, "opdemo bench: --size %s: expected WxH, each 16..4096\n", a.size.c_str());
        return 1;
    }
    FitScreen(w, h, &create.device.backBufferWidth, &create.device.backBufferHeight);
    // Taken from the fitted height, so it must follow FitScreen: 1.0 at 720 lines, 1.5 at 1080.
    create.device.primitivePixels = float(create.device.backBufferHeight / 720.0);

    auto engine = std::make_unique<Engine>();
    Engine& e = *engine;
    e.resources = &embedded;
    e.assetDir = AssetDirFor(a.assets, a.project);
    std::string note;  // the player takes the desktop too; without a display the stand-in is used
    e.desktop = os::TakeDesktopSnapshot(&note);
    if (!e.project.Load(blob, &error)) {
        std::fprintf(stderr, "opdemo bench: %s: %s\n", source.c_str(), error.c_str());
        return 1;
    }
    // ProjectEndFrame walks the loaded image, so this has to come after Load.
    if (to < 0) {
        to = ProjectEndFrame(e);
        if (to < 0) {
            to = 599;
            std::fprintf(stderr, "opdemo bench: %s: no scene call has a window, so frames 0:599 are timed\n",
                         source.c_str());
        }
    }
    project::SetProjectSource(e, map, labels);
    if (!render::CreateDeviceAndResources(e.render, create, e.messages, e.resources, &error)) {
        std::fprintf(stderr, "opdemo bench: no headless device: %s\n", error.c_str());
        return 1;
    }

    BenchOptions o;
    o.from = from;
    o.to = to;
    o.every = a.every;
    o.byOperator = a.byOperator;
    o.floor = a.floor;
    o.warmUp = a.warmUp;
    // Timer queries on a software rasteriser cost more than most records and leave the work the
    // driver defers to the end of the frame out of every row: there the wait is timed instead.
    const std::string renderer = e.render.device->Context().Description();
    // "finish" forces the wait and "query" rules it out; "auto" waits when the description names
    // one of these three software rasterisers.
    o.finishTiming = a.gpuTime == "finish" ||
                     (a.gpuTime == "auto" && (renderer.find("llvmpipe") != std::string::npos ||
                                              renderer.find("softpipe") != std::string::npos ||
                                              renderer.find("SwiftShader") != std::string::npos));
    // Limited to a terminal, so that a redirected error stream holds no progress output.
    o.progress = isatty(STDERR_FILENO) != 0;
    BenchResult result;
    result.source = source;
    // Moved here because SetProjectSource above still needed the map.
    result.sourceMap = std::move(map);
    if (!RunBench(e, o, labels, &result, &error)) {
        std::fprintf(stderr, "opdemo bench: the floor cannot be measured: %s\n", error.c_str());
        return 1;
    }
    std::fputs(BenchText(result).c_str(), stdout);
    // The text report is already out at this point: a failed write turns the exit code to 1 but
    // does not lose the figures.
    if (!a.json.empty()) {
        const std::string json = BenchJson(result);
        if (!project::WriteWholeFile(
                a.json, {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()}, &error)) {
            std::fprintf(stderr, "opdemo bench: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

void AddBenchCommands(CLI::App& cli, ExitCode& exit) {
    // CLI11 writes the parsed values into these fields after this function has returned. The
    // callback's copy of the pointer keeps them alive until then; exit is held by reference and
    // must outlive the parse.
    auto args = std::make_shared<BenchArgs>();
    CLI::App* b = cli.add_subcommand(
        "bench",
        "Time frames headless on the virtual clock (nothing written): frame-time statistics, memory, "
        "slowest frames and scenes");
    // Kept so that --part can name it below: the two options together are refused at parse time.
    auto* project =
        b->add_option("--project", args->project, "project (text or blob); default the embedded production");
    b->add_option("--part", args->part, "part of the embedded production, 1 or 2")
        ->check(CLI::Range(1, 2))
        ->excludes(project);
    b->add_option("--frames", args->frames,
                  "A:B, frames A..B inclusive (default: the whole part, or a project file to the end of its "
                  "last scene window)");
    // The check keeps the step through the range at 1 or more.
    b->add_option("--every", args->every, "time every Nth frame of the range (default 1)")
        ->check(CLI::PositiveNumber);
    b->add_option("--json", args->json, "also write the figures as JSON to FILE");
    b->add_flag("--by-operator", args->byOperator,
                "CPU and GPU time per operator type and per scene (each record measured apart)");
    b->add_flag(
        "--floor", args->floor,
        "measure raw GL costs first and state frame times as a ratio to the floor of the work issued");
    b->add_flag("--warm-up", args->warmUp,
                "run the range once untimed first (first-use costs such as the driver's program compiles "
                "are then out of the figures; a soak then shows leaks as growth)");
    // Bench compares these words as strings, so a new one must be handled there as well.
    b->add_option("--gpu-time", args->gpuTime,
                  "with --by-operator: 'query' (timer queries where the driver has them), 'finish' (wall "
                  "time around a wait for the GPU) or 'auto' (finish on a software rasteriser, else query)")
        ->check(CLI::IsMember({"auto", "query", "finish"}));
    b->add_option("--assets", args->assets,
                  "directory files named by records are read from (default: the project file's folder)");
    b->add_option("--size", args->size, "back buffer WxH, as opdemo render --size (default 1280x720)");
    b->callback([&exit, args] { exit.value = Bench(*args); });
}

}  // namespace app
