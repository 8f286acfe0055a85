// The frame profiler's bookkeeping: scene names, the scenes each frame entered, and which type and
// which scene every record's cost goes to (records counted; times are not asserted).
#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "project/frame_profile.h"
#include "project/interpreter.h"

namespace {

// Scene 1 calls scene 4 from its middle; scene 2 has a name field and no label, scene 3 neither.
const char* kProject =
    "ProjectHeader \"t\"\n"
    "RootSceneBegin screen=1\n"
    "ResumePoint\n"
    "SceneCall @outer windowed=0\n"
    "SceneCall 2 windowed=1 start=5 length=0\n"
    "FrameTime\n"
    "ProjectEnd\n"
    "SceneBegin @outer\nSpotRect 1\nSceneCall @inner windowed=0\nSpotRect 2\nSceneReturn\n"
    "SceneBegin \"named\"\nSceneReturn\n"
    "SceneBegin\nSceneReturn\n"
    "SceneBegin @inner\nSpotRect 3\nSpotRect 4\nSceneReturn\n";

struct Profiled {
    std::unique_ptr<Engine> e;
    std::unique_ptr<project::FrameProfiler> profiler;
};

Profiled Make() {
    Profiled p;
    p.e = fixture::Make(kProject);
    std::vector<std::uint8_t> blob;
    std::vector<std::string> labels;
    project::TextError error;
    EXPECT_TRUE(project::Assemble(kProject, "t.proj", &blob, &error, &labels)) << error.Format();
    p.profiler = std::make_unique<project::FrameProfiler>(*p.e, labels);
    p.e->interp.observer = p.profiler.get();
    return p;
}

std::vector<std::string> Entered(const project::FrameProfiler& p) {
    std::vector<std::string> names;
    for (std::size_t k = 0; k < p.Scenes().size(); ++k)
        if (project::FrameProfiler::Has(p.ScenesEntered(), k)) names.push_back(p.Scenes()[k].name);
    return names;
}

}  // namespace

TEST(FrameProfiler, NamesScenesByLabelNameFieldOrNumber) {
    Profiled p = Make();
    std::vector<std::string> names;
    for (const project::SceneInfo& s : p.profiler->Scenes()) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"@outer", "\"named\"", "scene 3", "@inner"}));
    EXPECT_EQ(p.profiler->Scenes()[3].number, 4);
    EXPECT_EQ(p.profiler->Scenes()[3].offset, project::FindScene(*p.e, 4));
}

TEST(FrameProfiler, FollowsTheScenesEachFrameEnters) {
    Profiled p = Make();
    for (int frame = 0; frame <= 7; ++frame) {
        p.profiler->BeginFrame();
        p.e->clock.SetFrame(frame);
        project::RunFrame(*p.e);
        p.profiler->EndFrame();
        // Scene 2's window is frame 5 only, seen by the frame after (its call runs before FrameTime).
        const std::vector<std::string> expected =
            frame == 6 ? std::vector<std::string>{"@outer", "\"named\"", "@inner"}
                       : std::vector<std::string>{"@outer", "@inner"};
        EXPECT_EQ(Entered(*p.profiler), expected) << "frame " << frame;
    }
}

TEST(FrameProfiler, ChargesEachRecordToItsTypeAndInnermostScene) {
    Profiled p = Make();
    project::RunFrame(*p.e);  // the first frame, from record 0, before measuring
    p.profiler->MeasureRecords(nullptr);
    for (int frame = 0; frame < 3; ++frame) {
        p.profiler->BeginFrame();
        project::RunFrame(*p.e);
        p.profiler->EndFrame();
        EXPECT_EQ(p.profiler->LastFrame().calls, 14) << "every record that ran, once";
    }
    const auto& ops = p.profiler->Operators();
    EXPECT_EQ(ops[3].calls, 3 * 4) << "SpotRect";
    int sceneCall = 0;
    ASSERT_TRUE(project::TypeOfName("SceneCall", &sceneCall));
    EXPECT_EQ(ops[static_cast<std::size_t>(sceneCall)].calls, 3 * 3);
    const auto& scenes = p.profiler->SceneCosts();
    ASSERT_EQ(scenes.size(), 5u);
    // A call and a return belong to the scene they run in, the begin record to the scene it opens.
    EXPECT_EQ(scenes[0].calls, 3 * 5) << "@outer: begin, two spots, the call, the return";
    EXPECT_EQ(scenes[1].calls, 0) << "\"named\" was not entered";
    EXPECT_EQ(scenes[3].calls, 3 * 4) << "@inner: begin, two spots, the return";
    EXPECT_EQ(scenes[4].calls, 3 * 5) << "timeline: resume point, two calls, frame time, project end";
}
