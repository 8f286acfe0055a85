// Operators' messages about records: named by file, line and operator through the source map,
// printed once per record and text, and current only while their record keeps saying them.
#include <gtest/gtest.h>

#include <string>

#include "frame_fixture.h"
#include "project/record_messages.h"

namespace {

// Stands in for an operator that finds its input wrong: p1 != 0 is reported.
void Complain(Engine& e) {
    if (P(e, 1) != 0) project::ReportRecord(e, "p1 is " + std::to_string(P(e, 1)));
}

struct Played {
    std::unique_ptr<Engine> e;
    explicit Played(const std::string& text, bool withMap = true) {
        e = std::make_unique<Engine>();
        e->registry.entries[3].handler = &Complain;  // SpotRect
        std::vector<std::uint8_t> blob;
        project::TextError error;
        project::SourceMap map;
        std::vector<std::string> labels;
        EXPECT_TRUE(project::Assemble(text, "demo.proj", &blob, &error, &labels, &map)) << error.Format();
        std::string why;
        EXPECT_TRUE(e->project.Load(blob, &why)) << why;
        if (withMap) project::SetProjectSource(*e, map, labels);
        project::ClearResumeMark(*e);
    }
    void FrameAt(double frame) {
        e->clock.kind = os::FrameClock::Kind::kVirtual;
        e->clock.SetFrame(static_cast<long>(frame));
        project::RunFrame(*e);
    }
    std::vector<std::string> Current() const {
        std::vector<std::string> out;
        for (const project::RecordMessage& m : project::CurrentRecordMessages(*e)) out.push_back(m.Format());
        return out;
    }
};

// Lines 3 and 13 run once (before the ResumePoint: line 13 in a scene called from there); line 10
// runs every frame its scene is called (frames 0..10).
constexpr const char* kProject =
    "ProjectHeader \"messages\"\n"
    "RootSceneBegin screen=1\n"
    "SpotRect p1=7\n"
    "SceneCall scene=@prepare windowed=0\n"
    "ResumePoint\n"
    "SceneCall scene=@busy windowed=1 start=0 length=10\n"
    "FrameTime\n"
    "ProjectEnd\n"
    "SceneBegin @busy screen=1\n"
    "SpotRect p1=5\n"
    "SceneReturn\n"
    "SceneBegin @prepare screen=1\n"
    "SpotRect p1=3\n"
    "SceneReturn\n";

TEST(RecordMessages, NameTheLineOnceAndLastWhileTheRecordSaysThem) {
    Played r(kProject);
    testing::internal::CaptureStderr();
    for (int f = 0; f <= 5; ++f) r.FrameAt(f);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed,
              "opdemo: demo.proj:3: SpotRect: p1 is 7\n"
              "opdemo: demo.proj:13: SpotRect: p1 is 3\n"
              "opdemo: demo.proj:10: SpotRect: p1 is 5\n");
    EXPECT_EQ(r.Current(),
              (std::vector<std::string>{"demo.proj:3: SpotRect: p1 is 7", "demo.proj:13: SpotRect: p1 is 3",
                                        "demo.proj:10: SpotRect: p1 is 5"}));
    const auto list = project::CurrentRecordMessages(*r.e);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].file, "demo.proj");
    EXPECT_EQ(list[2].line, 10);
    EXPECT_EQ(list[2].op, "SpotRect");
    EXPECT_EQ(list[2].text, "p1 is 5");

    // Past the scene's window the busy record no longer runs: its message is over; the preparation
    // record's lasts until the next load.
    r.e->messages.quiet = true;
    r.FrameAt(20);  // the SceneCall sees the time of the frame before, 5
    EXPECT_EQ(r.Current().size(), 3u);
    r.FrameAt(21);
    EXPECT_EQ(r.Current(), (std::vector<std::string>{"demo.proj:3: SpotRect: p1 is 7",
                                                     "demo.proj:13: SpotRect: p1 is 3"}));
    // A reload forgets them all.
    project::SetProjectSource(*r.e);
    EXPECT_TRUE(project::CurrentRecordMessages(*r.e).empty());
}

TEST(RecordMessages, WithoutASourceMapTheRecordIsNamedByItsOffset) {
    Played r(kProject, false);
    r.e->messages.quiet = true;
    r.FrameAt(0);
    const auto list = project::CurrentRecordMessages(*r.e);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Format(), "SpotRect record at byte 512: p1 is 7");
}

// A record whose text changes every time (a value that moves) prints a few and then says it stops.
TEST(RecordMessages, ARecordThatKeepsChangingItsTextIsQuietedAfterAFew) {
    Played r(kProject);
    r.FrameAt(0);
    testing::internal::CaptureStderr();
    for (int k = 0; k < 20; ++k) project::ReportRecordAt(*r.e, 512, "moving " + std::to_string(k));
    const std::string printed = testing::internal::GetCapturedStderr();
    const int more = project::kMessagesPerRecord - 1;  // after "p1 is 7"
    EXPECT_NE(printed.find("moving " + std::to_string(more - 1) + "\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("moving " + std::to_string(more) + "\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("the rest are not printed"), std::string::npos) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), more + 1) << printed;
}

}  // namespace
