// The opdemo executable's project commands, end to end.
#include <gtest/gtest.h>

#include "../run_opdemo.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "project/text_format.h"

namespace {

std::string Slurp(const std::string& path) {
    // Binary mode keeps the bytes as they are, which the blob comparison relies on. A file that
    // cannot be opened reads as "".
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST(Cli, InfoOpsListsEveryType) {
    std::string out;
    ASSERT_EQ(RunOpdemo("info ops", &out), 0) << out;
    std::istringstream lines(out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int type = -1;
        fields >> type;
        // The types must come in order from 0 with no gap or repeat, one to a line; a blank line
        // leaves type at -1 and fails too.
        EXPECT_EQ(type, count) << line;
        ++count;
    }
    // Types 0 to 245. An operator added to or removed from the list changes this number.
    EXPECT_EQ(count, 246);
    EXPECT_NE(out.find(" 31 SceneCall"), std::string::npos);
    EXPECT_NE(out.find("scene windowed start - length"), std::string::npos);
}

TEST(Cli, DocumentedExampleAssemblesAndDisassemblesByteIdentical) {
    const std::string doc = Slurp(std::string(OPDEMO_SOURCE_DIR) + "/docs/project-format.md");
    const size_t section = doc.find("## A complete example");
    // Looks for a fence with nothing after the backticks; one with a language name would be passed
    // over and the closing fence taken for the opening one. The 4 skips the fence and its newline.
    const size_t begin = doc.find("```\n", section) + 4;
    const std::string example = doc.substr(begin, doc.find("```", begin) - begin);
    const std::string dir = testing::TempDir();
    std::ofstream(dir + "/example.proj") << example;

    std::string out;
    ASSERT_EQ(RunOpdemo("asm " + dir + "/example.proj -o " + dir + "/example.bin", &out), 0) << out;
    ASSERT_EQ(RunOpdemo("dis " + dir + "/example.bin -o " + dir + "/again.proj", &out), 0) << out;
    // The round trip is judged on the blobs, not on the two texts, which may differ in layout and
    // comments.
    ASSERT_EQ(RunOpdemo("asm " + dir + "/again.proj -o " + dir + "/again.bin", &out), 0) << out;
    const std::string blob = Slurp(dir + "/example.bin");
    // Guards the comparison below, which two missing or empty files would also pass.
    EXPECT_GT(blob.size(), 65'792u);
    EXPECT_EQ(Slurp(dir + "/again.bin"), blob);
}

TEST(Cli, AssemblerErrorsNameThePlaceAndWriteNothing) {
    const std::string dir = testing::TempDir();
    std::ofstream(dir + "/broken.proj") << "ProjectHeader \"x\"\nSceneCall scene=70000\n";
    // The temporary directory may still hold a blob from an earlier run, which would make the last
    // check fail.
    std::remove((dir + "/broken.bin").c_str());
    std::string out;
    EXPECT_EQ(RunOpdemo("asm " + dir + "/broken.proj -o " + dir + "/broken.bin", &out), 1);
    // The column is that of the value, not of the field's name: "SceneCall scene=" takes 16 bytes,
    // so 70000 starts at column 17. An unsigned 16-bit value ends at 65535.
    EXPECT_NE(out.find("broken.proj:2:17: value 70000 is outside the 16-bit range"), std::string::npos) << out;
    EXPECT_FALSE(std::ifstream(dir + "/broken.bin").good());
}

// The assembler's warnings reach the commands that run a project too, not only `asm`.
TEST(Cli, RenderAndBenchPrintTheAssemblersWarnings) {
    // A directory of its own, since `render` is told to write its output here as well.
    const std::string dir = testing::TempDir() + "/warned";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/warned.proj") << "ProjectHeader \"warned\"\n"
                                           "RootSceneBegin screen=1\n"
                                           "ResumePoint\n"
                                           "ColourRect width=1000 height=1000 red=300 green=20\n"
                                           "PointLight light=9\n"
                                           "FrameTime\n"
                                           "ProjectEnd\n";
    for (const std::string& command : {"render --project " + dir + "/warned.proj --frames 0:0 --out " + dir,
                                       "bench --project " + dir + "/warned.proj --frames 0:0"}) {
        // A fresh string for each command, so the warnings of `render` cannot stand in for those
        // of `bench`.
        std::string out;
        ASSERT_EQ(RunOpdemo(command, &out), 0) << command << "\n" << out;
        EXPECT_NE(out.find("warning: " + dir + "/warned.proj:4:39: ColourRect red=300 is outside 0..255"),
                  std::string::npos)
            << command << "\n" << out;
        EXPECT_NE(out.find("warned.proj:5:18: PointLight light=9 is outside 0..7"), std::string::npos)
            << command << "\n" << out;
    }
}

TEST(Cli, InfoOpsNameShowsOneTypeInFull) {
    std::string out;
    ASSERT_EQ(RunOpdemo("info ops SceneCall", &out), 0) << out;
    // rfind with position 0 can match only at the start, so the output must begin with the type's
    // number and name. The same holds when the type is asked for by number.
    EXPECT_EQ(out.rfind("31 SceneCall", 0), 0u) << out;
    EXPECT_NE(out.find("p3 start [frames"), std::string::npos) << out;
    ASSERT_EQ(RunOpdemo("info ops 31", &out), 0) << out;
    EXPECT_EQ(out.rfind("31 SceneCall", 0), 0u) << out;
    // A near miss must be refused with a suggestion, not taken for the closest name.
    EXPECT_NE(RunOpdemo("info ops SceneCal", &out), 0);
    EXPECT_NE(out.find("unknown operator 'SceneCal' (did you mean 'SceneCall'?)"), std::string::npos) << out;
}

TEST(Cli, AsmPrintsWarningsAndDisWritesTimesOnATempo) {
    const std::string dir = testing::TempDir();
    // A beat at this tempo is 28.8 frames and a bar 115.2. Bar 5 starts at 4 * 115.2 + 2.4 =
    // 463.2, so frame 463; bar 13 at 1384.8, so frame 1385. The window's length is then 1385 - 463
    // - 1 = 921.
    std::ofstream(dir + "/song.proj") << "tempo bpm=125 speed=6 origin=2.4\n"
                                         "ProjectHeader \"x\"\n"
                                         "SceneCall scene=1 windowed=1 start=5.1.1 until=13.1.1\n"
                                         "ColourRect red=300\n";
    std::string out;
    ASSERT_EQ(RunOpdemo("asm " + dir + "/song.proj -o " + dir + "/song.bin", &out), 0) << out;
    EXPECT_NE(out.find("warning: " + dir + "/song.proj:4:16: ColourRect red=300 is outside 0..255"),
              std::string::npos)
        << out;
    // Here --tempo names a project file, whose tempo line is used and written first in the output;
    // the calls below pass the tempo's fields themselves.
    ASSERT_EQ(RunOpdemo("dis " + dir + "/song.bin --tempo " + dir + "/song.proj", &out), 0) << out;
    EXPECT_EQ(out.rfind("tempo bpm=125 speed=6 origin=2.4\n", 0), 0u) << out;
    EXPECT_NE(out.find("start=5.1.1 until=13.1.1"), std::string::npos) << out;
    // Without the origin of 2.4 the grid shifts: counted from frame 0, the rows nearest 463 fall
    // at 460.8 and 468. The times therefore come out as plain frames, and the window as a length
    // instead of until=.
    ASSERT_EQ(RunOpdemo("dis " + dir + "/song.bin --tempo 'bpm=125 speed=6'", &out), 0) << out;
    EXPECT_NE(out.find("start=463 length=921"), std::string::npos) << "463 is no row on this grid\n" << out;
    EXPECT_EQ(RunOpdemo("dis " + dir + "/song.bin --tempo 'bpm=125 swing=2'", &out), 1);
    EXPECT_NE(out.find("unknown tempo field 'swing'"), std::string::npos) << out;
}
