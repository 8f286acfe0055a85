#include "app/player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "project/engine.h"
#include "project/interpreter.h"
#include "project/record_messages.h"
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

// The preparation frame of a project just loaded, on the clock as it stands, then (unless a test's
// or host's own frame function runs the frames) the rehearsal of the timeline's cuts, so the
// driver's compiles for them are made before the show.
void PrepareProject(Engine& e, const PlayerOptions& options) {
    project::StartPart(e, {.virtualClock = false, .runFrame = options.runFrame ? &options.runFrame : nullptr});
}

// The part's project: the watch's last good one, or the one given.
std::span<const std::uint8_t> ProjectOf(const PlayerOptions& options, int part) {
    if (options.watch) return options.watch->Project(part);
    return part == 1 ? options.firstProject : options.secondProject;
}

const ProjectText* TextOf(const PlayerOptions& options, int part) {
    if (options.watch) return options.watch->Text(part);
    return part == 1 ? options.firstText : options.secondText;
}

// Loads the part's project with its source map, so that the records' messages name their lines.
bool LoadProject(Engine& e, const PlayerOptions& options, int part) {
    std::string error;
    if (!e.project.Load(ProjectOf(options, part), &error)) {
        e.messages.Show("project", std::string(part == 1 ? "first project" : "second project") + ": " + error);
        return false;
    }
    const ProjectText* text = TextOf(options, part);
    if (text) {
        project::SetProjectSource(e, text->map, text->sceneLabels);
    } else {
        project::SetProjectSource(e);
    }
    project::ClearResumeMark(e);
    return true;
}

// Part one again, prepared by one unpresented pass at the part time it will play from.
bool ReloadFirstPart(Engine& e, PlayerState& state, const PlayerOptions& options, double partFrames) {
    if (!LoadProject(e, options, 1)) return false;
    e.clock.SetPartFrames(partFrames);
    e.interp.suppressPresent = 1;
    RunOneFrame(e, options);
    e.interp.suppressPresent = 0;
    state.partPhase = 0;
    return true;
}

// Holds the real clock for a scope (see FrameClock::Hold).
struct ClockHold {
    explicit ClockHold(os::FrameClock& clock) : clock_(clock) { clock_.Hold(); }
    ~ClockHold() { clock_.Release(); }
    ClockHold(const ClockHold&) = delete;
    ClockHold& operator=(const ClockHold&) = delete;

  private:
    os::FrameClock& clock_;
};

// Whether the picture at part frame `frames` depends on the frames drawn before it. The frame is drawn
// twice, each time after a different frame before it (the one just before, and one half a second
// later), all unpresented, and the two pictures' colours compared: drawing the same time twice in a
// row would miss trails that only add to the picture. Needs a device.
bool PictureDependsOnEarlierFrames(Engine& e, PlayerState& state, const PlayerOptions& options,
                                   double frames) {
    gfx::Device& device = *e.render.device;
    const std::size_t size = std::size_t(e.render.screen.width) * std::size_t(e.render.screen.height) * 4;
    state.pictureA.resize(size);
    state.pictureB.resize(size);
    const struct {
        double before;
        std::vector<std::uint8_t>* picture;
    } runs[] = {{frames >= 1.0 ? frames - 1.0 : frames + 1.0, &state.pictureA},
                {frames + 30.0, &state.pictureB}};
    // Every frame at exactly its time: on the running clock a slow frame would sample a later one,
    // and the two pictures would differ for any animated project.
    const ClockHold hold(e.clock);
    e.interp.suppressPresent = 1;
    bool read = true;
    for (const auto& run : runs) {
        PlaceAtPartFrame(e, run.before);
        RunOneFrame(e, options);
        PlaceAtPartFrame(e, frames);
        RunOneFrame(e, options);
        read = read &&
               device.ReadPixels(e.render.backBufferSurface, run.picture->data(), gfx::PixelOrder::kRGBA);
    }
    e.interp.suppressPresent = 0;
    PlaceAtPartFrame(e, frames);
    if (!read) return false;
    for (std::size_t i = 0; i < size; i += 4)
        if (std::memcmp(&state.pictureA[i], &state.pictureB[i], 3) != 0) return true;
    return false;
}

}  // namespace

std::size_t MusicSampleAt(double showFrames, int sampleRate, int channels, std::size_t sampleCount) {
    if (!(showFrames > 0.0) || sampleRate <= 0) return 0;
    const double frame = std::round(showFrames * sampleRate / 60.0);
    const double sample = frame * std::max(channels, 1);
    return sample >= double(sampleCount) ? sampleCount : std::size_t(sample);
}

