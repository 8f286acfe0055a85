// `opdemo export-web` decodes on the host what the page cannot: every image file a project names
// becomes the texels the engine's own decoders make (RLE BMP, DDS, PFM here), a wave file that is
// not canonical becomes the samples the sample loader takes from the decoder, and the programs go
// as GLSL ES 3.00. What the page then reads must be what the desktop player reads from the files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../run_opdemo.h"
#include "platform/gfx/image_file.h"
#include "platform/res/bundle.h"
#include "sound/sound_ops.h"
#include "sound/sound_state.h"
#include "sound/wav.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class PageExport : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::path(testing::TempDir()) / ("opdemo_export_" + std::to_string(::getpid()));
        fs::create_directories(dir / "page");
        for (const char* f : {"index.html", "opdemo.js", "opdemo.wasm"}) std::ofstream(dir / "page" / f) << f;
        std::string output;
        ASSERT_EQ(RunOpdemo("export-web " + fixture + "/page_files.proj --assets " + fixture + " --page " +
                                (dir / "page").string() + " -o " + (dir / "site").string(),
                            &output),
                  0)
            << output;
        std::string error;
        ASSERT_TRUE(res::ReadBundle(ReadAll(dir / "site" / "opdemo.data"), &bundle, &error)) << error;
    }
    void TearDown() override { fs::remove_all(dir); }

    const std::string fixture = std::string(OPDEMO_SOURCE_DIR) + "/tests/gles/fixture";
    fs::path dir;
    res::Bundle bundle;
};

TEST_F(PageExport, ImagesGoAsTheTexelsTheDecodersMake) {
    for (const char* name : {"swirl.bmp", "swirl.dds", "ramp.pfm"}) {
        const std::string* shipped = bundle.Find(std::string("assets/") + name);
        ASSERT_NE(shipped, nullptr) << name;
        gfx::Image fromFile, fromPage;
        std::string error;
        ASSERT_TRUE(gfx::DecodeImage(Bytes(ReadAll(fixture + "/" + name)), &fromFile, &error)) << name << error;
        ASSERT_TRUE(gfx::ReadBakedImage(Bytes(*shipped), &fromPage, &error)) << name << error;
        EXPECT_EQ(fromPage.width, fromFile.width) << name;
        EXPECT_EQ(fromPage.height, fromFile.height) << name;
        EXPECT_EQ(fromPage.rgba, fromFile.rgba) << name;
        EXPECT_EQ(fromPage.rgbaFloat, fromFile.rgbaFloat) << name;
    }
    // Read in the browser from what a server sent: a baked image cut short, grown, or claiming
    // another size is refused whole.
    const std::string baked = *bundle.Find("assets/ramp.pfm");
    gfx::Image back;
    std::string error;
    for (std::size_t n : {std::size_t(0), std::size_t(10), std::size_t(20), baked.size() - 1})
        EXPECT_FALSE(gfx::ReadBakedImage(Bytes(baked.substr(0, n)), &back, &error)) << n;
    EXPECT_FALSE(gfx::ReadBakedImage(Bytes(baked + "x"), &back, &error));
    std::string wider = baked;
    wider[15] = char(wider[15] + 1);  // the width's low byte
    EXPECT_FALSE(gfx::ReadBakedImage(Bytes(wider), &back, &error));
    EXPECT_TRUE(back.rgba.empty() && back.rgbaFloat.empty());
    EXPECT_FALSE(gfx::ReadBakedImage(Bytes(ReadAll(fixture + "/ramp.pfm")), &back, &error));
}

// The sample loader takes from the converted wave what it takes from the file through the
// decoder: for a working sample shorter than the wave, one longer, and looped.
TEST_F(PageExport, WavesGoAsTheSamplesTheLoaderTakes) {
    const std::string* shipped = bundle.Find("assets/tones.wav");
    ASSERT_NE(shipped, nullptr);
    ASSERT_TRUE(sound::IsBakedWave(Bytes(*shipped)));
    const std::string file = ReadAll(fixture + "/tones.wav");
    ASSERT_FALSE(sound::IsCanonicalWav(Bytes(file)));
    auto state = std::make_unique<sound::SoundState>();
    struct Case {
        int samples;
        bool loop;
    };
    for (const Case c : {Case{8820, false}, Case{30000, false}, Case{30000, true}, Case{sound::kWorkCapacity, false}}) {
        std::vector<std::vector<std::int16_t>> loaded;
        for (const std::string* bytes : {&file, shipped}) {
            state->sampleCount = c.samples;
            std::fill(state->Work(), state->Work() + sound::kWorkCapacity, std::int16_t(1));
            std::string why;
            ASSERT_TRUE(sound::LoadWave(*state, Bytes(*bytes), c.loop, &why)) << why;
            loaded.emplace_back(state->Work(), state->Work() + sound::kWorkCapacity);
        }
        EXPECT_EQ(loaded[0], loaded[1]) << c.samples << (c.loop ? " looped" : "");
    }
    // A converted wave cut short or with a count that does not match is refused; the sample keeps
    // what it held.
    std::vector<std::int16_t> samples;
    std::string error;
    for (std::size_t n : {std::size_t(5), std::size_t(16), shipped->size() - 1}) {
        EXPECT_FALSE(sound::ReadBakedWave(Bytes(shipped->substr(0, n)), 100, &samples, &error)) << n;
        state->Work()[0] = 7;
        EXPECT_FALSE(sound::LoadWave(*state, Bytes(shipped->substr(0, n)), false, &error)) << n;
        EXPECT_EQ(state->Work()[0], 7);
    }
}

// The programs go as the ES device compiles them, in the current format.
TEST_F(PageExport, ProgramsGoAsGlslEs) {
    const std::string* shaders = bundle.Find("shaders");
    ASSERT_NE(shaders, nullptr);
    EXPECT_EQ(shaders->rfind("opdemo-translations-2\n", 0), 0u);
    EXPECT_EQ(shaders->find("#version 430"), std::string::npos);
    EXPECT_NE(shaders->find("#version 300 es"), std::string::npos);
}

}  // namespace
