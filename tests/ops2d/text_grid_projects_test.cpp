// The text and screen-grid fixture projects run one frame headless; their pictures are written as
// text.png and screengrid.png in the build folder.
#include <gtest/gtest.h>

#include "../scene/gl_engine.h"
#include "platform/gfx/device.h"
#include "platform/gfx/png_file.h"
#include "platform/res/resources.h"
#include "project/interpreter.h"
#include "project/text_format.h"

namespace {

// Runs the first frame of a fixture project and returns the back buffer, RGBA, top row first.
std::vector<std::uint8_t> FirstFrame(const std::string& name) {
    const std::string dir = std::string(OPDEMO_SOURCE_DIR) + "/tests/ops2d/fixture";
    std::vector<std::uint8_t> blob;
    std::string error;
    EXPECT_TRUE(project::LoadProjectFile(dir + "/" + name + ".proj", &blob, &error)) << error;
    auto e = gl_engine::Make();
    e->resources = &res::EmbeddedResources();
    e->assetDir = dir;
    EXPECT_TRUE(e->project.Load(blob, &error)) << error;
    project::RunFrame(*e);
    EXPECT_TRUE(e->messages.shown.empty()) << e->messages.shown.front().text;
    std::vector<std::uint8_t> px(1280 * 720 * 4);
    EXPECT_TRUE(e->render.device->ReadPixels(e->render.backBufferSurface, px.data(), gfx::PixelOrder::kRGBA));
    gfx::WritePng(name + ".png", 1280, 720, px.data());
    return px;
}

// Horizontal centre of the white ink in rows y0..y1, or -1 when there is none.
double InkCentre(const std::vector<std::uint8_t>& px, int y0, int y1) {
    int lo = 1280, hi = -1;
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < 1280; ++x) {
            const std::uint8_t* p = px.data() + (std::size_t(y) * 1280 + std::size_t(x)) * 4;
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) lo = std::min(lo, x), hi = std::max(hi, x);
        }
    return hi < 0 ? -1 : (lo + hi) / 2.0;
}

}  // namespace

TEST(TextAndGridProjects, PageLinesOfDifferentLengthsShareOneCentre) {
    const auto px = FirstFrame("text");
    // Page lines 0, 3 and 10 of the embedded page ("opdemo", "for the party screen", "pictures made of
    // operator records"):
    // y = 1040 − 100 i thousandths, 320 pixels per unit around row 360, 32 pixels high.
    double centres[3];
    const int lines[3] = {0, 3, 10};
    for (int i = 0; i < 3; ++i) {
        const int y = int(360 - (1.04 - 0.1 * lines[i]) * 320);
        centres[i] = InkCentre(px, y - 10, y + 10);
        ASSERT_GT(centres[i], 0) << "line " << lines[i];
    }
    EXPECT_NEAR(centres[1], centres[0], 4);
    EXPECT_NEAR(centres[2], centres[0], 4);
    FirstFrame("screengrid");
}
