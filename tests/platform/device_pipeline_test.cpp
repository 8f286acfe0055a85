// Blending, alpha test, write masks, texture stages, lighting, fog: pixels against the formulas.
#include <functional>

#include "device_fixture.h"

using namespace testgfx;

namespace {

struct Rgba {
    double r, g, b, a;
};
Rgba Of(std::uint32_t c) {
    return {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, (c >> 24) / 255.0};
}
void ExpectColor(const Bgra& got, const Rgba& want, const std::string& what, int tol = 1) {
    ExpectNear(got, To8(want.r), To8(want.g), To8(want.b), To8(want.a), tol, what);
}

// Clip-space position of the centre of pixel (x, y) of a w x h viewport.
float ClipX(int x, int w) {
    return 2.0f * x / w - 1.0f;
}
float ClipY(int y, int h) {
    return 1.0f - 2.0f * y / h;
}

}  // namespace

TEST_F(DeviceTest, EachBlendOperationCombinesSourceAndDestination) {
    const std::uint32_t dst = 0x80669933, src = 0x40CC3333;
    const Rgba d = Of(dst), s = Of(src);
    struct Case {
        std::uint32_t op, srcBlend, destBlend;
        std::function<double(double, double, double, double)> f;  // (s, d, sa, da)
    } cases[] = {
        {BLENDOP_ADD, BLEND_ONE, BLEND_ONE, [](double s, double d, double, double) { return s + d; }},
        {BLENDOP_SUBTRACT, BLEND_ONE, BLEND_ONE, [](double s, double d, double, double) { return s - d; }},
        {BLENDOP_REVSUBTRACT, BLEND_ONE, BLEND_ONE, [](double s, double d, double, double) { return d - s; }},
        {BLENDOP_MIN, BLEND_ONE, BLEND_ONE,
         [](double s, double d, double, double) { return std::min(s, d); }},
        {BLENDOP_MAX, BLEND_ONE, BLEND_ONE,
         [](double s, double d, double, double) { return std::max(s, d); }},
        {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA,
         [](double s, double d, double sa, double) { return s * sa + d * (1 - sa); }},
        {BLENDOP_ADD, BLEND_DESTCOLOR, BLEND_ZERO, [](double s, double d, double, double) { return s * d; }},
    };
    Surface* bb = dev->GetBackBuffer();
    dev->SetRenderState(RS_ALPHABLENDENABLE, 1);
    for (const Case& c : cases) {
        dev->Clear(0, nullptr, CLEAR_TARGET, dst, 1, 0);
        dev->SetRenderState(RS_BLENDOP, c.op);
        dev->SetRenderState(RS_SRCBLEND, c.srcBlend);
        dev->SetRenderState(RS_DESTBLEND, c.destBlend);
        dev->SetTexture(0, nullptr);
        dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG2);  // vertex alpha
        Quad(src);
        const Rgba want{c.f(s.r, d.r, s.a, d.a), c.f(s.g, d.g, s.a, d.a), c.f(s.b, d.b, s.a, d.a),
                        c.f(s.a, d.a, s.a, d.a)};
        ExpectColor(At(bb, 5, 5), want,
                    "blend op " + std::to_string(c.op) + " src " + std::to_string(c.srcBlend));
    }
}

