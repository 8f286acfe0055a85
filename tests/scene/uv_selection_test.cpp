// Texture-coordinate and selection modifiers on staged grids, without a device.
#include <gtest/gtest.h>

#include <cmath>

#include "chain_fixture.h"

using chain_fixture::Frame;
using chain_fixture::V;
using chain_fixture::Weight;

namespace {

// A 10 x 10 plane, one unit per cell, x from -5 (column 0) to 5, y from 5 (row 0) to -5.
const std::string kPlane = "MeshPlane 0 0 0 10000 10000 0 0 0 10 10 0\n";

}  // namespace

TEST(UvModifiers, OffsetFlipScaleOnTheChosenSet) {
    struct Case {
        const char* record;
        float u, v;  // of vertex 1 (column 1, row 0), set 0 starting at (0.1, 1)
    } cases[] = {
        {"UvOffset 250 -500 0\n", 0.35f, 0.5f}, {"UvFlip 0 0\n", -0.1f, 1.0f},
        {"UvFlip 7 0\n", 0.1f, -1.0f},          {"UvScale 1 1 0\n", 0.1f, 1.0f},
        {"UvScale 2 -3 0\n", 0.2f, -3.0f},      {"UvOffset 250 -500 2\n", 0.1f, 1.0f},  // set 2: nothing
        {"UvFlip 0 -1\n", 0.1f, 1.0f},
    };
    for (const Case& c : cases) {
        const auto e = Frame(kPlane + c.record);
        EXPECT_FLOAT_EQ(V(*e, 1).uv[0][0], c.u) << c.record;
        EXPECT_FLOAT_EQ(V(*e, 1).uv[0][1], c.v) << c.record;
    }
    // Set 1 is changed, set 0 left alone.
    const auto e = Frame(kPlane + "UvOffset 250 0 1\n");
    EXPECT_FLOAT_EQ(V(*e, 1).uv[1][0], V(*Frame(kPlane), 1).uv[1][0] + 0.25f);
    EXPECT_FLOAT_EQ(V(*e, 1).uv[0][0], 0.1f);
}

TEST(UvModifiers, SwirlAndLensStayInsideTheirRadius) {
    const auto plain = Frame(kPlane);
    // Radius 0, or a centre off the grid (p1 = 3000: cx = 5.5 + 10), change nothing.
    for (const char* record :
         {"UvSwirl 0 0 0 500 1 0\n", "UvSwirl 3000 0 3 500 1 0\n", "UvLens 0 -4000 3 64 0\n"}) {
        const auto e = Frame(kPlane + record);
        for (int i = 0; i < 121; ++i) {
            EXPECT_EQ(V(*e, i).uv[0][0], V(*plain, i).uv[0][0]) << record << i;
            EXPECT_EQ(V(*e, i).uv[0][1], V(*plain, i).uv[0][1]) << record << i;
        }
    }
    // Lens of radius 2 about the centre (5.5, 5.5) cells, (0.5, 0.5) in texture space: vertex (4, 5)
    // at 1.58 cells scales about the centre by 1 + 2 (2 - d) / 2; vertex (5, 8) beyond keeps.
    const auto lens = Frame(kPlane + "UvLens 0 0 2 64 0\n");
    const float d = std::sqrt(2.5f), s = 2.0f * (2.0f - d) / 2.0f + 1.0f;
    EXPECT_NEAR(V(*lens, 5 * 11 + 4).uv[0][0], 0.5f + s * (0.4f - 0.5f), 1e-6);
    EXPECT_NEAR(V(*lens, 5 * 11 + 4).uv[0][1], 0.5f, 1e-6);
    EXPECT_EQ(V(*lens, 8 * 11 + 5).uv[0][1], V(*plain, 8 * 11 + 5).uv[0][1]);
    // Swirl turns a vertex inside by (p4/10) sin(pi p5 (t - d)/t) / 100 radians about the centre:
    // column 7, row 5, at d = 1.58 cells.
    const auto swirl = Frame(kPlane + "UvSwirl 0 0 3 1000 1 0\n");
    const int i = 5 * 11 + 7;
    const float angle = 100.0f * std::sin(3.14159265f * (3 - d) / 3) / 100.0f;
    const float u0 = V(*plain, i).uv[0][0] - 0.5f, v0 = V(*plain, i).uv[0][1] - 0.5f;
    EXPECT_NEAR(V(*swirl, i).uv[0][0], 0.5f + std::cos(angle) * u0 + std::sin(angle) * v0, 1e-5);
    EXPECT_NEAR(V(*swirl, i).uv[0][1], 0.5f + std::cos(angle) * v0 - std::sin(angle) * u0, 1e-5);
    // Far outside the radius nothing turns.
    EXPECT_EQ(V(*swirl, 0).uv[0][0], V(*plain, 0).uv[0][0]);
}

