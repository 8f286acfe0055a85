// Live authoring on the virtual clock: transport keys (pause, seek, step) and the music they steer,
// project files reloaded under watch, seeking against playing straight on a headless device, the
// feedback note and the overlay.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/live.h"
#include "app/overlay.h"
#include "app/player.h"
#include "platform/gfx/device.h"
#include "platform/os/file_watch.h"
#include "platform/res/resources.h"
#include "player_fixture.h"
#include "project/engine.h"
#include "project/interpreter.h"
#include "project/record_messages.h"
#include "render/resources.h"

namespace {

namespace fs = std::filesystem;
using app::TransportKey;
using player_fixture::Frame;
using player_fixture::PlayRun;

// Length of one frame in milliseconds. Tests give clock times as frame numbers times this, so 60 *
// kPeriod is the moment part frame 60 is due when play started at 0.
constexpr double kPeriod = os::kFramePeriodMs;

// Gives an empty directory that the caller has to remove. The test's name and the process id keep
// tests and parallel processes apart, and leftovers under the same name are deleted first.
fs::path TempDir(const std::string& name) {
    const fs::path dir = fs::path(OPDEMO_BINARY_DIR) / ("live_test_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The smallest project that runs, with a root scene and no drawing. Tests tell versions apart by
// `name`, which the recorded frames carry as `project`.
std::string ProjectText(const std::string& name) {
    return "ProjectHeader \"" + name + "\"\nRootSceneBegin screen=1\nResumePoint\nFrameTime\nProjectEnd\n";
}

// ---- transport

TEST(Transport, PauseHoldsTheFrameAndResumeGoesOnFromIt) {
    PlayRun r;
    r.options.hasSecondPart = false;
    r.host.KeyAt(60 * kPeriod, TransportKey::kPause);  // part frame 60 exactly
    r.host.KeyAt(200 * kPeriod, TransportKey::kPause);
    r.host.QuitAt(260 * kPeriod);
    ASSERT_EQ(r.Play(), app::PlayerEnd::kQuit);
    // Nothing is drawn while paused, and the part time does not move on.
    for (const Frame& f : r.frames)
        EXPECT_FALSE(f.clockMs > 60 * kPeriod && f.clockMs < 200 * kPeriod) << "drawn at " << f.clockMs;
    const std::vector<Frame> after = r.PresentedFrom(200 * kPeriod);
    ASSERT_FALSE(after.empty());
    EXPECT_GT(after[0].partFrames, 60.0);
    // The first frame after the resume comes at most one frame past the held 60; the sixteenth is
    // slack for the time the clock moves between passes.
    EXPECT_LT(after[0].partFrames, 61.0 + 1.0 / 16.0);
    // From the resume at 200 to the quit at 260 is 60 frames, added to the held 60.
    EXPECT_NEAR(after.back().partFrames, 120.0, 1.0);  // 60 frames played after the resume
    // The music held and went on from the held position.
    ASSERT_EQ(r.host.musicCalls.size(), 3u);
    EXPECT_EQ(r.host.musicCalls[0].first, "pause");
    EXPECT_EQ(r.host.musicCalls[1].first, "seek");
    EXPECT_NEAR(r.host.musicCalls[1].second, 60.0, 0.1);  // the key came on the first pass at 60
    EXPECT_EQ(r.host.musicCalls[2].first, "play");
}

TEST(Transport, StepsAndSeeksWhilePausedLandOnTheExpectedFrames) {
    PlayRun r;
    r.options.hasSecondPart = false;
    // Stepping from 60.6 lands on whole frame 61, not 61.6. From there the short jumps move 60
    // frames and the long ones 600: 61 to 121, 721, 661 and 61. The next long jump back would pass
    // the start and stops at 0.
    const double at = 60.6 * kPeriod;  // paused between frames: part time 60.6
    r.host.KeyAt(at, TransportKey::kPause);
    struct Case {
        TransportKey key;
        double frame;  // part frame of the one frame the key draws
    } cases[] = {
        {TransportKey::kStepForward, 61}, {TransportKey::kStepForward, 62},  {TransportKey::kStepBack, 61},
        {TransportKey::kForward, 121},    {TransportKey::kForwardLong, 721}, {TransportKey::kBack, 661},
        {TransportKey::kBackLong, 61},    {TransportKey::kBackLong, 0},      {TransportKey::kStepBack, 0},
        {TransportKey::kStepForward, 1},  {TransportKey::kHome, 0},
    };
    double when = at + 10;
    for (const Case& c : cases) r.host.KeyAt(when += 3, c.key);  // each key's frame drawn before the next
    r.host.QuitAt(when + 10);
    ASSERT_EQ(r.Play(), app::PlayerEnd::kQuit);
    // Starts after the pause and before the first key, so what was drawn while playing is left
    // out.
    const std::vector<Frame> drawn = r.PresentedFrom(at + 5);
    // One frame for each key, including the step back at frame 0, which changes nothing but still
    // draws.
    ASSERT_EQ(drawn.size(), std::size(cases));
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        // The clock's part time is as near as its arithmetic allows, never short of the frame.
        EXPECT_GE(drawn[i].partFrames, cases[i].frame) << "key " << i;
        EXPECT_LT(drawn[i].partFrames, cases[i].frame + 1e-9) << "key " << i;
        // The records before the FrameTime record see the frame before, as when playing up to it.
        EXPECT_EQ(drawn[i].operatorTime, std::max(0.0, cases[i].frame - 1)) << "key " << i;
    }
    EXPECT_TRUE(r.state.paused);
    // The one call is the pause itself.
    EXPECT_EQ(r.host.musicCalls.size(), 1u) << "seeks while paused leave the music to the resume";
}

// Keys that come faster than frames are drawn each count: two steps at once go two frames on.
TEST(Transport, QuickStepsEachCount) {
    PlayRun r;
    r.options.hasSecondPart = false;
    r.host.KeyAt(100 * kPeriod, TransportKey::kPause);
    r.host.KeyAt(100 * kPeriod + 20, TransportKey::kStepForward);
    r.host.KeyAt(100 * kPeriod + 20, TransportKey::kStepForward);
    r.host.KeyAt(100 * kPeriod + 40, TransportKey::kStepForward);
    r.host.KeyAt(100 * kPeriod + 40, TransportKey::kStepBack);
    r.host.KeyAt(100 * kPeriod + 40, TransportKey::kStepForward);
    r.host.QuitAt(100 * kPeriod + 60);
    ASSERT_EQ(r.Play(), app::PlayerEnd::kQuit);
    const std::vector<Frame> drawn = r.PresentedFrom(100 * kPeriod + 10);
    ASSERT_EQ(drawn.size(), 2u) << "one frame for each burst of keys";
    EXPECT_NEAR(drawn[0].partFrames, 102.0, 1e-9);
    EXPECT_NEAR(drawn[1].partFrames, 103.0, 1e-9);
}

// I and O mark the loop, L plays it: at the out point the show goes back to the in point, and L
// again lets it play on.
TEST(Transport, TheLoopKeysPlayFromInToOutOverAndOver) {
    PlayRun r;
    r.options.hasSecondPart = false;
    r.host.KeyAt(100 * kPeriod, TransportKey::kLoop);  // no points yet: nothing happens
    r.host.KeyAt(120 * kPeriod, TransportKey::kLoopIn);
    r.host.KeyAt(180 * kPeriod, TransportKey::kLoopOut);
    r.host.KeyAt(200 * kPeriod, TransportKey::kLoop);  // outside the loop: back to its start at once
    r.host.KeyAt(470 * kPeriod, TransportKey::kLoop);
    r.host.QuitAt(600 * kPeriod);
    ASSERT_EQ(r.Play(), app::PlayerEnd::kQuit);
    int wraps = 0;
    double last = 0;
    for (const Frame& f : r.PresentedFrom(200 * kPeriod + 1)) {
        if (f.clockMs < 470 * kPeriod) {
            EXPECT_GE(f.partFrames, 120.0 - 1e-9) << "at " << f.clockMs;
            EXPECT_LT(f.partFrames, 181.0) << "at " << f.clockMs;
        }
        if (f.partFrames < last - 30) ++wraps;
        last = f.partFrames;
    }
    EXPECT_EQ(wraps, 4) << "270 frames of a 60-frame loop, after the jump into it";
    EXPECT_FALSE(r.state.loopOn);
    EXPECT_GT(last, 200.0) << "after L again the show played on past the out point";
}

TEST(Transport, StepsDoNothingWhilePlaying) {
    PlayRun r;
    r.options.hasSecondPart = false;
    r.host.KeyAt(100, TransportKey::kStepForward);
    r.host.KeyAt(100, TransportKey::kStepBack);
    r.host.QuitAt(300);
    ASSERT_EQ(r.Play(), app::PlayerEnd::kQuit);
    // A frame drawn by a step key would follow its neighbour in less than a frame period. The gap
    // between the first two frames is not looked at.
    for (std::size_t i = 2; i < r.frames.size(); ++i)
        EXPECT_GT(r.frames[i].clockMs - r.frames[i - 1].clockMs, kPeriod) << "only paced frames";
}

TEST(Transport, SeeksCrossThePartsAndTheMusicFollows) {
    // Part one ends at show frame 8584 and part two starts at 9084. Between them lies a hold with
    // no frames to seek to, so the direction decides which edge is taken. Show frame 9184 is part
    // frame 100 of part two, and targets outside the show stop at its ends, 0 and 9084 + 6866.
    struct Case {
        const char* what;
        double from;  // show frame the first seek goes to
        int direction;
        std::string part;  // project drawn next
        double partFrame;  // its part frame
        double music;      // show frame the music is sent to
    } cases[] = {
        {"into part two", 9084 + 100, 1, "second part", 100, 9184},
        {"hold, forward", 8800, 1, "second part", 0, 9084},
        {"hold, backward", 8800, -1, "first part", 8584, 8584},
        {"past the end", 99999, 1, "second part", 6866, 9084 + 6866},
        {"before the start", -50, -1, "first part", 0, 0},
    };
    for (const Case& c : cases) {
        PlayRun r;
        // No main loop runs here: the player is started, sought and drawn by hand, so the last
        // recorded frame is the one drawn after the seek.
        ASSERT_TRUE(app::StartPlayer(*r.e, r.host, r.options));
        ASSERT_TRUE(app::SeekShow(*r.e, r.host, r.state, r.options, c.from, c.direction)) << c.what;
        app::DrawFrame(*r.e, r.state, r.options);
        const Frame& f = r.frames.back();
        EXPECT_EQ(f.project, c.part) << c.what;
        EXPECT_GE(f.partFrames, c.partFrame) << c.what;
        EXPECT_LT(f.partFrames, c.partFrame + 1e-9) << c.what;
        ASSERT_FALSE(r.host.musicCalls.empty()) << c.what;
        // The music is sent to the show frame and not the part frame, as it runs on across both
        // parts. It gets the frame after clamping, not the one asked for.
        EXPECT_EQ(r.host.musicCalls.back(), std::make_pair(std::string("seek"), c.music)) << c.what;
    }
}

TEST(Transport, HomeFromPartTwoLoadsAndPreparesPartOneAgain) {
    PlayRun r;
    ASSERT_TRUE(app::StartPlayer(*r.e, r.host, r.options));
    ASSERT_TRUE(app::SeekShow(*r.e, r.host, r.state, r.options, 9084 + 500, 1));
    // Scheduled from the current clock time, because starting and seeking have already run and the
    // clock need not be at 0.
    r.host.KeyAt(r.e->clock.NowMs() + 5, TransportKey::kHome);
    r.host.QuitAt(r.e->clock.NowMs() + 100);
    // Marks where the loop's own frames begin, so the search below does not find part one's frames
    // from the start of the show.
    const std::size_t before = r.frames.size();
    ASSERT_EQ(app::RunMainLoop(*r.e, r.host, r.state, r.options), app::PlayerEnd::kQuit);
    ASSERT_GT(r.frames.size(), before + 2);
    // The part-two frame, then part one's unpresented preparation, then part one from frame 0.
    auto prep = std::find_if(r.frames.begin() + long(before), r.frames.end(),
                             [](const Frame& f) { return f.project == "first part"; });
    ASSERT_NE(prep, r.frames.end());
    EXPECT_EQ(prep->suppressPresent, 1);
    EXPECT_EQ(prep->resumeMarkOn, 0) << "a freshly loaded project runs from record 0";
    ASSERT_NE(prep + 1, r.frames.end());
    EXPECT_EQ((prep + 1)->project, "first part");
    EXPECT_GE((prep + 1)->partFrames, 0.0);
    EXPECT_LT((prep + 1)->partFrames, 1.0 / 16.0);  // playing on from 0
    EXPECT_EQ(r.state.partPhase, 0);
}

// ---- watch and reload

struct WatchRun : PlayRun {
    fs::path dir;
    std::unique_ptr<app::ProjectFiles> files;
    // PlayRun is built first, so `e` is there for the message log, and the project is written
    // before Load reads it. The empty path and null pointer mean there is no text page and no
    // resources to update.
    explicit WatchRun(const std::string& name, const std::string& text) : dir(TempDir(name)) {
        WriteText(dir / "a.proj", text);
        files = std::make_unique<app::ProjectFiles>(std::vector<std::string>{(dir / "a.proj").string()},
                                                    dir.string(), "", nullptr, e->messages);
        std::string error;
        EXPECT_TRUE(files->Load(&error)) << error;
        // The options hold a plain pointer to an object that this fixture owns.
        options.watch = files.get();
        options.hasSecondPart = false;
    }
    ~WatchRun() { fs::remove_all(dir); }
};

TEST(Watch, ReloadKeepsTheTimeAndRunsTheNewProjectFromRecordZero) {
    WatchRun r("reload", ProjectText("one"));
    // The edit is made from inside the run, when the virtual clock reaches 1000 ms.
    r.host.At(1000, [&] { WriteText(r.dir / "a.proj", ProjectText("second version")); });
    r.host.QuitAt(2000);
    ASSERT_EQ(r.Play(), app::PlayerEnd::kQuit);
    auto first = std::find_if(r.frames.begin(), r.frames.end(),
                              [](const Frame& f) { return f.project == "second version"; });
    ASSERT_NE(first, r.frames.end()) << "never reloaded";
    // The frame before `first` is read below, so `first` must not be the very first one.
    ASSERT_NE(first, r.frames.begin());
    // Seen within two looks of the watch, drawn at once, and the time runs on where it was.
    EXPECT_LE(first->clockMs, 1000 + 2 * app::kWatchPollMs + 1);
    // Zero means the frame ran from record 0 and not from the ResumePoint, as a new project must
    // before it can resume.
    EXPECT_EQ(first->resumeMarkOn, 0);
    EXPECT_EQ(first->suppressPresent, 0);
    // The part started at clock time 0, so its time is still the clock's: a reload near 1000 ms
    // draws about frame 60, not frame 0.
    EXPECT_NEAR(first->partFrames, first->clockMs / kPeriod, 1e-9) << "the part time did not restart";
    EXPECT_EQ((first - 1)->project, "one");
    EXPECT_TRUE(
        std::all_of(first, r.frames.end(), [](const Frame& f) { return f.project == "second version"; }));
    EXPECT_EQ(r.files->Error(), "");
}

TEST(Watch, BrokenEditKeepsTheLastGoodProjectAndReportsItsLine) {
    WatchRun r("broken", ProjectText("good"));
    const std::string broken =
        "ProjectHeader \"bad\"\nRootSceneBegin screen=1\nNoSuchOperator p1=3\nFrameTime\nProjectEnd\n";
    std::string errorSeen;
    std::vector<app::OverlayLine> overlaySeen;
    r.host.At(1000, [&] { WriteText(r.dir / "a.proj", broken); });
    // Taken in the middle of the run, after the broken edit was noticed and before the good one at
    // 2000 clears the error.
    r.host.At(1500, [&] {
        errorSeen = r.files->Error();
        overlaySeen = app::OverlayLines(*r.e, r.state, r.options);
    });
    r.host.At(2000, [&] { WriteText(r.dir / "a.proj", ProjectText("fixed again")); });
    r.host.QuitAt(3000);
    ASSERT_EQ(r.Play(), app::PlayerEnd::kQuit);
    // The unknown operator is on the third line of the text, so the message has to start with the
    // path and ":3:".
    const std::string where = (r.dir / "a.proj").string() + ":3:";
    // rfind from position 0 gives 0 just when the text starts with `where`.
    EXPECT_EQ(errorSeen.rfind(where, 0), 0u) << errorSeen;
    // The overlay shows the error (wrapped to the text line's length) without F.
    std::string shown;
    for (const app::OverlayLine& line : overlaySeen) {
        EXPECT_LE(line.text.size(), std::size_t(app::kOverlayLineLength));
        // The pieces are joined without spaces, so a word cut at a line's end is found whole
        // again.
        shown += line.text;
    }
    EXPECT_NE(shown.find("NoSuchOperator"), std::string::npos) << shown;
    for (const Frame& f : r.frames) {
        // The good edit is written at 2000 and noticed some time later, so frames from then on may
        // still show the old project.
        if (f.clockMs < 2000) {
            EXPECT_EQ(f.project, "good") << "at " << f.clockMs;
        }
    }
    EXPECT_EQ(r.frames.back().project, "fixed again");
    EXPECT_EQ(r.files->Error(), "");
    // With the error gone and the overlay not switched on, there is nothing left to show.
    EXPECT_TRUE(app::OverlayLines(*r.e, r.state, r.options).empty());
}

// Playing can start on a file that does not assemble or cannot play: a stand-in plays and the overlay
// says why, until an edit makes the project playable.
TEST(Watch, StartsOnABrokenFileAndPlaysTheFirstEditThatCanPlay) {
    WatchRun r("start", "ProjectHeader \"bad\"\nNoSuchOperator\n");
    EXPECT_FALSE(r.files->Playable(1));
    EXPECT_NE(r.files->Error().find("a.proj:2:"), std::string::npos) << r.files->Error();
    std::string errorAt1500;
    r.host.At(1000, [&] {  // assembles, but lacks its ProjectEnd
        WriteText(r.dir / "a.proj", "ProjectHeader \"bad\"\nRootSceneBegin screen=1\nResumePoint\nFrameTime\n");
    });
    r.host.At(1500, [&] { errorAt1500 = r.files->Error(); });
    r.host.At(2000, [&] { WriteText(r.dir / "a.proj", ProjectText("fixed")); });
    r.host.QuitAt(3000);
    ASSERT_EQ(r.Play(), app::PlayerEnd::kQuit);
    EXPECT_NE(errorAt1500.find("has no ProjectEnd"), std::string::npos) << errorAt1500;
    ASSERT_FALSE(r.frames.empty());
    EXPECT_EQ(r.frames.front().project, "opdemo: a.proj");
    for (const Frame& f : r.frames)
        if (f.clockMs < 2000) {
            EXPECT_EQ(f.project, "opdemo: a.proj") << "at " << f.clockMs;
        }
    EXPECT_EQ(r.frames.back().project, "fixed");
    EXPECT_TRUE(r.files->Playable(1));
    EXPECT_EQ(r.files->Error(), "");
}

TEST(Watch, WhilePausedEditsRedrawTheHeldFrame) {
    // A broken edit redraws the last good project (the overlay tells the error), a good one reloads;
    // both at the held time.
    WatchRun r("paused", ProjectText("good"));
    r.host.KeyAt(100, TransportKey::kPause);
    r.host.At(1000, [&] { WriteText(r.dir / "a.proj", "ProjectHeader \"bad\"\nNoSuchOperator\n"); });
    r.host.At(2000, [&] { WriteText(r.dir / "a.proj", ProjectText("fixed")); });
    r.host.QuitAt(3000);
    ASSERT_EQ(r.Play(), app::PlayerEnd::kQuit);
    ASSERT_TRUE(r.state.paused);
    const std::vector<Frame> drawn = r.PresentedFrom(1000);
    // While paused nothing is drawn by pacing, so the two frames are the two edits: one redraw for
    // the broken text and one for the good one.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].project, "good");
    EXPECT_LT(drawn[0].clockMs, 2000);
    EXPECT_EQ(drawn[1].project, "fixed");
    for (const Frame& f : drawn) EXPECT_NEAR(f.partFrames, r.state.heldFrames, 1e-9);
    // The pause key at 100 ms falls on part frame 6, and both redraws must stay there although
    // seconds pass on the clock.
    EXPECT_NEAR(r.state.heldFrames, 100 / kPeriod, 1.0 / 16.0);
}

TEST(Watch, AFileNamedByARecordReloadsItsProject) {
    // The image is loaded before the ResumePoint, so frames that resume there do not load it
    // again; a changed picture needs a run from record 0. The file does not exist at first and is
    // watched all the same.
    WatchRun r("asset",
               "ProjectHeader \"pictures\"\nRootSceneBegin screen=1\nLoadImage slot=1 \"pic.png\"\n"
               "ResumePoint\nFrameTime\nProjectEnd\n");
    ASSERT_EQ(r.files->AssetsOf(1), std::vector<std::string>{(r.dir / "pic.png").string()});
    r.host.At(1000, [&] { WriteText(r.dir / "pic.png", "now it is there"); });
    r.host.QuitAt(2000);
    ASSERT_EQ(r.Play(), app::PlayerEnd::kQuit);
    std::vector<double> loads;  // clock times of frames that ran from record 0
    // Ordinary frames resume at the ResumePoint, so the frames with the mark off count the times
    // the project was loaded.
    for (const Frame& f : r.frames)
        if (f.resumeMarkOn == 0) loads.push_back(f.clockMs);
    ASSERT_EQ(loads.size(), 2u) << "the start and one reload";
    EXPECT_GT(loads[1], 1000);
    EXPECT_LE(loads[1], 1000 + 2 * app::kWatchPollMs + 1);
}

TEST(Watch, AnIncludedFileIsWatchedAndItsEditReloadsTheProject) {
    WatchRun r("include", ProjectText("plain"));
    const std::string including =
        "include \"header.proj\"\nRootSceneBegin screen=1\nResumePoint\nFrameTime\nProjectEnd\n";
    r.host.At(500, [&] {
        WriteText(r.dir / "header.proj", "ProjectHeader \"included\"\n");
        WriteText(r.dir / "a.proj", including);
    });
    r.host.At(1500, [&] { WriteText(r.dir / "header.proj", "ProjectHeader \"edited\"\n"); });
    r.host.QuitAt(2500);
    ASSERT_EQ(r.Play(), app::PlayerEnd::kQuit);
    auto edited = std::find_if(r.frames.begin(), r.frames.end(), [](const Frame& f) { return f.project == "edited"; });
    ASSERT_NE(edited, r.frames.end()) << "the edit of the included file was not followed";
    EXPECT_GT(edited->clockMs, 1500);
    EXPECT_LE(edited->clockMs, 1500 + 2 * app::kWatchPollMs + 1);
    EXPECT_EQ((edited - 1)->project, "included");
    EXPECT_EQ(r.files->Error(), "");
}

// An edit calls a scene whose label is misspelt in the file it includes: fixing that file alone
// reloads (the error comes after the last line is read, and the include is watched all the same).
TEST(Watch, AnIncludedFileOfAProjectWithAnUnknownLabelIsWatched) {
    WatchRun r("include_label", ProjectText("before"));
    r.host.At(500, [&] {
        WriteText(r.dir / "scenes.proj", "SceneBegin @titel screen=1\nSceneReturn\n");
        WriteText(r.dir / "a.proj",
                  "ProjectHeader \"labels\"\nRootSceneBegin screen=1\nResumePoint\nSceneCall @title windowed=1\n"
                  "FrameTime\nProjectEnd\ninclude \"scenes.proj\"\n");
    });
    std::string errorAt1000;
    r.host.At(1000, [&] { errorAt1000 = r.files->Error(); });
    r.host.At(1500, [&] { WriteText(r.dir / "scenes.proj", "SceneBegin @title screen=1\nSceneReturn\n"); });
    r.host.QuitAt(2500);
    ASSERT_EQ(r.Play(), app::PlayerEnd::kQuit);
    EXPECT_NE(errorAt1000.find("unknown scene label @title"), std::string::npos) << errorAt1000;
    EXPECT_EQ(r.files->Error(), "");
    ASSERT_FALSE(r.frames.empty());
    EXPECT_EQ(r.frames.back().project, "labels");
}

TEST(Watch, NamedFilesAreTheOnesTheEngineWouldOpen) {
    std::vector<std::uint8_t> blob;
    project::TextError error;
    ASSERT_TRUE(
        project::Assemble("ProjectHeader \"x\"\nLoadImage 1 \"a.png\"\nLoadImage 2 \"../up.png\"\n"
                          "LoadImage 3 \"/abs.png\"\nLoadWave \"w.wav\"\nLoadImage 4 \"a.png\"\n"
                          "TextLine \"not a file\"\nProjectEnd\nLoadImage 5 \"after.png\"\n",
                          "x.proj", &blob, &error))
        << error.Format();
    project::OperatorRegistry registry;
    project::FillRegistry(registry);
    // Refused names are left out, a file named twice is listed once, and records after ProjectEnd
    // (where the scene blocks live) count too.
    const std::vector<std::string> files = app::NamedFiles(blob, registry, "assets");
    // "a.png" is named for slots 1 and 4 and listed once, in the place of its first use.
    // "../up.png" and "/abs.png" would lead outside the folder, and TextLine's string is not a
    // file name.
    EXPECT_EQ(files, (std::vector<std::string>{"assets/a.png", "assets/w.wav", "assets/after.png"}));
    // A blob cut short is read no further than its end.
    blob.resize(blob.size() - 300);
    EXPECT_EQ(app::NamedFiles(blob, registry, "assets"),
              (std::vector<std::string>{"assets/a.png", "assets/w.wav"}));
}

TEST(Watch, TextPageFileReloadsBothPartsAndABadOneKeepsThePageBefore) {
    const fs::path dir = TempDir("textpage");
    WriteText(dir / "a.proj", ProjectText("one"));
    WriteText(dir / "b.proj", ProjectText("two"));
    WriteText(dir / "page.txt", "first page");
    res::Resources resources;
    os::MessageLog log;
    log.quiet = true;
    app::ProjectFiles files({(dir / "a.proj").string(), (dir / "b.proj").string()}, dir.string(),
                            (dir / "page.txt").string(), &resources, log);
    std::string error;
    ASSERT_TRUE(files.Load(&error)) << error;
    // Looks the page up again on each call, so it shows what the resources hold at that moment.
    const auto page = [&] {
        const res::Bytes bytes = resources.Find(res::kTextPage);
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(page(), "first page");
    // Looks a watch period apart until something is reported (a change is told once it settled).
    double now = 0;
    const auto nextChange = [&] {
        // Five looks leave room for a change to be seen and then to settle. The first non-zero
        // answer is returned, and 0 means nothing was reported in that time.
        for (int i = 0; i < 5; ++i)
            if (const unsigned changed = files.Poll(now += app::kWatchPollMs)) return changed;
        return 0u;
    };
    // Looking before the first edit shows that unchanged files are not reported.
    EXPECT_EQ(nextChange(), 0u);
    WriteText(dir / "page.txt", "second page");
    EXPECT_EQ(nextChange(), 3u) << "LoadTextPage may run in either part";
    EXPECT_EQ(page(), "second page");
    EXPECT_EQ(files.Error(), "");
    fs::remove(dir / "page.txt");
    // A page that cannot be read calls for no reload: no part is reported, the error names the
    // file and the resources keep the last good text.
    EXPECT_EQ(nextChange(), 0u);
    EXPECT_NE(files.Error().find("page.txt"), std::string::npos) << files.Error();
    EXPECT_EQ(page(), "second page");
    WriteText(dir / "page.txt", "third page");
    EXPECT_EQ(nextChange(), 3u);
    EXPECT_EQ(page(), "third page");
    EXPECT_EQ(files.Error(), "");
    fs::remove_all(dir);
}

TEST(Music, SeekLandsOnTheMatchingSampleOfTheWave) {
    // Sixty show frames are one second. The time is rounded to whole sample frames before it is
    // multiplied by the channels, so playback starts on the first channel: 0.5 frames at 22,050 Hz
    // is 183.75, rounded to 184, and in stereo 368. Results stay within 0 and `count`.
    struct Case {
        double showFrames;
        int rate, channels;
        std::size_t count, at;
    } cases[] = {
        {0, 44100, 2, 1000000, 0},       {60, 44100, 2, 1000000, 88200},  // 1 s of stereo
        {1, 44100, 1, 1000000, 735},     {1, 48000, 2, 1000000, 1600},
        {0.5, 22050, 2, 1000000, 368},                                  // 183.75 sample frames round to 184
        {-30, 44100, 2, 1000000, 0},     {9084, 44100, 2, 1000, 1000},  // past the end: nothing left
        {app::kShowEnd, 44100, 2, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::MusicSampleAt(c.showFrames, c.rate, c.channels, c.count), c.at)
            << c.showFrames << " " << c.rate << " " << c.channels;
}

TEST(FileWatch, ReportsAChangeOnceItHasSettled) {
    const fs::path dir = TempDir("filewatch");
    const std::string path = (dir / "f.txt").string();
    WriteText(path, "a");
    os::FileWatch watch;
    // A path that does not exist yet can be watched; its absence is the state that later looks are
    // compared with.
    watch.Watch({path, (dir / "missing.txt").string()});
    EXPECT_TRUE(watch.Poll().empty());
    WriteText(path, "bb");
    EXPECT_TRUE(watch.Poll().empty()) << "first look: maybe half written";
    WriteText(path, "ccc");
    // The second write came between two looks, so the wait for a quiet look starts over.
    EXPECT_TRUE(watch.Poll().empty()) << "still changing";
    EXPECT_EQ(watch.Poll(), std::vector<std::string>{path});
    EXPECT_TRUE(watch.Poll().empty()) << "reported once";
    // A file that appears counts as a change; one that goes away too.
    WriteText(dir / "missing.txt", "here");
    fs::remove(path);
    // The first look after the edits just notices them, so its answer is dropped; the second one
    // reports both.
    watch.Poll();
    std::vector<std::string> changed = watch.Poll();
    // Sorted because the test does not ask for an order among files reported together.
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<std::string>{path, (dir / "missing.txt").string()}));
    fs::remove_all(dir);
}

// A held real clock stands still (nested holds too) so that a slow frame drawn at a set time samples
// that time; released, it reads the steady clock again. A virtual clock moves only by frames anyway.
TEST(FrameClock, AHeldRealClockStandsStillUntilTheLastRelease) {
    os::FrameClock clock;
    clock.kind = os::FrameClock::Kind::kReal;
    clock.Start();
    clock.Hold();
    clock.SetPartFrames(120.0);
    const double held = clock.NowMs();
    const auto wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    wait();
    clock.Hold();
    clock.Release();  // the inner hold ends, the outer one stands
    wait();
    EXPECT_EQ(clock.NowMs(), held);
    EXPECT_EQ((clock.NowMs() - clock.partStartMs) / kPeriod, 120.0) << "a frame drawn now samples frame 120";
    clock.Release();
    EXPECT_GE(clock.NowMs(), held + 40.0);
    clock.Release();  // one too many changes nothing
    clock.Hold();
    wait();
    const double again = clock.NowMs();
    wait();
    EXPECT_EQ(clock.NowMs(), again);
}

TEST(FrameClock, PartFramesReadExactlyWhatWasSet) {
    for (const double nowFrames : {0.0, 1.0, 37.0, 8584.0, 123457.0}) {
        for (const double frames : {0.0, 1.0, 60.0, 61.0, 721.0, 6866.0, 60.5, 9084.25}) {
            os::FrameClock clock;
            clock.SetFrame(std::int64_t(nowFrames));
            // Moves the clock off the whole frame, so the part time has to be worked out from a
            // value with rounding in it.
            clock.AdvanceMs(0.37);
            clock.SetPartFrames(frames);
            const double read = (clock.NowMs() - clock.partStartMs) / kPeriod;
            // The error may go upwards but not down: a value a hair below 61 would become 60 when
            // cut to a whole frame.
            EXPECT_GE(read, frames) << nowFrames << " " << frames;
            EXPECT_LT(read - frames, 1e-9) << nowFrames << " " << frames;
        }
    }
}

// ---- on the headless device

// Scenes switched by windows, a modulated ellipse, a revealed text line and a sine colour: every
// picture depends on the time only.
constexpr const char* kAnimated = R"(ProjectHeader "animated"
RootSceneBegin screen=0
ResumePoint
SceneCall @back windowed=0
SceneCall @early windowed=1 start=0 length=40
SceneCall @late windowed=1 start=41 length=1000
FrameTime
ProjectEnd
SceneBegin @back screen=0
ClearColour red=20 green=30 blue=60 alpha=255
SceneReturn
SceneBegin @early screen=0
ModSine
ModRate 0 300
ModAmplitude 0 400
Ellipse x=0 y=0 width=300 height=300 points=24 red=255 green=200 blue=80
ModAmplitude
SceneReturn
SceneBegin @late screen=0
ModSawtooth
ModRate 700
ModAmplitude 1500
ColourRect x=-750 y=-200 width=200 height=200 red=90 green=220 blue=120
ModAmplitude
TextLine x=-600 y=300 width=60 height=60 red=255 green=255 blue=255 blend=6 source=-2 reveal=1 revealStart=45 revealSpeed=90 "seeking lands here"
SceneReturn
)";

// The screen copied into a slot every frame and drawn back under a moving square: trails.
constexpr const char* kTrails = R"(ProjectHeader "trails"
RootSceneBegin screen=0
ClearColour red=0 green=0 blue=0 alpha=255
CopyScreenToSlot slot=3
ResumePoint
SceneCall @trail windowed=0
FrameTime
ProjectEnd
SceneBegin @trail screen=0
ShowSlot slot=3
ModSawtooth
ModRate 300
ModAmplitude 1800
ColourRect x=-900 y=0 width=80 height=80 red=255 green=255 blue=255
ModAmplitude
CopyScreenToSlot slot=3
SceneReturn
)";

