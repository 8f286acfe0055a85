// The image filters on a 512 x 512 texture slot (the size of the first copy set, so every target copy
// is texel for texel), each case checked against the filter's formula on a known picture. Pixel x
// of a pass reads texture coordinate (x + 0.5)/512, the texel's centre, so a linear-filtered read
// there returns the texel itself. Probes next to edges still allow a few levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "image_target.h"
#include "platform/gfx/matrix.h"
#include "render/quad_drawing.h"

using image_target::Image;
using image_target::PixelNear;
using image_target::Rgba;

namespace {

// The edge at 256 in Paint, Profile and FillSlotHalves is half of this size written as a literal,
// so a change here needs those changed too.
constexpr int kSize = 512;
// Across the edge from kLeft to kRight red rises by 160 and green by 80 while blue falls by 20, so
// one edge tests slopes of both signs.
const Rgba kLeft{40, 80, 120, 255}, kRight{200, 160, 100, 255}, kFlat{100, 150, 200, 255};

enum class Picture {
    kHalves,  // kLeft for x < 256, kRight from 256
    kRows,    // kLeft for y < 256, kRight from 256
    kFlat,    // kFlat everywhere
    kRamp,    // red = 4 · (x mod 64), green = blue = 0, alpha 255
};

// The right and bottom bounds are exclusive: Paint's calls for 0..256 and 256..512 meet without
// sharing a column. The fill goes to whatever target is current.
void Fill(gfx::Device& d, int x0, int y0, int x1, int y1, const Rgba& c) {
    const gfx::Rect rect{x0, y0, x1, y1};
    // One rectangle and only the target flag, so the depth buffer keeps its contents; the 1 and 0
    // at the end are then unused.
    d.Clear(1, &rect, gfx::CLEAR_TARGET, image_target::Argb(c), 1, 0);
}

// Draws `picture` into the current target.
void Paint(Engine& e, Picture picture) {
    gfx::Device& d = *e.render.device;
    switch (picture) {
        case Picture::kHalves:
            Fill(d, 0, 0, 256, kSize, kLeft);
            Fill(d, 256, 0, kSize, kSize, kRight);
            break;
        case Picture::kRows:
            Fill(d, 0, 0, kSize, 256, kLeft);
            Fill(d, 0, 256, kSize, kSize, kRight);
            break;
        case Picture::kFlat:
            Fill(d, 0, 0, kSize, kSize, kFlat);
            break;
        case Picture::kRamp:
            // One clear per column. Red climbs 0, 4, ... 252 and drops back to 0 every 64 pixels,
            // so it never leaves the byte range.
            for (int x = 0; x < kSize; ++x) Fill(d, x, 0, x + 1, kSize, {4 * (x % 64), 0, 0, 255});
            break;
    }
}

// Channel values of a picture along one line (x for kHalves and kRamp, y for kRows).
using Line = std::array<double, kSize>;
// This is the arithmetic twin of what Paint draws, and the blur formulas run on it. Channels 0, 1
// and 2 pick red, green and blue, any other number alpha. Change it together with Paint.
Line Profile(Picture picture, int channel) {
    Line line{};
    for (int i = 0; i < kSize; ++i) {
        const Rgba& c =
            (picture == Picture::kFlat || i < 256) ? (picture == Picture::kFlat ? kFlat : kLeft) : kRight;
        line[std::size_t(i)] = channel == 0 ? c.r : channel == 1 ? c.g : channel == 2 ? c.b : c.a;
    }
    return line;
}

// Linear sample of a line at position p in texels (texel centres at integers), wrapping.
double Sample(const Line& line, double p) {
    // Floor and not a cast, because a cast rounds towards zero: p = −0.5 must give f = −1 and t =
    // 0.5, halfway between texels 511 and 0.
    const double f = std::floor(p);
    const double t = p - f;
    // In C++ the remainder keeps the sign of the dividend, −1 % 512 = −1, so the size is added and
    // the remainder taken again, giving 511.
    const auto at = [&](long i) { return line[std::size_t(((i % kSize) + kSize) % kSize)]; };
    return at(long(f)) * (1 - t) + at(long(f) + 1) * t;
}

// One trail pass along a line: q samples (q − i − 1) · step texels to one side (`sign`) with weights
// i + 1, normalised, stored as bytes.
Line TrailPass(const Line& in, int q, int sign, double step) {
    Line out{};
    // The sum of the weights 1 + 2 + ... + q, 6 for q = 3. q must be at least 1, since 0 would
    // divide by zero below.
    const double weights = q * (q + 1) / 2.0;
    for (int x = 0; x < kSize; ++x) {
        double sum = 0;
        // The pixel itself comes last and weighs most. With q = 3, step 2 and sign +1, red at
        // pixel 254 of the halves reads 258, 256 and 254: (1 · 200 + 2 · 200 + 3 · 40) / 6 = 120.
        for (int i = 0; i < q; ++i) sum += (i + 1) * Sample(in, x + sign * (q - i - 1) * step);
        // Rounded here and not only at the end, because the next pass reads the bytes this one
        // stored.
        out[std::size_t(x)] = std::round(sum / weights);
    }
    return out;
}

// A plus and a minus pass, as the trail blur runs them in one direction.
Line TrailBlur(const Line& in, int q, double step) {
    // The plus pass pulls colour in from higher positions, the minus pass from lower ones, so the
    // edge spreads both ways, by up to (q − 1) · step texels each: 4 for q = 3 and step 2.
    return TrailPass(TrailPass(in, q, +1, step), q, -1, step);
}

// The colour of the blurred picture at position i of the line.
Rgba Blurred(Picture picture, int q, double step, int i) {
    int v[4];
    // The cast loses nothing, as TrailPass has already rounded to whole numbers. The full line is
    // computed again for each channel and each call, which costs most with q = 255.
    for (int c = 0; c < 4; ++c) v[c] = int(TrailBlur(Profile(picture, c), q, step)[std::size_t(i)]);
    return {v[0], v[1], v[2], v[3]};
}

// Expected bytes from 0..1 values.
Rgba Bytes(double r, double g, double b, double a = 1) {
    // Callers also pass values outside 0..1: the sharpen case reaches −9/255 and the glow case
    // 300/255.
    return {gl_engine::Byte(r), gl_engine::Byte(g), gl_engine::Byte(b), gl_engine::Byte(a)};
}

// Used for rows as well as columns, as the picture is square.
double U(int x) {
    return (x + 0.5) / kSize;
}

// The floor is taken after raising to gamma, and the inverse power brings the step back. A value
// of 1 stays 1. Zero levels would divide by zero, so the case with 0 levels states its expected
// colour directly.
double Posterize(double c, double levels, double gamma) {
    return std::pow(std::floor(std::pow(c, gamma) * levels) / levels, 1 / gamma);
}

// RunCase paints the picture, runs the setup and then the filter text; the test calls the check
// afterwards with the pixels read back.
struct Case {
    std::string name;
    Picture picture;
    std::string text;
    std::function<void(Engine&, const Image&)> check;
    // Left null where the painted picture is the only input; RunCase tests for that before the
    // call.
    std::function<void(Engine&)> setup = nullptr;
};

// Texture slots 3, 4, 5 as inputs: `FillSlot` with one colour, or the two halves of `Picture`.
void FillSlotHalves(Engine& e, int slot, const Rgba& left, const Rgba& right) {
    gfx::Device& d = *e.render.device;
    // Kept so that the target is the same again afterwards: this runs as part of a setup, and the
    // filter that follows must draw into the picture's slot.
    gfx::Surface* target = d.GetRenderTarget(0);
    d.SetRenderTarget(0, e.render.textureSlots[std::size_t(slot)]->GetSurfaceLevel(0));
    Fill(d, 0, 0, 256, kSize, left);
    Fill(d, 256, 0, kSize, kSize, right);
    d.SetRenderTarget(0, target);
}

// The order matters: the scene comes first because Paint fills the current target, and the setup
// comes after painting so that it can prepare other slots, depth or matrices for the filter alone.
void RunCase(Engine& e, const Case& c) {
    image_target::SlotScene(e, kSize);
    render::ColourWriteMask(e.render, 1);  // alpha written too
    Paint(e, c.picture);
    if (c.setup) c.setup(e);
    // An EXPECT, so a failing run still lets the picture be checked and the later cases run.
    EXPECT_TRUE(gl_engine::Run(e, c.text));
}

// Reads copy texture Ck by making it the target for a moment.
Image ReadCopy(Engine& e, int k) {
    gfx::Device& d = *e.render.device;
    gfx::Surface* target = d.GetRenderTarget(0);
    d.SetRenderTarget(0, e.render.copyTextures[std::size_t(k)]->GetSurfaceLevel(0));
    Image image = image_target::Read(e);
    // Put back so that the engine leaves the check with the target it came with.
    d.SetRenderTarget(0, target);
    return image;
}

}  // namespace

