// The image generators drawn into a 64 x 64 texture slot, each case checked against the operator's
// formula: the −2..2 square fills the slot, 16 pixels per unit, y up. Pixel centres sit at integer
// positions, so pixel (c, r) samples the 2D point (c/16 − 2, 2 − r/16) and the texture coordinate
// ((c + 0.5)/64, (r + 0.5)/64) of a full-screen pass.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "image_target.h"
#include "mesh/grid.h"
#include "render/quad_drawing.h"

using image_target::Image;
using image_target::PixelNear;
using image_target::Rgba;

namespace {

constexpr int kSize = 64;
// Three different channels, none of them 0 or 255, so an untouched pixel cannot be mistaken for
// black, white or a grey.
const Rgba kClear{100, 110, 120, 255};

// Pixel nearest to a 2D position in the 64 x 64 slot.
int Column(double x) {
    return int(std::lround((x + 2) * 16));
}
// Rows grow downwards while y grows upwards: y = 2 is row 0, and y = -2 gives 64, just outside the
// image.
int Row(double y) {
    return int(std::lround((2 - y) * 16));
}

// The fractal program's arithmetic in single precision at texture coordinate (u, v).
float Fractal(float u, float v, float a, float b, float density, float zoom, float st, float f, float f2) {
    // k counts down the remaining budget and r is the squared length tested against 4. Starting r
    // at 1 lets the loop begin whatever the coordinate is.
    float x = (u - 0.5f) * zoom, y = (v - 0.5f) * zoom, r = 1, k = density;
    for (int n = 0; n < 255 && k > 0 && r < 4; n++) {
        float x2 = x * x, y2 = y * y;
        // The product is saved before x is overwritten, because the new y needs the old x.
        const float xy = x * y;
        x = x2 - y2 + a;
        y = st * xy + b;
        // Mixes the new y with the old y2, and with r and k from the previous pass, so this line
        // cannot move below the updates of r and k.
        const float w = (r + k) * std::sqrt(2.0f) * std::fabs(y - y2) * 0.01f;
        x2 += f2 * (x * std::sin(w) + y * std::cos(r + k + std::fabs(w)));
        y2 += f2 * (x * std::cos(w) - y * std::sin(r + k + std::fabs(w)));
        // x2 and y2 were squared before this step, so with no twist r is the length of the point
        // the pass began with and the escape is noticed one pass late.
        r = x2 + y2;
        k -= 1;
    }
    // f blends from k to 4k / r. With f = 0, stopping with 7 of 10 left gives 1 - 0.7 = 0.3; a
    // spent budget has k = 0 and gives 1, which is white.
    const float mixed = k + (4 * k / r - k) * f;
    return 1 - mixed / density;
}

Rgba Grey(float v) {
    const int b = gl_engine::Byte(v);
    return {b, b, b, 255};
}

struct Case {
    std::string name;
    std::string text;
    std::function<void(Engine&, const Image&)> check;
    // Optional; it runs after the slot is cleared and before the record, so it can override the
    // state RunCase has set.
    std::function<void(Engine&)> setup = nullptr;
};

// The target is selected first so that the clear lands in the slot. The scale is forced to 1
// because the pixel positions in the checks assume an unstretched square.
void RunCase(Engine& e, const Case& c) {
    image_target::SlotScene(e, kSize);
    e.render.view.scale2D[0] = e.render.view.scale2D[1] = 1;
    e.render.device->Clear(0, nullptr, gfx::CLEAR_TARGET, image_target::Argb(kClear), 1, 0);
    if (c.setup) c.setup(e);
    EXPECT_TRUE(gl_engine::Run(e, c.text)) << c.name;
}

}  // namespace

