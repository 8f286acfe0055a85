/*
 * Puts image files in a temporary directory, loads them into 512 x 512 texture slots with the
 * LoadImage operator and compares texels with known colours. Each test points the engine's
 * assetDir at that directory, runs text records through gl_engine::Run and reads the slot back,
 * mostly by making it the render target. Names that cannot be used must leave the slot as it was
 * and log one line.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "../scene/gl_engine.h"
#include "platform/gfx/device.h"
#include "platform/gfx/png_file.h"

namespace fs = std::filesystem;

namespace {

// The process id keeps test processes that run at once apart. Within one process each TempDir has
// the same path, so two must not be alive together: the first destroyed deletes the other's files.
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

// Leaves the slot bound as render target 0, so a caller that draws afterwards must set its own
// target.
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
    // Scaling halves x and divides y by 1.5, so (100, 400) comes from about (200, 600) in the
    // source, bottom left and red. The probe at (506, 506) catches an image that fills only part
    // of the slot.
    for (const Probe& p : probes) {
        const gl_engine::Rgba& c = px[std::size_t(p.y) * 512 + std::size_t(p.x)];
        EXPECT_EQ(c.r, p.r) << p.x << "," << p.y;
        EXPECT_EQ(c.g, p.g) << p.x << "," << p.y;
        EXPECT_EQ(c.b, p.b) << p.x << "," << p.y;
        EXPECT_EQ(c.a, 200) << p.x << "," << p.y;
    }
    // The red/blue edge falls at the middle column: filtered, not shifted.
    const gl_engine::Rgba& mid = px[100 * 512 + 255];
    // Column 255 covers source columns 510 and 511, still red, and column 256 covers 512 and 513,
    // already blue. The bound of 100 leaves room for a filter that mixes in the neighbour.
    EXPECT_GT(mid.r, 100);
    EXPECT_GT(px[100 * 512 + 256].b, 100);
}

TEST(LoadImage, UnusableNamesLeaveTheSlotUnchangedAndLogTheName) {
    TempDir dir;
    {
        // The bytes start with a real PNG signature, so the failure has to come after the
        // signature check. The inner block closes the stream before LoadImage opens the file.
        std::ofstream bad(dir.path / "bad.png", std::ios::binary);
        bad << "\x89PNG\r\n\x1a\n this is not an image";
    }
    // A well-formed image beside the asset directory: if it is refused, that is because of its
    // path and not its content.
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
    // The file lies outside TempDir's directory, so its destructor does not remove it.
    fs::remove(dir.path.parent_path() / ("outside_" + std::to_string(::getpid()) + ".png"));

    // A slot that holds no texture and a slot number outside the table do nothing.
    ASSERT_TRUE(gl_engine::Run(*e, "LoadImage 59 \"missing.png\"\nLoadImage 256 \"missing.png\"\n"));
}

// A DDS file and a run-length-encoded BMP, both made by ImageMagick, fill their slots with the colours
// ImageMagick (Debian's, by its full path) decodes; an HDR image keeps values above 1 in a float slot and
// clamps them in an 8-bit one.
TEST(LoadImage, DdsRleBmpAndHdrFiles) {
    TempDir dir;
    const std::string make = "cd '" + dir.path.string() + "' && /usr/bin/convert -size 64x48 xc:'#3366CC' ";
    ASSERT_EQ(std::system((make + "-define dds:compression=dxt1 -define dds:mipmaps=0 blue.dds").c_str()), 0);
    ASSERT_EQ(std::system((make + "-type Palette -compress RLE BMP3:blue.bmp").c_str()), 0);
    // DXT1 keeps colours in 5:6:5 bits, so #3366CC need not survive exactly. The DDS is therefore
    // decoded back to raw RGBA for a reference, while the palette BMP is compared with the exact
    // bytes.
    ASSERT_EQ(
        std::system(
            ("cd '" + dir.path.string() + "' && /usr/bin/convert blue.dds -depth 8 rgba:dds.rgba").c_str()),
        0);
    std::ifstream ref(dir.path / "dds.rgba", std::ios::binary);
    unsigned char want[4] = {};
    ref.read(reinterpret_cast<char*>(want), 4);
    ASSERT_TRUE(ref);
    {
        const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n";
        std::ofstream hdr(dir.path / "bright.hdr", std::ios::binary);
        hdr << header;
        // The shared exponent 131 scales each mantissa by 2^(131 - 136) = 1/32, so 128 gives 4 and
        // 64 gives 2.
        const unsigned char px[] = {128, 64, 128, 131, 128, 64, 128, 131};  // (4, 2, 4) twice
        hdr.write(reinterpret_cast<const char*>(px), sizeof px);
    }
    auto e = gl_engine::Make();
    e->assetDir = dir.path.string();
    gfx::Device& d = *e->render.device;
    std::unique_ptr<gfx::Texture> floatSlot =
        d.CreateTexture(512, 512, 1, gfx::USAGE_RENDERTARGET, gfx::FMT_A32B32G32R32F, gfx::POOL_DEFAULT);
    gfx::Texture* const original = e->render.textureSlots[53];
    e->render.textureSlots[53] = floatSlot.get();
    ASSERT_TRUE(gl_engine::Run(*e,
                               "LoadImage 50 \"blue.dds\"\nLoadImage 51 \"blue.bmp\"\nLoadImage 52 "
                               "\"bright.hdr\"\nLoadImage 53 \"bright.hdr\"\n"));
    // The slot table holds plain pointers and floatSlot is destroyed before the engine, so the
    // slot's own texture goes back before the test ends.
    e->render.textureSlots[53] = original;

    for (int slot : {50, 51}) {
        const auto px = ReadSlot(*e, slot);
        for (std::size_t at : {std::size_t(0), std::size_t(512 * 300 + 200)}) {
            EXPECT_EQ(px[at].r, slot == 50 ? want[0] : 0x33) << slot;
            EXPECT_EQ(px[at].g, slot == 50 ? want[1] : 0x66) << slot;
            EXPECT_EQ(px[at].b, slot == 50 ? want[2] : 0xCC) << slot;
            EXPECT_EQ(px[at].a, 255) << slot;
        }
    }
    const auto clamped = ReadSlot(*e, 52);
    EXPECT_EQ(clamped[1000].r, 255);
    EXPECT_EQ(clamped[1000].g, 255);
    gfx::LockedRect l;
    ASSERT_EQ(floatSlot->LockRect(0, &l, nullptr, gfx::LOCK_READONLY), gfx::D3D_OK);
    // Four floats make a texel. With tightly packed rows index 1000 is column 488 of row 1; the
    // picture is uniform, so the exact place does not matter.
    const float* texel = static_cast<const float*>(l.pBits) + 4 * 1000;
    EXPECT_FLOAT_EQ(texel[0], 4.0f);
    EXPECT_FLOAT_EQ(texel[1], 2.0f);
    EXPECT_FLOAT_EQ(texel[2], 4.0f);
    floatSlot->UnlockRect(0);
}
