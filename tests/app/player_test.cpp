// The player's loop on the virtual clock: a fake host advances time by a fixed step on every idle
// pass and busy-wait poll, and a recording frame runner stands in for the interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/player.h"
#include "platform/os/shell.h"
#include "project/engine.h"
#include "project/text_format.h"
#include "sound/wav.h"

namespace {

std::vector<std::uint8_t> Project(const std::string& name) {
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
};

class FakeHost : public app::PlayerHost {
  public:
    explicit FakeHost(Engine& e, double stepMs = 1.0) : e_(e), step_(stepMs) {}
    bool PollEvent(bool* quit) override {
        *quit = false;
        if (quitAtMs_ < 0 || e_.clock.NowMs() < quitAtMs_) return false;
        *quit = true;
        return true;
    }
    void HideCursor() override { ++hidden; }
    void StartMusic(const std::string& file) override { music = file; }
    void ShowWindow() override {
        ++shown;
        partStartAtShow = e_.clock.partStartMs;
    }
    void SetTitle(const std::string& title) override { titles.push_back(title); }
    bool CounterAvailable() override { return counter; }
    void Waiting() override { e_.clock.AdvanceMs(step_); }

    // Quit arrives once the clock reads at least `ms` (clock time, not part time).
    void QuitAt(double ms) { quitAtMs_ = ms; }

    int hidden = 0;
    int shown = 0;
    double partStartAtShow = -1;
    bool counter = true;
    std::string music;
    std::vector<std::string> titles;

  private:
    Engine& e_;
    double step_;
    double quitAtMs_ = -1;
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
                              eng.clock.NowMs(), eng.interp.suppressPresent});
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
};

TEST(Player, TwoPartSequenceFromLoadToFrameLimit) {
    PlayRun r;
    ASSERT_EQ(r.Play(), app::PlayerEnd::kFrameLimit);
    // Start-up: one presented preparation frame of part one, music requested, window shown, title set.
    ASSERT_GE(r.frames.size(), 3u);
    EXPECT_EQ(r.frames[0].project, "first part");
    EXPECT_EQ(r.host.music, "t2.wav");
    EXPECT_EQ(r.host.shown, 1);
    ASSERT_EQ(r.host.titles, std::vector<std::string>{"first part"});  // kept for part two

    const int prep = r.PrepIndex();
    ASSERT_GT(prep, 1);
    // Loaded strictly after part-one frame 8584, on the first pass past it (1 ms steps).
    EXPECT_GT(r.frames[prep].partFrames, app::kSecondPartLoadFrame);
    EXPECT_LT(r.frames[prep].partFrames, app::kSecondPartLoadFrame + 1.0 / 16.0);
    EXPECT_LE(r.frames[prep - 1].partFrames, app::kSecondPartLoadFrame);
    // Only the second part's preparation pass is unpresented.
    for (std::size_t i = 0; i < r.frames.size(); ++i)
        EXPECT_EQ(r.frames[i].suppressPresent, int(i) == prep ? 1 : 0) << "frame " << i;
    // Part two's first frame is drawn at part time about 0, after the hold to part-one frame 9084.
    const Frame& firstOfTwo = r.frames[prep + 1];
    EXPECT_EQ(firstOfTwo.project, "second part");
    EXPECT_GE(firstOfTwo.partFrames, 0.0);
    EXPECT_LT(firstOfTwo.partFrames, 1.0 / 16.0);
    const double holdEndMs = firstOfTwo.clockMs - firstOfTwo.partFrames * os::kFramePeriodMs;
    EXPECT_GE(holdEndMs / os::kFramePeriodMs, app::kSecondPartStartFrame);
    EXPECT_LT(holdEndMs / os::kFramePeriodMs, app::kSecondPartStartFrame + 1.0 / 16.0);
    // Ends on the first pass past part-two frame 6866.
    EXPECT_GT(app::PartFrames(*r.e), app::kSecondPartLength);
    EXPECT_LT(app::PartFrames(*r.e), app::kSecondPartLength + 1.0 / 16.0);
    EXPECT_LE(r.frames.back().partFrames, app::kSecondPartLength);
    // Pacing: frames strictly more than one period apart, and never more than one step late.
    for (std::size_t i = 2; i < r.frames.size(); ++i) {
        if (int(i) == prep || int(i) == prep + 1) continue;
        const double gap = r.frames[i].clockMs - r.frames[i - 1].clockMs;
        EXPECT_GT(gap, os::kFramePeriodMs) << "frame " << i;
        EXPECT_LE(gap, os::kFramePeriodMs + 1.0 + 1e-9) << "frame " << i;
    }
    EXPECT_EQ(r.host.hidden, 0);  // windowed: the cursor stays
}

TEST(Player, PreparationLongerThanTheHoldStartsPartTwoAtOnce) {
    PlayRun r;
    r.prepExtraMs = 600 * os::kFramePeriodMs;  // 600 frames > the 500-frame hold
    ASSERT_EQ(r.Play(), app::PlayerEnd::kFrameLimit);
    const int prep = r.PrepIndex();
    ASSERT_GT(prep, 0);
    const double prepEndMs = r.frames[prep].clockMs + r.prepExtraMs;
    EXPECT_DOUBLE_EQ(r.e->clock.partStartMs, prepEndMs);   // part time restarted with no wait
    EXPECT_LT(r.frames[prep + 1].partFrames, 1.0 / 16.0);  // the next paced pass, part time about 0
}