TEST(Generators, PicturesFollowTheFormulas) {
    // PixelNear compares colour alone: a blob check below accepts an expected alpha of 0 on a
    // pixel whose alpha is 255. The zero alphas here are therefore not expectations.
    const Rgba a{200, 10, 20, 0}, b{10, 200, 30, 0};
    const std::string ab = " 200 10 20 10 200 30 0\n";
    // The checkerboard limits are tested from both sides: 128 * 512 = 65,536 cells draw, 300 * 300
    // = 90,000 do not. For -3 by -3 the product is a harmless-looking 9, so the counts themselves
    // have to be checked for sign.
    const Case cases[] = {
        {"checkerboard: cell (0, 0) bottom-left in A, its neighbours in B", "Checkerboard 2 2" + ab,
         [&](Engine&, const Image& im) {
             // Two cells per side make each 32 pixels wide. Image rows grow downwards, so the
             // bottom-left cell is sampled at row 56.
             EXPECT_TRUE(PixelNear(im, 8, 56, a, 0));
             EXPECT_TRUE(PixelNear(im, 56, 56, b, 0));
             EXPECT_TRUE(PixelNear(im, 8, 8, b, 0));
             EXPECT_TRUE(PixelNear(im, 56, 8, a, 0));
         }},
        {"checkerboard: one cell covers the whole square in A", "Checkerboard 1 1" + ab,
         [&](Engine&, const Image& im) {
             for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}, {32, 32}})
                 EXPECT_TRUE(PixelNear(im, x, y, a, 0)) << x << "," << y;
         }},
        {"checkerboard: 65,536 cells still draw (128 x 512)", "Checkerboard 128 512" + ab,
         [&](Engine&, const Image& im) { EXPECT_FALSE(PixelNear(im, 32, 32, kClear, 0)); }},
        {"checkerboard: no rows, or more cells than the staging holds, draw nothing",
         "Checkerboard 5 0" + ab + "Checkerboard 300 300" + ab + "Checkerboard -3 -3" + ab,
         [&](Engine&, const Image& im) { EXPECT_TRUE(PixelNear(im, 32, 32, kClear, 0)); }},
        {"colour bars: words 2, 3, 4 are the left edge, centre and right edge",
         "ColourBars 2 w2=0xFFFF0000 w3=0xFF00FF00 w4=0xFF0000FF\n",
         [&](Engine& e, const Image& im) {
             // Gouraud shading between the boundaries, 32 pixels apart.
             EXPECT_TRUE(PixelNear(im, 0, 30, {255, 0, 0, 0}, 1));
             // Pixel 31 is 31/32 of the way from red to green, leaving 255 / 32 = 8 of red.
             EXPECT_TRUE(PixelNear(im, 31, 30, {8, 247, 0, 0}, 1));
             EXPECT_TRUE(PixelNear(im, 63, 30, {0, 8, 247, 0}, 1));
             EXPECT_TRUE(PixelNear(im, 16, 30, {127, 128, 0, 0}, 1));
             EXPECT_EQ(e.mesh->grid.w, 2);
             EXPECT_EQ(e.mesh->grid.h, 1);
         }},
        {"colour bars: column 54 of 61 takes words 56 and 57, inside the name field",
         "ColourBars 61 \"A\\x30\\x60\\x90\\xFF\\x30\\x60\\x90\\xFF\"\n",
         [&](Engine&, const Image& im) {
             // Column 54 of 61 spans about pixels 56.7 to 57.7, so pixel 57 lies in it. The bytes
             // 30 60 90 FF read as the little-endian word 0xFF906030, and both boundary words are
             // equal, so the column is flat.
             EXPECT_TRUE(PixelNear(im, 57, 30, {0x90, 0x60, 0x30, 0}, 0));
         }},
        {"colour bars: boundaries past the record's last word are black",
         "ColourBars 100 w2=0xFFFFFFFF w3=0xFFFFFFFF\n",
         [&](Engine&, const Image& im) {
             EXPECT_TRUE(PixelNear(im, 0, 30, {255, 255, 255, 0}, 0));
             // Pixel 63 falls in column 98, whose boundaries are words 100 and 101, beyond the
             // record.
             EXPECT_TRUE(PixelNear(im, 63, 30, {0, 0, 0, 0}, 0));
         }},
        {"colour bars: no columns draw nothing", "ColourBars 0 w2=0xFFFFFFFF\nColourBars -5 w2=0xFFFFFFFF\n",
         [&](Engine& e, const Image& im) {
             EXPECT_TRUE(PixelNear(im, 32, 30, kClear, 0));
             EXPECT_EQ(e.mesh->grid.w, -5) << "the grid size is set before the check";
         }},
        {"gradient: bottom colour at the bottom, top colour at the top, the mean between",
         "GradientQuad 255 0 0 0 0 255 0\n",
         [&](Engine&, const Image& im) {
             // This row is 0.0625 above the bottom edge of a square 4 high, so 1/64 of the way up:
             // blue is 255 / 64 = 4 and red 251.
             EXPECT_TRUE(PixelNear(im, 10, 63, {251, 0, 4, 0}, 1));  // y = −1.9375
             EXPECT_TRUE(PixelNear(im, 50, 0, {0, 0, 255, 0}, 1));
             EXPECT_TRUE(PixelNear(im, 20, 32, {128, 0, 128, 0}, 1));
         }},
        {"plasma: tiling 2 repeats every 32 columns and 24 rows of the 48-row quad (h = 1.5)",
         "PlasmaQuad 2 255 255 255 0\n",
         [&](Engine&, const Image& im) {
             // The quad covers rows 8 to 55. The points are chosen so that both x + 32 and y + 24
             // still land inside it.
             for (auto [x, y] : {std::pair{3, 9}, {17, 20}, {29, 30}, {10, 14}}) {
                 EXPECT_TRUE(PixelNear(im, x + 32, y, im(x, y), 2)) << x << "," << y;
                 EXPECT_TRUE(PixelNear(im, x, y + 24, im(x, y), 2)) << x << "," << y;
             }
             EXPECT_TRUE(PixelNear(im, 20, 7, kClear, 0)) << "above the quad";
             EXPECT_TRUE(PixelNear(im, 20, 56, kClear, 0)) << "below the quad";
             EXPECT_FALSE(PixelNear(im, 20, 8, kClear, 0));
         }},
        {"blob field, maximum: one blob over the square, bright centre on black", "BlobField 1 1 4000 0 0\n",
         [&](Engine&, const Image& im) {
             // The amplitude is 0, so the blob sits at the origin, which is pixel (32, 32).
             EXPECT_TRUE(PixelNear(im, 32, 32, {250, 250, 250, 0}, 5));
             EXPECT_TRUE(PixelNear(im, 0, 0, {0, 0, 0, 0}, 0));
             EXPECT_EQ(im(0, 0).a, kClear.a) << "alpha kept";
         }},
        {"blob field, minimum: dark ring centre on white", "BlobField 0 1 4000 0 0\n",
         [&](Engine&, const Image& im) {
             EXPECT_TRUE(PixelNear(im, 32, 32, {5, 5, 5, 0}, 5));
             EXPECT_TRUE(PixelNear(im, 0, 0, {255, 255, 255, 0}, 0));
         }},
        {"blob field: blob i at (sin(3i + φ), sin(8i + φ)) · amplitude, φ in hundredths of a degree",
         "BlobField 1 2 1000 1000 9000\n",
         [&](Engine&, const Image& im) {
             // 9000 is 90 degrees, so both sines are 1 for blob 0, which lands at (1, 1). For blob
             // 1, sin(3 + 90°) is cos 3 and sin(8 + 90°) is cos 8, with 3 and 8 in radians.
             EXPECT_GT(im(Column(1), Row(1)).r, 220);
             EXPECT_GT(im(Column(std::cos(3.0)), Row(std::cos(8.0))).r, 220);
             EXPECT_EQ(im(Column(0), Row(0)).r, 0);
         }},
        {"blob field: no blobs still fill black (mode 1)", "BlobField 1 0 1000 0 0\n",
         [&](Engine&, const Image& im) {
             EXPECT_TRUE(PixelNear(im, 32, 32, {0, 0, 0, 0}, 0));
         }},
        {"blob field: another mode keeps the picture", "BlobField 2 0 1000 0 0\n",
         [&](Engine&, const Image& im) { EXPECT_TRUE(PixelNear(im, 32, 32, kClear, 0)); }},
        {"point cloud: point i at the low bytes of sin i and cos i times 32768, added",
         "ClearColour 0 0 0 255\nPointCloud 40\n",
         [&](Engine& e, const Image& im) {
             int lit = 0;
             for (const Rgba& p : im.px) lit += p.r > 0;
             EXPECT_GT(lit, 0);
             // Points may share a pixel, so there can be fewer lit pixels than points but not
             // more.
             EXPECT_LE(lit, 40);
             for (int i = 0; i < 40; ++i) {
                 // The casts keep single-precision rounding, and the conversion cuts towards zero
                 // before the low byte is taken. Point 0 gives sin 0 = 0 and cos 0 * 32768 =
                 // 32768, both with a low byte of 0, so it lands at (-2, -1.5).
                 const int lx = int(float(std::sin(double(float(i)))) * 32768.0f) & 255;
                 const int ly = int(float(std::cos(double(float(i)))) * 32768.0f) & 255;
                 const double x = lx / 128.0 * 2 - 2, y = ly / 128.0 * 1.5 - 1.5;
                 bool found = false;  // the point's pixel or a neighbour (pixel-centre rounding)
                 for (int dy = -1; dy <= 1; ++dy)
                     for (int dx = -1; dx <= 1; ++dx) {
                         const int px = Column(x) + dx, py = Row(y) + dy;
                         // The range test matters for points on the border, whose neighbours fall
                         // outside the image.
                         if (px >= 0 && px < kSize && py >= 0 && py < kSize) found |= im(px, py).r == 255;
                     }
                 EXPECT_TRUE(found) << "point " << i;
             }
             EXPECT_EQ(e.rng.state, 0u) << "the generator is left seeded with 0";
             EXPECT_EQ(e.render.device->GetRenderState(gfx::RS_ALPHABLENDENABLE), 1u) << "additive stays on";
         }},
        {"fractal: the Julia iteration for (−0.5, 0), zoom 4, budget 10",
         "FractalFill -128 0 10 1024 0 0 0\n",
         [&](Engine&, const Image& im) {
             for (auto [x, y] : {std::pair{32, 32}, {0, 0}, {32, 8}, {20, 44}, {5, 60}}) {
                 const float u = (x + 0.5f) / kSize, v = (y + 0.5f) / kSize;
                 // The record's numbers are in 256ths: -128 is -0.5 and 1024 is zoom 4. The cross
                 // factor is 2 plus its field, so 0 gives 2.
                 EXPECT_TRUE(PixelNear(im, x, y, Grey(Fractal(u, v, -0.5f, 0, 10, 4, 2, 0, 0)), 1))
                     << x << "," << y;
             }
             // The centre starts close to 0 and with the constant -0.5 stays small, so r does not
             // reach 4 and all 10 passes are used.
             EXPECT_TRUE(PixelNear(im, 32, 32, {255, 255, 255, 0}, 0)) << "the budget runs out: white";
         }},
        {"fractal: constant, cross factor, blend and twist", "FractalFill -100 60 24 768 64 256 128\n",
         [&](Engine&, const Image& im) {
             for (auto [x, y] : {std::pair{0, 0}, {10, 50}, {60, 3}, {32, 5}}) {
                 const float u = (x + 0.5f) / kSize, v = (y + 0.5f) / kSize;
                 // The fields decode to zoom 768 / 256 = 3, cross factor 2 + 64 / 256 = 2.25,
                 // blend 1 and twist 0.5.
                 const Rgba want = Grey(Fractal(u, v, -100 / 256.0f, 60 / 256.0f, 24, 3, 2.25f, 1, 0.5f));
                 EXPECT_TRUE(PixelNear(im, x, y, want, 2)) << x << "," << y;
             }
         }},
        {"noise: grey and opaque; an x offset of one unit at one unit per pixel shifts by a pixel",
         "NoiseFill 0 0 640 0 50 100 150 200 250 300 350\n",
         [&](Engine& e, const Image& im) {
             for (const Rgba& p : im.px) {
                 ASSERT_EQ(p.r, p.g);
                 ASSERT_EQ(p.r, p.b);
                 ASSERT_EQ(p.a, 255);
             }
             ASSERT_TRUE(gl_engine::Run(e, "NoiseFill 1000 -1000 640 0 50 100 150 200 250 300 350\n"));
             const Image shifted = image_target::Read(e);
             // Starts at 1 because the expected pixel is one to the left and one up, which for row
             // or column 0 would be outside the first image.
             for (int y = 1; y < kSize; y += 7)  // (w.x − 1, w.y − 1): one pixel left and one up
                 for (int x = 1; x < kSize; x += 5)
                     EXPECT_TRUE(PixelNear(shifted, x, y, im(x - 1, y - 1), 2)) << x << "," << y;
         },
         [](Engine& e) { render::ColourWriteMask(e.render, 1); }},
    };
    // The cases share this engine, and some leave state behind, such as the blending of the point
    // cloud, so RunCase prepares target, scale and clear colour again each time.
    auto e = gl_engine::Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunCase(*e, c);
        c.check(*e, image_target::Read(*e));
        EXPECT_EQ(e->render.device->GetTransform(gfx::TS_VIEW).m[14], 7.0f) << "the camera view is restored";
        EXPECT_EQ(e->render.device->GetPixelShader(), nullptr);
        // Records that draw nothing, such as a checkerboard with no rows, must also stay silent.
        EXPECT_TRUE(e->messages.shown.empty());
    }
}