struct DeviceRun {
    std::unique_ptr<Engine> e = std::make_unique<Engine>();
    std::vector<std::uint8_t> blob;
    app::ProjectText source;
    app::PlayerOptions options;
    app::PlayerState state;
    player_fixture::FakeHost host{*e};

    explicit DeviceRun(const char* text) {
        e->messages.quiet = true;
        e->resources = &res::EmbeddedResources();
        std::string error;
        EXPECT_TRUE(render::CreateDeviceAndResources(e->render, render::CreateOptions{}, e->messages,
                                                     e->resources, &error))
            << error;
        project::TextError textError;
        EXPECT_TRUE(project::Assemble(text, "fixture.proj", &blob, &textError, &source.sceneLabels, &source.map,
                                      &source.warnings))
            << textError.Format();
        options.firstProject = blob;
        options.firstText = &source;
        options.hasSecondPart = false;
        EXPECT_TRUE(app::StartPlayer(*e, host, options));
    }
    std::vector<std::uint8_t> Picture() {
        std::vector<std::uint8_t> pixels(std::size_t(1280) * 720 * 4);
        EXPECT_TRUE(
            e->render.device->ReadPixels(e->render.backBufferSurface, pixels.data(), gfx::PixelOrder::kRGBA));
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xFF;
        return pixels;
    }
    // Frames 0..frame played in order on the virtual clock.
    std::vector<std::uint8_t> PlayUpTo(int frame) {
        for (int k = 0; k <= frame; ++k) app::DrawFrame(*e, state, options);
        return Picture();
    }
    std::vector<std::uint8_t> SeekTo(double frame) {
        EXPECT_TRUE(app::SeekShow(*e, host, state, options, frame, 1));
        app::DrawFrame(*e, state, options);
        return Picture();
    }
};