// Laying an image over the screen with source-alpha blending and a test that drops alpha 0 (the
// usual overlay state) gives the same pixels whether the test runs or not; the device leaves it out
// there. With depth writes on, the test decides which pixels write depth and is kept: the two
// pictures below (one with the test kept, one without) must be equal to the last bit, including
// where filtering makes alphas between 0 and 1/255.
TEST_F(DeviceTest, OverlayAlphaTestThatDropsOnlyZeroAlphaChangesNoPixel) {
    // Alpha 0, 1, 2, 255 and strongly differing colours, magnified so filtering mixes them finely.
    auto image = Image(4, 1, {0x00FFFFFF, 0x01FF0000, 0x0200FF00, 0xFF0000FF});
    dev->SetTexture(0, image.get());
    dev->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    dev->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    dev->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    dev->SetRenderState(RS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    dev->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    dev->SetRenderState(RS_BLENDOP, BLENDOP_ADD);
    dev->SetRenderState(RS_ALPHATESTENABLE, 1);
    Surface* bb = dev->GetBackBuffer();
    struct Case {
        std::uint32_t func, ref;
    } cases[] = {{CMP_GREATEREQUAL, 1}, {CMP_GREATER, 0}};
    for (const Case& c : cases) {
        dev->SetRenderState(RS_ALPHAFUNC, c.func);
        dev->SetRenderState(RS_ALPHAREF, c.ref);
        std::vector<std::uint8_t> picture[2];
        for (const int zWrite : {1, 0}) {
            dev->SetRenderState(RS_ZWRITEENABLE, std::uint32_t(zWrite));
            dev->Clear(0, nullptr, CLEAR_TARGET, 0x80C08040, 1, 0);
            Quad(0xFFFFFFFF);
            picture[zWrite] = Read(bb);
        }
        EXPECT_EQ(picture[0], picture[1]) << "func " << c.func << " ref " << c.ref;
        // The test did drop the transparent end: the background shows there unchanged.
        ExpectNear(At(bb, 0, 5), 0xC0, 0x80, 0x40, 0x80, 0, "alpha 0 end");
    }
    // Any other reference is a real test under the same blending: only opaque texels pass 255.
    dev->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
    dev->SetRenderState(RS_ALPHAREF, 255);
    dev->Clear(0, nullptr, CLEAR_TARGET, 0x80C08040, 1, 0);
    Quad(0xFFFFFFFF);
    ExpectNear(At(bb, 40, 5), 0xC0, 0x80, 0x40, 0x80, 0, "part-transparent texels dropped");
    ExpectNear(At(bb, 63, 5), 0, 0, 255, 255, 0, "the opaque texel drawn");
    dev->SetRenderState(RS_ALPHATESTENABLE, 0);
    dev->SetRenderState(RS_ALPHABLENDENABLE, 0);
}

TEST_F(DeviceTest, AlphaTestComparesTheEightBitAlphaWithTheReference) {
    struct Case {
        std::uint32_t func;
        int alpha;
        bool drawn;
    } cases[] = {{CMP_GREATEREQUAL, 128, true}, {CMP_GREATEREQUAL, 127, false}, {CMP_GREATER, 128, false},
                 {CMP_LESS, 127, true},         {CMP_EQUAL, 128, true},         {CMP_NOTEQUAL, 128, false},
                 {CMP_NEVER, 255, false},       {CMP_ALWAYS, 0, true},          {CMP_LESSEQUAL, 129, false}};
    Surface* bb = dev->GetBackBuffer();
    dev->SetRenderState(RS_ALPHATESTENABLE, 1);
    dev->SetRenderState(RS_ALPHAREF, 128);
    dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG2);
    for (const Case& c : cases) {
        dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
        dev->SetRenderState(RS_ALPHAFUNC, c.func);
        Quad(std::uint32_t(c.alpha) << 24 | 0x00FFFFFF);
        EXPECT_EQ(At(bb, 3, 3).g, c.drawn ? 255 : 0) << "func " << c.func << " alpha " << c.alpha;
    }
    // Off, the test passes everything.
    dev->SetRenderState(RS_ALPHATESTENABLE, 0);
    dev->SetRenderState(RS_ALPHAFUNC, CMP_NEVER);
    dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
    Quad(0x00FFFFFF);
    EXPECT_EQ(At(bb, 3, 3).g, 255);
}

TEST_F(DeviceTest, ColourWriteMaskKeepsTheMaskedChannels) {
    struct Case {
        std::uint32_t mask;
        Bgra want;
    } cases[] = {{0x7, {0x30, 0x20, 0x10, 0x44}},
                 {0x8, {0x33, 0x22, 0x11, 0x40}},
                 {0xF, {0x30, 0x20, 0x10, 0x40}},
                 {0x1, {0x33, 0x22, 0x10, 0x44}}};
    Surface* bb = dev->GetBackBuffer();
    dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG2);
    for (const Case& c : cases) {
        dev->SetRenderState(RS_COLORWRITEENABLE, 0xF);
        dev->Clear(0, nullptr, CLEAR_TARGET, 0x44112233, 1, 0);
        dev->SetRenderState(RS_COLORWRITEENABLE, c.mask);
        Quad(0x40102030);
        const Bgra got = At(bb, 1, 1);
        EXPECT_EQ(got.b, c.want.b) << c.mask;
        EXPECT_EQ(got.g, c.want.g) << c.mask;
        EXPECT_EQ(got.r, c.want.r) << c.mask;
        EXPECT_EQ(got.a, c.want.a) << c.mask;
    }
}

