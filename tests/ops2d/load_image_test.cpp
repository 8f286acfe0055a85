#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "../scene/gl_engine.h"
#include "platform/gfx/device.h"
#include "platform/gfx/png_file.h"

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("opdemo_load_image_" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// 1024 x 768 in quadrants: red on the left, blue on the right, plus green in the top half; alpha 200.
void WriteQuadrants(const fs::path& file) {
    const int w = 1024, h = 768;
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            p[0] = x < w / 2 ? 255 : 0;
            p[1] = y < h / 2 ? 255 : 0;
            p[2] = x < w / 2 ? 0 : 255;
            p[3] = 200;
        }
    ASSERT_TRUE(gfx::WritePng(file.string(), w, h, px.data()));
}

std::vector<gl_engine::Rgba> ReadSlot(Engine& e, int slot) {
    e.render.device->SetRenderTarget(0, e.render.textureSlots[std::size_t(slot)]->GetSurfaceLevel(0));
    return gl_engine::Read(e);
}

}  // namespace

TEST(LoadImage, ScalesA1024By768ImageOntoTheWholeSlot) {
    TempDir dir;
    WriteQuadrants(dir.path / "quad.png");
    auto e = gl_engine::Make();
    e->assetDir = dir.path.string();
    ASSERT_TRUE(gl_engine::Run(*e, "LoadImage 50 \"quad.png\"\n"));
    const auto px = ReadSlot(*e, 50);
    ASSERT_EQ(px.size(), 512u * 512u);
    struct Probe {
        int x, y, r, g, b;
    } probes[] = {{100, 100, 255, 255, 0}, {400, 100, 0, 255, 255}, {100, 400, 255, 0, 0},
                  {400, 400, 0, 0, 255},   {5, 5, 255, 255, 0},     {506, 506, 0, 0, 255}};
    for (const Probe& p : probes) {
        const gl_engine::Rgba& c = px[std::size_t(p.y) * 512 + std::size_t(p.x)];
        EXPECT_EQ(c.r, p.r) << p.x << "," << p.y;
        EXPECT_EQ(c.g, p.g) << p.x << "," << p.y;
        EXPECT_EQ(c.b, p.b) << p.x << "," << p.y;
        EXPECT_EQ(c.a, 200) << p.x << "," << p.y;
    }
    // The red/blue edge falls at the middle column: filtered, not shifted.
    const gl_engine::Rgba& mid = px[100 * 512 + 255];
    EXPECT_GT(mid.r, 100);
    EXPECT_GT(px[100 * 512 + 256].b, 100);
}

TEST(LoadImage, UnusableNamesLeaveTheSlotUnchangedAndLogTheName) {
    TempDir dir;
    {
        std::ofstream bad(dir.path / "bad.png", std::ios::binary);
        bad << "\x89PNG\r\n\x1a\n this is not an image";
    }
    WriteQuadrants(dir.path.parent_path() / ("outside_" + std::to_string(::getpid()) + ".png"));
    auto e = gl_engine::Make();
    e->assetDir = dir.path.string();
    e->messages.quiet = false;
    gfx::Device& d = *e->render.device;
    d.SetRenderTarget(0, e->render.textureSlots[51]->GetSurfaceLevel(0));
    d.Clear(0, nullptr, gfx::CLEAR_TARGET, 0x80112233, 1, 0);

    const std::string outside = "../outside_" + std::to_string(::getpid()) + ".png";
    const std::string cases[] = {"missing.png", "bad.png", outside, "/etc/hostname"};
    for (const std::string& name : cases) {
        testing::internal::CaptureStderr();
        ASSERT_TRUE(gl_engine::Run(*e, "LoadImage 51 \"" + name + "\"\n"));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(name), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        const auto px = ReadSlot(*e, 51);
        EXPECT_EQ(px[0].r, 0x11) << name;
        EXPECT_EQ(px[512 * 512 - 1].a, 0x80) << name;
    }
    fs::remove(dir.path.parent_path() / ("outside_" + std::to_string(::getpid()) + ".png"));

    // A slot that holds no texture and a slot number outside the table do nothing.
    ASSERT_TRUE(gl_engine::Run(*e, "LoadImage 59 \"missing.png\"\nLoadImage 256 \"missing.png\"\n"));
}