double PartFrames(const Engine& e) {
    return (e.clock.NowMs() - e.clock.partStartMs) / os::kFramePeriodMs;
}

int CurrentPart(const PlayerState& state) {
    return state.partPhase == 2 ? 2 : 1;
}

double ShowFrames(const Engine& e, const PlayerState& state, const PlayerOptions& options) {
    const double part = state.paused ? state.heldFrames : PartFrames(e);
    return options.hasSecondPart && state.partPhase == 2 ? kSecondPartStartFrame + part : part;
}

void PlaceAtPartFrame(Engine& e, double frames) {
    e.clock.SetPartFrames(frames);
    project::PlaceAtFrame(e, frames);
}

void StartFrameClock(Engine& e, PlayerHost& host) {
    // Without a counter the clock still runs on the steady clock; every start says so.
    if (!host.CounterAvailable()) e.messages.Show("", "timer fail");
    e.clock.Start();
}

bool StartPlayer(Engine& e, PlayerHost& host, const PlayerOptions& options) {
    if (!LoadProject(e, options, 1)) return false;
    // The first frame runs every record, the one-time preparation included, and presents to the
    // still hidden window.
    PrepareProject(e, options);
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
    if (!LoadProject(e, options, 2)) return false;
    e.interp.suppressPresent = 1;
    PrepareProject(e, options);
    e.interp.suppressPresent = 0;
    state.partPhase = 1;
    return true;
}

bool SeekShow(Engine& e, PlayerHost& host, PlayerState& state, const PlayerOptions& options,
              double showFrames, int direction) {
    double target = std::max(0.0, showFrames);
    double part = target;
    if (options.hasSecondPart) {
        target = std::min(target, kShowEnd);
        // Nothing is drawn during the hold: a position inside it goes to one of its ends.
        if (target > kSecondPartLoadFrame && target < kSecondPartStartFrame)
            target = direction > 0 ? kSecondPartStartFrame : kSecondPartLoadFrame;
        if (target >= kSecondPartStartFrame) {
            part = target - kSecondPartStartFrame;
            if (state.partPhase == 0 && !LoadSecondPart(e, state, options)) return false;
            state.partPhase = 2;
        } else {
            part = target;
            if (state.partPhase != 0 && !ReloadFirstPart(e, state, options, part)) return false;
        }
    }
    if (state.paused) {
        state.heldFrames = part;
    } else {
        host.SeekMusic(target);
    }
    PlaceAtPartFrame(e, part);
    state.soughtFrames = part;
    state.redraw = true;
    state.checkAfterSeek = true;
    return true;
}

namespace {

std::string LoopText(const PlayerState& state) {
    char text[80];
    std::snprintf(text, sizeof text, "loop %.2f s to %.2f s", state.loopIn / 60.0, state.loopOut / 60.0);
    return text;
}

}  // namespace

bool HandleKey(Engine& e, PlayerHost& host, PlayerState& state, const PlayerOptions& options,
               TransportKey key) {
    const double show = ShowFrames(e, state, options);
    switch (key) {
        case TransportKey::kNone:
            return true;
        case TransportKey::kPause:
            if (state.paused) {
                state.paused = false;
                PlaceAtPartFrame(e, state.heldFrames);
                host.SeekMusic(show);
                host.PauseMusic(false);
            } else {
                state.paused = true;
                state.heldFrames = std::max(0.0, PartFrames(e));
                host.PauseMusic(true);
                state.redraw = state.overlayOn;  // so the overlay says "paused"
            }
            return true;
        case TransportKey::kBack:
            return SeekShow(e, host, state, options, show - kSeekShortFrames, -1);
        case TransportKey::kForward:
            return SeekShow(e, host, state, options, show + kSeekShortFrames, 1);
        case TransportKey::kBackLong:
            return SeekShow(e, host, state, options, show - kSeekLongFrames, -1);
        case TransportKey::kForwardLong:
            return SeekShow(e, host, state, options, show + kSeekLongFrames, 1);
        case TransportKey::kHome:
            return SeekShow(e, host, state, options, 0.0, -1);
        // Steps go to whole frames: from a held 120.4 one step on is 121, one step back 120.
        case TransportKey::kStepBack:
            if (!state.paused) return true;
            return SeekShow(e, host, state, options, std::ceil(show) - 1.0, -1);
        case TransportKey::kStepForward:
            if (!state.paused) return true;
            return SeekShow(e, host, state, options, std::floor(show) + 1.0, 1);
        case TransportKey::kOverlay:
            state.overlayOn = !state.overlayOn;
            state.redraw = true;
            return true;
        case TransportKey::kLoopIn:
        case TransportKey::kLoopOut:
            (key == TransportKey::kLoopIn ? state.loopIn : state.loopOut) = show;
            e.messages.Log(state.loopOut > state.loopIn ? LoopText(state) : "loop: the out point is not after the in point");
            state.redraw = state.overlayOn;
            return true;
        case TransportKey::kLoop:
            if (!state.loopOn && !(state.loopOut > state.loopIn)) {
                e.messages.Log("loop: set the in point (I) before the out point (O) first");
                return true;
            }
            state.loopOn = !state.loopOn;
            e.messages.Log(state.loopOn ? LoopText(state) + ", on" : "loop off");
            state.redraw = state.overlayOn;
            // Outside the loop: start it at once.
            if (state.loopOn && (show < state.loopIn || show >= state.loopOut))
                return SeekShow(e, host, state, options, state.loopIn, -1);
            return true;
    }
    return true;
}

