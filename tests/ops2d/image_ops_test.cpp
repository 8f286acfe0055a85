// The image generators and filters together: the fixture project that shows each of them in a tile
// (written as image_ops.png in the build folder, a grid of 256 x 256 tiles), and every one of them
// run with parameters at their extremes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_target.h"
#include "platform/gfx/png_file.h"
#include "project/interpreter.h"

namespace {

constexpr int kTiles = 26, kColumns = 6, kTile = 256;

// The 512 x 512 2D viewport of the back buffer (x 384..895, y 104..615) at half size.
std::vector<std::uint8_t> Tile(const std::vector<std::uint8_t>& frame) {
    std::vector<std::uint8_t> tile(std::size_t(kTile) * kTile * 3);
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum +=
                            frame[(std::size_t(104 + 2 * y + dy) * 1280 + std::size_t(384 + 2 * x + dx)) * 4 +
                                  std::size_t(c)];
                tile[(std::size_t(y) * kTile + std::size_t(x)) * 3 + std::size_t(c)] = std::uint8_t(sum / 4);
            }
    return tile;
}

}  // namespace

TEST(ImageOpsFixture, EveryTileShowsItsOperator) {
    const std::string dir = std::string(OPDEMO_SOURCE_DIR) + "/tests/ops2d/fixture";
    std::vector<std::uint8_t> blob;
    std::string error;
    ASSERT_TRUE(project::LoadProjectFile(dir + "/image_ops.proj", &blob, &error)) << error;
    auto e = gl_engine::Make();
    e->assetDir = dir;
    ASSERT_TRUE(e->project.Load(blob, &error)) << error;
    e->clock.SetFrame(0);
    project::RunFrame(*e);  // preparation: the map and the base picture

    gfx::Device& d = *e->render.device;
    std::vector<std::uint8_t> frame(std::size_t(1280) * 720 * 4);
    std::vector<std::vector<std::uint8_t>> tiles;
    for (int k = 1; k <= kTiles; ++k) {  // frame k shows tile k − 1
        e->clock.SetFrame(k);
        project::RunFrame(*e);
        ASSERT_TRUE(d.ReadPixels(e->render.backBufferSurface, frame.data(), gfx::PixelOrder::kRGBA));
        tiles.push_back(Tile(frame));
    }
    EXPECT_TRUE(e->messages.shown.empty()) << e->messages.shown.front().text;

    const int rows = (kTiles + kColumns - 1) / kColumns;
    std::vector<std::uint8_t> grid(std::size_t(kColumns * kTile) * std::size_t(rows * kTile) * 4, 0);
    for (int t = 0; t < kTiles; ++t)
        for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < kTile; ++x) {
                const std::size_t gx = std::size_t(t % kColumns * kTile + x),
                                  gy = std::size_t(t / kColumns * kTile + y);
                std::uint8_t* p = &grid[(gy * kColumns * kTile + gx) * 4];
                for (int c = 0; c < 3; ++c)
                    p[c] =
                        tiles[std::size_t(t)][(std::size_t(y) * kTile + std::size_t(x)) * 3 + std::size_t(c)];
                p[3] = 255;
            }
    EXPECT_TRUE(gfx::WritePng("image_ops.png", kColumns * kTile, rows * kTile, grid.data()));

    // Every operator leaves its own picture: no two tiles alike, and none of one colour.
    for (int a = 0; a < kTiles; ++a) {
        const std::vector<std::uint8_t>& t = tiles[std::size_t(a)];
        std::size_t varied = 0;  // pixels unlike the first
        for (std::size_t i = 0; i < t.size(); i += 3)
            varied += t[i] != t[0] || t[i + 1] != t[1] || t[i + 2] != t[2];
        EXPECT_GT(varied, t.size() / 3 / 100) << "tile " << a << " is nearly of one colour";
        for (int b = 0; b < a; ++b) {
            std::size_t differ = 0;
            for (std::size_t i = 0; i < tiles[std::size_t(a)].size(); ++i)
                differ += std::abs(int(tiles[std::size_t(a)][i]) - int(tiles[std::size_t(b)][i])) > 4;
            EXPECT_GT(differ, 100u) << "tiles " << a << " and " << b << " are alike";
        }
    }
}

// Parameters at ±32767 and 0 in every one of p1..p20: nothing crashes, hangs or reads outside a
// table (the sanitizer build checks the reads), no message is shown, and each operator leaves the
// state it promises.
TEST(ImageOpsBadInput, ExtremeParametersAreSafe) {
    const char* ops[] = {
        "BlobField",   "PlasmaQuad", "GradientQuad",   "Checkerboard",  "PointCloud",    "FractalFill",
        "ColourBars",  "NoiseFill",  "ChromaDisplace", "ChromaZoom",    "SwirlDisplace", "OffsetDisplace",
        "MirrorBlend", "NormalMap",  "Halftone",       "Posterize",     "TrailBlur",     "Sharpen",
        "Glow",        "Emboss",     "MipBlur",        "MaskedMipBlur", "ZoomBlur",      "PositionFromDepth",
        "DepthShadow"};
    auto e = image_target::SlotScene(64);
    gfx::Device& d = *e->render.device;
    for (int value : {32767, -32767, 0, 1, -1}) {
        for (const char* op : ops) {
            std::string text = op;
            for (int i = 1; i <= 20; ++i) text += " p" + std::to_string(i) + "=" + std::to_string(value);
            SCOPED_TRACE(text);
            ASSERT_TRUE(gl_engine::Run(*e, text + "\n"));
            EXPECT_EQ(d.GetTransform(gfx::TS_VIEW).m[14], 7.0f) << "the camera view is restored";
            EXPECT_EQ(d.GetPixelShader(), nullptr);
            EXPECT_EQ(d.GetVertexShader(), nullptr);
            EXPECT_EQ(e->render.quad.copyFilter, 0u);
            EXPECT_EQ(e->render.quad.copyMipFlag, 0);
            EXPECT_EQ(d.GetSamplerState(0, gfx::SAMP_MIPFILTER), gfx::TEXF_NONE);
            EXPECT_EQ(d.GetSamplerState(0, gfx::SAMP_ADDRESSU), gfx::TADDRESS_WRAP);
        }
    }
    EXPECT_TRUE(e->messages.shown.empty());
}
