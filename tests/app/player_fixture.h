// The player's loop on the virtual clock: a fake host advances time by a fixed step on every idle
// pass and busy-wait poll, presses transport keys at given clock times and records what the music
// was told; a recording frame runner stands in for the interpreter.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/player.h"
#include "project/engine.h"
#include "project/text_format.h"

namespace player_fixture {

inline std::vector<std::uint8_t> Project(const std::string& name) {
    const std::string text =
        "ProjectHeader \"" + name + "\"\nRootSceneBegin screen=1\nResumePoint\nFrameTime\nProjectEnd\n";
    std::vector<std::uint8_t> blob;
    project::TextError error;
    EXPECT_TRUE(project::Assemble(text, "fixture", &blob, &error)) << error.Format();
    return blob;
}

struct Frame {
    std::string project;  // record 0's name in the frame's image
    double partFrames;    // part time when the frame ran
    double clockMs;
    int suppressPresent;
    int resumeMarkOn;     // 0: the walk starts at record 0 (the first frame after a load)
    double operatorTime;  // what records before the FrameTime record see
};

class FakeHost : public app::PlayerHost {
  public:
    explicit FakeHost(Engine& e, double stepMs = 1.0) : e_(e), step_(stepMs) {}
    bool PollEvent(app::PlayerEvent* event) override {
        *event = {};
        const double now = e_.clock.NowMs();
        if (quitAtMs_ >= 0 && now >= quitAtMs_) {
            event->quit = true;
            return true;
        }
        if (!keys_.empty() && keys_.begin()->first <= now) {
            event->key = keys_.begin()->second;
            keys_.erase(keys_.begin());
            return true;
        }
        return false;
    }
    void HideCursor() override { ++hidden; }
    void StartMusic(const std::string& file) override { music = file; }
    void ShowWindow() override {
        ++shown;
        partStartAtShow = e_.clock.partStartMs;
    }
    void SetTitle(const std::string& title) override { titles.push_back(title); }
    bool CounterAvailable() override { return counter; }
    void Waiting() override {
        e_.clock.AdvanceMs(step_);
        while (!actions_.empty() && actions_.begin()->first <= e_.clock.NowMs()) {
            auto action = std::move(actions_.begin()->second);
            actions_.erase(actions_.begin());
            action();
        }
    }
    void PauseMusic(bool paused) override { musicCalls.push_back({paused ? "pause" : "play", 0.0}); }
    void SeekMusic(double showFrames) override { musicCalls.push_back({"seek", showFrames}); }

    // Quit arrives once the clock reads at least `ms` (clock time, not part time).
    void QuitAt(double ms) { quitAtMs_ = ms; }
    // `key` is pressed once the clock reads at least `ms` (keys at the same time keep their order).
    void KeyAt(double ms, app::TransportKey key) { keys_.emplace(ms, key); }
    // `action` runs on the first idle pass at or after `ms`.
    void At(double ms, std::function<void()> action) { actions_.emplace(ms, std::move(action)); }

    int hidden = 0;
    int shown = 0;
    double partStartAtShow = -1;
    bool counter = true;
    std::string music;
    std::vector<std::string> titles;
    std::vector<std::pair<std::string, double>> musicCalls;

  private:
    Engine& e_;
    double step_;
    double quitAtMs_ = -1;
    std::multimap<double, app::TransportKey> keys_;
    std::multimap<double, std::function<void()>> actions_;
};

struct PlayRun {
    std::unique_ptr<Engine> e = std::make_unique<Engine>();
    std::vector<std::uint8_t> first = Project("first part");
    std::vector<std::uint8_t> second = Project("second part");
    std::vector<Frame> frames;
    app::PlayerOptions options;
    app::PlayerState state;
    FakeHost host{*e};
    double prepExtraMs = 0;  // time the second part's preparation pass takes

    PlayRun() {
        e->messages.quiet = true;
        options.firstProject = first;
        options.secondProject = second;
        options.runFrame = [this](Engine& eng) {
            frames.push_back({project::RecordName(eng.project.Master(), 0), app::PartFrames(eng),
                              eng.clock.NowMs(), eng.interp.suppressPresent, eng.interp.resumeMarkOn,
                              eng.interp.operatorTime});
            // What the FrameTime record would do: sample the part time.
            eng.interp.operatorTime = std::max(0.0, app::PartFrames(eng));
            eng.interp.resumeMarkOn = 1;
            if (eng.interp.suppressPresent) eng.clock.AdvanceMs(prepExtraMs);
        };
    }
    app::PlayerEnd Play() {
        EXPECT_TRUE(app::StartPlayer(*e, host, options));
        return app::RunMainLoop(*e, host, state, options);
    }
    // Index of the preparation pass of the second part (-1 when none).
    int PrepIndex() const {
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (frames[i].project == "second part") return static_cast<int>(i);
        return -1;
    }
    // The presented frames drawn at or after clock time `ms`.
    std::vector<Frame> PresentedFrom(double ms) const {
        std::vector<Frame> out;
        for (const Frame& f : frames)
            if (f.clockMs >= ms && f.suppressPresent == 0) out.push_back(f);
        return out;
    }
};

}  // namespace player_fixture