TEST(ImageFilters, PicturesFollowTheFormulas) {
    // The picture as it was; passes that ran may move pixels at the edges by the off-centre drift.
    const auto unchanged = [](Picture picture, int tolerance = 0) {
        // Both values are captured by copy, because the returned check is called after this
        // lambda's own parameters are gone.
        return [picture, tolerance](Engine&, const Image& im) {
            // The profile is taken along x, so this check suits pictures that vary only across
            // columns.
            const Line r = Profile(picture, 0), g = Profile(picture, 1), b = Profile(picture, 2);
            // The probes cover both ends, the two pixels that meet at the edge, and places well
            // inside each half.
            for (std::size_t x : {0, 200, 255, 256, 300, 511}) {
                const Rgba want{int(r[x]), int(g[x]), int(b[x]), 255};
                EXPECT_TRUE(PixelNear(im, int(x), 100, want, tolerance, true)) << x;
            }
        };
    };
    // Trail blur along x at row 100 of the halves: 2 texels per sample with the square viewport's
    // step of 512, 0.8 texel with the screen width's 1280.
    const auto blurredRow = [](int q, double step) {
        // q and step are copied into the returned check, which outlives this call.
        return [q, step](Engine&, const Image& im) {
            // The blur reaches at most 4 texels from the edge in these cases, so 16 on each side
            // take in the whole transition and some untouched pixels.
            for (int x = 240; x < 272; ++x)
                EXPECT_TRUE(PixelNear(im, x, 100, Blurred(Picture::kHalves, q, step, x), 3, true)) << x;
            // Pixel 100 is far from the middle edge and from the wrapping border at 0, so it must
            // keep its colour.
            EXPECT_TRUE(PixelNear(im, 100, 100, kLeft, 1, true));
        };
    };
    // The cases share one engine and run in this order. A setup does not undo its changes, so a
    // new case should set what it depends on and not count on its neighbours.
    const Case cases[] = {
        // ---- trail blur and the filters built on it
        {"trail blur 3, horizontal", Picture::kHalves, "TrailBlur 3 1\n", blurredRow(3, 2)},
        {"trail blur 3, both directions (the vertical passes leave the halves alone)", Picture::kHalves,
         "TrailBlur 3 0\n", blurredRow(3, 2)},
        {"trail blur 3, vertical, on rows", Picture::kRows, "TrailBlur 3 2\n",
         [](Engine&, const Image& im) {
             // The same transition as in the horizontal case, turned by 90 degrees: the probes
             // walk down the column and the expected line is indexed by y.
             for (int y = 240; y < 272; ++y)
                 EXPECT_TRUE(PixelNear(im, 100, y, Blurred(Picture::kRows, 3, 2, y), 3, true)) << y;
         }},
        {"trail blur 3, vertical, leaves the halves alone", Picture::kHalves, "TrailBlur 3 2\n",
         unchanged(Picture::kHalves, 3)},
        {"trail blur: the step is the screen width outside the square viewport", Picture::kHalves,
         "TrailBlur 2 1\n", blurredRow(2, 0.8), [](Engine& e) { e.render.view.scale2D[0] = 1; }},
        {"trail blur: mode 3 runs no pass", Picture::kHalves, "TrailBlur 4 3\n", unchanged(Picture::kHalves)},
        {"trail blur: length 0 draws nothing and refreshes C0", Picture::kHalves, "TrailBlur 0 1\n",
         [&](Engine& e, const Image& im) {
             // No tolerance here: with no pass drawn, the pixels must be exactly those painted.
             unchanged(Picture::kHalves)(e, im);
             const Image c0 = ReadCopy(e, 0);
             // The two probes sit on either side of the edge, so a copy shifted by a single texel
             // would fail.
             EXPECT_TRUE(PixelNear(c0, 255, 9, kLeft, 0, true));
             EXPECT_TRUE(PixelNear(c0, 256, 9, kRight, 0, true));
         }},
        {"trail blur: lengths past 255 run at 255", Picture::kHalves, "TrailBlur 300 1\n",
         [](Engine&, const Image& im) {
             // With 255 samples 2 texels apart a pass reaches 508 texels, nearly the full width,
             // so the wrapping in Sample shapes each of these results.
             for (int x : {0, 100, 250, 300, 400})
                 EXPECT_TRUE(PixelNear(im, x, 100, Blurred(Picture::kHalves, 255, 2, x), 3)) << x;
         }},
        {"sharpen 0: 2 · unblurred − blurred", Picture::kHalves, "Sharpen 3 1 0\n",
         [](Engine&, const Image& im) {
             // At pixel 255 the blurred red is 89, so 2 · 40 − 89 = −9 falls below black; at pixel
             // 256 it is 151, which gives 2 · 200 − 151 = 249.
             for (int x = 248; x < 264; ++x) {
                 const Rgba b = Blurred(Picture::kHalves, 3, 2, x), o = x < 256 ? kLeft : kRight;
                 const Rgba want =
                     Bytes((2.0 * o.r - b.r) / 255, (2.0 * o.g - b.g) / 255, (2.0 * o.b - b.b) / 255);
                 EXPECT_TRUE(PixelNear(im, x, 100, want, 4)) << x;
             }
         }},
        {"glow 5: unblurred + 0.5 · blurred", Picture::kHalves, "Glow 3 1 5\n",
         [](Engine&, const Image& im) {
             // Red at pixel 255 is 40 + 0.5 · 89 = 84.5; at pixel 263 the blur is back to 200 and
             // the sum of 300 exceeds a byte.
             for (int x = 248; x < 264; ++x) {
                 const Rgba b = Blurred(Picture::kHalves, 3, 2, x), o = x < 256 ? kLeft : kRight;
                 const Rgba want =
                     Bytes((o.r + 0.5 * b.r) / 255, (o.g + 0.5 * b.g) / 255, (o.b + 0.5 * b.b) / 255);
                 EXPECT_TRUE(PixelNear(im, x, 100, want, 3)) << x;
             }
         }},
        {"emboss at 90 degrees, offset 2 texels: 0.5 − c(u)/2 + c(u + 2)/2", Picture::kHalves,
         "Emboss 0 0 90 1024\n",
         [](Engine&, const Image& im) {
             // Red gives 0.5 + 160/510 = 0.81, blue 0.5 − 20/510 = 0.46. Alpha is 255 on both
             // sides, so its difference vanishes and 0.5 remains.
             const Rgba edge = Bytes(0.5 + (kRight.r - kLeft.r) / 510.0, 0.5 + (kRight.g - kLeft.g) / 510.0,
                                     0.5 + (kRight.b - kLeft.b) / 510.0, 0.5);
             const Rgba flat = Bytes(0.5, 0.5, 0.5, 0.5);
             EXPECT_TRUE(PixelNear(im, 253, 100, flat, 1, true));
             // Only pixels 254 and 255 reach over the edge, to 256 and 257. Pixel 253 reads 255
             // and pixel 256 reads 258, each within its own half.
             EXPECT_TRUE(PixelNear(im, 254, 100, edge, 1, true));
             EXPECT_TRUE(PixelNear(im, 255, 100, edge, 1, true));
             EXPECT_TRUE(PixelNear(im, 256, 100, flat, 1, true));
         }},
        {"emboss turns by 3.14/180 a degree: 18000 degrees is −0.159 rad, offset 8 texels", Picture::kHalves,
         "Emboss 0 0 18000 4096\n",
         [](Engine&, const Image& im) {
             // Offset (sin, cos)(314) · 8 = (−1.27, 7.90) texels: pixel 256 reads pixel 255.
             const Rgba want = Bytes(0.5 + (kLeft.r - kRight.r) / 510.0, 0.5 + (kLeft.g - kRight.g) / 510.0,
                                     0.5 + (kLeft.b - kRight.b) / 510.0);
             // With an exact π, 18000 degrees would be 50 whole turns and the offset purely
             // vertical, showing no edge in the halves. The shortened constant is what shifts the
             // read to the left.
             EXPECT_TRUE(PixelNear(im, 256, 100, want, 1));
             EXPECT_TRUE(PixelNear(im, 257, 100, Bytes(0.5, 0.5, 0.5), 1));
         }},
        // ---- single-pass filters
        {"posterize 4 levels, gamma 102/256 + 0.6", Picture::kFlat, "Posterize 4 102\n",
         [](Engine&, const Image& im) {
             // Gamma is 0.998. Red 100/255 times 4 levels is about 1.57, floored to 1, so the
             // result is close to 0.25; green floors to 2 and blue to 3.
             const double g = 102 / 256.0 + 0.6;
             EXPECT_TRUE(PixelNear(im, 300, 300,
                                   Bytes(Posterize(kFlat.r / 255.0, 4, g), Posterize(kFlat.g / 255.0, 4, g),
                                         Posterize(kFlat.b / 255.0, 4, g)),
                                   1, true));
         }},
        {"posterize 3 levels, gamma 1.6", Picture::kFlat, "Posterize 3 256\n",
         [](Engine&, const Image& im) {
             // Gamma is 256/256 + 0.6. Scaled by 3 levels, red comes to 0.67 and floors to 0,
             // green to 1.28 and 1, blue to 2.03 and 2, so the channels land on three different
             // steps.
             EXPECT_TRUE(
                 PixelNear(im, 7, 9,
                           Bytes(Posterize(kFlat.r / 255.0, 3, 1.6), Posterize(kFlat.g / 255.0, 3, 1.6),
                                 Posterize(kFlat.b / 255.0, 3, 1.6)),
                           1, true));
         }},
        {"posterize 0 levels is one level: black below white", Picture::kFlat, "Posterize 0 102\n",
         [](Engine&, const Image& im) {
             EXPECT_TRUE(PixelNear(im, 9, 7, {0, 0, 0, 255}, 0, true));
         }},
        {"posterize: the gamma is at least 0.1", Picture::kFlat, "Posterize 4 -200\n",
         [](Engine&, const Image& im) {
             // −200/256 + 0.6 would be −0.18. At gamma 0.1 all three channels floor to 3 of 4, and
             // 0.75 to the power 10 is 0.056, a dark grey.
             EXPECT_TRUE(
                 PixelNear(im, 9, 7,
                           Bytes(Posterize(kFlat.r / 255.0, 4, 0.1), Posterize(kFlat.g / 255.0, 4, 0.1),
                                 Posterize(kFlat.b / 255.0, 4, 0.1)),
                           1, true));
         }},
        {"mirror blend: edges mixed with the mirrored picture over a quarter of the width", Picture::kHalves,
         "MirrorBlend 64 64\n",
         [](Engine&, const Image& im) {
             for (int x : {0, 3, 60, 130, 200, 383, 511}) {
                 const double u = U(x), w = 0.25;
                 // q grows from 0 at the border to 0.5 at a quarter of the width and stays there.
                 // At pixel 60, u = 0.118 and q = 0.236: 0.736 of the pixel and 0.264 of its
                 // mirror image.
                 const double q = std::clamp(-std::abs(u - 0.5) + 0.5, 0.0, w) / w / 2;
                 const Rgba& d = x < 256 ? kLeft : kRight;
                 const Rgba& d1 = 511 - x < 256 ? kLeft : kRight;
                 // The two weights add up to 1, so equal colours stay as they are, and from q =
                 // 0.5 on the mirrored colour drops out.
                 const auto mix = [&](int a, int b) { return (a * (q + 0.5) + b * (0.5 - q)) / 255; };
                 // At row 256 the vertical weight q2 is 0.5: the result is the horizontal blend.
                 EXPECT_TRUE(PixelNear(im, x, 256, Bytes(mix(d.r, d1.r), mix(d.g, d1.g), mix(d.b, d1.b)), 2))
                     << x;
             }
         }},
        {"mirror blend: widths ≤ 0 become 0.0001, the outermost edge only", Picture::kHalves,
         "MirrorBlend 0 -5\n",
         [](Engine&, const Image& im) {
             // Pixel 0 has u = 0.00098, already beyond a width of 0.0001, so even the border
             // pixels keep their colour.
             EXPECT_TRUE(PixelNear(im, 0, 256, kLeft, 1));
             EXPECT_TRUE(PixelNear(im, 511, 256, kRight, 1));
         }},
        {"normal map: the red slope of 4 a texel gives sobel x = −32/255", Picture::kRamp, "NormalMap\n",
         [](Engine&, const Image& im) {
             // The left and right neighbours differ by 8 levels, and the Sobel weights 1 + 2 + 1
             // make that 32. Pixel 100 is 36 into its ramp, so its neighbours do not touch the
             // jump every 64 pixels. The normal (sx, 0, 1) is then scaled to length 1.
             const double sx = -32 / 255.0, n = std::sqrt(1 + sx * sx);
             EXPECT_TRUE(PixelNear(im, 100, 200, Bytes(sx / n * 0.5 + 0.5, 0.5, 1 / n * 0.5 + 0.5), 1, true));
         }},
        {"normal map: the texel size stays 1/512 with the 2048 copy set", Picture::kRamp, "NormalMap\n",
         [](Engine&, const Image& im) {
             // The expected value is that of the case before on purpose: the result must not
             // follow the size of the copy textures.
             const double sx = -32 / 255.0, n = std::sqrt(1 + sx * sx);
             EXPECT_TRUE(PixelNear(im, 100, 200, Bytes(sx / n * 0.5 + 0.5, 0.5, 1 / n * 0.5 + 0.5), 1, true));
         },
         [](Engine& e) {
             // All three copy textures are switched to the larger set; these are plain pointers,
             // and the set goes on owning them.
             for (int k = 0; k < 3; ++k)
                 e.render.copyTextures[std::size_t(k)] = e.render.copySets[2][std::size_t(k)].get();
         }},
        {"halftone: raster frequency 100 at 30 degrees, threshold 0.6, full colour", Picture::kFlat,
         "Halftone 100 0 30 256\n",
         [](Engine&, const Image& im) {
             for (auto [x, y] : {std::pair{10, 10}, {200, 300}, {400, 50}, {333, 444}}) {
                 const double dx = U(x) - 0.5, dy = U(y) - 0.5, a = 30 * 3.14 / 180;
                 // The two cosines run along axes at right angles, and the raster stays within
                 // 0..1.
                 const double raster = 0.5 +
                                       0.25 * std::cos((dx * std::sin(a) + dy * std::cos(a) + 0.5) * 100) +
                                       0.25 * std::cos((dx * std::cos(a) - dy * std::sin(a) + 0.5) * 100);
                 const double r = kFlat.r / 255.0, g = kFlat.g / 255.0, b = kFlat.b / 255.0;
                 // The grey value of kFlat is about 0.56, so the factor runs from −0.1 where the
                 // raster is 0 to 1.4 where it is 1: both ends leave the displayable range.
                 const double grey = (raster * 0.6 + 0.2125 * r + 0.7154 * g + 0.0721 * b - 0.6) / 0.4;
                 EXPECT_TRUE(PixelNear(im, x, y, Bytes(grey * r, grey * g, grey * b), 2, true))
                     << x << "," << y;
             }
         }},
        {"halftone: colour 0 gives the grey raster", Picture::kFlat, "Halftone 100 0 30 0\n",
         [](Engine&, const Image& im) {
             // Only the equality of the channels is tested, not the level of the raster, which the
             // case above covers.
             EXPECT_EQ(im(200, 300).r, im(200, 300).g);
             EXPECT_EQ(im(200, 300).r, im(200, 300).b);
         }},
        {"offset displace: the map's red 1 − 0.5 times 8/512 reads 4 texels to the right", Picture::kHalves,
         "OffsetDisplace -1 3 8 0 0 0\n",
         [](Engine&, const Image& im) {
             // Pixel 251 reads 255, the last of the left half, and pixel 252 reads 256, the first
             // of the right.
             EXPECT_TRUE(PixelNear(im, 251, 100, kLeft, 1));
             EXPECT_TRUE(PixelNear(im, 252, 100, kRight, 1));
         },
         [](Engine& e) {
             // Green 128 is 0.002 above the neutral 0.5, so the other axis has practically no
             // offset.
             image_target::FillSlot(e, 3, {255, 128, 0, 255});
         }},
        {"chroma displace: red 4 texels right, green in place, blue 4 texels left", Picture::kHalves,
         "ChromaDisplace -1 3 4 0 -4 0 0 0\n",
         [](Engine&, const Image& im) {
             // Red reads 256, over the edge, while green at 252 and blue at 248 stay left. At
             // pixel 258 green is in the right half and blue, at 254, still in the left.
             EXPECT_TRUE(PixelNear(im, 252, 100, {kRight.r, kLeft.g, kLeft.b, 77}, 1, true))
                 << "alpha from the map";
             EXPECT_TRUE(PixelNear(im, 258, 100, {kRight.r, kRight.g, kLeft.b, 77}, 1, true));
         },
         [](Engine& e) {
             image_target::FillSlot(e, 3, {255, 0, 0, 77});
         }},
        {"chroma zoom: red through −1 (mirrored), green unzoomed, blue halved", Picture::kHalves,
         "ChromaZoom -1 3 -1024 0 512\n",
         [](Engine&, const Image& im) {
             // Pixel 260 lies 4.5 texels right of the middle. Red is read as far to the left of
             // it, at pixel 251; blue at half the distance, still in the right half.
             EXPECT_TRUE(PixelNear(im, 260, 100, {kLeft.r, kRight.g, kRight.b, 255}, 1));
         },
         [](Engine& e) {
             image_target::FillSlot(e, 3, {255, 255, 0, 255});
         }},
        {"swirl: centre 0.5 + 0.5 sin 1, distances halved", Picture::kHalves, "SwirlDisplace -1 3 512 0 0\n",
         [](Engine&, const Image& im) {
             // u' = 0.9207 + (u − 0.9207)/2: pixel 30 reads x = 251.0, pixel 45 reads x = 258.5.
             EXPECT_TRUE(PixelNear(im, 30, 100, kLeft, 1));
             EXPECT_TRUE(PixelNear(im, 45, 100, kRight, 1));
         },
         [](Engine& e) {
             image_target::FillSlot(e, 3, {255, 0, 0, 255});
         }},
        // ---- mip blurs
        {"mip blur, width 0: (bias + 9 c)/9", Picture::kFlat, "MipBlur 1 0 90 0 0\n",
         [](Engine&, const Image& im) {
             // A bias of 90 shared over 9 samples adds 10 levels to each colour channel: (90 + 9 ·
             // 100)/9 = 110.
             EXPECT_TRUE(PixelNear(im, 300, 300, {110, 160, 210, 255}, 1, true));
         }},
        {"mip blur: gain 100 doubles", Picture::kFlat, "MipBlur 11 0 0 100 40\n",
         [](Engine&, const Image& im) {
             // Red doubles to 200, while green 300 and blue 400 stop at 255.
             EXPECT_TRUE(PixelNear(im, 300, 300, {200, 255, 255, 255}, 1, true));
         }},
        {"mip blur: blend mode 1 adds to the target", Picture::kFlat, "MipBlur 1 1 0 0 0\n",
         [](Engine&, const Image& im) {
             // The blur of a flat picture is the picture itself, so adding it gives 100 + 100 in
             // red and saturates green and blue.
             EXPECT_TRUE(PixelNear(im, 300, 300, {200, 255, 255, 255}, 1, true));
         }},
        {"mip blur: strength 0 draws nothing", Picture::kHalves, "MipBlur 0 1 90 100 0\n",
         unchanged(Picture::kHalves)},
        {"mip blur: an edge is spread, far pixels stay", Picture::kHalves, "MipBlur 21 0 0 0 0\n",
         [](Engine&, const Image& im) {
             // Pixel 250 is 6 texels from the edge, so only a real spread gives it a mixed red.
             // The limits are loose because no formula is checked here.
             EXPECT_GT(im(250, 100).r, kLeft.r + 5);
             EXPECT_LT(im(250, 100).r, kRight.r - 5);
             EXPECT_TRUE(PixelNear(im, 100, 100, kLeft, 2));
         }},
        {"masked mip blur: a black mask keeps level 1 at the pixel", Picture::kHalves,
         "MaskedMipBlur 21 0 0 0 0 3 0 0 0\n",
         [](Engine&, const Image& im) { EXPECT_TRUE(PixelNear(im, 253, 100, kLeft, 2)); },
         [](Engine& e) {
             // This case and the next share filter text and probe pixel, so the mask alone
             // accounts for the different results.
             image_target::FillSlot(e, 3, {0, 0, 0, 255});
         }},
        {"masked mip blur: a white mask blurs across the edge", Picture::kHalves,
         "MaskedMipBlur 21 0 0 0 0 3 0 0 0\n",
         [](Engine&, const Image& im) { EXPECT_GT(im(253, 100).r, kLeft.r + 10); },
         [](Engine& e) {
             image_target::FillSlot(e, 3, {255, 255, 255, 255});
         }},
        {"zoom blur, step 0: (bias + i c)/i", Picture::kFlat, "ZoomBlur 0 0 40 0 4 0 0 0\n",
         [](Engine&, const Image& im) {
             // Four samples and a bias of 40: (40 + 4 · 100)/4 = 110.
             EXPECT_TRUE(PixelNear(im, 300, 300, {110, 160, 210, 255}, 1, true));
         }},
        {"zoom blur, step −1: the second sample leaves the picture and reads transparent black",
         Picture::kFlat, "ZoomBlur 0 0 0 0 2 0 0 -1024\n",
         [](Engine&, const Image& im) {
             // The mean of kFlat and (0, 0, 0, 0) halves every channel, alpha included. Pixel 256
             // is half a texel from the centre, so its second sample stays inside.
             EXPECT_TRUE(PixelNear(im, 50, 256, {50, 75, 100, 128}, 1, true));
             EXPECT_TRUE(PixelNear(im, 256, 256, kFlat, 1, true));
         }},
        {"zoom blur, step 1: the second sample is the centre moved by (−p6, p7)/1024", Picture::kHalves,
         "ZoomBlur 0 0 0 0 2 256 0 1024\n",
         [](Engine&, const Image& im) {
             // The centre moves by −256/1024 to u = 0.25, in the left half, whereas pixel 400 is
             // in the right: red is (40 + 200)/2 = 120.
             EXPECT_TRUE(PixelNear(im, 400, 100,
                                   Bytes((kLeft.r + kRight.r) / 510.0, (kLeft.g + kRight.g) / 510.0,
                                         (kLeft.b + kRight.b) / 510.0),
                                   1));
         }},
        {"zoom blur: no samples draw nothing", Picture::kHalves, "ZoomBlur 0 1 40 100 0 0 0 100\n",
         unchanged(Picture::kHalves)},
        // ---- positions and shadows
        {"position from depth: view transposed, offset by its third and fourth rows", Picture::kFlat,
         "PositionFromDepth -3\n",
         [](Engine& e, const Image& im) {
             const gfx::Matrix& v = e.render.view.cameraView;
             // Depth is read over the full 2048 texels, so pixel 120 reads near texel 482. Probes
             // from 128 on would leave the 512 texels of the slot's part.
             for (auto [x, y] : {std::pair{50, 50}, {10, 120}, {120, 3}}) {
                 const double d = 1 - 0.75;
                 const double c[4] = {U(x), 1 - U(y), d - 1 / 32.0, 0};
                 // The third and fourth rows of the view are added and 1 is taken from z; this is
                 // the offset subtracted, divided by 4, at the end.
                 const double v1[3] = {v(2, 0) + v(3, 0), v(2, 1) + v(3, 1), v(2, 2) + v(3, 2) - 1};
                 double c3[3];
                 for (int j = 0; j < 3; ++j) {
                     double c2 = 0;
                     for (int i = 0; i < 4; ++i) c2 += (c[i] - 0.5) * v(j, i);  // row vector times Vᵀ
                     // The sum is divided by the depth plus 1/32, here 0.781, then scaled by 0.25
                     // and centred on 0.5 to fit a byte.
                     c3[j] = 0.25 * c2 / (1 - d + 1 / 32.0) + 0.5 - v1[j] / 4;
                 }
                 EXPECT_TRUE(PixelNear(im, x, y, Bytes(c3[0], 1 - c3[1], c3[2]), 1, true)) << x << "," << y;
             }
         },
         [](Engine& e) {
             // Depth 0.75 over the slot's part of the depth texture (texels 0..511 of 2048: the probes
             // stay in the first quarter of the coordinates).
             e.render.device->Clear(0, nullptr, gfx::CLEAR_ZBUFFER, 0, 0.75f, 0);
             // The entries set here lie off the diagonal, so mixing up rows and columns shows in
             // the result.
             gfx::Matrix v;
             v(0, 1) = 0.3f;
             v(1, 2) = -0.2f;
             v(3, 0) = 0.2f, v(3, 1) = -0.1f, v(3, 2) = 0.3f;
             e.render.view.cameraView = v;
         }},
        {"depth shadow: the light depth image shows an occluder, colour less (1 − s)", Picture::kFlat,
         "DepthShadow 3 4 5\n",
         [](Engine&, const Image& im) {
             // pos = (0, 0, −0.3); light depth 0.8 at pos: s = 0.8 − 0.2 = 0.6 → darken by 0.4.
             EXPECT_TRUE(PixelNear(im, 200, 200, {153, 98, 0, 153}, 1, true));
         },
         [](Engine& e) {
             // 51/255 − 0.5 is the z of −0.3, and 128 puts x and y next to 0.
             image_target::FillSlot(e, 3, {128, 128, 51, 255});
             // The left half holds the light depth 204/255 = 0.8 of the occluder, the right half
             // 0.25, so the half that is read decides the shadow.
             FillSlotHalves(e, 4, {204, 0, 0, 255}, {64, 0, 0, 255});
             // Darkening by 0.4 leaves red at 153, green at 200 − 102 = 98, and stops blue at 0 as
             // 100 − 102 is negative.
             image_target::FillSlot(e, 5, {255, 200, 100, 255});
             e.render.view.storedViewWorld = gfx::Identity();
         }},
        {"depth shadow: the stored view-world matrix moves the look-up into the unshadowed half",
         Picture::kFlat, "DepthShadow 3 4 5 0 255\n",
         [](Engine&, const Image& im) {
             // pv.x = 0.002 + 0.5 · (−0.2), over pv.z + 1/32 = −0.269: reads x = 0.86, depth 0.25.
             EXPECT_TRUE(PixelNear(im, 200, 200, {255, 200, 100, 255}, 1, true));
         },
         [](Engine& e) {
             image_target::FillSlot(e, 3, {128, 128, 51, 255});
             FillSlotHalves(e, 4, {204, 0, 0, 255}, {64, 0, 0, 255});
             image_target::FillSlot(e, 5, {255, 200, 100, 255});
             e.render.view.storedViewWorld = gfx::Identity();
             // The fourth row is the translation for row vectors. (0.002 − 0.1)/−0.269 = 0.36, and
             // 0.5 + 0.36 = 0.86 lies beyond the slot's edge at 0.5.
             e.render.view.storedViewWorld(3, 0) = -0.2f;
         }},
    };
    auto e = gl_engine::Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunCase(*e, c);
        c.check(*e, image_target::Read(*e));
        gfx::Device& d = *e->render.device;
        // From here on the device and engine state is checked after every case: a shader, blend or
        // sampler setting left behind would alter whatever is drawn next.
        EXPECT_EQ(d.GetPixelShader(), nullptr);
        EXPECT_EQ(d.GetVertexShader(), nullptr);
        EXPECT_EQ(e->render.quad.copyFilter, 0u);
        EXPECT_EQ(e->render.quad.copyMipFlag, 0);
        EXPECT_EQ(d.GetSamplerState(0, gfx::SAMP_MIPFILTER), gfx::TEXF_NONE);
        EXPECT_EQ(d.GetSamplerState(0, gfx::SAMP_ADDRESSU), gfx::TADDRESS_WRAP);
        EXPECT_EQ(d.GetSamplerState(0, gfx::SAMP_ADDRESSV), gfx::TADDRESS_WRAP);
        EXPECT_EQ(d.GetRenderState(gfx::RS_ALPHABLENDENABLE), 0u);
        EXPECT_TRUE(e->messages.shown.empty());
    }
}

