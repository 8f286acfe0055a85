// opdemo render's output options end to end: output size and letterboxing, frame rate, motion blur
// and supersampling, 16-bit PNG, codecs, chunks, jobs and joins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../test_shell.h"
#include "platform/gfx/image_file.h"

namespace {

namespace fs = std::filesystem;

using test_shell::Shell;

fs::path TempDir(const std::string& name) {
    return test_shell::FreshDir(fs::path(OPDEMO_BINARY_DIR) /
                                ("render_test_" + name + "_" + std::to_string(getpid())));
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

gfx::Image ReadPng(const fs::path& path) {
    gfx::Image image;
    std::string error;
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    EXPECT_TRUE(gfx::DecodeImage(bytes, &image, &error)) << path << ": " << error;
    return image;
}

// The pixel's red, green and blue as 0xRRGGBB.
std::uint32_t Rgb(const gfx::Image& image, int x, int y) {
    const std::uint8_t* p =
        image.rgba.data() + (std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4;
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

std::string FrameName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", n);
    return name;
}

// The whole screen blue, then an explicit viewport of the screen's top-left quarter (640 x 360 of
// the 1280 x 720 screen) cleared red.
constexpr const char* kQuarterProject =
    "ProjectHeader \"quarter\"\nRootSceneBegin screen=0\nResumePoint\n"
    "ClearColour red=0 green=0 blue=255 alpha=255\n"
    "SetViewport x=0 y=0 width=640 height=360\n"
    "ClearColour red=255 green=0 blue=0 alpha=255\n"
    "FrameTime\nProjectEnd\n";

// Black, and white in the frames whose operator time is exactly 10 (the time is sampled first, so
// the frame's records see their own frame's time).
constexpr const char* kFlashProject =
    "ProjectHeader \"flash\"\nRootSceneBegin screen=0\nResumePoint\nFrameTime\n"
    "ClearColour red=0 green=0 blue=0 alpha=255\n"
    "SceneCall scene=@white windowed=1 start=10 length=0\nProjectEnd\n"
    "SceneBegin @white screen=0\nClearColour red=255 green=255 blue=255 alpha=255\nSceneReturn\n";

// The picture keeps its composition at any size: viewports stated in the 1280 x 720 screen's pixels
// scale with it, and another aspect gets black bars (here 2560 x 1600: a 2560 x 1440 screen with 80
// rows above and below).
TEST(RenderOutput, SizeScalesViewportsAndLetterboxes) {
    const fs::path dir = TempDir("size");
    WriteText(dir / "quarter.proj", kQuarterProject);
    const std::string render =
        std::string(OPDEMO_EXE) + " render --project " + (dir / "quarter.proj").string() + " --frames 0:0";
    std::string out;
    struct Case {
        std::string size;
        int width, height, top;  // output size, first row of the screen
    } cases[] = {{"1280x720", 1280, 720, 0}, {"2560x1440", 2560, 1440, 0}, {"2560x1600", 2560, 1600, 80}};
    for (const Case& c : cases) {
        const fs::path frames = dir / c.size;
        ASSERT_EQ(Shell(render + " --size " + c.size + " --out " + frames.string(), &out), 0) << out;
        const gfx::Image image = ReadPng(frames / FrameName(0));
        ASSERT_EQ(image.width, c.width) << c.size;
        ASSERT_EQ(image.height, c.height) << c.size;
        const int s = c.width / 1280;  // the screen's scale
        const int w = 640 * s, h = 360 * s, top = c.top;
        EXPECT_EQ(Rgb(image, 0, top), 0xFF0000u) << c.size;
        EXPECT_EQ(Rgb(image, w - 1, top + h - 1), 0xFF0000u) << c.size;
        EXPECT_EQ(Rgb(image, w, top), 0x0000FFu) << c.size;
        EXPECT_EQ(Rgb(image, 0, top + h), 0x0000FFu) << c.size;
        EXPECT_EQ(Rgb(image, c.width - 1, top + 720 * s - 1), 0x0000FFu) << c.size;
        if (top > 0) {
            EXPECT_EQ(Rgb(image, 0, top - 1), 0u) << c.size;
            EXPECT_EQ(Rgb(image, c.width - 1, c.height - 1), 0u) << c.size;
            EXPECT_EQ(Rgb(image, c.width / 2, top + 720 * s), 0u) << c.size;
        }
    }
    fs::remove_all(dir);
}

// --fps F steps the clock 60 / F show frames per picture, fractions included (24 fps: 2.5); the one
// picture at time 10 is white. Files are numbered by picture away from 60 fps.
TEST(RenderOutput, FrameRateStepsTheClock) {
    const fs::path dir = TempDir("fps");
    WriteText(dir / "flash.proj", kFlashProject);
    const std::string render = std::string(OPDEMO_EXE) + " render --project " +
                               (dir / "flash.proj").string() + " --frames 0:19 --size 64x36";
    struct Case {
        int fps, pictures, white;
    } cases[] = {{60, 20, 10}, {30, 10, 5}, {24, 8, 4}, {120, 39, 20}};
    for (const Case& c : cases) {
        const fs::path frames = dir / std::to_string(c.fps);
        std::string out;
        ASSERT_EQ(Shell(render + " --fps " + std::to_string(c.fps) + " --out " + frames.string(), &out), 0)
            << out;
        for (int n = 0; n <= c.pictures; ++n) {
            const fs::path file = frames / FrameName(n);
            if (n == c.pictures) {
                EXPECT_FALSE(fs::exists(file)) << c.fps << " fps: " << file;
                break;
            }
            ASSERT_TRUE(fs::exists(file)) << c.fps << " fps: " << file;
            EXPECT_EQ(Rgb(ReadPng(file), 32, 18), n == c.white ? 0xFFFFFFu : 0u)
                << c.fps << " fps, picture " << n;
        }
    }
    fs::remove_all(dir);
}

// Motion blur averages the sub-frames in linear light: at 30 fps with 2 sub-frames picture n is made
// of times 2n and 2n + 1, so picture 5 takes white (time 10) and black (time 11): half the light,
// sRGB 188, not 128. Supersampling a flat picture and blurring a still one keep every value (the
// transfer there and back is exact for all 256 levels).
TEST(RenderOutput, MotionBlurAndSupersampleAverageInLinearLight) {
    const fs::path dir = TempDir("blur");
    WriteText(dir / "flash.proj", kFlashProject);
    WriteText(dir / "quarter.proj", kQuarterProject);
    const std::string exe = OPDEMO_EXE;
    std::string out;
    ASSERT_EQ(
        Shell(exe + " render --project " + (dir / "flash.proj").string() +
                  " --frames 0:19 --size 64x36 --fps 30 --motion-blur 2 --out " + (dir / "blur").string(),
              &out),
        0)
        << out;
    const double linear = 0.5;
    const double srgb = 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    const auto grey = std::uint32_t(std::lround(srgb * 255.0));
    EXPECT_EQ(grey, 188u);
    EXPECT_EQ(Rgb(ReadPng(dir / "blur" / FrameName(5)), 10, 10), grey * 0x010101u);
    EXPECT_EQ(Rgb(ReadPng(dir / "blur" / FrameName(4)), 10, 10), 0u);
    EXPECT_EQ(Rgb(ReadPng(dir / "blur" / FrameName(6)), 10, 10), 0u);

    const std::string quarter =
        exe + " render --project " + (dir / "quarter.proj").string() + " --frames 0:0";
    ASSERT_EQ(Shell(quarter + " --out " + (dir / "plain").string(), &out), 0) << out;
    ASSERT_EQ(Shell(quarter + " --supersample 2 --motion-blur 3 --out " + (dir / "fine").string(), &out), 0)
        << out;
    const gfx::Image plain = ReadPng(dir / "plain" / FrameName(0));
    const gfx::Image fine = ReadPng(dir / "fine" / FrameName(0));
    EXPECT_EQ(fine.width, 1280);
    EXPECT_EQ(fine.height, 720);
    EXPECT_TRUE(plain.rgba == fine.rgba);
    fs::remove_all(dir);
}

// --png16: 48-bit RGB files whose values are the 8-bit ones times 257.
TEST(RenderOutput, SixteenBitPng) {
    const fs::path dir = TempDir("png16");
    WriteText(dir / "quarter.proj", kQuarterProject);
    std::string out;
    ASSERT_EQ(Shell(std::string(OPDEMO_EXE) + " render --project " + (dir / "quarter.proj").string() +
                        " --frames 0:0 --size 128x72 --png16 --out " + dir.string(),
                    &out),
              0)
        << out;
    const std::vector<std::uint8_t> bytes = ReadBytes(dir / FrameName(0));
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes[24], 16) << "bit depth";
    EXPECT_EQ(bytes[25], 2) << "colour type RGB";
    const gfx::Image image = ReadPng(dir / FrameName(0));  // read as 8 bits
    ASSERT_EQ(image.width, 128);
    EXPECT_EQ(Rgb(image, 0, 0), 0xFF0000u);
    EXPECT_EQ(Rgb(image, 127, 71), 0x0000FFu);
    fs::remove_all(dir);
}

TEST(RenderOutput, RefusesBadOptionsWithAClearMessage) {
    const fs::path dir = TempDir("badopts");
    WriteText(dir / "quarter.proj", kQuarterProject);
    const std::string render =
        std::string(OPDEMO_EXE) + " render --project " + (dir / "quarter.proj").string() + " --frames 0:1 ";
    const std::string video = " --video " + (dir / "v.mp4").string();
    const std::string frames = " --out " + (dir / "f").string();
    struct Case {
        std::string args, says;
    } cases[] = {
        {"--size 1280" + frames, "--size 1280: expected WxH"},
        {"--size 8192x4320" + frames, "--size 8192x4320"},
        {"--size 1281x720" + video, "needs an even width"},
        {"--codec mpeg2" + video, "--codec mpeg2: one of"},
        {"--chunk 3/2" + frames, "--chunk 3/2"},
        {"--chunk 1/2 --jobs 2" + frames, "--jobs and --chunk"},
        {"--png16" + video, "--png16"},
        {"--join " + (dir / "missing.mp4").string() + video, "missing.mp4 does not exist"},
        {"--fps 29" + frames, "--fps"},
        {"--supersample 5" + frames, "--supersample"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_NE(Shell(render + c.args, &out), 0) << c.args;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
    }
    // An encoder the system ffmpeg lacks is named (a stand-in ffmpeg that lists no HEVC encoder).
    fs::create_directories(dir / "bin");
    WriteText(dir / "bin" / "ffmpeg", "#!/bin/sh\necho ' V....D libx264              libx264 H.264'\n");
    fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
    std::string out;
    EXPECT_NE(Shell("PATH=" + (dir / "bin").string() + ":$PATH " + render + "--codec h265" + video, &out), 0);
    EXPECT_NE(out.find("--codec h265: this ffmpeg has no libx265 encoder"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir / "v.mp4"));
    fs::remove_all(dir);
}

int VideoFrames(const std::string& file, std::string* out) {
    if (Shell("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of "
              "csv=p=0 " +
                  file,
              out) != 0)
        return -1;
    return std::atoi(out->c_str());
}

// --jobs 2 renders two chunks in two processes and joins them with the music once; --chunk K/N and
// --join do the same by hand. Every codec the system ffmpeg offers writes its stream.
TEST(RenderOutput, ChunksJobsJoinsAndCodecs) {
    std::string out;
    if (Shell("command -v ffmpeg && command -v ffprobe", &out) != 0)
        GTEST_FAIL() << "ffmpeg or ffprobe is missing (scripts/setup installs them)";
    const fs::path dir = TempDir("jobs");
    WriteText(dir / "flash.proj", kFlashProject);
    const std::string render = "cd " + dir.string() + " && " + OPDEMO_EXE + " render --project flash.proj" +
                               " --frames 0:59 --size 128x72";
    ASSERT_EQ(Shell(render + " --jobs 2 --video jobs.mp4", &out), 0) << out;
    EXPECT_EQ(VideoFrames((dir / "jobs.mp4").string(), &out), 60) << out;
    ASSERT_EQ(Shell("ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 " +
                        (dir / "jobs.mp4").string(),
                    &out),
              0);
    EXPECT_EQ(out, "aac\n");
    ASSERT_EQ(Shell(render + " --chunk 1/2 --video a.mp4 && " + render + " --chunk 2/2 --video b.mp4", &out),
              0)
        << out;
    EXPECT_EQ(VideoFrames((dir / "a.mp4").string(), &out), 30) << out;
    ASSERT_EQ(Shell(render + " --join a.mp4 b.mp4 --video joined.mp4", &out), 0) << out;
    EXPECT_EQ(VideoFrames((dir / "joined.mp4").string(), &out), 60) << out;

    struct Case {
        std::string codec, file, stream;
    } codecs[] = {{"h265", "v.mp4", "hevc"},
                  {"vp9", "v.webm", "vp9"},
                  {"av1", "v.mkv", "av1"},
                  {"prores", "v.mov", "prores"},
                  {"ffv1", "v.mkv", "ffv1"}};
    for (const Case& c : codecs) {
        ASSERT_EQ(Shell(render + " --codec " + c.codec + " --video " + c.file +
                            (c.codec == "h265" ? " --crf 30 --preset fast --audio-bitrate 96k" : ""),
                        &out),
                  0)
            << c.codec << ": " << out;
        EXPECT_EQ(out.find("x265 ["), std::string::npos) << "the encoder's banner stays off: " << out;
        ASSERT_EQ(Shell("ffprobe -v error -select_streams v -show_entries stream=codec_name -of csv=p=0 " +
                            (dir / c.file).string(),
                        &out),
                  0);
        EXPECT_EQ(out, c.stream + "\n") << c.codec;
    }
    fs::remove_all(dir);
}

// --every N writes under each name the picture a full render shows there, scene cuts and feedback
// included: the pictures between run unseen. Here scene @b adds red to what its slot kept from the
// frame before, so its pictures count the frames run; --sparse steps over them and shows less red.
TEST(RenderOutput, EveryNthPictureIsTheFullRendersPicture) {
    const fs::path dir = TempDir("every");
    WriteText(dir / "feedback.proj",
              "ProjectHeader \"feedback\"\nRootSceneBegin screen=0\nResumePoint\n"
              "SceneCall scene=@a windowed=1 start=0 length=9\n"
              "SceneCall scene=@b windowed=1 start=10 length=40\n"
              "FrameTime\nProjectEnd\n"
              "SceneBegin @a screen=0\nClearColour red=0 green=0 blue=90 alpha=255\n"
              "CopyTargetToSlot slot=5\nSceneReturn\n"
              "SceneBegin @b screen=0\nShowSlot slot=5\n"
              "ColourRect x=0 y=0 width=4000 height=4000 red=6 green=0 blue=0 blend=1\n"
              "CopyTargetToSlot slot=5\nSceneReturn\n");
    const std::string render = std::string(OPDEMO_EXE) + " render --project " + (dir / "feedback.proj").string() +
                               " --frames 0:40";
    std::string out;
    ASSERT_EQ(Shell(render + " --out " + (dir / "dense").string(), &out), 0) << out;
    ASSERT_EQ(Shell(render + " --every 6 --out " + (dir / "every").string(), &out), 0) << out;
    ASSERT_EQ(Shell(render + " --every 6 --sparse --out " + (dir / "sparse").string(), &out), 0) << out;
    int written = 0, sparseDiffers = 0;
    for (int n = 0; n <= 40; ++n) {
        const bool kept = n % 6 == 0;
        EXPECT_EQ(fs::exists(dir / "every" / FrameName(n)), kept) << n;
        if (!kept) continue;
        ++written;
        EXPECT_EQ(ReadBytes(dir / "every" / FrameName(n)), ReadBytes(dir / "dense" / FrameName(n))) << n;
        sparseDiffers += Rgb(ReadPng(dir / "sparse" / FrameName(n)), 640, 360) !=
                         Rgb(ReadPng(dir / "dense" / FrameName(n)), 640, 360);
    }
    EXPECT_EQ(written, 7);
    EXPECT_GT(Rgb(ReadPng(dir / "dense" / FrameName(36)), 640, 360) >> 16,
              Rgb(ReadPng(dir / "dense" / FrameName(18)), 640, 360) >> 16)
        << "the red grows frame by frame";
    EXPECT_GT(sparseDiffers, 0) << "the fixture must show what skipping frames loses";
    // A range that starts inside the feedback scene runs the scene from its start unseen first.
    ASSERT_EQ(Shell(std::string(OPDEMO_EXE) + " render --project " + (dir / "feedback.proj").string() +
                        " --frames 36:36 --out " + (dir / "late").string(),
                    &out),
              0)
        << out;
    EXPECT_NE(out.find("starts inside a scene that draws on earlier frames"), std::string::npos) << out;
    EXPECT_EQ(ReadBytes(dir / "late" / FrameName(36)), ReadBytes(dir / "dense" / FrameName(36)));
    fs::remove_all(dir);
}

}  // namespace
