// The OpenGL ES 3 path (the one the web page draws with) against the OpenGL 4.5 path: fixture
// projects and sampled frames of both parts of the production, rendered headless on the virtual
// clock as `opdemo render` does, must give the same pictures.
//
// The two paths cannot be bit-identical everywhere, and the cases say where and why:
// - ES viewports are whole pixels, so the half-pixel move of the pixel-centre rule happens in clip
//   space at the end of the vertex stage instead of in the viewport transform. Window positions
//   then differ by float rounding (about 1e-5 pixel): an interpolated value can round to the next
//   8-bit step, and an edge passing within that distance of a pixel centre can cover it on one
//   path and not the other. So every pixel must be within 4 steps, except a few edge pixels.
// - Lines drawn with RS_ANTIALIASEDLINEENABLE (the tethered instance clouds turn it on, and the
//   lines drawn after them in the same frame keep it) are smoothed by GL 4.5 and drawn aliased on
//   ES, which has no smoothed lines: those cases allow the line pixels to differ.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/os/desktop_snapshot.h"
#include "platform/res/resources.h"
#include "project/engine.h"
#include "project/interpreter.h"
#include "project/text_format.h"
#include "render/resources.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr std::size_t kPixels = std::size_t(kWidth) * kHeight;

struct Case {
    const char* name;
    const char* project;  // text under the source tree, or "" for the embedded part
    int part;             // 1 or 2 when project is ""
    const char* assets;
    std::vector<long> frames;
    // Pixels allowed to differ by more than kEdgeLevels in some channel: edge pixels only, unless
    // the case draws smoothed lines.
    double farFraction;
    const char* why;
};

constexpr int kNearLevels = 4;   // every pixel but the far ones lies within this many steps
constexpr int kEdgeLevels = 48;  // a pixel further off than this counts as a coverage difference

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The frames of `c` on one path, RGB with alpha set opaque as the window shows them.
std::vector<std::vector<std::uint8_t>> Render(const Case& c, os::GlApi api) {
    std::vector<std::vector<std::uint8_t>> out;
    const res::Resources& embedded = res::EmbeddedResources();
    std::vector<std::uint8_t> blob;
    if (*c.project) {
        const std::string path = std::string(OPDEMO_SOURCE_DIR) + "/" + c.project;
        const std::vector<std::uint8_t> text = ReadFile(path);
        project::TextError error;
        if (!project::Assemble(std::string(text.begin(), text.end()), path, &blob, &error)) {
            ADD_FAILURE() << error.Format();
            return out;
        }
    } else {
        const res::Bytes bytes = embedded.Find(c.part == 1 ? res::kFirstProject : res::kSecondProject);
        blob.assign(bytes.begin(), bytes.end());
    }
    auto engine = std::make_unique<Engine>();
    Engine& e = *engine;
    e.messages.quiet = true;
    e.resources = &embedded;
    e.assetDir = std::string(OPDEMO_SOURCE_DIR) + "/" + c.assets;
    std::string note;
    e.desktop = os::TakeDesktopSnapshot(&note);
    std::string error;
    if (!e.project.Load(blob, &error)) {
        ADD_FAILURE() << c.name << ": " << error;
        return out;
    }
    render::CreateOptions create;
    create.device.context.api = api;
    if (!render::CreateDeviceAndResources(e.render, create, e.messages, e.resources, &error)) {
        ADD_FAILURE() << "no headless device: " << error;
        return out;
    }
    EXPECT_EQ(e.render.device->IsEs(), api == os::GlApi::kGles3);
    e.clock.kind = os::FrameClock::Kind::kVirtual;
    e.clock.partStartMs = 0.0;
    e.clock.SetFrame(0);
    project::ClearResumeMark(e);
    project::RunFrame(e);
    long previous = 0;
    for (long k : c.frames) {
        // As `render --every` does: one unwritten frame before the first, then the frames alone.
        if (k > 0 && previous == 0) {
            e.clock.SetFrame(k - 1);
            project::RunFrame(e);
        }
        e.clock.SetFrame(k);
        project::RunFrame(e);
        previous = k;
        std::vector<std::uint8_t> pixels(kPixels * 4);
        EXPECT_TRUE(e.render.device->ReadPixels(e.render.backBufferSurface, pixels.data(),
                                                gfx::PixelOrder::kRGBA));
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xFF;
        out.push_back(std::move(pixels));
    }
    EXPECT_EQ(e.render.device->TakeGlError(), 0u) << c.name;
    return out;
}