// A copy set made larger (here by the slot scale, as the back buffer's scale does for the screen)
// is read further down its mip chain: the mip and zoom blurs of a picture twice the size spread an
// edge over twice the texels, the same part of the picture. Read at the nominal levels, the blur of
// the large picture would reach half as far.
TEST(ImageFilters, MipLevelsFollowALargerCopySet) {
    const char* const texts[] = {"MipBlur 21 0 0 0 0\n", "ZoomBlur 3 0 0 0 1 0 0 0\n"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Fresh engines for each filter: one run after the other on the same engine is not what is
        // checked here.
        auto small = gl_engine::Make();
        // Built by hand because the slot scale has to be in the options when the resources are
        // created.
        auto large = std::make_unique<Engine>();
        large->messages.quiet = true;
        render::CreateOptions options;
        options.slotScale = 2;
        // An ASSERT, as the steps below cannot run without the device and its resources.
        ASSERT_TRUE(render::CreateDeviceAndResources(large->render, options, large->messages,
                                                     &res::EmbeddedResources()));
        const auto run = [&](Engine& e, int size) {
            image_target::SlotScene(e, size);
            // Has to follow SlotScene, so that the copies chosen belong to the slots now in use.
            render::PointCopyTextures(e.render);  // the sets of the slots' scale
            gfx::Device& d = *e.render.device;
            Fill(d, 0, 0, size / 2, size, kLeft);
            Fill(d, size / 2, 0, size, size, kRight);
            EXPECT_TRUE(gl_engine::Run(e, text));
            return image_target::Read(e);
        };
        const Image a = run(*small, kSize);
        const Image b = run(*large, 2 * kSize);
        // Confirms the premise: unless the copies really are 1024 wide, the comparison says
        // nothing about the choice of mip level.
        EXPECT_EQ(large->render.copyTextures[0]->Width(), 2 * kSize);
        // Red across the edge: small pixel x against the mean of large pixels 2x, 2x + 1.
        const int y = 100;
        int spread = 0;
        for (int x = 200; x < 312; ++x) {
            const Rgba& s = a(x, y);
            // One row is enough, since the picture does not change along y.
            const Rgba& l0 = b(2 * x, 2 * y);
            const Rgba& l1 = b(2 * x + 1, 2 * y);
            EXPECT_NEAR(s.r, (l0.r + l1.r) / 2.0, 8) << "x " << x;
            // Counts the pixels of mixed red, more than 5 levels away from both plain colours. Two
            // pictures left unblurred would agree perfectly above, so the count must show a
            // spread.
            if (s.r > kLeft.r + 5 && s.r < kRight.r - 5) ++spread;
        }
        EXPECT_GT(spread, 4);  // the edge is blurred at all
    }
}