TEST_F(DeviceTest, EachTextureStageOperationFollowsItsFormula) {
    const std::uint32_t texel = 0x99CC6633, diffuse = 0x808040FF, factor = 0x40000000;
    const Rgba t = Of(texel), d = Of(diffuse), tf = Of(factor);
    using F = std::function<double(double, double)>;  // (arg1 = texture, arg2 = diffuse) per channel
    struct Case {
        std::uint32_t op;
        F f;
    } cases[] = {
        {TOP_SELECTARG1, [](double a, double) { return a; }},
        {TOP_SELECTARG2, [](double, double b) { return b; }},
        {TOP_MODULATE, [](double a, double b) { return a * b; }},
        {TOP_MODULATE2X, [](double a, double b) { return 2 * a * b; }},
        {TOP_MODULATE4X, [](double a, double b) { return 4 * a * b; }},
        {TOP_ADD, [](double a, double b) { return a + b; }},
        {TOP_ADDSIGNED, [](double a, double b) { return a + b - 0.5; }},
        {TOP_ADDSIGNED2X, [](double a, double b) { return 2 * (a + b - 0.5); }},
        {TOP_SUBTRACT, [](double a, double b) { return a - b; }},
        {TOP_ADDSMOOTH, [](double a, double b) { return a + b - a * b; }},
        {TOP_BLENDDIFFUSEALPHA, [&](double a, double b) { return a * d.a + b * (1 - d.a); }},
        {TOP_BLENDTEXTUREALPHA, [&](double a, double b) { return a * t.a + b * (1 - t.a); }},
        {TOP_BLENDFACTORALPHA, [&](double a, double b) { return a * tf.a + b * (1 - tf.a); }},
        {TOP_BLENDCURRENTALPHA, [&](double a, double b) { return a * d.a + b * (1 - d.a); }},
    };
    auto tex = Solid(texel);
    Surface* bb = dev->GetBackBuffer();
    dev->SetTexture(0, tex.get());
    dev->SetRenderState(RS_TEXTUREFACTOR, factor);
    for (std::uint32_t s : {TSS_COLORARG1, TSS_ALPHAARG1}) dev->SetTextureStageState(0, s, TA_TEXTURE);
    for (std::uint32_t s : {TSS_COLORARG2, TSS_ALPHAARG2}) dev->SetTextureStageState(0, s, TA_DIFFUSE);
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    for (const Case& c : cases) {
        dev->SetTextureStageState(0, TSS_COLOROP, c.op);
        dev->SetTextureStageState(0, TSS_ALPHAOP, c.op);
        dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
        Quad(diffuse);
        const Rgba want{clamp(c.f(t.r, d.r)), clamp(c.f(t.g, d.g)), clamp(c.f(t.b, d.b)),
                        clamp(c.f(t.a, d.a))};
        ExpectColor(At(bb, 4, 4), want, "op " + std::to_string(c.op));
    }
    // Modulate alpha, add colour: t.rgb + t.a * d.rgb.
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATEALPHA_ADDCOLOR);
    dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    Quad(diffuse);
    ExpectColor(At(bb, 4, 4), {clamp(t.r + t.a * d.r), clamp(t.g + t.a * d.g), clamp(t.b + t.a * d.b), t.a},
                "modulate alpha add colour");
    // Dot product 3 of the signed colours, in every channel including alpha.
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_DOTPRODUCT3);
    Quad(diffuse);
    const double dot =
        clamp(4 * ((t.r - .5) * (d.r - .5) + (t.g - .5) * (d.g - .5) + (t.b - .5) * (d.b - .5)));
    ExpectColor(At(bb, 4, 4), {dot, dot, dot, dot}, "dot product 3");
    // Argument modifiers: complement and alpha replicate.
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    dev->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE | TA_COMPLEMENT);
    Quad(diffuse);
    ExpectColor(At(bb, 4, 4), {1 - t.r, 1 - t.g, 1 - t.b, t.a}, "complement");
    dev->SetTextureStageState(0, TSS_COLORARG1, TA_TFACTOR | TA_ALPHAREPLICATE);
    Quad(diffuse);
    ExpectColor(At(bb, 4, 4), {tf.a, tf.a, tf.a, t.a}, "factor alpha replicated");
}