void WritePpm(const std::string& path, const std::vector<std::uint8_t>& rgba) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    for (std::size_t i = 0; i < kPixels; ++i) std::fwrite(&rgba[4 * i], 1, 3, f);
    std::fclose(f);
}

class BothPaths : public ::testing::TestWithParam<Case> {};

TEST_P(BothPaths, SamePictures) {
    const Case& c = GetParam();
    const auto gl = Render(c, os::GlApi::kGl45);
    const auto es = Render(c, os::GlApi::kGles3);
    ASSERT_EQ(gl.size(), c.frames.size());
    ASSERT_EQ(es.size(), c.frames.size());
    for (std::size_t f = 0; f < c.frames.size(); ++f) {
        std::size_t near = 0, far = 0;
        int worst = 0;
        double squared = 0;
        for (std::size_t i = 0; i < kPixels; ++i) {
            int d = 0;
            for (int ch = 0; ch < 3; ++ch) {
                const int v = std::abs(int(gl[f][4 * i + ch]) - int(es[f][4 * i + ch]));
                d = std::max(d, v);
                squared += double(v) * v;
            }
            worst = std::max(worst, d);
            if (d > kEdgeLevels)
                ++far;
            else if (d > kNearLevels)
                ++near;
        }
        const double mse = squared / (3.0 * kPixels);
        const double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 999;
        const std::string where = std::string(c.name) + " frame " + std::to_string(c.frames[f]);
        std::printf("%s: %zu pixels off by %d..%d steps, %zu further, worst %d, PSNR %.1f dB\n",
                    where.c_str(), near, kNearLevels + 1, kEdgeLevels, far, worst, psnr);
        const bool ok = near <= kPixels / 2000 && double(far) <= c.farFraction * double(kPixels);
        EXPECT_TRUE(ok) << where << ": the paths differ more than " << c.why
                        << " explains (pictures in the test's working directory)";
        if (!ok) {
            WritePpm(where + " gl.ppm", gl[f]);
            WritePpm(where + " es.ppm", es[f]);
        }
    }
}

const char* kRounding = "the clip-space half-pixel move (edge pixels)";
const char* kSmoothLines = "the smoothed lines GL 4.5 draws and ES draws aliased";

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BothPaths,
    ::testing::Values(
        Case{"meshes", "tests/mesh/fixture/meshes.proj", 0, "tests/mesh/fixture", {0}, 0.004, kSmoothLines},
        Case{"shaded", "tests/shaders/fixture/shaded.proj", 0, "tests/shaders/fixture", {0, 30}, 0.00005,
             kRounding},
        Case{"flight", "tests/scene/fixture/flight.proj", 0, "tests/mesh/fixture", {0, 60}, 0.00005, kRounding},
        Case{"image_ops", "tests/ops2d/fixture/image_ops.proj", 0, "tests/ops2d/fixture", {0}, 0.00005,
             kRounding},
        Case{"screengrid", "tests/ops2d/fixture/screengrid.proj", 0, "tests/ops2d/fixture", {0, 20}, 0.00005,
             kRounding},
        Case{"showcase", "tests/ops2d/fixture/showcase.proj", 0, "tests/ops2d/fixture", {0}, 0.00005, kRounding},
        Case{"text", "tests/ops2d/fixture/text.proj", 0, "tests/ops2d/fixture", {0}, 0.00005, kRounding}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Sampled frames across the scenes of both parts. Part one's scroller (6200, 6800) and finale
// (7400, 8200) draw lines after the tethered instance clouds of earlier frames turned smoothing on.
INSTANTIATE_TEST_SUITE_P(
    Production, BothPaths,
    ::testing::Values(
        Case{"part1_a", "", 1, ".", {200, 800, 1400, 2000, 2600, 3200}, 0.00005, kRounding},
        Case{"part1_b", "", 1, ".", {3800, 4400, 5000, 5600}, 0.00005, kRounding},
        Case{"part1_lines", "", 1, ".", {3800, 6200, 6800, 7400, 8200}, 0.003, kSmoothLines},
        Case{"part2_a", "", 2, ".", {200, 800, 1400, 2000, 2600, 3200}, 0.00005, kRounding},
        Case{"part2_b", "", 2, ".", {3800, 4400, 5000, 5600, 6200, 6800}, 0.00005, kRounding}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
