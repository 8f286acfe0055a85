/*
 * Pins the mesh noise and interpolation helpers to known numbers, with no engine or device. The
 * noise checks build on each other: the raw hash is compared with fixed values, then the smoothed
 * hash serves as the reference for the fractal and lattice noise. The vertex checks write
 * midpoints into the same staging array they read from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "mesh/grid_math.h"
#include "mesh/noise.h"

TEST(Noise, HashMatchesTheIntegerFormula) {
    // Worked out independently with arbitrary-precision integers masked to 32 bits.
    struct Case {
        int i, j;
        double value;
    };
    const Case cases[] = {
        {0, 0, -0.2817909838631749},         {1, 0, -0.2263730512931943},
        {0, 1, 0.20434398483484983},         {-3, 7, -0.10486400965601206},
        {2147483647, 1, 0.6664788378402591}, {123456, -98765, 0.9084698734804988},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(mesh::HashNoise(c.i, c.j), float(c.value)) << c.i << "," << c.j;
    EXPECT_NEAR(mesh::SmoothNoise(0, 0), 0.007429826073348522, 1e-7);
}

TEST(Noise, FractalNoiseAtTheCentreIsTheSmoothedHashTimesTheAmplitudeSum) {
    const std::array<float, 8> zero{};
    // Eight octaves whose amplitudes halve from 1/2 to 1/256 sum to 255/256 = 0.99609375.
    const float expected = std::fabs(mesh::SmoothNoise(0, 0)) * 0.99609375f;
    EXPECT_NEAR(expected, 0.0074008033152495045, 1e-7);
    // With zero offsets, scale must act about (0.5, 0.5), so even 0 and 100 leave the centre's
    // value unchanged.
    for (float scale : {0.0f, 1.0f, 3.7f, 100.0f}) {
        EXPECT_FLOAT_EQ(mesh::FractalNoise(0.5f, 0.5f, scale, zero), expected) << scale;
    }
    // Lattice points give the smoothed hash; half a cell gives the mean of the corners' lerps.
    EXPECT_FLOAT_EQ(mesh::ValueNoise2(2.0f, 3.0f), mesh::SmoothNoise(2, 3));
    const float bottom = (mesh::SmoothNoise(2, 3) + mesh::SmoothNoise(3, 3)) / 2;
    const float top = (mesh::SmoothNoise(2, 4) + mesh::SmoothNoise(3, 4)) / 2;
    EXPECT_NEAR(mesh::ValueNoise2(2.5f, 3.5f), (bottom + top) / 2, 1e-6);
    // Both coordinates lie far outside the int range; only a finite result is required, not a
    // particular value.
    EXPECT_TRUE(std::isfinite(mesh::ValueNoise2(3e12f, -1e30f)));
}

TEST(GridMath, InterpolatorsHitTheirEnds) {
    EXPECT_FLOAT_EQ(mesh::CosineLerp(2, 6, 0), 2);
    EXPECT_FLOAT_EQ(mesh::CosineLerp(2, 6, 1), 6);
    EXPECT_FLOAT_EQ(mesh::CosineLerp(2, 6, 0.5f), 4);
    EXPECT_FLOAT_EQ(mesh::CatmullRom(1, 2, 4, 8, 0), 2);
    EXPECT_FLOAT_EQ(mesh::CatmullRom(1, 2, 4, 8, 1), 4);
    // The halfway weights are -1, 9, 9, -1 over 16, giving 45 / 16 = 2.8125.
    EXPECT_FLOAT_EQ(mesh::CatmullRom(1, 2, 4, 8, 0.5f), (-1 + 9 * 2 + 9 * 4 - 8) / 16.0f);
    const float t[] = {0, 0.25f, 0.5f, 0.75f, 1};
    const float g[] = {10, 15, 20, 35, 50};  // a = 10, b = 20, c = 50
    for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(mesh::Gradient3(10, 20, 50, t[k]), g[k]) << t[k];
    // The fraction keeps its sign, as truncation towards zero does; subtracting the floor would
    // give 0.75 here.
    EXPECT_FLOAT_EQ(mesh::Frac(-1.25f), -0.25f);
    EXPECT_FLOAT_EQ(mesh::Frac(3.75f), 0.75f);
}

TEST(GridMath, MidpointsAverageAttributesAndKeepColourAndTangents) {
    auto staging = std::make_unique<render::VertexStaging>();
    render::Vertex* v = staging->vertices.data();
    for (int i = 0; i < 4; ++i) {
        v[i].x = float(i);
        v[i].y = float(i * i);
        v[i].nx = float(i);
        v[i].uv[0][0] = float(i);
        v[i].uv[1][1] = float(10 * i);
    }
    // Vertex 9 lies apart from the four sources, and its preset colour and tangent must survive
    // both midpoint calls.
    v[9].diffuse = 0xFF112233;
    render::SetTangent(v[9], 5, 6, 7);
    const std::span<const render::Vertex> src(staging->vertices.data(), staging->vertices.size());

    mesh::MidpointVertex(*staging, 9, 1, 3, src);
    EXPECT_FLOAT_EQ(v[9].x, 2);
    EXPECT_FLOAT_EQ(v[9].y, 5);
    EXPECT_FLOAT_EQ(v[9].nx, 2);
    EXPECT_FLOAT_EQ(v[9].uv[0][0], 2);
    EXPECT_FLOAT_EQ(v[9].uv[1][1], 20);
    EXPECT_EQ(v[9].diffuse, 0xFF112233u);
    EXPECT_FLOAT_EQ(v[9].uv[2][0], 5);

    // The new point falls between 1 and 2, with 0 and 3 shaping the curve: y = (0 + 9 * 1 + 9 * 4
    // - 9) / 16 = 2.25, where a plain average would give 2.5.
    mesh::CubicMidpointVertex(*staging, 9, 0, 1, 2, 3, src);
    EXPECT_FLOAT_EQ(v[9].x, 1.5f);   // evenly spaced points: the midpoint
    EXPECT_FLOAT_EQ(v[9].y, 2.25f);  // y = i^2 is reproduced exactly
    EXPECT_FLOAT_EQ(v[9].nx, 1.5f);
    EXPECT_FLOAT_EQ(v[9].uv[2][0], 5);

    // The capacity is the first index past the end, so vertex 9 must keep the 1.5 from the cubic
    // call.
    mesh::MidpointVertex(*staging, 9, 1, render::kVertexCapacity, src);  // outside: nothing
    mesh::MidpointVertex(*staging, -1, 1, 2, src);
    EXPECT_FLOAT_EQ(v[9].x, 1.5f);
}
