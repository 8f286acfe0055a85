#include "app/player.h"

#include "project/engine.h"
#include "project/interpreter.h"
#include "project/record_store.h"

namespace app {

namespace {

void RunOneFrame(Engine& e, const PlayerOptions& options) {
    if (options.runFrame) {
        options.runFrame(e);
    } else {
        project::RunFrame(e);
    }
}

bool LoadProject(Engine& e, std::span<const std::uint8_t> blob, const char* which) {
    std::string error;
    if (!e.project.Load(blob, &error)) {
        e.messages.Show("project", std::string(which) + ": " + error);
        return false;
    }
    project::ClearResumeMark(e);
    return true;
}

}  // namespace

double PartFrames(const Engine& e) {
    return (e.clock.NowMs() - e.clock.partStartMs) / os::kFramePeriodMs;
}

void StartFrameClock(Engine& e, PlayerHost& host) {
    // Without a counter the clock still runs on the steady clock; every start says so.
    if (!host.CounterAvailable()) e.messages.Show("", "timer fail");
    e.clock.Start();
}

bool StartPlayer(Engine& e, PlayerHost& host, const PlayerOptions& options) {
    if (!LoadProject(e, options.firstProject, "first project")) return false;
    // The first frame runs every record, the one-time preparation included, and presents to the
    // still hidden window.
    RunOneFrame(e, options);
    host.StartMusic(options.musicFile);
    StartFrameClock(e, host);
    e.clock.partStartMs = e.clock.NowMs();
    host.ShowWindow();
    // The title is the first project's record-0 name; the second part does not change it.
    host.SetTitle(project::RecordName(e.project.Master(), 0));
    // Part one's time counts from the start of the main loop, less the (small) reading taken above,
    // which PartStartMs keeps.
    StartFrameClock(e, host);
    return true;
}

bool LoadSecondPart(Engine& e, PlayerState& state, const PlayerOptions& options) {
    if (state.partPhase != 0) return true;
    if (!LoadProject(e, options.secondProject, "second project")) return false;
    e.interp.suppressPresent = 1;
    RunOneFrame(e, options);
    e.interp.suppressPresent = 0;
    state.partPhase = 1;
    return true;
}

PlayerEnd RunMainLoop(Engine& e, PlayerHost& host, PlayerState& state, const PlayerOptions& options) {
    for (;;) {
        bool quit = false;
        if (host.PollEvent(&quit)) {
            if (quit) return PlayerEnd::kQuit;
            continue;  // a pass that handled an event does nothing else
        }
        host.Waiting();
        if (!options.windowed) host.HideCursor();
        const double t = e.clock.NowMs();
        const double elapsed = t - state.lastFrameMs;
        if (options.hasSecondPart) {
            if (PartFrames(e) > kSecondPartLoadFrame && !LoadSecondPart(e, state, options))
                return PlayerEnd::kLoadFailed;
            if (state.partPhase == 1) {
                // Busy-wait without handling events: the hold ends at part-one frame 9084.
                while (PartFrames(e) < kSecondPartStartFrame) host.Waiting();
                state.partPhase = 2;
                e.clock.partStartMs = e.clock.NowMs();
            }
            if (state.partPhase == 2 && PartFrames(e) > kSecondPartLength) return PlayerEnd::kFrameLimit;
        }
        if (elapsed > os::kFramePeriodMs) {
            state.lastFrameMs = t;
            RunOneFrame(e, options);
        }
    }
}

}  // namespace app