TEST_F(DeviceTest, StagesChainThroughCurrentAndAStageWithoutTextureGivesWhite) {
    const std::uint32_t diffuse = 0xFF806040;
    auto a = Solid(0xFF8080FF), b = Solid(0xFF40C020);
    Surface* bb = dev->GetBackBuffer();
    // Stage 0 modulates texture A with the diffuse colour, stage 1 adds texture B to that.
    dev->SetTexture(0, a.get());
    dev->SetTexture(1, b.get());
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    dev->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    dev->SetTextureStageState(1, TSS_COLOROP, TOP_ADD);
    Quad(diffuse);
    const Rgba ta = Of(0xFF8080FF), tb = Of(0xFF40C020), d = Of(diffuse);
    ExpectColor(At(bb, 2, 2), {ta.r * d.r + tb.r, std::min(1.0, ta.g * d.g + tb.g), ta.b * d.b + tb.b, 1},
                "two stages");
    // Stage 1 disabled ends the chain; with no texture on stage 0 its texture argument is opaque
    // white, so an untextured primitive shows its vertex colour.
    dev->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    dev->SetTexture(0, nullptr);
    Quad(diffuse);
    ExpectColor(At(bb, 2, 2), {d.r, d.g, d.b, 1}, "no texture");
}

TEST_F(DeviceTest, StageResultsAreClampedToOneBeforeTheNextStageAndOnFloatTargets) {
    // Texture 0x80 doubled twice is 2.0, clamped to 1; a quarter of it is then 64, not 128.
    auto half = Solid(0x80808080);
    dev->SetRenderState(RS_TEXTUREFACTOR, 0x40404040);
    dev->SetTexture(0, half.get());
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE4X);
    dev->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    // Within one draw: stage 1 takes a quarter of stage 0's result.
    dev->SetTextureStageState(1, TSS_COLOROP, TOP_MODULATE);
    dev->SetTextureStageState(1, TSS_COLORARG1, TA_TFACTOR);
    Surface* bb = dev->GetBackBuffer();
    Quad(0xFFFFFFFF);
    EXPECT_NEAR(At(bb, 2, 2).r, 64, 1) << "clamped before the next stage";
    // Across draws: stage 0 alone into a float target, then a quarter of that onto the back buffer.
    dev->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    auto wide = Target(8, 8, FMT_A16B16G16R16F);
    dev->SetRenderTarget(0, wide->GetSurfaceLevel(0));
    Quad(0xFFFFFFFF);
    dev->SetRenderTarget(0, bb);
    dev->SetTexture(0, wide.get());
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    dev->SetTextureStageState(0, TSS_COLORARG2, TA_TFACTOR);
    Quad(0xFFFFFFFF);
    EXPECT_NEAR(At(bb, 2, 2).r, 64, 1) << "a float target keeps the clamp";
}

