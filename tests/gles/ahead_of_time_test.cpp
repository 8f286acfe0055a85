// Programs translated ahead of time (`opdemo shaders`), as a build without the HLSL front end and
// without the GLSL rewrite uses them: the file holds each program's GLSL ES 3.00 stages, a project
// plays from the file alone, a program missing from it is an error that says so, and a damaged file
// or one of an older format is refused whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../run_opdemo.h"
#include "platform/gfx/device.h"
#include "platform/gfx/hlsl_compiler.h"
#include "platform/res/resources.h"
#include "project/engine.h"
#include "project/interpreter.h"
#include "project/text_format.h"
#include "render/resources.h"
#include "shaders/shader_records.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct PrecompiledOnly {
    PrecompiledOnly() { gfx::SetPrecompiledOnly(true); }
    ~PrecompiledOnly() { gfx::SetPrecompiledOnly(false); }
};

// An engine with `blob` loaded on an ES device and its preparation frame run at time 0; null, with
// the reason in `error`, when the project or the device cannot be made.
std::unique_ptr<Engine> PreparedOnEs(const std::vector<std::uint8_t>& blob, const std::string& assetDir,
                                     std::string* error) {
    auto engine = std::make_unique<Engine>();
    Engine& e = *engine;
    e.messages.quiet = true;
    e.resources = &res::EmbeddedResources();
    e.assetDir = assetDir;
    if (!e.project.Load(blob, error)) return nullptr;
    render::CreateOptions create;
    create.device.context.api = os::GlApi::kGles3;
    if (!render::CreateDeviceAndResources(e.render, create, e.messages, e.resources, error)) return nullptr;
    project::StartPart(e, {});
    return engine;
}

TEST(AheadOfTime, ProjectPlaysFromTheTranslatedFileAlone) {
    const std::string file = (std::filesystem::temp_directory_path() / "opdemo_shaded.shaders").string();
    const std::string src = OPDEMO_SOURCE_DIR;
    std::string output;
    ASSERT_EQ(RunOpdemo("shaders " + src + "/tests/shaders/fixture/shaded.proj --assets " + src +
                            "/tests/shaders/fixture -o " + file,
                        &output),
              0)
        << output;
    const std::string bytes = ReadAll(file);
    std::filesystem::remove(file);

    // A damaged file adds nothing.
    std::string error;
    EXPECT_FALSE(gfx::ImportTranslations(bytes.substr(0, bytes.size() - 3), &error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    EXPECT_FALSE(gfx::ImportTranslations("not translations", &error));
    // A file of the format that held GLSL 4.30 for the page to rewrite: refused, saying what to do.
    EXPECT_FALSE(gfx::ImportTranslations("opdemo-translations-1\n" + bytes.substr(bytes.find('\n') + 1), &error));
    EXPECT_NE(error.find("format 1"), std::string::npos) << error;
    EXPECT_NE(error.find("export the project again"), std::string::npos) << error;
    // The file holds what the ES device compiles, not the 4.30 text it is made from.
    EXPECT_EQ(bytes.find("#version 430"), std::string::npos);
    EXPECT_NE(bytes.find("#version 300 es"), std::string::npos);

    ASSERT_TRUE(gfx::ImportTranslations(bytes, &error)) << error;
    const PrecompiledOnly only;
    const std::size_t translations = gfx::HlslTranslationCount();

    // The project's preparation frame makes the built-in programs and its ShaderSource pairs; with
    // the file every one is found and nothing is translated, and with no 4.30 text in the file the
    // device compiles the ES stages it holds.
    std::vector<std::uint8_t> blob;
    ASSERT_TRUE(project::LoadProjectFile(src + "/tests/shaders/fixture/shaded.proj", &blob, &error)) << error;
    auto engine = PreparedOnEs(blob, src + "/tests/shaders/fixture", &error);
    ASSERT_TRUE(engine) << error;
    Engine& e = *engine;
    EXPECT_EQ(gfx::HlslTranslationCount(), translations);
    for (const os::Message& m : e.messages.shown) ADD_FAILURE() << m.caption << ": " << m.text;
    for (int slot : {1, 2}) {
        const shaders::ShaderSlot& s = e.shaders->slots[std::size_t(slot)];
        EXPECT_TRUE(s.vertexProgram && s.pixelProgram) << "ShaderSource slot " << slot;
    }

    // A program the file does not hold.
    const std::string other = "float4 ps_main() : COLOR { return float4(0.25, 0.5, 0.75, 1); }";
    const gfx::HlslResult r = gfx::CompileHlsl(other.data(), other.size(), "ps_main", "ps_3_0");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.errors.find("not translated ahead of time"), std::string::npos) << r.errors;
    EXPECT_EQ(gfx::HlslTranslationCount(), translations);
}

// A slot that a second ShaderSource gives another program takes it, when the programs come from
// the file alone (no 4.30 text to tell the two apart: the ES forms must).
TEST(AheadOfTime, ASlotTakesANewProgramFromTheFile) {
    const std::string src = OPDEMO_SOURCE_DIR;
    const std::string dir = testing::TempDir() + "/opdemo_aot_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    std::string text = ReadAll(src + "/tests/shaders/fixture/shaded.proj");
    const std::size_t second = text.find("ShaderSource slot=2");
    ASSERT_NE(second, std::string::npos);
    text.replace(second, 19, "ShaderSource slot=1");  // slot 1: the bump program, then the rings
    const std::string project = dir + "/twice.proj", file = dir + "/twice.shaders";
    std::ofstream(project) << text;
    std::string output;
    ASSERT_EQ(RunOpdemo("shaders " + project + " --assets " + src + "/tests/shaders/fixture -o " + file, &output), 0)
        << output;
    std::string error;
    ASSERT_TRUE(gfx::ImportTranslations(ReadAll(file), &error)) << error;
    std::vector<std::uint8_t> blob;
    ASSERT_TRUE(project::LoadProjectFile(project, &blob, &error)) << error;
    std::filesystem::remove_all(dir);
    const PrecompiledOnly only;
    auto engine = PreparedOnEs(blob, src + "/tests/shaders/fixture", &error);
    ASSERT_TRUE(engine) << error;
    Engine& e = *engine;
    const shaders::ShaderSlot& s = e.shaders->slots[1];
    ASSERT_TRUE(s.hasPixel && s.pixelProgram);
    bool rings = false, bump = false;
    for (const gfx::ShaderConstant& c : s.pixelCode.constants) {
        rings = rings || c.name == "FogColor";
        bump = bump || c.name == "specularPower";
    }
    EXPECT_TRUE(rings && !bump) << "slot 1 kept its first program";
}

}  // namespace
