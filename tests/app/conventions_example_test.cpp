// The first example of docs/conventions.md is tests/app/fixture/first_scene.proj, and it draws what
// the page says: a lit, textured torus on the clear colour and a caption in its own colour.
#include <gtest/gtest.h>

#include "../run_opdemo.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx/image_file.h"
#include "project/text_format.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Rgb {
    int r, g, b;
};

Rgb At(const gfx::Image& img, int x, int y) {
    const std::uint8_t* p = &img.rgba[(std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4];
    return {p[0], p[1], p[2]};
}

bool Near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

}  // namespace

TEST(ConventionsExample, IsTheFixtureAndDrawsTheTexturedTorusAndTheCaption) {
    const fs::path source(OPDEMO_SOURCE_DIR);
    const fs::path fixture = source / "tests/app/fixture/first_scene.proj";
    const std::string page = Slurp(source / "docs/conventions.md");
    const size_t section = page.find("## A first scene");
    ASSERT_NE(section, std::string::npos);
    const size_t begin = page.find("```\n", section) + 4;
    const std::string example = page.substr(begin, page.find("```", begin) - begin);
    const std::string text = Slurp(fixture);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(example, text) << "the first example of docs/conventions.md differs from " << fixture;

    std::vector<std::uint8_t> blob;
    project::TextError error;
    ASSERT_TRUE(project::Assemble(text, fixture.string(), &blob, &error)) << error.Format();

    const fs::path out = fs::path(testing::TempDir()) / "first_scene";
    fs::remove_all(out);
    std::string log;
    ASSERT_EQ(RunOpdemo("render --project " + fixture.string() + " --frames 0:0 --out " + out.string(), &log),
              0)
        << log;
    const std::string png = Slurp(out / "frame_000000.png");
    gfx::Image img;
    std::string why;
    ASSERT_TRUE(gfx::DecodeImage({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()}, &img, &why))
        << why;
    ASSERT_EQ(img.width, 1280);
    ASSERT_EQ(img.height, 720);

    // The clear colour where nothing else is drawn: the corners and the hole of the torus.
    const Rgb clear{20, 24, 40};
    for (auto [x, y] : {std::pair{0, 0}, {1279, 0}, {0, 719}, {1279, 719}, {640, 355}}) {
        EXPECT_TRUE(Near(At(img, x, y), clear, 0)) << x << "," << y;
    }
    // The torus around the centre shows both checker colours, lit: white cells (warm under the
    // material) and blue cells. Untextured or textured with the cleared picture it would be dark.
    int white = 0, blue = 0;
    for (int y = 230; y < 470; ++y) {
        for (int x = 490; x < 790; ++x) {
            const Rgb c = At(img, x, y);
            if (c.r > 180 && c.g > 150) ++white;
            if (c.b > c.r + 40 && c.b > 120) ++blue;
        }
    }
    EXPECT_GT(white, 2000);
    EXPECT_GT(blue, 2000);
    // The caption near the bottom: its glyphs in the record's colour (white font texels times the
    // vertex colour), and that colour nowhere above it.
    int caption = 0, stray = 0;
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            if (!Near(At(img, x, y), {255, 230, 180}, 6)) continue;
            if (y >= 600 && y < 670 && x >= 480 && x < 800)
                ++caption;
            else
                ++stray;
        }
    }
    EXPECT_GT(caption, 300);
    EXPECT_EQ(stray, 0);
    fs::remove_all(out);
}