// Counts pixels whose red, green or blue differ, four bytes to a pixel with the alpha left out. If
// the pictures differ in size, just the length they share is compared.
std::size_t DifferingPixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
        n += std::equal(&a[i], &a[i] + 3, &b[i]) ? 0 : 1;
    return n;
}

TEST(SeekOnDevice, DrawsWhatPlayingUpToTheSameFrameDraws) {
    // Inside, at and past the edges of the scene windows; sought out of order, back and forth.
    const int frames[] = {30, 40, 41, 55};
    DeviceRun straight(kAnimated);
    std::vector<std::vector<std::uint8_t>> played;
    for (int k = 0; k <= 55; ++k) {
        app::DrawFrame(*straight.e, straight.state, straight.options);
        // `frames` is in rising order, so the pictures are stored in the same order and played[i]
        // belongs to frames[i].
        if (std::find(std::begin(frames), std::end(frames), k) != std::end(frames))
            played.push_back(straight.Picture());
    }
    DeviceRun seeking(kAnimated);
    // Visits frames 55, 30, 41 and 40, so later seeks go backwards as well as forwards and a state
    // left over from a later frame would show.
    for (const int i : {3, 0, 2, 1}) {
        const std::vector<std::uint8_t> sought = seeking.SeekTo(frames[i]);
        EXPECT_EQ(DifferingPixels(played[std::size_t(i)], sought), 0u) << "frame " << frames[i];
    }
    // The pictures differ from frame to frame, so agreeing means something.
    for (std::size_t i = 1; i < played.size(); ++i)
        EXPECT_GT(DifferingPixels(played[i - 1], played[i]), 100u);
    // The entry is 0 until a seek has looked, 1 when nothing feeds back and 2 when a frame draws
    // on earlier ones.
    EXPECT_EQ(seeking.state.feedback[0], 1) << "nothing feeds back";
}

