/*
 * Runs small projects, assembled from text, through the interpreter and checks the path its walk
 * takes: scene calls and returns, the resume point, the capture hook, malformed records, frame
 * time and the end of a frame. SpotRect is the probe, so the p1 values it logs show which records
 * ran and in what order. Hits() is shared and grows over frames; fixture::Make clears it, and a
 * test that runs more frames clears it in between when it wants one frame's hits. Other handlers
 * are swapped in the engine's own registry, so a change ends with that engine.
 */
#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "project/interpreter.h"

using fixture::FirstParams;
using fixture::Hits;
using project::RunFrame;

namespace {

// These two lines become records 0 and 1. Records are 256 bytes, so whatever follows starts at
// offset 2 * 256, and the offsets worked out below depend on that.
const char* kHead =
    "ProjectHeader \"t\"\n"
    "RootSceneBegin screen=1\n";

}  // namespace

// The end is start + length and still belongs to the window: 2 + 3 = 5, so the scene runs in four
// frames, not three. FrameTime stands before the call so that the window is tested against the
// current frame's time.
TEST(Interpreter, SceneCallWindowIsInclusiveAtBothEnds) {
    auto e = fixture::Make(std::string(kHead) +
                           "ResumePoint\n"
                           "FrameTime\n"
                           "SceneCall @s windowed=1 start=2 length=3\n"
                           "SpotRect 100\n"
                           "ProjectEnd\n"
                           "SceneBegin @s\n"
                           "SpotRect 1\n"
                           "SceneReturn\n");
    std::vector<int> framesInScene;
    for (int frame = 0; frame <= 7; ++frame) {
        Hits().clear();
        // The clock is never set here: it starts at frame 0 and each RunFrame moves it on by one,
        // which keeps it level with the loop counter.
        RunFrame(*e);
        ASSERT_EQ(Hits().back().p[0], 100) << "the walk continues after the call record";
        // Two hits mean the scene ran before the 100; a single hit means the call was passed over.
        if (Hits().size() == 2) {
            EXPECT_EQ(Hits()[0].p[0], 1);
            framesInScene.push_back(frame);
        }
    }
    EXPECT_EQ(framesInScene, (std::vector<int>{2, 3, 4, 5}));
    // Frame 7, the last one run, lies outside the window, yet the bounds can still be read.
    EXPECT_EQ(e->interp.sceneWindowStart, 2);
    EXPECT_EQ(e->interp.sceneWindowEnd, 5);
}

TEST(Interpreter, SceneNumbersCountSceneBeginRecordsOnly) {
    auto e = fixture::Make(std::string(kHead) +
                           "SceneCall 0\n"
                           "SceneCall 3\n"  // only two scenes
                           "SceneCall @b\n"
                           "SceneCall 1\n"  // the root scene begin is not scene 1
                           "SpotRect 100\n"
                           "ProjectEnd\n"
                           "SceneBegin @a\nSpotRect 1\nSceneReturn\n"
                           "SceneBegin @b\nSpotRect 2\nSceneReturn\n");
    RunFrame(*e);
    // Calls to scenes 0 and 3 find nothing and the walk goes on; @b is scene 2, and scene 1 is @a.
    EXPECT_EQ(FirstParams(), (std::vector<int>{2, 1, 100}));
    // The head, four calls, SpotRect, ProjectEnd and the three records of @a fill records 0 to 10,
    // so @b begins at record 11.
    EXPECT_EQ(project::FindScene(*e, 2), 11 * 256);
    EXPECT_EQ(project::FindScene(*e, 3), -1);
}

// Each level logs 1 on the way in and 2 on the way out. At the limit the call is skipped and the
// walk goes on behind it, so a depth of 3 gives 1 1 1 2 2 2 100, and a depth of 0 gives just 100.
TEST(Interpreter, RecursionStopsAtTheCallDepthLimit) {
    struct Case {
        const char* setDepth;
        int levels;
    };
    const Case cases[] = {
        {"", 64},
        {"SetCallDepth 3\n", 3},
        {"SetCallDepth 1000\n", 64},  // kept within the 64-entry stack
        {"SetCallDepth 0\n", 0},
    };
    for (const Case& c : cases) {
        auto e = fixture::Make(std::string(kHead) + "ResumePoint\n" + c.setDepth +
                               "SceneCall @r\n"
                               "SpotRect 100\n"
                               "ProjectEnd\n"
                               "SceneBegin @r\n"
                               "SpotRect 1\n"
                               "SceneCall @r\n"
                               "SpotRect 2\n"
                               "SceneReturn\n");
        RunFrame(*e);
        std::vector<int> expected(c.levels, 1);
        expected.insert(expected.end(), c.levels, 2);
        expected.push_back(100);
        EXPECT_EQ(FirstParams(), expected) << c.setDepth;
    }
}

