// `opdemo bench` end to end: a two-scene fixture with known scene windows. Times are not asserted;
// what frames ran, which scenes they entered and what the JSON holds are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "../run_opdemo.h"

namespace {

namespace fs = std::filesystem;

// @sky on frames whose previous frame time lies in 0..3, @sea in 2..12: the call records run before
// FrameTime, so frame k (after the preparation pass) sees time k - 1, and frame 0 sees 0.
constexpr const char* kTwoScenes =
    "ProjectHeader \"two scenes\"\nRootSceneBegin screen=1\nResumePoint\n"
    "SceneCall scene=@sky windowed=1 start=0 length=3\n"
    "SceneCall scene=@sea windowed=1 start=2 length=10\n"
    "FrameTime\nProjectEnd\n"
    "SceneBegin @sky screen=1\nClearColour red=40 green=60 blue=200 alpha=255\nSceneReturn\n"
    "SceneBegin @sea screen=1\nColourRect x=0 y=0 width=500 height=300 red=0 green=80 "
    "blue=160\nSceneReturn\n";

// Holds the fixture project for one test and deletes it when the test's scope ends, also after a
// failed ASSERT. The process id in the name keeps test processes running side by side out of each
// other's files.
struct Dir {
    fs::path path = fs::path(OPDEMO_BINARY_DIR) / ("bench_test_" + std::to_string(getpid()));
    Dir() {
        // An earlier process with the same id may have left its directory behind.
        fs::remove_all(path);
        fs::create_directories(path);
        // The temporary stream closes at the end of this statement, so the project is complete on
        // disk before opdemo is started.
        std::ofstream(path / "two.proj") << kTwoScenes;
    }
    ~Dir() { fs::remove_all(path); }
};

nlohmann::json ReadJson(const fs::path& file) {
    std::ifstream in(file);
    return nlohmann::json::parse(in);  // throws (failing the test) when it does not parse
}

}  // namespace