TEST_F(DeviceTest, BumpEnvironmentMapDisplacesTheNextStagesCoordinates) {
    // The environment is 4 x 1: red, green, blue, white. A bump texel with du = 0.25 through the
    // matrix (1, 0, 0, 1) moves the lookup one texel to the right.
    auto env = Image(4, 1, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    auto bump = Solid(0xFF400000);  // r = 64/255 ≈ 0.25
    dev->SetTexture(0, bump.get());
    dev->SetTexture(1, env.get());
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_BUMPENVMAP);
    dev->SetTextureStageState(0, TSS_BUMPENVMAT00, FloatBits(1.0f));
    dev->SetTextureStageState(0, TSS_BUMPENVMAT11, FloatBits(1.0f));
    dev->SetTextureStageState(1, TSS_COLOROP, TOP_SELECTARG1);
    dev->SetTextureStageState(1, TSS_TEXCOORDINDEX, 0);
    auto rt = Target(4, 1);
    dev->SetRenderTarget(0, rt->GetSurfaceLevel(0));
    const float du = 0.5f / 4, dv = 0.5f;
    const Vertex68 v[4] = {V(-1, 1, 0, ~0u, du, dv), V(1, 1, 0, ~0u, 1 + du, dv),
                           V(1, -1, 0, ~0u, 1 + du, 1 + dv), V(-1, -1, 0, ~0u, du, 1 + dv)};
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, v, sizeof(Vertex68)), D3D_OK);
    Surface* s = rt->GetSurfaceLevel(0);
    ExpectNear(At(s, 0, 0), 0, 255, 0, 255, 0, "red moved to green");
    ExpectNear(At(s, 2, 0), 255, 255, 255, 255, 0, "blue moved to white");
    ExpectNear(At(s, 3, 0), 255, 0, 0, 255, 0, "white wrapped to red");
}

TEST_F(DeviceTest, DirectionalAndPointLightsFollowTheLightingEquation) {
    // Single points are lit per vertex and drawn as one pixel each, so the pixel is the equation.
    Material m;
    m.Diffuse = {0.5f, 0.75f, 1.0f, 0.5f};
    m.Ambient = {0.25f, 0.5f, 0.75f, 1};
    m.Emissive = {0.125f, 0, 0, 0};
    m.Specular = {1, 1, 1, 1};
    m.Power = 4;
    dev->SetMaterial(m);
    dev->SetRenderState(RS_LIGHTING, 1);
    dev->SetRenderState(RS_COLORVERTEX, 0);
    dev->SetRenderState(RS_AMBIENT, 0x00202020);
    dev->SetRenderState(RS_SPECULARENABLE, 1);
    dev->SetRenderState(RS_LOCALVIEWER, 0);  // the eye direction is (0, 0, −1) everywhere
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);
    dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG2);
    const double ga = 32 / 255.0;
    Surface* bb = dev->GetBackBuffer();
    const int W = 64, H = 32;

    // Directional: the surface faces −z; the light shines along (0.6, 0, 0.8), so N·L = 0.8.
    Light dir;
    dir.Type = LIGHT_DIRECTIONAL;
    dir.Direction = {0.6f, 0, 0.8f};
    dir.Diffuse = {1, 0.5f, 0.25f, 1};
    dir.Ambient = {0.1f, 0.1f, 0.1f, 0};
    dir.Specular = {0.5f, 0.5f, 0.5f, 0};
    dev->SetLight(0, dir);
    dev->LightEnable(0, true);
    dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
    Vertex68 p = V(ClipX(10, W), ClipY(10, H), 0.5f, 0xFFFFFFFF);
    p.nx = 0, p.ny = 0, p.nz = -1;
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_POINTLIST, 1, &p, sizeof p), D3D_OK);
    // Specular: H = normalize(L + (0, 0, −1)) with L = (−0.6, 0, −0.8); (N·H)^4.
    const double nh = 1.8 / std::sqrt(0.36 + 3.24), spec = 0.5 * std::pow(nh, 4);
    auto lit = [&](double e, double a, double d, double la, double ld, double nl, double att) {
        return e + a * (ga + la * att) + d * ld * nl * att;
    };
    ExpectColor(At(bb, 10, 10),
                {lit(0.125, 0.25, 0.5, 0.1, 1, 0.8, 1) + spec, lit(0, 0.5, 0.75, 0.1, 0.5, 0.8, 1) + spec,
                 lit(0, 0.75, 1, 0.1, 0.25, 0.8, 1) + spec, 0.5},
                "directional");

    // Point light 2 units in front of the point: attenuation 1 / (0.5 + 0.25·2 + 0.125·4) = 2/3.
    Light point;
    point.Type = LIGHT_POINT;
    point.Position = {ClipX(20, W), ClipY(10, H), -1.5f};
    point.Range = 10;
    point.Attenuation0 = 0.5f, point.Attenuation1 = 0.25f, point.Attenuation2 = 0.125f;
    point.Diffuse = {1, 1, 1, 1};
    point.Ambient = {0.2f, 0.2f, 0.2f, 0};
    dev->LightEnable(0, false);
    dev->SetRenderState(RS_SPECULARENABLE, 0);
    dev->SetLight(1, point);
    dev->LightEnable(1, true);
    p.x = ClipX(20, W);
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_POINTLIST, 1, &p, sizeof p), D3D_OK);
    const double att = 2.0 / 3.0;
    ExpectColor(At(bb, 20, 10),
                {lit(0.125, 0.25, 0.5, 0.2, 1, 1, att), lit(0, 0.5, 0.75, 0.2, 1, 1, att),
                 lit(0, 0.75, 1, 0.2, 1, 1, att), 0.5},
                "point");
    // Beyond its range the light gives nothing, not even ambient.
    point.Range = 1.5f;
    dev->SetLight(1, point);
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_POINTLIST, 1, &p, sizeof p), D3D_OK);
    ExpectColor(At(bb, 20, 10), {0.125 + 0.25 * ga, 0.5 * ga, 0.75 * ga, 0.5}, "out of range");

    // Colour sources: the vertex colour drives ambient and diffuse when COLORVERTEX is on.
    dev->SetRenderState(RS_COLORVERTEX, 1);
    dev->SetRenderState(RS_AMBIENTMATERIALSOURCE, MCS_COLOR1);
    dev->SetLight(1, {});
    dev->LightEnable(1, false);
    p.diffuse = 0x80FF8000;
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_POINTLIST, 1, &p, sizeof p), D3D_OK);
    ExpectColor(At(bb, 20, 10), {0.125 + 1.0 * ga, 128 / 255.0 * ga, 0, 128 / 255.0},
                "vertex colour sources");
}