TEST(SeekOnDevice, FeedbackIsFoundAtASeekAndTheOverlaySaysSo) {
    DeviceRun r(kTrails);
    r.PlayUpTo(10);
    EXPECT_EQ(r.state.feedback[0], 0) << "only a seek looks";
    EXPECT_TRUE(app::OverlayLines(*r.e, r.state, r.options).empty());
    r.SeekTo(60);
    EXPECT_EQ(r.state.feedback[0], 2);
    const std::vector<app::OverlayLine> lines = app::OverlayLines(*r.e, r.state, r.options);
    ASSERT_EQ(lines.size(), 2u) << "the note, without F, while it is fresh";
    EXPECT_EQ(lines[0].text, "draws on earlier frames:");
    // Later, it stays in F's overlay only.
    r.e->clock.AdvanceMs(app::kFeedbackNoteMs + 1);
    EXPECT_TRUE(app::OverlayLines(*r.e, r.state, r.options).empty());
    r.state.overlayOn = true;
    // The three lines on position, scenes and frame cost, and the two of the note.
    EXPECT_EQ(app::OverlayLines(*r.e, r.state, r.options).size(), 5u);
}

TEST(SeekOnDevice, PausedFramesHoldThePicture) {
    DeviceRun r(kAnimated);
    r.PlayUpTo(50);
    // Sets the state directly, with no pause key and no main loop, so just the drawing of a held
    // frame is tested.
    r.state.paused = true;
    r.state.heldFrames = 50;
    app::DrawFrame(*r.e, r.state, r.options);
    const std::vector<std::uint8_t> held = r.Picture();
    r.e->clock.AdvanceMs(500);  // time passes
    app::DrawFrame(*r.e, r.state, r.options);
    EXPECT_EQ(DifferingPixels(held, r.Picture()), 0u);
    // The 500 ms are 30 frames, so time that ran on would read about 80.
    EXPECT_EQ(r.e->interp.operatorTime, 50.0);
}

