// docs/conventions.md holds: its first example is tests/app/fixture/first_scene.proj and draws what
// the page says (a lit, textured torus on the clear colour, a caption in its own colour), and 2D
// positions land where its table of coordinate spaces puts them.
#include <gtest/gtest.h>
#include <unistd.h>

#include "../run_opdemo.h"

#include <climits>
#include <cstdio>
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

// Frame `frame` of a render of `dir`, decoded; an empty image (and a failure) when there is none.
gfx::Image Frame(const fs::path& dir, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", frame);
    const std::string png = Slurp(dir / name);
    gfx::Image img;
    std::string why;
    EXPECT_TRUE(gfx::DecodeImage({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()}, &img, &why))
        << name << ": " << why;
    return img;
}

// Renders frames 0..last of `project` into a fresh folder named `name`.
// Renders frames 0..last and keeps every `every`-th picture (the others run unseen).
fs::path Render(const fs::path& project, int last, const std::string& name, int every = 1) {
    const fs::path out = fs::path(testing::TempDir()) / (name + "-" + std::to_string(getpid()));
    fs::remove_all(out);
    std::string log;
    EXPECT_EQ(RunOpdemo("render --project " + project.string() + " --frames 0:" + std::to_string(last) +
                            " --every " + std::to_string(every) + " --out " + out.string(),
                        &log),
              0)
        << log;
    return out;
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

struct Box {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;  // inclusive pixel bounds
};

Box BoxOf(const gfx::Image& img, Rgb colour) {
    Box b;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            if (!Near(At(img, x, y), colour, 4)) continue;
            b.left = std::min(b.left, x), b.right = std::max(b.right, x);
            b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
        }
    }
    return b;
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

    const fs::path out = Render(fixture, 0, "first_scene");
    const gfx::Image img = Frame(out, 0);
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

// The twenty-second example is the fixture in tests/app/fixture/twenty (both files, as the page
// shows them) and cuts on bar 6: frame 599 is the torus scene, whose glow and level cancel on its
// clear colour (x 1.6, then x 160/256), frame 600 the sphere scene's plain clear colour; the
// caption shows in both. The beat flash's ramp is near its end at both frames (under one unit).
TEST(ConventionsExample, TwentySecondsIsTheFixtureAndCutsOnTheBar) {
    const fs::path source(OPDEMO_SOURCE_DIR);
    const fs::path folder = source / "tests/app/fixture/twenty";
    const std::string page = Slurp(source / "docs/conventions.md");
    size_t at = page.find("## Twenty seconds");
    ASSERT_NE(at, std::string::npos);
    for (const char* file : {"shared.proj", "twenty.proj"}) {
        const size_t begin = page.find("```\n", at) + 4;
        const size_t end = page.find("```", begin);
        EXPECT_EQ(page.substr(begin, end - begin), Slurp(folder / file))
            << "the page's example differs from " << (folder / file);
        at = end + 3;
    }

    // The frames either side of the cut, as a full render shows them.
    const fs::path out = Render(folder / "twenty.proj", 599, "twenty-599", 599);
    const fs::path out600 = Render(folder / "twenty.proj", 600, "twenty-600", 600);
    const gfx::Image before = Frame(out, 599), after = Frame(out600, 600);
    ASSERT_EQ(before.width, 1280);
    ASSERT_EQ(after.width, 1280);
    for (auto [x, y] : {std::pair{2, 2}, {1277, 2}, {2, 717}, {1277, 717}}) {
        EXPECT_TRUE(Near(At(before, x, y), {20, 24, 40}, 2)) << "frame 599 at " << x << "," << y;
        EXPECT_TRUE(Near(At(after, x, y), {40, 10, 10}, 1)) << "frame 600 at " << x << "," << y;
    }
    for (const gfx::Image* img : {&before, &after}) {
        int caption = 0;
        for (int y = 600; y < 670; ++y)
            for (int x = 400; x < 880; ++x) caption += Near(At(*img, x, y), {255, 230, 180}, 8) ? 1 : 0;
        EXPECT_GT(caption, 300);
    }
    fs::remove_all(out);
    fs::remove_all(out600);
}

// Each row: a frame of the fixture, the scene kind it shows, and where the page's mapping of 2D
// thousandths to pixels puts a red centred rectangle and a small green one.
TEST(ConventionsExample, TwoDPositionsLandWhereTheTableOfCoordinateSpacesSays) {
    const fs::path fixture = fs::path(OPDEMO_SOURCE_DIR) / "tests/app/fixture/coordinates.proj";
    const fs::path out = Render(fixture, 7, "coordinates");
    // Pixel of a 2D position: screen=0 under the flat camera and screen=1 over the whole screen map
    // x -1000..1000 (resp. -2000..2000) onto 0..1280 and y -562.5..562.5 (-1125..1125) onto 720..0;
    // the square viewport maps -2000..2000 onto its 512 pixels from 384 and 104, x positions (not
    // sizes) times 1.7778.
    struct Mapping {
        double x0, y0, perUnit, xScale;
    };
    const Mapping flat{640, 360, 0.64, 1}, square{640, 360, 0.128, 16.0 / 9.0}, whole{640, 360, 0.32, 1};
    struct Rect {
        double x, y, w, h;
    };
    struct Case {
        int frame;
        const char* scene;
        Mapping m;
        Rect red, green;
    } cases[] = {
        {1, "screen=0, flat camera", flat, {0, 0, 1800, 1000}, {900, 500, 100, 50}},
        {4, "screen=1, square viewport", square, {0, 0, 3600, 3600}, {1000, 1800, 200, 200}},
        {7, "screen=1, whole screen", whole, {0, 0, 3600, 2000}, {1800, 1000, 200, 100}},
    };
    for (const Case& c : cases) {
        const gfx::Image img = Frame(out, c.frame);
        ASSERT_EQ(img.width, 1280) << c.scene;
        struct Shape {
            const char* name;
            Rect rect;
            Rgb colour;
        };
        for (const auto& [name, rect, colour] :
             {Shape{"red", c.red, {255, 0, 0}}, {"green", c.green, {0, 255, 0}}}) {
            const double cx = c.m.x0 + rect.x * c.m.xScale * c.m.perUnit;
            const double cy = c.m.y0 - rect.y * c.m.perUnit;
            const double hw = rect.w / 2 * c.m.perUnit, hh = rect.h / 2 * c.m.perUnit;
            const Box b = BoxOf(img, colour);
            EXPECT_NEAR(b.left, cx - hw, 1.0) << c.scene << ", " << name;
            EXPECT_NEAR(b.right + 1, cx + hw, 1.0) << c.scene << ", " << name;
            EXPECT_NEAR(b.top, cy - hh, 1.0) << c.scene << ", " << name;
            EXPECT_NEAR(b.bottom + 1, cy + hh, 1.0) << c.scene << ", " << name;
        }
    }
    fs::remove_all(out);
}