TEST_F(DeviceTest, LinearTableFogUsesEyeDistanceWithPerspectiveAndDepthOtherwise) {
    dev->SetRenderState(RS_FOGENABLE, 1);
    dev->SetRenderState(RS_FOGTABLEMODE, FOG_LINEAR);
    dev->SetRenderState(RS_FOGCOLOR, 0x000000FF);
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);
    Surface* bb = dev->GetBackBuffer();
    // Perspective: a quad at eye distance 2 with fog from 1 to 5 keeps f = 0.75 of its colour.
    dev->SetTransform(TS_PROJECTION, PerspectiveFovLH(1.0f, 2.0f, 0.5f, 10.0f));
    dev->SetRenderState(RS_FOGSTART, FloatBits(1.0f));
    dev->SetRenderState(RS_FOGEND, FloatBits(5.0f));
    dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
    const Vertex68 v[4] = {V(-5, 5, 2, 0xFFFF0000), V(5, 5, 2, 0xFFFF0000), V(5, -5, 2, 0xFFFF0000),
                           V(-5, -5, 2, 0xFFFF0000)};
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, v, sizeof(Vertex68)), D3D_OK);
    ExpectColor(At(bb, 32, 16), {0.75, 0, 0.25, 1}, "perspective");
    // Affine projection: fog on depth z. Depth 0.25 between 0 and 1 keeps 0.75.
    dev->SetTransform(TS_PROJECTION, Identity());
    dev->SetRenderState(RS_FOGSTART, FloatBits(0.0f));
    dev->SetRenderState(RS_FOGEND, FloatBits(1.0f));
    Quad(0xFFFF0000, 0.25f);
    ExpectColor(At(bb, 32, 16), {0.75, 0, 0.25, 1}, "affine");
    // Beyond the end: all fog colour; fog off: the colour itself.
    Quad(0xFFFF0000, 1.0f);
    ExpectColor(At(bb, 32, 16), {0, 0, 1, 1}, "at the end");
    dev->SetRenderState(RS_FOGENABLE, 0);
    Quad(0xFFFF0000, 1.0f);
    ExpectColor(At(bb, 32, 16), {1, 0, 0, 1}, "off");
}