TEST(Interpreter, SecondFrameStartsAtTheResumePoint) {
    auto e = fixture::Make(std::string(kHead) +
                           "SpotRect 1\n"
                           "ResumePoint\n"
                           "SpotRect 2\n"
                           "ProjectEnd\n");
    RunFrame(*e);
    EXPECT_EQ(FirstParams(), (std::vector<int>{1, 2}));
    // The mark is the offset of the ResumePoint record itself: head 0 and 1, SpotRect 2,
    // ResumePoint 3.
    EXPECT_EQ(e->interp.resumeMark, 3 * 256);
    Hits().clear();
    RunFrame(*e);
    EXPECT_EQ(FirstParams(), (std::vector<int>{2}));

    // A project load clears the mark: the preparation records run again.
    project::ClearResumeMark(*e);
    Hits().clear();
    RunFrame(*e);
    EXPECT_EQ(FirstParams(), (std::vector<int>{1, 2}));

    // A mark that no longer points at a resume point is not used.
    project::WriteInt16(e->project.Master(), 3 * 256, 3);
    Hits().clear();
    RunFrame(*e);
    // The type is the first 16-bit value of a record, so writing 3 there turned the ResumePoint
    // into a SpotRect without parameters. It logs the 0, and the leading 1 shows that the walk
    // began at record 0 again.
    EXPECT_EQ(FirstParams(), (std::vector<int>{1, 0, 2}));
}

// With no call to return from, the walk carries on at the next record. SpotRect 3 stands behind
// ProjectEnd and must not run.
TEST(Interpreter, ReturnWithoutCallOnlySwitchesCaptureOff) {
    auto e = fixture::Make(std::string(kHead) +
                           "SpotRect 1\n"
                           "SceneReturn\n"
                           "SpotRect 2\n"
                           "ProjectEnd\n"
                           "SpotRect 3\n");
    e->interp.activeCaptureSlot = 5;
    RunFrame(*e);
    EXPECT_EQ(FirstParams(), (std::vector<int>{1, 2}));
    EXPECT_EQ(e->interp.activeCaptureSlot, -1);
}

namespace {
// Type and slot of each append, in order. It outlives a test, so it is cleared before the frame.
std::vector<std::pair<int, int>> appends;
void RecordAppend(Engine& e, int slot) {
    appends.emplace_back(e.interp.currentType, slot);
}
// Takes the place of the CaptureBegin handler and does no more than make p1 the active slot.
void BeginCapture(Engine& e) {
    e.interp.activeCaptureSlot = P(e, 1);
}
}  // namespace

TEST(Interpreter, CaptureHookFollowsActionsWhileASlotAbove0IsActive) {
    auto e = fixture::Make(std::string(kHead) +
                           "SpotRect\n"  // no slot active: nothing
                           "CaptureBegin 0\n"
                           "SpotRect\n"  // slot 0 never captures
                           "CaptureBegin 4\n"
                           "SpotRect\n"       // appended
                           "ModRate\n"        // a modifier: never appended
                           "CaptureNow\n"     // never appended by the hook
                           "op9\n"            // no handler: not run, not appended
                           "ScrollViewOff\n"  // an action: appended
                           "SceneReturn\n"    // switches capture off before the hook
                           "SpotRect\n"
                           "ProjectEnd\n");
    e->registry.entries[109].handler = &BeginCapture;
    // With a handler in place, this type cannot be left out merely for lack of one, as op9 is.
    e->registry.entries[107].handler = &fixture::Probe;
    appends.clear();
    e->interp.captureAppend = &RecordAppend;
    RunFrame(*e);
    // Type 3 is the third SpotRect and 157 is ScrollViewOff, both run while slot 4 was active.
    EXPECT_EQ(appends, (std::vector<std::pair<int, int>>{{3, 4}, {157, 4}}));
}