TEST(BenchCommand, NamesBothScenesAndWritesJsonThatParses) {
    Dir dir;
    const fs::path json = dir.path / "bench.json";
    std::string out;
    // An ASSERT, because without a successful run there is no JSON to read below; the captured
    // output is shown as the reason.
    ASSERT_EQ(RunOpdemo("bench --project " + (dir.path / "two.proj").string() + " --frames 0:5 --json " +
                            json.string() + " --by-operator --floor",
                        &out),
              0)
        << out;
    EXPECT_NE(out.find("@sky"), std::string::npos) << out;
    EXPECT_NE(out.find("@sea"), std::string::npos) << out;
    for (const char* heading : {"median", "p95", "p99", "max", "frames per second", "resident memory",
                                "slowest frames", "floor", "ClearColour", "ColourRect"})
        EXPECT_NE(out.find(heading), std::string::npos) << heading;

    const nlohmann::json j = ReadJson(json);
    // The range includes both ends: 0:5 is six frames.
    EXPECT_EQ(j["range"]["frames"], 6);
    EXPECT_EQ(j["per_frame"]["frame"], nlohmann::json({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(j["per_frame"]["ms"].size(), 6u);
    EXPECT_EQ(j["per_frame"]["resident_bytes"].size(), 6u);
    EXPECT_GT(j["resident_bytes"]["start"].get<double>(), 0.0);
    EXPECT_EQ(j["slowest_frames"].size(), 6u) << "fewer frames than ten: all of them";
    for (const char* stat : {"median", "p95", "p99", "max"})
        EXPECT_TRUE(j["frame_ms"][stat].is_number()) << stat;

    // The size must hold before the two scenes are indexed below.
    ASSERT_EQ(j["scenes"].size(), 2u);
    EXPECT_EQ(j["scenes"][0]["name"], "@sky");
    EXPECT_EQ(j["scenes"][1]["name"], "@sea");
    EXPECT_EQ(j["scenes"][0]["frames_entered"], 5) << "frames 0..4 see times 0, 0, 1, 2, 3";
    // The windows overlap: frames 3 and 4 see times 2 and 3 and enter both scenes, so five and
    // three entries come from six frames.
    EXPECT_EQ(j["scenes"][1]["frames_entered"], 3) << "frames 3..5 see times 2, 3, 4";

    // Per operator: how often each ran is exact; the drawing one issued draws and fragments.
    std::map<std::string, nlohmann::json> ops;
    // Keyed by name, so the test does not depend on the order in which the operators are listed.
    for (const auto& op : j["operators"]) ops[op["name"].get<std::string>()] = op;
    // Indexing the map with a missing name would insert a null entry, so the names are checked
    // first.
    ASSERT_TRUE(ops.count("ClearColour") && ops.count("ColourRect") && ops.count("FrameTime"));
    // ClearColour stands in @sky alone and ColourRect in @sea alone, so their calls equal the
    // frames that entered those scenes.
    EXPECT_EQ(ops["ClearColour"]["calls"], 5);
    EXPECT_EQ(ops["ColourRect"]["calls"], 3);
    // The root scene runs FrameTime once a frame. Six calls for six frames also show that the
    // preparation pass is not counted.
    EXPECT_EQ(ops["FrameTime"]["calls"], 6);
    EXPECT_EQ(ops["ColourRect"]["draws"], 3);
    // How many fragments a rectangle covers is left open; it just has to be more than none.
    EXPECT_GT(ops["ColourRect"]["fragments"].get<double>(), 0.0);
    EXPECT_TRUE(j["floor"]["pass_1280x720_ms"].is_number());
    EXPECT_EQ(j["per_frame"]["floor_ms"].size(), 6u);
    EXPECT_TRUE(j["floor_before"]["pass_512x512_ms"].is_number());
    EXPECT_TRUE(j["floor_after"]["pass_512x512_ms"].is_number());
}

TEST(BenchCommand, EveryNthFrameAndPlainOutput) {
    Dir dir;
    const fs::path json = dir.path / "plain.json";
    std::string out;
    ASSERT_EQ(RunOpdemo("bench --project " + (dir.path / "two.proj").string() +
                            " --frames 1:9 --every 4 --json " + json.string(),
                        &out),
              0)
        << out;
    const nlohmann::json j = ReadJson(json);
    // Counting starts at the first frame of the range and not at 0, and the last frame is
    // included: 1, 1 + 4, 1 + 8.
    EXPECT_EQ(j["per_frame"]["frame"], nlohmann::json({1, 5, 9}));
    EXPECT_FALSE(j.contains("operators")) << "only with --by-operator";
    EXPECT_FALSE(j.contains("floor")) << "only with --floor";
    EXPECT_EQ(out.find('\r'), std::string::npos) << "no progress line when standard error is no terminal";
}

TEST(BenchCommand, RefusesBadArgumentsWithAMessage) {
    Dir dir;
    const std::string project = (dir.path / "two.proj").string();
    struct Case {
        std::string args;
        std::string says;
    } cases[] = {
        {"bench --project " + project + " --frames 5:2", "--frames"},
        {"bench --project " + (dir.path / "missing.proj").string(), "missing.proj"},
        {"bench --part 3", "--part"},
        {"bench --project " + project + " --every 0", "--every"},
        {"bench --project " + project + " --by-operator --gpu-time soon", "--gpu-time"},
        // A project that cannot play: no ProjectEnd.
        {"bench --project " + (dir.path / "open.proj").string(), "open.proj: has no ProjectEnd"},
    };
    std::ofstream(dir.path / "open.proj") << "ProjectHeader \"open\"\nRootSceneBegin screen=1\nFrameTime\n";
    for (const Case& c : cases) {
        std::string out;
        EXPECT_NE(RunOpdemo(c.args, &out), 0) << c.args;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
    }
}

// With --by-operator every record has a row that names its line; the scene rows give the cost per
// frame the scene was entered in; with no --frames a project runs to the end of its last window.
TEST(BenchCommand, RecordsByLineScenesWhileEnteredAndTheProjectsOwnEnd) {
    Dir dir;
    const fs::path json = dir.path / "records.json";
    std::string out;
    ASSERT_EQ(RunOpdemo("bench --project " + (dir.path / "two.proj").string() + " --by-operator --json " +
                            json.string(),
                        &out),
              0)
        << out;
    const nlohmann::json j = ReadJson(json);
    EXPECT_EQ(j["range"]["last"], 12) << "@sea's window 2..12 ends last";
    const std::string twoProj = (dir.path / "two.proj").string();
    EXPECT_NE(out.find(twoProj + ":12"), std::string::npos) << "the ColourRect's line\n" << out;
    std::map<int, nlohmann::json> byLine;
    for (const auto& rec : j["records"]) {
        EXPECT_EQ(rec["file"], twoProj);
        byLine[rec["line"].get<int>()] = rec;
    }
    ASSERT_TRUE(byLine.count(9) && byLine.count(12)) << j["records"].dump();
    EXPECT_EQ(byLine[9]["name"], "ClearColour");
    EXPECT_EQ(byLine[9]["calls"], 5) << "frames 0..4";
    EXPECT_EQ(byLine[12]["name"], "ColourRect");
    EXPECT_EQ(byLine[12]["calls"], 10) << "frames 3..12 see times 2..11";
    EXPECT_NE(out.find("per frame while entered"), std::string::npos) << out;
    EXPECT_NE(out.find("the rows add up to"), std::string::npos) << out;
}

// Files named by records are looked for beside the project file unless --assets says otherwise;
// a project that names them from the working directory keeps working.
TEST(BenchCommand, NamedFilesResolveBesideTheProject) {
    Dir dir;
    fs::create_directories(dir.path / "demo");
    fs::copy_file(fs::path(OPDEMO_SOURCE_DIR) / "data" / "sky.png", dir.path / "demo" / "dot.png");
    std::ofstream(dir.path / "demo" / "beside.proj")
        << "ProjectHeader\nLoadImage 1 \"dot.png\"\nRootSceneBegin screen=1\nFrameTime\nProjectEnd\n";
    std::string out;
    const std::string beside = (dir.path / "demo" / "beside.proj").string();
    ASSERT_EQ(RunOpdemo("bench --project " + beside + " --frames 0:0", &out), 0) << out;
    EXPECT_EQ(out.find("dot.png"), std::string::npos) << "found beside the project\n" << out;
    ASSERT_EQ(RunOpdemo("bench --project " + beside + " --frames 0:0 --assets " + dir.path.string(), &out), 0);
    EXPECT_NE(out.find("dot.png"), std::string::npos) << "--assets names another folder\n" << out;
}
