/*
 * Runs operator records as text on an engine and checks what they leave behind: staged vertices
 * and indices, pixels read back from the back buffer, and device states. The grid and blend tests
 * start from the black 2D scene of scene_2d::Make, whose camera view carries 7 in m[14], so a
 * restored view can be told from any other. The coordinate modifier tests draw nothing: they write
 * vertices straight into staging, run one record and compare the coordinates. Where cases share an
 * engine, each one first resets the state it is about to check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "../scene/gl_engine.h"
#include "mesh/grid.h"
#include "scene_2d.h"

using gl_engine::Rgba;

namespace {

// The row length is the 1280-pixel back buffer's, so `px` must be a whole frame; x and y are not
// range-checked.
const Rgba& At(const std::vector<Rgba>& px, int x, int y) {
    return px[std::size_t(y) * 1280 + std::size_t(x)];
}

// The 2D viewport (x 384..895, y 104..615) in four cleared quadrants: red, green / blue, white.
void Quadrants(Engine& e) {
    // Right and bottom are exclusive, so the quadrants meet at column 640 and row 360 without
    // overlap and end at 895 and 615.
    const std::pair<gfx::Rect, std::uint32_t> q[4] = {{{384, 104, 640, 360}, 0xFFFF0000},
                                                      {{640, 104, 896, 360}, 0xFF00FF00},
                                                      {{384, 360, 640, 616}, 0xFF0000FF},
                                                      {{640, 360, 896, 616}, 0xFFFFFFFF}};
    for (const auto& [rect, colour] : q) e.render.device->Clear(1, &rect, gfx::CLEAR_TARGET, colour, 1, 0);
}

// Alpha is left out of the comparison.
bool Near(const Rgba& a, const Rgba& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

}  // namespace

TEST(ScreenGrid, StagesTheGridRowsFromTheTopWithItsCellTriangles) {
    auto e = scene_2d::Make();
    ASSERT_TRUE(gl_engine::Run(*e, "ScreenGrid columns=2 rows=2 blend=0\n"));
    // 2 x 2 cells have 3 x 3 = 9 vertices, and two triangles each: 4 · 2 = 8 primitives, 8 · 3 =
    // 24 indices.
    EXPECT_EQ(e->staging.vertex.vertexCount, 9);
    EXPECT_EQ(e->staging.vertex.indexCount, 24);
    EXPECT_EQ(e->staging.vertex.primitiveCount, 8);
    EXPECT_EQ(e->mesh->grid.w, 2);
    EXPECT_EQ(e->mesh->grid.h, 2);
    for (int r = 0; r <= 2; ++r)
        for (int c = 0; c <= 2; ++c) {
            const render::Vertex& v = e->staging.vertex.vertices[std::size_t(r * 3 + c)];
            // The viewport spans −2 to 2 units on both axes, so two cells step by 4 / 2 = 2 units.
            // y falls as r grows, which puts row 0 at the top, where v is 0.
            EXPECT_FLOAT_EQ(v.x, -2.0f + 2.0f * float(c));
            EXPECT_FLOAT_EQ(v.y, 2.0f - 2.0f * float(r));
            EXPECT_FLOAT_EQ(v.uv[0][0], 0.5f * float(c));
            EXPECT_FLOAT_EQ(v.uv[0][1], 0.5f * float(r));
            EXPECT_EQ(v.diffuse, 0x00FFFFFFu);
        }
    // Cells are stored row by row with six indices each, so cell (1, 1) is number 3 and starts at
    // 3 · 6 = 18. Its top-left vertex is 1 · 3 + 1 = 4, with 5 to the right, 7 below and 8
    // diagonally opposite; both triangles share the edge 5–7 and wind the same way.
    const std::uint32_t* idx = e->staging.index.indices.data() + 18;  // cell (1, 1): a = 4
    EXPECT_EQ(std::vector<std::uint32_t>(idx, idx + 6), (std::vector<std::uint32_t>{4, 5, 7, 5, 8, 7}));
    EXPECT_EQ(e->render.device->GetTexture(0), e->render.copyTextures[0]);
    EXPECT_EQ(e->render.device->GetTransform(gfx::TS_VIEW).m[14], 7.0f) << "the camera view is restored";
}

TEST(ScreenGrid, GridsWithNoCellsOrMoreVerticesThanASlotDrawNothing) {
    // The limit is tested from both sides: 511 x 511 cells need 512 · 512 = 262144 vertices and
    // are drawn, while 512 x 511 need 513 · 512 = 262656 and are not. 8 x 32767 exceeds it with
    // one short side, and −1 x 3 gives 0 · 4 = 0 vertices.
    struct Case {
        int w, h;
        bool drawn;
    } cases[] = {{0, 5, false},     {5, 0, false},     {-1, 3, false},
                 {512, 511, false}, {8, 32767, false}, {511, 511, true}};
    auto e = scene_2d::Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        // Identity has 0 in m[14], so the 7 found after the run must come from this case and not
        // from the one before.
        e->render.device->SetTransform(gfx::TS_VIEW, gfx::Identity());
        // 77 is a marker no case stages, which separates a count left alone from one set to 0.
        e->staging.vertex.vertexCount = 77;
        ASSERT_TRUE(gl_engine::Run(
            *e, "ScreenGrid columns=" + std::to_string(c.w) + " rows=" + std::to_string(c.h) + "\n"));
        // A zero side stops before staging; any other grid that draws nothing stages counts 0.
        EXPECT_EQ(e->staging.vertex.vertexCount,
                  c.drawn ? (c.w + 1) * (c.h + 1) : (c.w == 0 || c.h == 0 ? 77 : 0));
        // The requested size is recorded even when the grid is refused, negative sides included.
        EXPECT_EQ(e->mesh->grid.w, c.w);
        EXPECT_EQ(e->mesh->grid.h, c.h);
        EXPECT_EQ(e->render.device->GetTransform(gfx::TS_VIEW).m[14], 7.0f);
    }
}

TEST(ScreenGrid, OneCellRedrawsTheImageAndAQuarterTurnOfItsCoordinatesTurnsIt) {
    auto e = scene_2d::Make();
    Quadrants(*e);
    const auto before = gl_engine::Read(*e);
    ASSERT_TRUE(gl_engine::Run(*e, "ScreenGrid columns=1 rows=1 blend=0\n"));
    const auto after = gl_engine::Read(*e);
    // Mismatches are counted, so a shifted picture gives one failure and not thousands.
    int off = 0;
    for (int y = 104; y < 616; ++y)
        for (int x = 384; x < 896; ++x) {
            // Two pixels either side of a colour edge may take some of the neighbour when resampled.
            const bool edge =
                std::abs(x - 640) < 2 || std::abs(y - 360) < 2 || x < 386 || x > 893 || y < 106 || y > 613;
            if (!edge && !Near(At(before, x, y), At(after, x, y), 1)) ++off;
        }
    EXPECT_EQ(off, 0);

    // The screen point (u, v) now shows the image at (v, 1 − u) (coordinates wrap): top left shows the
    // bottom left (blue), top right the top left (red), bottom left the bottom right (white), bottom
    // right the top right (green).
    Quadrants(*e);
    // The angle is in tenths of a degree, so 900 is a quarter turn: u' = v and v' = −u, which
    // wraps to 1 − u. Screen point (500, 220) has u = v = 0.227 and so samples (0.227, 0.773), in
    // the blue quadrant. UvRotate follows ScreenGrid in the text, yet the drawn picture must
    // already carry its coordinates.
    ASSERT_TRUE(gl_engine::Run(*e, "ScreenGrid columns=4 rows=4 blend=0\nUvRotate angle=900 set=0\n"));
    const auto turned = gl_engine::Read(*e);
    const struct {
        int x, y;
        Rgba colour;
    } expect[] = {{500, 220, {0, 0, 255}},
                  {780, 220, {255, 0, 0}},
                  {500, 500, {255, 255, 255}},
                  {780, 500, {0, 255, 0}}};
    for (const auto& p : expect) EXPECT_TRUE(Near(At(turned, p.x, p.y), p.colour, 2)) << p.x << "," << p.y;
}

TEST(TextureCombine, ModesFollowTheBlendAndStageEquations) {
    // First texture A and second texture B, uniform; grey levels 204 (0.8) and 153 (0.6).
    const double a[3] = {200 / 255.0, 100 / 255.0, 50 / 255.0};
    const double b[3] = {230 / 255.0, 30 / 255.0, 200 / 255.0}, bAlpha = 128 / 255.0;
    using F = std::function<double(double cur, double t, int channel)>;
    // Results saturate to 0..1: red in mode 0 is 0.627 + 0.541 = 1.169, expected as 255.
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    // The dot product sums over the channels, so mode 14 expects one grey in all three, here about
    // 0.0996 or byte 25, and ignores the per-channel arguments.
    const double dot = 4 * ((b[0] - 0.5) * (a[0] * 0.8 - 0.5) + (b[1] - 0.5) * (a[1] * 0.8 - 0.5) +
                            (b[2] - 0.5) * (a[2] * 0.8 - 0.5));
    // For modes 0..4 `cur` is A × 0.8 and `t` is B × 0.6; for modes 5..14 `t` is B itself.
    const struct {
        // Mode 15 is missing from the table because it draws nothing; the next test covers it.
        int mode;
        F f;
    } cases[] = {
        {0, [&](double c, double t, int) { return clamp(c + t); }},
        {1, [&](double c, double t, int) { return clamp(t - c); }},
        {2, [&](double c, double t, int) { return clamp(c - t); }},
        {3, [&](double c, double t, int) { return std::min(c, t); }},
        {4, [&](double c, double t, int) { return std::max(c, t); }},
        {5, [&](double c, double t, int) { return t * c; }},
        {6, [&](double c, double t, int) { return clamp(2 * t * c); }},
        {7, [&](double c, double t, int) { return clamp(4 * t * c); }},
        {8, [&](double c, double t, int) { return clamp(t + c); }},
        {9, [&](double c, double t, int) { return clamp(t + c - 0.5); }},
        {10, [&](double c, double t, int) { return clamp(2 * (t + c - 0.5)); }},
        {11, [&](double c, double t, int) { return clamp(t - c); }},
        {12, [&](double c, double t, int) { return clamp(t + c - t * c); }},
        {13, [&](double c, double t, int) { return clamp(t + bAlpha * c); }},
        {14, [&](double, double, int) { return clamp(dot); }},
        {16, [&](double, double t, int) { return t * 0.8; }},  // the environment (B) × the first grey
    };
    auto e = scene_2d::Make();
    scene_2d::FillSlot(*e, 5, 0xFFC86432);
    // The alpha 0x80 is the 128 / 255 of `bAlpha`, which mode 13 multiplies the first texture by.
    scene_2d::FillSlot(*e, 6, 0x80E61EC8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Without this, the previous mode's colour would still be at the centre, to be blended
        // with or mistaken for this mode's result.
        e->render.device->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1, 0);
        ASSERT_TRUE(gl_engine::Run(
            *e, "TextureCombine first=5 second=6 mode=" + std::to_string(c.mode) + " grey1=204 grey2=153\n"));
        // Both textures are uniform, so one pixel stands for the whole picture.
        const Rgba got = At(gl_engine::Read(*e), 640, 360);
        const int channels[3] = {got.r, got.g, got.b};
        for (int k = 0; k < 3; ++k) {
            const double t = c.mode <= 4 ? b[k] * 0.6 : b[k];
            EXPECT_NEAR(channels[k], gl_engine::Byte(c.f(a[k] * 0.8, t, k)), 2) << "channel " << k;
        }
    }
}

TEST(TextureCombine, ModesWithoutAnOperationDrawNothingButRestoreViewAndFilters) {
    auto e = scene_2d::Make();
    gfx::Device& d = *e->render.device;
    // White textures at full grey make any drawing visible on the black target.
    scene_2d::FillSlot(*e, 5, 0xFFFFFFFF);
    // One gap inside the mode range and one value beyond each end.
    for (int mode : {15, 17, -1}) {
        SCOPED_TRACE(mode);
        d.SetTransform(gfx::TS_VIEW, gfx::Identity());
        // Point filtering is set on purpose on both stages, so finding linear afterwards shows
        // that the operator set it even though it drew nothing.
        for (std::uint32_t s = 0; s < 2; ++s) {
            d.SetSamplerState(s, gfx::SAMP_MAGFILTER, gfx::TEXF_POINT);
            d.SetSamplerState(s, gfx::SAMP_MINFILTER, gfx::TEXF_POINT);
        }
        ASSERT_TRUE(gl_engine::Run(
            *e, "TextureCombine first=5 second=5 grey1=255 grey2=255 mode=" + std::to_string(mode) + "\n"));
        const Rgba centre = At(gl_engine::Read(*e), 640, 360);
        EXPECT_EQ(centre.r + centre.g + centre.b, 0);
        EXPECT_EQ(d.GetTransform(gfx::TS_VIEW).m[14], 7.0f);
        for (std::uint32_t s = 0; s < 2; ++s) {
            EXPECT_EQ(d.GetSamplerState(s, gfx::SAMP_MAGFILTER), gfx::TEXF_LINEAR);
            EXPECT_EQ(d.GetSamplerState(s, gfx::SAMP_MINFILTER), gfx::TEXF_LINEAR);
        }
    }
}

TEST(UvModifiers, RewriteTheChosenSetOfTheVerticesTheyVisit) {
    // Vertices 0 and 1 are staged; the grid is 2 x 0 (three vertices), so the grid modifiers also
    // visit vertex 2, a copy of vertex 0.
    const float phi = 90.0f * 3.14f / 180.0f, c = std::cos(phi), s = std::sin(phi);
    // Only the spherical rows use this exact value. The rotation rows need the 3.14 in `phi`:
    // cos(1.57) is about 0.0008, which moves a coordinate by far more than the 1e-6 tolerance.
    const float pi = std::numbers::pi_v<float>;
    // The planar rows scale by 1 − shrink / 1000: with shrinkU=500 and shrinkV=250 on plane 1, (x,
    // z) = (0.5, 0.75) becomes (0.25, 0.5625), and a shrink of −1000 doubles. Planes 0, 1 and 2
    // take (x, y), (x, z) and (y, z). The spherical row for set 0 scales asin(x) / π before adding
    // 0.5, while the one for set 1 takes the normal's x and y. UvGridScale multiplies by 1 + scale
    // / 100, so −50 halves and 100 doubles.
    struct Case {
        const char* record;
        // The set to compare, 0 or 1, since it also indexes `before`. Rows whose record names an
        // invalid set or plane use 0 and expect the staged values unchanged.
        int set;
        float u0, v0, u1, v1;
        bool grid;
    } cases[] = {
        {"UvCopySet", 1, 0.2f, 0.4f, 1, 0, false},
        {"UvPlanar set=1 shrinkU=500 shrinkV=250 plane=1", 1, 0.25f, 0.5625f, -0.5f, 0, false},
        {"UvPlanar set=0 plane=2", 0, -0.25f, 0.75f, 1, 0, false},
        {"UvPlanar set=0 shrinkU=-1000 plane=0", 0, 1.0f, -0.25f, -2, 1, false},
        {"UvPlanar set=2 plane=0", 0, 0.2f, 0.4f, 1, 0, false},
        {"UvPlanar set=0 plane=3", 0, 0.2f, 0.4f, 1, 0, false},
        {"UvSpherical set=0 shrinkU=500", 0, 0.5f * std::asin(0.5f) / pi + 0.5f,
         std::asin(-0.25f) / pi + 0.5f, 0.25f, 1, false},
        {"UvSpherical set=1 shrinkV=500", 1, 0.6f, -0.4f, 0, 0, false},
        {"UvSpherical set=0 mode=1", 0, 0.2f, 0.4f, 1, 0, false},
        {"UvRotate angle=900 set=0", 0, c * 0.2f + s * 0.4f, c * 0.4f - s * 0.2f, c, -s, true},
        {"UvRotate angle=900 set=-1", 0, 0.2f, 0.4f, 1, 0, false},
        {"UvGridScale scaleU=-50 scaleV=100 set=1", 1, 0.35f, 1.8f, 0, 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.record);
        // Each case gets its own engine because the modifiers overwrite the staged coordinates.
        auto e = gl_engine::Make(false);
        render::Vertex* v = e->staging.vertex.vertices.data();
        // Position and normal components all differ, so a modifier that reads the wrong axis or
        // the normal in place of the position gives a different number.
        v[0].x = 0.5f, v[0].y = -0.25f, v[0].z = 0.75f, v[0].nx = 0.6f, v[0].ny = -0.8f;
        v[0].uv[0][0] = 0.2f, v[0].uv[0][1] = 0.4f, v[0].uv[1][0] = 0.7f, v[0].uv[1][1] = 0.9f;
        v[1].x = -1, v[1].y = 1, v[1].nz = 1, v[1].uv[0][0] = 1;
        v[2] = v[0];
        e->staging.vertex.vertexCount = 2;
        // A 2 x 0 grid has 3 · 1 = 3 vertices, one more than `vertexCount`, so vertex 2 shows
        // which of the two counts a modifier loops over.
        e->mesh->grid = {2, 0};
        ASSERT_TRUE(gl_engine::Run(*e, std::string(k.record) + "\n"));
        EXPECT_NEAR(v[0].uv[k.set][0], k.u0, 1e-6f);
        EXPECT_NEAR(v[0].uv[k.set][1], k.v0, 1e-6f);
        EXPECT_NEAR(v[1].uv[k.set][0], k.u1, 1e-6f);
        EXPECT_NEAR(v[1].uv[k.set][1], k.v1, 1e-6f);
        const float before[2][2] = {{0.2f, 0.4f}, {0.7f, 0.9f}};  // vertex 2 as staged
        EXPECT_NEAR(v[2].uv[k.set][0], k.grid ? k.u0 : before[k.set][0], 1e-6f);
        EXPECT_NEAR(v[2].uv[k.set][1], k.grid ? k.v0 : before[k.set][1], 1e-6f);
        EXPECT_EQ(v[0].uv[1 - k.set][0], k.set == 1 ? 0.2f : 0.7f) << "the other set is untouched";
    }
}