void ApplyWatch(Engine& e, PlayerHost& host, PlayerState& state, const PlayerOptions& options) {
    if (!options.watch) return;
    const unsigned changed = options.watch->Poll(e.clock.NowMs());
    std::string error = options.watch->Error();
    if (error != state.watchError) {
        // The overlay tells the new error (or drops the old one), paused or not.
        state.watchError = std::move(error);
        state.redraw = true;
    }
    for (int part = 1; part <= 2; ++part)
        if (changed & (1u << (part - 1))) state.feedback[part - 1] = 0;  // a new project: not known
    const int part = CurrentPart(state);
    if (!(changed & (1u << (part - 1)))) {
        if (changed) state.redraw = true;  // the overlay's error lines may have changed
        return;
    }
    // The reloaded project's first frame runs every record, its preparation included, at the time
    // the show has reached.
    if (!LoadProject(e, options, part)) return;
    if (part == 1) host.SetTitle(project::RecordName(e.project.Master(), 0));
    state.redraw = true;
}

void DrawFrame(Engine& e, PlayerState& state, const PlayerOptions& options) {
    // Paused, the frame samples the held time however long it takes to draw: a slow frame on the
    // running clock would show a later time, and a step would not be one frame.
    std::optional<ClockHold> hold;
    if (state.paused) {
        hold.emplace(e.clock);
        PlaceAtPartFrame(e, state.heldFrames);
    }
    const int part = CurrentPart(state);
    if (state.checkAfterSeek && e.render.device && state.feedback[part - 1] != 2) {
        // At the frame sought (while playing, the clock has moved on a little since).
        const bool depends = PictureDependsOnEarlierFrames(e, state, options, state.soughtFrames);
        state.feedback[part - 1] = depends ? 2 : 1;
        if (depends) {
            state.feedbackFoundMs = e.clock.NowMs();
            e.messages.Log("part " + std::to_string(part) +
                           " draws on its earlier frames (feedback through texture slots or trails): after "
                           "a seek its picture differs from the one played up to that time");
        }
    }
    state.checkAfterSeek = false;
    state.redraw = false;
    const auto start = std::chrono::steady_clock::now();
    RunOneFrame(e, options);
    state.frameCostMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

PlayerEnd RunMainLoop(Engine& e, PlayerHost& host, PlayerState& state, const PlayerOptions& options) {
    for (;;) {
        PlayerEvent event;
        if (host.PollEvent(&event)) {
            if (event.quit) return PlayerEnd::kQuit;
            if (!HandleKey(e, host, state, options, event.key)) return PlayerEnd::kLoadFailed;
            if (event.redraw) state.redraw = true;
            continue;  // a pass that handled an event does nothing else
        }
        host.Waiting();
        if (!options.windowed) host.HideCursor();
        ApplyWatch(e, host, state, options);
        const double t = e.clock.NowMs();
        if (state.paused) {
            // The part time stands still; frames are drawn only when asked for (a step, a seek, a
            // reload, the overlay), all at the held time.
            e.clock.SetPartFrames(state.heldFrames);
            if (state.redraw) {
                state.lastFrameMs = t;
                DrawFrame(e, state, options);
            }
            continue;
        }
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
        if (state.loopOn && state.loopOut > state.loopIn && ShowFrames(e, state, options) >= state.loopOut &&
            !SeekShow(e, host, state, options, state.loopIn, -1))
            return PlayerEnd::kLoadFailed;
        if (elapsed > os::kFramePeriodMs || state.redraw) {
            state.lastFrameMs = t;
            DrawFrame(e, state, options);
        }
    }
}

}  // namespace app