TEST_F(DeviceTest, TextureCoordinateGenerationAndTransforms) {
    // A 2 x 2 texture: red, green / blue, white. The texture matrix of stage 0 (count 2) moves the
    // coordinates by half a texture through its third row, as 2D coordinates enter as (u, v, 1, 0).
    auto tex = Image(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    dev->SetTexture(0, tex.get());
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    auto rt = Target(2, 2);
    Surface* s = rt->GetSurfaceLevel(0);
    dev->SetRenderTarget(0, s);
    const float h = 0.25f;
    const Vertex68 v[4] = {V(-1, 1, 0, ~0u, h, h), V(1, 1, 0, ~0u, 1 + h, h), V(1, -1, 0, ~0u, 1 + h, 1 + h),
                           V(-1, -1, 0, ~0u, h, 1 + h)};
    Matrix shift;
    shift(2, 0) = 0.5f;
    shift(3, 1) = 0.5f;  // the fourth row does not act on 2D coordinates
    dev->SetTransform(TS_TEXTURE0, shift);
    dev->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT2);
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, v, sizeof(Vertex68)), D3D_OK);
    EXPECT_EQ(At(s, 0, 0).g, 255);
    EXPECT_EQ(At(s, 0, 0).r, 0);
    EXPECT_EQ(At(s, 1, 1).b, 255);
    EXPECT_EQ(At(s, 1, 1).r, 0);
    // Coordinate index: set 1 feeds stage 0.
    dev->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    dev->SetTextureStageState(0, TSS_TEXCOORDINDEX, 1);
    Vertex68 w[4];
    for (int i = 0; i < 4; ++i) {
        w[i] = v[i];
        w[i].uv[0][0] = w[i].uv[0][1] = 0;
        w[i].uv[1][0] = 0.75f, w[i].uv[1][1] = 0.75f;  // white everywhere
    }
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, w, sizeof(Vertex68)), D3D_OK);
    ExpectNear(At(s, 0, 0), 255, 255, 255, 255, 0, "set 1");
    // Sphere map: the camera looks along +z at a surface 100 units away facing it, so the reflection
    // runs almost straight back and lands near the centre of the map: left of and above it on the
    // top-left pixel, right of and below it on the bottom-right one.
    auto quad = Image(2, 2, {0xFF000000, 0xFF000000, 0xFF000000, 0xFFFFFFFF});
    dev->SetTexture(0, quad.get());
    dev->SetTextureStageState(0, TSS_TEXCOORDINDEX, TSS_TCI_SPHEREMAP);
    dev->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    dev->SetTransform(TS_VIEW, Translation(0, 0, 100));
    Matrix flat;  // clip x, y = view x, y; clip z = 0.5
    flat(2, 2) = 0;
    flat(3, 2) = 0.5f;
    dev->SetTransform(TS_PROJECTION, flat);
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, v, sizeof(Vertex68)), D3D_OK);
    EXPECT_EQ(At(s, 0, 0).r, 0) << "sphere map, top left";
    EXPECT_EQ(At(s, 1, 1).r, 255) << "sphere map, bottom right";
    // Camera-space normal (0, 0, −1) through the texture matrix: u = v = −n.z · 0.75, the white texel.
    Matrix fromNormal;
    fromNormal(2, 0) = -0.75f, fromNormal(2, 1) = -0.75f;
    dev->SetTransform(TS_TEXTURE0, fromNormal);
    dev->SetTextureStageState(0, TSS_TEXCOORDINDEX, TSS_TCI_CAMERASPACENORMAL);
    dev->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT2);
    dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, v, sizeof(Vertex68)), D3D_OK);
    EXPECT_EQ(At(s, 0, 0).r, 255) << "camera-space normal";
    EXPECT_EQ(At(s, 1, 0).r, 255) << "camera-space normal";
}