TEST(Player, QuitEndsTheLoopInEveryPhase) {
    const double period = os::kFramePeriodMs;
    struct Case {
        const char* when;
        double quitAtMs;
        int phaseAtEnd;
    } cases[] = {
        {"part one", 100 * period, 0},
        // During the hold the event waits until the hold is over.
        {"hold", 8800 * period, 2},
        {"part two", (9084 + 100) * period, 2},
    };
    for (const Case& c : cases) {
        PlayRun r;
        r.host.QuitAt(c.quitAtMs);
        EXPECT_EQ(r.Play(), app::PlayerEnd::kQuit) << c.when;
        EXPECT_EQ(r.state.partPhase, c.phaseAtEnd) << c.when;
        EXPECT_LT(r.e->clock.NowMs(), std::max(c.quitAtMs, 9084 * period) + 2.0) << c.when;
    }
}

TEST(Player, OneProjectPlaysPastThePartLimitsUntilQuit) {
    PlayRun r;
    r.options.hasSecondPart = false;
    r.host.QuitAt(20000 * os::kFramePeriodMs);
    EXPECT_EQ(r.Play(), app::PlayerEnd::kQuit);
    EXPECT_EQ(r.PrepIndex(), -1);
    EXPECT_EQ(r.state.partPhase, 0);
}

TEST(Player, FullScreenHidesTheCursorOnEveryIdlePass) {
    PlayRun r;
    r.options.windowed = false;
    r.host.QuitAt(50.0);
    EXPECT_EQ(r.Play(), app::PlayerEnd::kQuit);
    EXPECT_EQ(r.host.hidden, 50);  // one idle pass per 1 ms step
}

TEST(Player, TimerFailIsShownAndPlayGoesOn) {
    PlayRun r;
    r.host.counter = false;
    r.host.QuitAt(100.0);
    EXPECT_EQ(r.Play(), app::PlayerEnd::kQuit);
    // Both clock starts (before the window is shown and before the loop) report it.
    ASSERT_EQ(r.e->messages.shown.size(), 2u);
    for (const auto& m : r.e->messages.shown) {
        EXPECT_EQ(m.caption, "");
        EXPECT_EQ(m.text, "timer fail");
    }
    EXPECT_GT(r.frames.size(), 5u);
}

TEST(Player, PartOneKeepsThePartStartReadTakenWhenTheClockFirstStarted) {
    // On the real clock that reading is a little after the first start; the restart before the
    // loop does not take it back to 0.
    PlayRun r;
    r.e->clock.kind = os::FrameClock::Kind::kReal;
    ASSERT_TRUE(app::StartPlayer(*r.e, r.host, r.options));
    EXPECT_GT(r.host.partStartAtShow, 0.0);
    EXPECT_EQ(r.e->clock.partStartMs, r.host.partStartAtShow);
}

TEST(Player, UnloadableSecondProjectEndsWithAMessage) {
    PlayRun r;
    std::vector<std::uint8_t> huge(project::kImageSize + 1, 0);
    r.options.secondProject = huge;
    EXPECT_EQ(r.Play(), app::PlayerEnd::kLoadFailed);
    ASSERT_FALSE(r.e->messages.shown.empty());
    EXPECT_NE(r.e->messages.shown.back().text.find("second project"), std::string::npos);
}

TEST(Music, StreamsFromTheAudioCallback) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::atomic<int> frames{0};
    {
        os::Music music;
        std::string error;
        ASSERT_TRUE(music.StartStream(
            [&frames](std::int16_t* out, int count) {
                std::fill(out, out + 2 * count, std::int16_t(0));
                frames += count;
            },
            &error))
            << error;
        EXPECT_TRUE(music.Playing());
        for (int i = 0; i < 200 && frames.load() < 4096; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string again;
        EXPECT_FALSE(music.StartStream([](std::int16_t*, int) {}, &again)) << "one stream at a time";
    }
    EXPECT_GE(frames.load(), 4096) << "the callback was asked for frames";
}

TEST(Music, MissingOrUnreadableFileMeansSilence) {
    const std::string garbage = std::string(OPDEMO_BINARY_DIR) + "/not_a_wave.wav";
    FILE* f = std::fopen(garbage.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("this is not RIFF data", f);
    std::fclose(f);
    for (const std::string& path : {std::string("/nonexistent/t2.wav"), garbage}) {
        sound::Pcm16 pcm;
        std::string error;
        EXPECT_FALSE(sound::ReadWav(path, &pcm, &error)) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    os::Music music;
    std::string error;
    EXPECT_FALSE(music.Start({}, 0, 0, &error));
    EXPECT_FALSE(music.Playing());
}

// The decoded music plays at its own rate and channel count (SDL converts for the device).
TEST(Music, PlaysDecodedSamplesOnTheDummyDevice) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::vector<std::int16_t> stereo(2 * 22050, 1000);
    os::Music music;
    std::string error;
    EXPECT_TRUE(music.Start(stereo, 22050, 2, &error)) << error;
    EXPECT_TRUE(music.Playing());
}

}  // namespace