TEST(UvModifiers, WobbleDisplacesAcrossTheOtherAxis) {
    const auto plain = Frame(kPlane);
    // Mode 0: v moves by a sin(2 pi c / 11), u by b sin(2 pi r / 11); mode 1 the other way round.
    auto e = Frame(kPlane + "UvWobble 100 0 0 0 0 0\n");
    const int i = 2 * 11 + 3;
    EXPECT_NEAR(V(*e, i).uv[0][1] - V(*plain, i).uv[0][1], 0.1f * std::sin(2 * 3.14159265f * 3 / 11), 1e-6);
    EXPECT_FLOAT_EQ(V(*e, i).uv[0][0], V(*plain, i).uv[0][0]);
    e = Frame(kPlane + "UvWobble 0 100 0 0 1 0\n");
    EXPECT_NEAR(V(*e, i).uv[0][1] - V(*plain, i).uv[0][1], 0.1f * std::sin(2 * 3.14159265f * 2 / 11), 1e-6);
}

TEST(Selection, SphereOperationsAndFalloffs) {
    // Replace with the full falloff: a hard edge, 255 inside and 0 outside (radius 2.5).
    auto e = Frame(kPlane + "SelectSphere 0 0 0 0 5000 0 3\n");
    EXPECT_EQ(Weight(*e, 5, 5), 255);
    EXPECT_EQ(Weight(*e, 7, 5), 255);  // d = 2
    EXPECT_EQ(Weight(*e, 8, 5), 0);    // d = 3
    EXPECT_EQ(Weight(*e, 0, 0), 0);
    // Exponential with strength 0: e^1 x 255 = 693 at the centre (the upper bound is 1255).
    e = Frame(kPlane + "SelectSphere 1 0 0 0 5000 0 2\n");
    EXPECT_EQ(Weight(*e, 5, 5), 693);
    EXPECT_EQ(Weight(*e, 0, 0), 255);  // outside: kept by operation 1
    struct Case {
        int falloff;
        float d;  // distance of vertex (5 + k, 5) from the centre, radius 2.5
        int k;
    } cases[] = {{0, 0, 0}, {0, 2, 2}, {1, 0, 0}, {1, 1, 1}, {1, 2, 2}};
    for (const Case& c : cases) {
        e = Frame(kPlane + "SelectSphere 0 0 0 0 5000 100 " + std::to_string(c.falloff) + "\n");
        const float t = 1 - c.d / 2.5f, pi = 3.14159265f;
        const float raw = c.falloff == 0 ? t * 355 : (0.5f * std::sin(t * pi - pi / 2) + 0.5f) * 355;
        EXPECT_EQ(Weight(*e, 5 + c.k, 5), int(std::min(raw, 255.0f))) << c.falloff << " " << c.d;
    }
    // Clear inside; an unknown operation changes nothing.
    e = Frame(kPlane + "SelectSphere 2 0 0 0 5000 0 3\n");
    EXPECT_EQ(Weight(*e, 5, 5), 0);
    EXPECT_EQ(Weight(*e, 0, 0), 255);
    e = Frame(kPlane + "SelectSphere -1 0 0 0 5000 0 3\n");
    EXPECT_EQ(Weight(*e, 5, 5), 255);
}

TEST(Selection, BoxInvertNoneAndLattice) {
    // Box 4 x 2 x 1 about the centre: inside strictly; the falloff radius is (2 + 1 + 0.5) / 3.
    auto e = Frame(kPlane + "SelectBox 0 0 0 0 4000 2000 1000 0 3\n");
    EXPECT_EQ(Weight(*e, 6, 5), 255);  // (1, 0)
    EXPECT_EQ(Weight(*e, 7, 5), 0);    // x = 2 is on the face, not inside
    EXPECT_EQ(Weight(*e, 5, 4), 0);    // y = 1 likewise
    e = Frame(kPlane + "SelectInvert\n");
    EXPECT_EQ(Weight(*e, 3, 3), 0);
    e = Frame(kPlane + "SelectNone\nSelectInvert\n");
    EXPECT_EQ(Weight(*e, 3, 3), 255);
    // Every other vertex of every other row.
    e = Frame(kPlane + "SelectLatticeClear 2 2 0 0\n");
    EXPECT_EQ(Weight(*e, 0, 0), 0);
    EXPECT_EQ(Weight(*e, 1, 0), 255);
    EXPECT_EQ(Weight(*e, 0, 1), 255);
    EXPECT_EQ(Weight(*e, 10, 10), 0);
    // Negative or zero steps neither hang nor write: all weights stay 255.
    for (const char* record : {"SelectLatticeClear -1 2 0 0\n", "SelectLatticeClear 2 -3 0 0\n",
                               "SelectLatticeClear 0 1 0 0\n", "SelectLatticeClear 1 1 0 11\n"}) {
        e = Frame(kPlane + record);
        for (int r = 0; r <= 10; ++r) {
            for (int c = 0; c <= 10; ++c) EXPECT_EQ(Weight(*e, c, r), 255) << record;
        }
    }
}
