// The check the front ends run before playing a project: files that would give a black picture are
// refused with a message naming the file and, where there is one, the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "project/project_check.h"

namespace {

namespace fs = std::filesystem;

std::string Check(const std::string& text) {
    std::vector<std::uint8_t> blob;
    project::TextError error;
    project::SourceMap map;
    if (!project::Assemble(text, "t.proj", &blob, &error, nullptr, &map)) return "assembly: " + error.Format();
    return project::CheckProject(blob, "t.proj", &map);
}

constexpr const char* kHead = "ProjectHeader \"x\"\nRootSceneBegin screen=1\nResumePoint\n";

TEST(ProjectCheck, RefusesWhatCannotPlayAndNamesThePlace) {
    const struct {
        std::string text;
        std::string says;  // "" for a project that plays
    } cases[] = {
        {std::string(kHead) + "FrameTime\nProjectEnd\n", ""},
        {std::string(kHead) + "SceneCall scene=1 windowed=0\nSceneCall scene=0 windowed=0\nFrameTime\n"
                              "ProjectEnd\nSceneBegin screen=1\nSceneReturn\n",
         ""},
        {"", "t.proj: holds no records"},
        {"# only a comment\n\n", "t.proj: holds no records"},
        {"RootSceneBegin screen=1\nProjectEnd\n", "t.proj: is not a project"},
        {std::string(kHead) + "FrameTime\n", "t.proj: has no ProjectEnd"},
        {std::string(kHead) + "SceneCall scene=2 windowed=0\nProjectEnd\nSceneBegin screen=1\nSceneReturn\n",
         "t.proj:4: SceneCall of scene 2, which does not exist (the project has 1 scene)"},
        {std::string(kHead) + "SceneCall scene=1 windowed=0\nProjectEnd\n",
         "t.proj:4: SceneCall of scene 1, which does not exist (the project has 0 scenes)"},
        {std::string(kHead) + "ProjectEnd\nSceneBegin screen=1\nSceneBegin screen=1\nSceneReturn\n",
         "t.proj:5: SceneBegin (scene 1) has no SceneReturn before the next scene begins"},
        {std::string(kHead) + "ProjectEnd\nSceneBegin screen=1\nClearDepth\n",
         "t.proj:5: SceneBegin (scene 1) has no SceneReturn before the project's end"},
    };
    for (const auto& c : cases) {
        const std::string said = Check(c.text);
        if (c.says.empty()) {
            EXPECT_EQ(said, "") << c.text;
        } else {
            EXPECT_EQ(said.rfind(c.says, 0), 0u) << c.text << "\nsaid: " << said;
        }
    }
}

TEST(ProjectCheck, BlobsThatAreNoProject) {
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    EXPECT_EQ(project::CheckProject(png, "img.png"),
              "img.png: is not a project: it does not begin with a ProjectHeader record (it is a PNG image)");
    // A record of a type beyond the table, and one cut short by the file's end.
    std::vector<std::uint8_t> blob(256 + 2, 0);
    blob[0] = 1;  // ProjectHeader
    blob[256] = 0xFF;
    blob[257] = 0x7F;
    EXPECT_EQ(project::CheckProject(blob, "b.bin"), "b.bin: record at byte 256: type 32767 is no operator (0..245)");
    blob[256] = 2;  // SceneBegin, 254 bytes short
    blob[257] = 0;
    EXPECT_EQ(project::CheckProject(blob, "b.bin"), "b.bin: record at byte 256: SceneBegin runs past the end of the project");
    EXPECT_NE(project::CheckProject({}, "none.bin"), "");
}

// Every project the checkout holds plays: the production's parts, the sound project and the
// fixtures of the tests. A file that another one includes (shared constants) need not play alone.
TEST(ProjectCheck, TheCheckoutsProjectsPass) {
    int checked = 0;
    std::set<std::string> included;
    std::map<std::string, std::string> refused;  // path -> why
    for (const char* folder : {"data", "tests"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(OPDEMO_SOURCE_DIR) / folder)) {
            if (entry.path().extension() != ".proj") continue;
            std::vector<std::uint8_t> blob;
            std::string error;
            project::SourceMap map;
            const std::string path = fs::weakly_canonical(entry.path()).string();
            if (!project::LoadPlayableProject(path, &blob, &error, nullptr, &map)) refused[path] = error;
            for (std::size_t i = 1; i < map.files.size(); ++i)
                included.insert(fs::weakly_canonical(map.files[i]).string());
            ++checked;
        }
    }
    for (const auto& [path, why] : refused) EXPECT_TRUE(included.count(path)) << why;
    EXPECT_GE(checked, 3);  // the two parts and the sound project at least
}

TEST(ProjectCheck, AnEmptyFileIsSaidToBeEmpty) {
    const fs::path path = fs::temp_directory_path() / ("empty_" + std::to_string(::getpid()) + ".proj");
    std::ofstream(path).close();
    std::vector<std::uint8_t> blob;
    std::string error;
    EXPECT_FALSE(project::LoadPlayableProject(path.string(), &blob, &error));
    EXPECT_EQ(error, path.string() + ": the file is empty");
    fs::remove(path);
}

}  // namespace
