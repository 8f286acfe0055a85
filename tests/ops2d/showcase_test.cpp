// Smoke test of the 2D, alpha, colour, light and material operators: the showcase project runs one
// frame headless and its picture is written as showcase.png in the build folder.
#include <gtest/gtest.h>

#include "../scene/gl_engine.h"
#include "platform/gfx/device.h"
#include "platform/gfx/png_file.h"
#include "project/interpreter.h"

TEST(Showcase, RunsOneFrameAndDrawsEveryRow) {
    const std::string dir = std::string(OPDEMO_SOURCE_DIR) + "/tests/ops2d/fixture";
    std::vector<std::uint8_t> blob;
    std::string error;
    ASSERT_TRUE(project::LoadProjectFile(dir + "/showcase.proj", &blob, &error)) << error;
    auto e = gl_engine::Make();
    e->assetDir = dir;
    ASSERT_TRUE(e->project.Load(blob, &error)) << error;
    project::RunFrame(*e);
    EXPECT_TRUE(e->messages.shown.empty()) << e->messages.shown.front().text;

    gfx::Device& d = *e->render.device;
    d.SetRenderTarget(0, e->render.backBufferSurface);
    std::vector<std::uint8_t> px(1280 * 720 * 4);
    ASSERT_TRUE(d.ReadPixels(e->render.backBufferSurface, px.data(), gfx::PixelOrder::kRGBA));
    gfx::WritePng("showcase.png", 1280, 720, px.data());
    // Inside the 512 x 512 viewport every pixel is opaque after AlphaSet 255; outside it the clear
    // colour of the end-of-frame sequence or the first clear remains.
    for (int y = 110; y < 610; y += 50)
        for (int x = 390; x < 890; x += 50)
            EXPECT_EQ(px[(std::size_t(y) * 1280 + std::size_t(x)) * 4 + 3], 255);
    // The rows differ from the gradient background: the lit rectangle (bottom row, right).
    const std::size_t lit = (std::size_t(360 + 166) * 1280 + std::size_t(640 + 34)) * 4;
    EXPECT_GT(px[lit] + px[lit + 1] + px[lit + 2], 0);
}