TEST(Interpreter, MalformedWalkEndsTheFrameWithOneMessage) {
    // A type outside 0..245 in the middle of the per-frame records.
    auto e = fixture::Make(std::string(kHead) + "SpotRect 1\nop246\nSpotRect 2\nProjectEnd\n");
    RunFrame(*e);
    EXPECT_EQ(FirstParams(), (std::vector<int>{1}));
    ASSERT_EQ(e->messages.shown.size(), 1u);
    EXPECT_NE(e->messages.shown[0].text.find("246"), std::string::npos);
    EXPECT_FALSE(e->project.InFrame()) << "the frame was ended properly";

    // A project that fills the image with no end: the walk would leave it. The last record, written
    // straight into the image (text always ends with a zero byte), is an ordinary one or a shader
    // record reaching past the end.
    std::string text = "ProjectHeader\n";
    // The header and these lines fill all records but the last, which is written below.
    for (int i = 1; i < project::kRecordCapacity - 1; ++i) text += "SpotRect\n";
    for (int lastType : {3, 225}) {
        auto full = fixture::Make(text);
        // Offset of the last record in the image. The type goes into the master before the frame
        // runs.
        project::WriteInt16(full->project.Master(), project::kImageSize - 256, lastType);
        RunFrame(*full);
        // 9998 SpotRects come from the text. A last record of type 3 is one more probe; one of
        // type 225 is not.
        EXPECT_EQ(Hits().size(), lastType == 3 ? 9999u : 9998u);
        EXPECT_EQ(full->messages.shown.size(), 1u) << lastType;
    }
}

TEST(Interpreter, FrameTimeSamplesTheClockAndStoresTheFrame) {
    auto e = fixture::Make(std::string(kHead) +
                           "ResumePoint\n"
                           "SpotRect 1\n"
                           "FrameTime\n"
                           "SpotRect 2\n"
                           "ProjectEnd\n");
    // Head 0 and 1, ResumePoint 2, SpotRect 3, FrameTime 4. Its p1, two bytes in, receives the
    // frame number in the master.
    const std::int32_t frameTimeAt = 4 * 256;
    e->clock.partStartMs = 100.0;  // six frames in
    e->clock.SetFrame(3);          // before the part start: negative time
    RunFrame(*e);
    // 3 - 6 = -3 frames is clamped to 0, while the scroll view below still shows the unclamped
    // time as +0.003.
    EXPECT_EQ(e->interp.operatorTime, 0.0);
    EXPECT_EQ(project::ReadInt16(e->project.Master(), frameTimeAt + 2), 0);
    // The scroll view is built before the time is clamped at 0.
    EXPECT_FLOAT_EQ(e->interp.scrollViewMatrix[12], float(3.0 / 1000.0));
    EXPECT_EQ(e->interp.scrollViewFlag, 1);

    e->clock.SetFrame(16);  // 10 frames after the part start
    Hits().clear();
    RunFrame(*e);
    EXPECT_EQ(Hits()[0].time, 0.0) << "records before FrameTime see the previous frame's time";
    EXPECT_DOUBLE_EQ(Hits()[1].time, 10.0);
    EXPECT_EQ(project::ReadInt16(e->project.Master(), frameTimeAt + 2), 10);
    EXPECT_FLOAT_EQ(e->interp.scrollViewMatrix[12], -0.01f);
    EXPECT_EQ(e->clock.Frame(), 17) << "the virtual clock moves on one frame per frame";
}

namespace {
std::vector<int> routines;
void LightingOff(Engine&) {
    routines.push_back(53);
}
void LightingOn(Engine&) {
    routines.push_back(54);
}
void CameraRestore(Engine&) {
    routines.push_back(133);
}
}  // namespace

// The project holds no lighting or camera records, so the calls can come only from the end of the
// frame. Lighting goes on, then off, and the camera is restored last.
TEST(Interpreter, EndOfFrameRunsLightingAndCameraRoutinesInOrder) {
    auto e = fixture::Make(std::string(kHead) + "ProjectEnd\n");
    e->registry.entries[53].handler = &LightingOff;
    e->registry.entries[54].handler = &LightingOn;
    e->registry.entries[133].handler = &CameraRestore;
    routines.clear();
    RunFrame(*e);
    EXPECT_EQ(routines, (std::vector<int>{54, 53, 133}));
}
