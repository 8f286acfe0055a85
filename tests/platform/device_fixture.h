// A headless device with small targets and helpers to draw quads and read pixels back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device.h"

namespace testgfx {

using namespace gfx;

// The engine's 68-byte vertex (format 0x552).
struct Vertex68 {
    float x, y, z;
    float nx, ny, nz;
    std::uint32_t diffuse;
    // Five coordinate pairs take 40 bytes, which with 12 for position, 12 for normal and 4 for
    // colour make 68.
    float uv[5][2];
};
static_assert(sizeof(Vertex68) == 68);

// The fields follow the byte order Read returns, because At fills them by position.
struct Bgra {
    int b, g, r, a;
};

// Value initialisation leaves nx, ny and coordinate sets 1 to 4 at zero; the normal points along
// −z.
inline Vertex68 V(float x, float y, float z, std::uint32_t color, float u = 0, float v = 0) {
    Vertex68 o{};
    o.x = x, o.y = y, o.z = z;
    o.nz = -1;
    o.diffuse = color;
    o.uv[0][0] = u, o.uv[0][1] = v;
    return o;
}

class DeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DeviceOptions o;
        o.backBufferWidth = 64;
        o.backBufferHeight = 32;
        std::string error;
        dev = Device::Create(o, &error);
        // A failure here skips the test body but still runs TearDown, hence the null check there.
        ASSERT_TRUE(dev) << error;
        dev->SetFVF(kFvfVertex68);
        dev->SetRenderState(RS_LIGHTING, 0);
        dev->SetRenderState(RS_CULLMODE, CULL_NONE);
        dev->SetRenderState(RS_ZENABLE, 0);
    }
    void TearDown() override {
        if (dev) {
            EXPECT_EQ(dev->TakeGlError(), 0u);
        }
    }

    std::unique_ptr<Texture> Target(int w, int h, Format f = FMT_A8R8G8B8, int levels = 1) {
        return dev->CreateTexture(w, h, levels, USAGE_RENDERTARGET, f, POOL_DEFAULT);
    }
    // A managed A8R8G8B8 texture filled from 0xAARRGGBB texels, row by row.
    std::unique_ptr<Texture> Image(int w, int h, const std::vector<std::uint32_t>& texels) {
        auto t = dev->CreateTexture(w, h, 1, 0, FMT_A8R8G8B8, POOL_MANAGED);
        LockedRect l;
        EXPECT_EQ(t->LockRect(0, &l, nullptr, LOCK_DISCARD), D3D_OK);
        // Rows are copied one at a time because Pitch may be larger than w * 4. `texels` must hold
        // at least w * h values.
        for (int y = 0; y < h; ++y)
            std::memcpy(static_cast<std::uint8_t*>(l.pBits) + y * l.Pitch, &texels[size_t(y) * w],
                        size_t(w) * 4);
        t->UnlockRect(0);
        return t;
    }
    std::unique_ptr<Texture> Solid(std::uint32_t color) { return Image(1, 1, {color}); }

    // Draws a quad covering the viewport (clip −1..1) with texture coordinates 0..1 on set 0.
    void Quad(std::uint32_t color, float z = 0.5f) {
        const Vertex68 v[4] = {V(-1, 1, z, color, 0, 0), V(1, 1, z, color, 1, 0), V(1, -1, z, color, 1, 1),
                               V(-1, -1, z, color, 0, 1)};
        // A failed assertion returns only from Quad; the calling test carries on.
        ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, v, sizeof(Vertex68)), D3D_OK);
    }

    std::vector<std::uint8_t> Read(Surface* s) {
        std::vector<std::uint8_t> px(size_t(s->Width()) * s->Height() * 4);
        EXPECT_TRUE(dev->ReadPixels(s, px.data(), PixelOrder::kBGRA));
        return px;
    }
    // Reads the whole surface back on every call, then picks one pixel. On a 64-wide surface (5,
    // 5) starts at byte (5 * 64 + 5) * 4 = 1300. The coordinates are not range-checked.
    Bgra At(Surface* s, int x, int y) {
        const auto px = Read(s);
        const size_t i = (size_t(y) * s->Width() + x) * 4;
        return {px[i], px[i + 1], px[i + 2], px[i + 3]};
    }

    std::unique_ptr<Device> dev;
};

// Expects every channel within `tol` of the expected 0..255 values (b, g, r, a).
inline void ExpectNear(const Bgra& got, int r, int g, int b, int a, int tol = 1,
                       const std::string& what = "") {
    EXPECT_NEAR(got.r, r, tol) << what << " red";
    EXPECT_NEAR(got.g, g, tol) << what << " green";
    EXPECT_NEAR(got.b, b, tol) << what << " blue";
    // A negative `a` leaves alpha unchecked.
    if (a >= 0) {
        EXPECT_NEAR(got.a, a, tol) << what << " alpha";
    }
}

// Clamping comes first, so sums above 1 give 255 and negative differences give 0. Halves round up:
// 0.5 gives 127.5, hence 128.
inline int To8(double v) {
    return int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

}  // namespace testgfx