TEST_F(DeviceTest, FixedFunctionProgramsAreBuiltOncePerStateCombination) {
    auto tex = Solid(0xFFFFFFFF);
    Quad(0xFFFFFFFF);
    const int shaders = dev->GeneratedShaderCount(), programs = dev->LinkedProgramCount();
    for (int i = 0; i < 3; ++i) Quad(0xFFFFFFFF);
    dev->SetRenderState(RS_ALPHAREF, 7);  // a value, not a shape: no new program
    dev->SetRenderState(RS_FOGCOLOR, 7);
    Quad(0xFFFFFFFF);
    EXPECT_EQ(dev->GeneratedShaderCount(), shaders);
    dev->SetTexture(0, tex.get());
    Quad(0xFFFFFFFF);
    EXPECT_EQ(dev->GeneratedShaderCount(), shaders + 1);  // a new pixel stage
    dev->SetTexture(0, nullptr);
    Quad(0xFFFFFFFF);
    dev->SetTexture(0, tex.get());
    Quad(0xFFFFFFFF);
    EXPECT_EQ(dev->GeneratedShaderCount(), shaders + 1);
    EXPECT_EQ(dev->LinkedProgramCount(), programs + 1);
}

TEST_F(DeviceTest, ShadeFillAndNormalizeModes) {
    Surface* bb = dev->GetBackBuffer();
    // Flat shading takes the first vertex's colour for the whole triangle.
    const Vertex68 tri[3] = {V(-1, 1, 0, 0xFFFF0000), V(1, 1, 0, 0xFF00FF00), V(-1, -1, 0, 0xFF0000FF)};
    dev->SetRenderState(RS_SHADEMODE, SHADE_FLAT);
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, sizeof(Vertex68)), D3D_OK);
    ExpectNear(At(bb, 20, 5), 255, 0, 0, 255, 0, "flat");
    dev->SetRenderState(RS_SHADEMODE, SHADE_GOURAUD);
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, sizeof(Vertex68)), D3D_OK);
    EXPECT_GT(At(bb, 20, 5).g, 50) << "gouraud blends";
    // Wireframe draws the edges only.
    dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
    dev->SetRenderState(RS_FILLMODE, FILL_WIREFRAME);
    Quad(0xFFFFFFFF);
    EXPECT_EQ(At(bb, 0, 10).r, 255);
    EXPECT_EQ(At(bb, 30, 5).r, 0);  // away from the edges and the diagonal
    dev->SetRenderState(RS_FILLMODE, FILL_SOLID);
    // A normal of length 2 doubles the diffuse term unless NORMALIZENORMALS is on.
    Material m;
    m.Diffuse = {0.25f, 0.25f, 0.25f, 1};
    dev->SetMaterial(m);
    dev->SetRenderState(RS_LIGHTING, 1);
    dev->SetRenderState(RS_COLORVERTEX, 0);
    Light l;
    l.Type = LIGHT_DIRECTIONAL;
    l.Direction = {0, 0, 1};
    l.Diffuse = {1, 1, 1, 1};
    dev->SetLight(0, l);
    dev->LightEnable(0, true);
    Vertex68 p = V(ClipX(30, 64), ClipY(20, 32), 0.5f, 0xFFFFFFFF);
    p.nz = -2;
    for (std::uint32_t normalize : {0u, 1u}) {
        dev->SetRenderState(RS_NORMALIZENORMALS, normalize);
        ASSERT_EQ(dev->DrawPrimitiveUP(PT_POINTLIST, 1, &p, sizeof p), D3D_OK);
        EXPECT_NEAR(At(bb, 30, 20).r, normalize ? 64 : 128, 1) << "normalize " << normalize;
    }
}

TEST(DeviceWindow, WindowedDevicePresentsAndStillReadsBack) {
    DeviceOptions o;
    o.backBufferWidth = 64;
    o.backBufferHeight = 32;
    o.context.window = true;
    o.context.width = 64;
    o.context.height = 32;
    o.context.vsync = false;
    std::string error;
    auto dev = Device::Create(o, &error);
    if (!dev) GTEST_SKIP() << "no window system here: " << error;
    EXPECT_TRUE(dev->Context().HasWindow());
    dev->Clear(0, nullptr, CLEAR_TARGET, 0xFF123456, 1, 0);
    EXPECT_EQ(dev->Present(), D3D_OK);
    std::vector<std::uint8_t> px(64 * 32 * 4);
    ASSERT_TRUE(dev->ReadPixels(dev->GetBackBuffer(), px.data(), PixelOrder::kRGBA));
    EXPECT_EQ(px[0], 0x12);
    EXPECT_EQ(px[2], 0x56);
    EXPECT_EQ(dev->TakeGlError(), 0u);
}