// A lit sphere under a 3D camera looking down at it, the last camera of the frame; the overlay must
// still sit in the corner, not in the camera's space.
constexpr const char* kCameraLast = R"(ProjectHeader "camera last"
RootSceneBegin screen=0
ResumePoint
KeyCamera 0 0 1000 0 0 2000
SceneCall @sphere windowed=0
FrameTime
ProjectEnd
SceneBegin @sphere screen=0
ClearColour red=20 green=30 blue=60 alpha=255
KeyCamera eye_x=1500 eye_y=2500 eye_z=-1000 target_x=0 target_y=0 target_z=2000 roll=300
DirectionalLight light=0 fromX=-600 fromY=800 fromZ=-700 diffuseR=256 diffuseG=256 diffuseB=256
DepthOn
MeshSphere x=0 y=0 z=2000 width=900 height=900 depth=900 segments=16 rows=8
SceneReturn
)";

class OverlayOnDevice : public ::testing::TestWithParam<const char*> {};

TEST_P(OverlayOnDevice, DrawsInTheCornerAndLeavesTheNextFrameAsItWas) {
    DeviceRun plain(GetParam());
    const std::vector<std::uint8_t> without = plain.PlayUpTo(50);
    const std::vector<std::uint8_t> next = plain.PlayUpTo(0);  // frame 51

    DeviceRun shown(GetParam());
    app::PlayerOverlay overlay(shown.state, shown.options);
    shown.e->interp.overlay = &overlay;
    shown.state.overlayOn = true;
    const std::vector<std::uint8_t> with = shown.PlayUpTo(50);
    // The panel darkens the top-left corner and carries text; the rest of the picture is untouched.
    std::size_t inCorner = 0, outside = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x) {
            const std::size_t i = (std::size_t(y) * 1280 + std::size_t(x)) * 4;
            const bool same = std::equal(&with[i], &with[i] + 3, &without[i]);
            (x < 400 && y < 110 ? inCorner : outside) += same ? 0 : 1;
        }
    EXPECT_GT(inCorner, 20000u);
    EXPECT_EQ(outside, 0u);
    const auto pixel = [&](int x, int y) { return &with[(std::size_t(y) * 1280 + std::size_t(x)) * 4]; };
    // The panel's ground: the backdrop (20, 30, 60) less 150 (reverse subtraction), next to the text.
    EXPECT_EQ(std::vector<int>(pixel(255, 85), pixel(255, 85) + 3), (std::vector<int>{0, 0, 0}));
    shown.e->interp.overlay = nullptr;
    shown.state.overlayOn = false;
    EXPECT_EQ(DifferingPixels(next, shown.PlayUpTo(0)), 0u) << "the frame after the overlay";
}

