/*
 * Checks that light and material records fill the engine's lighting tables in the right units, and
 * that a quad lit from those tables comes out in the predicted colours. Records run as text
 * through gl_engine::Run, and the results are read from e->lighting, from the device state or from
 * pixels. The drawing test puts one material and one light in place, switches lighting on by
 * record, and only then calls DrawLitQuad, which hands the material to the device and reads the
 * target back. Expected colours are worked out by hand from the same numbers as the record text,
 * so the two must change together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gl_engine.h"
#include "platform/gfx/device.h"
#include "platform/gfx/matrix.h"
#include "render/staging.h"

using gl_engine::Byte;

namespace {

using Vertex = render::Vertex;

// A quad over the whole viewport at z = 0.5 (identity transforms), facing the viewer (normal −z),
// drawn lit with material `m` of the table and the vertex colour ignored.
std::vector<gl_engine::Rgba> DrawLitQuad(Engine& e, int m) {
    // RS_LIGHTING is not touched here, so the caller must have run LightingOn first. The states
    // below remove other influences on the colour: depth, winding, global ambient, specular and
    // texture.
    gfx::Device& d = *e.render.device;
    d.SetRenderTarget(0, e.render.backBufferSurface);
    d.Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1, 0);
    for (std::uint32_t t : {gfx::TS_WORLD, gfx::TS_VIEW, gfx::TS_PROJECTION})
        d.SetTransform(t, gfx::Identity());
    // Only the colour target was cleared, so old depth values must not be able to reject the quad.
    d.SetRenderState(gfx::RS_ZENABLE, 0);
    d.SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    d.SetRenderState(gfx::RS_AMBIENT, 0);
    d.SetRenderState(gfx::RS_SPECULARENABLE, 0);
    d.SetRenderState(gfx::RS_COLORVERTEX, 0);
    d.SetTexture(0, nullptr);
    // Stage 0 passes the lit vertex colour and alpha through.
    d.SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG1);
    d.SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_DIFFUSE);
    d.SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG1);
    d.SetTextureStageState(0, gfx::TSS_ALPHAARG1, gfx::TA_DIFFUSE);
    // The SetMaterial record fills only the table, so the draw has to pass the entry to the device
    // itself.
    d.SetMaterial(e.lighting.materials[std::size_t(m)]);
    d.SetFVF(gfx::kFvfVertex68);
    Vertex v[4]{};
    const float xy[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; ++i) {
        v[i].x = xy[i][0], v[i].y = xy[i][1], v[i].z = 0.5f;
        v[i].nz = -1;
        v[i].diffuse = 0xFF000000;  // would show black if the vertex colour drove the result
    }
    d.BeginScene();
    EXPECT_EQ(d.DrawPrimitiveUP(gfx::PT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), gfx::D3D_OK);
    d.EndScene();
    return gl_engine::Read(e);
}

// Allows two steps of 255 per channel for rounding in the lighting and in the conversion to bytes.
void ExpectPixel(const gl_engine::Rgba& px, const double rgba[4]) {
    EXPECT_NEAR(px.r, Byte(rgba[0]), 2);
    EXPECT_NEAR(px.g, Byte(rgba[1]), 2);
    EXPECT_NEAR(px.b, Byte(rgba[2]), 2);
    EXPECT_NEAR(px.a, Byte(rgba[3]), 2);
}

// After the material number come ambient, diffuse, specular and emissive in 256ths, except that
// the twelfth value is the power. Diffuse 128 256 64 192 gives 0.5, 1, 0.25, 0.75.
const char* kMaterial = "SetMaterial 5  64 32 0 256  128 256 64 192  255 255 255 7  16 0 32 0\n";

}  // namespace

TEST(LightsMaterials, RecordsFillTheTablesInTheirUnits) {
    auto e = gl_engine::Make();
    ASSERT_TRUE(gl_engine::Run(*e, kMaterial));
    const gfx::Material& m = e->lighting.materials[5];
    EXPECT_EQ(m.Ambient.r, 0.25f);
    EXPECT_EQ(m.Diffuse.g, 1.0f);  // 256 is exactly 1
    EXPECT_EQ(m.Diffuse.a, 0.75f);
    EXPECT_EQ(m.Specular.r, 0.99609375f);  // 255 is not
    EXPECT_EQ(m.Specular.a, 0.0f);         // not written
    EXPECT_EQ(m.Power, 7.0f);              // not divided
    EXPECT_EQ(m.Emissive.b, 0.125f);
    EXPECT_EQ(e->render.device->GetMaterial().Power, 0.0f) << "nothing is sent to the device";

    // A point light at the origin sits at z = 1; made directional, it keeps position and range.
    ASSERT_TRUE(gl_engine::Run(*e, "PointLight 3  0 0 0 2500  0 0 0  256 0 0  0 0 0  256 128 64\n"));
    // This is a copy, so it has to be fetched again after the next record runs.
    gfx::Light l = e->lighting.lights[3];
    EXPECT_EQ(l.Type, gfx::LIGHT_POINT);
    EXPECT_EQ(l.Position.z, 1.0f);
    EXPECT_EQ(l.Range, 2.5f);
    EXPECT_EQ(l.Attenuation1, 0.5f);
    // Unlike a material, a light reaches the device as soon as its record runs, already enabled.
    EXPECT_TRUE(e->render.device->GetLightEnable(3));
    EXPECT_EQ(e->render.device->GetLight(3).Range, 2.5f);

    ASSERT_TRUE(gl_engine::Run(*e, "DirectionalLight 3  0 1000 0  0 0 0  256 256 256\n"));
    l = e->lighting.lights[3];
    EXPECT_EQ(l.Type, gfx::LIGHT_DIRECTIONAL);
    EXPECT_EQ(l.Direction.x, 0.0f);
    EXPECT_EQ(l.Direction.y, -1.0f);  // from above: shines straight down
    EXPECT_EQ(l.Position.z, 1.0f);
    EXPECT_EQ(l.Range, 2.5f);
    EXPECT_EQ(l.Falloff, 1.0f);
    EXPECT_EQ(l.Attenuation0, 0.0f);
    EXPECT_EQ(l.Attenuation2, 1.0f);

    ASSERT_TRUE(gl_engine::Run(*e, "LightingOn\n"));
    EXPECT_EQ(e->render.device->GetRenderState(gfx::RS_LIGHTING), 1u);
    ASSERT_TRUE(gl_engine::Run(*e, "LightingOff\n"));
    EXPECT_EQ(e->render.device->GetRenderState(gfx::RS_LIGHTING), 0u);
}

TEST(LightsMaterials, NumbersOutsideTheTablesWriteNothing) {
    auto e = gl_engine::Make();
    // A full copy lets the comparison catch a stray write to any entry. Run still returns true for
    // these records, since it reports only whether the text assembles and loads.
    const render::LightingTables before = e->lighting;
    ASSERT_TRUE(gl_engine::Run(*e,
                               "SetMaterial 256 256 256 256 256 256 256 256 256\n"
                               "SetMaterial -1 256 256 256 256 256 256 256 256\n"
                               "PointLight 8 100 100 100 1000 256 256 256 256 256 256\n"
                               "PointLight -1 100 100 100 1000 256 256 256 256 256 256\n"
                               "DirectionalLight 8 0 1000 0 256 256 256 256 256 256\n"));
    EXPECT_EQ(std::memcmp(&before, &e->lighting, sizeof before), 0);
    for (std::uint32_t k = 0; k < gfx::kLights; ++k) EXPECT_FALSE(e->render.device->GetLightEnable(k)) << k;
}

// The lit colour of a fixed-function vertex: emissive + Σ attenuation · (ambient_m · ambient_l +
// diffuse_m · diffuse_l · max(0, N·L)); alpha the material's diffuse alpha; global ambient 0.
TEST(LightsMaterials, LitQuadMatchesTheFixedFunctionFormula) {
    // Must match kMaterial. Specular is left out because DrawLitQuad turns it off.
    const double ma[3] = {64 / 256.0, 32 / 256.0, 0}, md[4] = {0.5, 1, 0.25, 0.75},
                 me[3] = {16 / 256.0, 0, 0.125};

    {  // directional light from (0, 0.6, −0.8): N·L = 0.8
        // Each case uses a new engine, so a light enabled by the other one cannot add to the
        // result.
        auto e = gl_engine::Make();
        ASSERT_TRUE(gl_engine::Run(*e, std::string(kMaterial) +
                                           "DirectionalLight 2  0 600 -800  32 32 32  256 128 200  0 0 0\n"
                                           "LightingOn\n"));
        const double la[3] = {32 / 256.0, 32 / 256.0, 32 / 256.0}, ld[3] = {1, 0.5, 200 / 256.0};
        double want[4];
        // For red this is 0.0625 + 0.25 * 0.125 + 0.5 * 1 * 0.8 = 0.49375, or byte 126.
        for (int c = 0; c < 3; ++c) want[c] = me[c] + ma[c] * la[c] + md[c] * ld[c] * 0.8;
        want[3] = md[3];
        const auto px = DrawLitQuad(*e, 5);
        // A directional light has no falloff, so the centre and a point near the corner must
        // match.
        for (std::size_t at : {std::size_t(360 * 1280 + 640), std::size_t(10 * 1280 + 10)})
            ExpectPixel(px[at], want);
    }
    {  // point light at (0, 0, −1), the quad's corners 2.06 away, attenuation 1 / (1 + 0.5 d)
        auto e = gl_engine::Make();
        ASSERT_TRUE(
            gl_engine::Run(*e, std::string(kMaterial) +
                                   "PointLight 1  0 0 -2000 10000  0 64 0  256 256 128  0 0 0  256 128 0\n"
                                   "LightingOn\n"));
        // Lighting is computed at the vertices and interpolated. All four corners are equally far
        // from the light, so the centre shows the corner value: distance 2.06, N·L 0.73,
        // attenuation 0.49. Using the centre's own distance of 1.5 would predict too bright a
        // pixel.
        const double dist = std::sqrt(2.0 + 1.5 * 1.5), att = 1.0 / (1.0 + 0.5 * dist), ndotl = 1.5 / dist;
        const double la[3] = {0, 0.25, 0}, ld[3] = {1, 1, 0.5};
        double want[4];
        for (int c = 0; c < 3; ++c) want[c] = me[c] + att * (ma[c] * la[c] + md[c] * ld[c] * ndotl);
        want[3] = md[3];
        const auto px = DrawLitQuad(*e, 5);
        ExpectPixel(px[360 * 1280 + 640], want);
    }
}