INSTANTIATE_TEST_SUITE_P(Projects, OverlayOnDevice, ::testing::Values(kAnimated, kCameraLast),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return info.index == 0 ? std::string("FlatScenes") : std::string("CameraLast");
                         });

TEST(Overlay, ShowsWhereTheShowIs) {
    DeviceRun r(kAnimated);
    r.PlayUpTo(50);
    r.state.overlayOn = true;
    r.state.paused = true;
    r.state.frameCostMs = 12.34;
    std::vector<app::OverlayLine> lines = app::OverlayLines(*r.e, r.state, r.options);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "part 1 frame 50 0.83 s");
    EXPECT_EQ(lines[1].text, "paused");  // a line of its own: "frame 8584 143.07 s paused" is too long
    EXPECT_EQ(lines[2].text, "scenes @back @late");  // @early's window closed at 40
    EXPECT_EQ(lines[3].text, "last frame 12.3 ms");
    // A project without labels (a blob) names its scenes by number.
    project::SetProjectSource(*r.e);
    lines = app::OverlayLines(*r.e, r.state, r.options);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].text, "scenes 1 3");
}

// An operator's message shows in the window, under its file and line, while its record says it.
TEST(Overlay, ShowsTheMessagesOfRecordsWhileTheyLast) {
    DeviceRun r(R"(ProjectHeader "messages"
RootSceneBegin screen=0
ResumePoint
SceneCall @bad windowed=1 start=0 length=20
FrameTime
ProjectEnd
SceneBegin @bad screen=0
SetRenderTarget 500
SceneReturn
)");
    r.PlayUpTo(10);
    std::string shown;
    for (const app::OverlayLine& line : app::OverlayLines(*r.e, r.state, r.options)) {
        EXPECT_LE(line.text.size(), std::size_t(app::kOverlayLineLength));
        shown += line.text + " ";
    }
    // The assembler's warning about the value first, then what the record said when it ran.
    const std::string warning =
        "warning: fixture.proj:8:17: SetRenderTarget target=500 is outside -1..58 (-1 (the screen) or a "
        "texture slot) ";
    EXPECT_EQ(shown, warning + "fixture.proj:8: SetRenderTarget: target 500 is neither -1 (the screen) nor a slot 0..58 ");
    EXPECT_EQ(r.e->recordMessages.list.size(), 1u) << "told once, not every frame";
    r.PlayUpTo(30);  // the scene's window has closed: the record's message goes, the warning stays
    shown.clear();
    for (const app::OverlayLine& line : app::OverlayLines(*r.e, r.state, r.options)) shown += line.text + " ";
    EXPECT_EQ(shown, warning);
    // A text without warnings shows none, and the count of those left out is told.
    for (int i = 0; i < 3; ++i) r.source.warnings.push_back(r.source.warnings[0]);
    EXPECT_EQ(app::OverlayLines(*r.e, r.state, r.options).back().text, "and 2 more warnings");
    r.source.warnings.clear();
    EXPECT_TRUE(app::OverlayLines(*r.e, r.state, r.options).empty());
}

TEST(Overlay, WrapsLongLinesAtSpaces) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"short", {"short"}},
        {"a.proj:3:1: unknown operator 'NoSuchOperator'",
         {"a.proj:3:1: unknown operator", "'NoSuchOperator'"}},
        {std::string(40, 'x'), {std::string(31, 'x'), std::string(9, 'x')}},
        {"   lead", {"lead"}},
    };
    // The limit is 31 characters. "a.proj:3:1: unknown operator" has 28, and the quoted name with
    // its 16 no longer fits, so the line breaks at the space, which is dropped. A word longer than
    // the limit is cut, 40 into 31 and 9, and empty text gives no lines.
    for (const Case& c : cases) EXPECT_EQ(app::WrapText(c.text, 31), c.lines) << c.text;
}

}  // namespace
