// Binding shader slots for drawing. Probe programs write the constants they receive into a float
// target, one value per pixel channel, so each engine value, each matrix (against the CPU product)
// and each record parameter is read back exactly as the program saw it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../scene/gl_engine.h"
#include "mesh/program_hooks.h"
#include "mesh/state.h"
#include "platform/gfx/device.h"
#include "platform/gfx/matrix.h"
#include "render/staging.h"
#include "shaders/binding.h"
#include "shaders/shader_records.h"

namespace {

// The probe programs below hard-code these sizes (uv.x * 16, uv.y * 4), so a change here has to be
// made in the HLSL text as well. Sixteen columns give each element of a 4 x 4 matrix its own
// pixel.
constexpr int kProbeW = 16, kProbeH = 4;

// Pixel centres sample at the pixel's top-left corner (texture coordinates x / 16 across), and
// ShaderQuad gives its bottom-left corner v = 0, so v = 1 - y / 4 down the target.
// Rows 0 and 1: one matrix element per column (r = x / 4, c = x % 4) of eight matrices, four per
// row. Row 2: the scalar and vector values. Row 3 column 0 and 1: what the vertex program saw.
// Variables: `first` is the first declared (entry 2, parameter 2), `v20` entry 20 (the last one
// bound), `past` entry 21 (never bound).
const char* kProbe = R"(ShaderSource slot=3 <<HLSL
//vs:vs_probe
//ps:ps_probe
//vars
int first;
int v3; int v4; int v5; int v6; int v7; int v8; int v9; int v10; int v11;
int v12; int v13; int v14; int v15; int v16; int v17; int v18; int v19;
int v20;
int past;
//endvars
float4x4 mW, mWV, mWVP, mWVPt, mV, mP, mL, mWLP;
int time, sceneStart, sceneFinish, instN, greedx, greedy, scrW, scrH;
float4 FogColor, VFogColor, vL, vVP, cA, cD, cS;
float FogStart, FogEnd, VFogStart, VFogEnd, cSP;
float E(float4x4 m, int i) {
    float4 r = float4(i / 4 == 0, i / 4 == 1, i / 4 == 2, i / 4 == 3);
    float4 c = float4(i % 4 == 0, i % 4 == 1, i % 4 == 2, i % 4 == 3);
    return dot(mul(r, m), c);
}
struct VOut {
    float4 p : POSITION0;
    float2 uv : TEXCOORD0;
    float4 a : TEXCOORD1;
    float4 b : TEXCOORD2;
};
VOut vs_probe(float4 p : POSITION0, float2 uv : TEXCOORD0) {
    VOut o;
    o.p = float4(p.xyz, 1);
    o.uv = uv;
    o.a = float4(time, greedx, greedy, instN);
    o.b = float4(E(mWVP, 6), E(mW, 12), first, scrW);
    return o;
}
float4 ps_probe(float2 uv : TEXCOORD0, float4 a : TEXCOORD1, float4 b : TEXCOORD2) : COLOR {
    int x = (int)(uv.x * 16 + 0.5);
    int y = 4 - (int)(uv.y * 4 + 0.5);
    if (y == 0) return float4(E(mWVP, x), E(mWV, x), E(mW, x), E(mV, x));
    if (y == 1) return float4(E(mP, x), E(mWVPt, x), E(mL, x), E(mWLP, x));
    if (y == 2) {
        if (x == 0) return float4(time, sceneStart, sceneFinish, instN);
        if (x == 1) return float4(greedx, greedy, scrW, scrH);
        if (x == 2) return FogColor;
        if (x == 3) return VFogColor;
        if (x == 4) return float4(FogStart, FogEnd, VFogStart, VFogEnd);
        if (x == 5) return vL;
        if (x == 6) return vVP;
        if (x == 7) return cA;
        if (x == 8) return cD;
        if (x == 9) return cS;
        if (x == 10) return float4(cSP, first, v20, past);
        return 0;
    }
    if (x == 0) return a;
    if (x == 1) return b;
    return 0;
};
HLSL
)";

// Each test gets a fresh engine and device, so nothing bound by one test reaches the next. The
// usual sequence is FloatTarget, then records through gl_engine::Run, DrawQuad where the records
// only bind, and ReadTarget.
class BindingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        e = gl_engine::Make();
        ASSERT_TRUE(e->render.device);
        d = e->render.device.get();
        // With depth testing and culling off, a quad reaches the target whatever its depth or
        // winding, so a wrong texel points at the constants rather than at a rejected triangle.
        d->SetRenderState(gfx::RS_ZENABLE, 0);
        d->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    }

    // A float target of w x h that becomes the render target.
    void FloatTarget(int w, int h) {
        // Float texels keep negative values and values above 1, such as -5 or 1280, which an 8-bit
        // target would clamp.
        target = d->CreateTexture(std::uint32_t(w), std::uint32_t(h), 1, gfx::USAGE_RENDERTARGET,
                                  gfx::FMT_A32B32G32R32F, gfx::POOL_DEFAULT);
        // ASSERT_TRUE needs a function returning void, so the texture is handed over through the
        // member and not as a result.
        ASSERT_TRUE(target);
        d->SetRenderTarget(0, target->GetSurfaceLevel(0));
        // Clearing to zero makes an undrawn pixel read as 0 in all four channels, distinct from
        // nearly every expected value.
        d->Clear(0, nullptr, gfx::CLEAR_TARGET, 0, 1, 0);
    }
    // The target's texels, four floats per pixel, top row first.
    std::vector<float> ReadTarget() {
        // A default-pool render target cannot be locked for reading, so its contents go through a
        // system-memory texture of the same size and format, as GetRenderTargetData requires.
        gfx::Surface* s = target->GetSurfaceLevel(0);
        auto copy =
            d->CreateTexture(s->Width(), s->Height(), 1, 0, gfx::FMT_A32B32G32R32F, gfx::POOL_SYSTEMMEM);
        // EXPECT is used here because the ASSERT macros cannot return from a function that has a
        // result.
        EXPECT_EQ(d->GetRenderTargetData(s, copy->GetSurfaceLevel(0)), gfx::D3D_OK);
        gfx::LockedRect l;
        EXPECT_EQ(copy->LockRect(0, &l, nullptr, gfx::LOCK_READONLY), gfx::D3D_OK);
        std::vector<float> out(std::size_t(s->Width()) * s->Height() * 4);
        // One copy takes all rows at once, which relies on the locked pitch being exactly width x
        // 16 bytes: 256 for the 16-wide probes, 32 for the 2-wide target.
        std::memcpy(out.data(), l.pBits, out.size() * sizeof(float));
        copy->UnlockRect(0);
        return out;
    }
    // Four corners in clip space with texture coordinates 0..1 laid out as ShaderQuad lays them (v = 0
    // at the bottom), drawn with whatever is bound.
    void DrawQuad() {
        // Zero initialisation leaves z at 0, inside the clip range, and clears the fields the
        // probes do not read.
        render::Vertex v[4] = {};
        // Strip order: top left, top right, bottom left, bottom right. The four vertices make the
        // two triangles passed to DrawPrimitiveUP.
        const float corner[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (int i = 0; i < 4; ++i) {
            v[i].x = corner[i][0], v[i].y = corner[i][1];
            v[i].uv[0][0] = corner[i][0] > 0 ? 1.0f : 0.0f;
            // The top edge has y = 1 and gets v = 1, which is why the probe programs subtract from
            // the row count to find their row.
            v[i].uv[0][1] = corner[i][1] > 0 ? 1.0f : 0.0f;
        }
        // The vertex format has to be set before the draw: it tells the device where POSITION0 and
        // TEXCOORD0 lie within render::Vertex.
        d->SetFVF(gfx::kFvfVertex68);
        ASSERT_EQ(d->DrawPrimitiveUP(gfx::PT_TRIANGLESTRIP, 2, v, sizeof(render::Vertex)), gfx::D3D_OK);
    }
    const shaders::Binding& B() const { return e->shaders->binding; }
    const shaders::ShaderSlot& Slot(int n) const { return e->shaders->slots[std::size_t(n)]; }

    // Members are destroyed in reverse order, so target is released before the engine that owns
    // the device. Keep target declared after e. The pointer d is borrowed from e->render.device.
    std::unique_ptr<Engine> e;
    gfx::Device* d = nullptr;
    std::unique_ptr<gfx::Texture> target;
};

// Texel (x, y) channel k of a probe read-back.
float At(const std::vector<float>& px, int x, int y, int k, int w = kProbeW) {
    // Texels are packed row by row: (1, 3) channel 0 of a 16-wide target is float (3 * 16 + 1) * 4
    // = 196. A target of another width has to pass its own w.
    return px[std::size_t((y * w + x) * 4 + k)];
}

// Compares one channel of one row with a whole matrix: column i holds m[i], so column 6 is element
// (1, 2).
void ExpectMatrix(const std::vector<float>& px, int row, int channel, const gfx::Matrix& want,
                  const char* name) {
    // The tolerance grows with the value: an expected 90 may be off by about 9.1e-4, an expected 0
    // by 1e-5.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(At(px, i, row, channel), want.m[i], 1e-5 * (1 + std::fabs(want.m[i])))
            << name << " element (" << i / 4 << ", " << i % 4 << ")";
}

TEST_F(BindingTest, EveryEngineValueReachesTheProgramsByName) {
    // The target must be in place before Run, because ShaderQuad draws while the records are
    // executed.
    FloatTarget(kProbeW, kProbeH);
    render::ViewState& v = e->render.view;
    // Rotation, translation and the two views are all different and asymmetric, so a swapped,
    // transposed or wrongly ordered product shows up as a mismatch.
    v.sceneWorld = gfx::Multiply(gfx::RotationYawPitchRoll(0.3f, -0.2f, 0.7f), gfx::Translation(1.5f, -2, 3));
    v.cameraView = gfx::LookAtLH({2, 3, -5}, {0, 0.5f, 0}, {0, 1, 0});
    v.projection = gfx::PerspectiveFovLH(0.9f, 16.0f / 9, 0.25f, 90);
    v.lightView = gfx::LookAtLH({-4, 6, -1}, {0, 0, 0}, {0, 1, 0});
    // The fraction is deliberate input for the conversion: `time` is an int in the program and has
    // to arrive as 123, not rounded up to 124.
    e->interp.operatorTime = 123.75;
    e->interp.sceneWindowStart = 40;
    e->interp.sceneWindowEnd = 900;
    e->mesh->grid = {17, 9};
    // Written straight into the binding state; the records in this test leave it alone, so instN
    // must read 6 in both programs.
    e->shaders->binding.instanceNumber = 6;
    e->lighting.lights[0].Direction = {0.25f, -0.5f, 0.75f};
    gfx::Material& m = e->lighting.materials[4];
    m.Ambient = {0.1f, 0.2f, 0.3f, 0.4f};
    m.Diffuse = {0.5f, 0.6f, 0.7f, 0.8f};
    m.Specular = {0.9f, 1.0f, 1.1f, 1.2f};
    // The program receives a tenth of this: 25 arrives in cSP as 2.5.
    m.Power = 25;

    // Fog distances are divided by 32768 and colours by 255: start 16384 gives 0.5, vStart -8192
    // gives -0.25, green 51 gives 0.2 and alpha 102 gives 0.4. The fog and material values come
    // before ShaderQuad, which draws with them. p21=77 is supplied although entry 21 is not bound,
    // so a binding there would read 77 instead of 0.
    ASSERT_TRUE(gl_engine::Run(*e, std::string(kProbe) +
                                       "ShaderFog start=16384 end=32767 red=255 green=51 blue=0 alpha=102 "
                                       "vStart=-8192 vEnd=8192 vRed=0 vGreen=255 vBlue=153 vAlpha=255\n"
                                       "UseShader slot=3\n"
                                       "ShaderMaterial material=4\n"
                                       "ShaderQuad slot=3 p2=-5 p20=300 p21=77\n"));
    // Without this check, a probe that failed to compile would show up below as a long run of
    // wrong texels.
    ASSERT_TRUE(Slot(3).vertexProgram && Slot(3).pixelProgram);
    // Shows that the declaration did reach entry 21 of the table, so the 0 read later comes from
    // the binding stopping at entry 20 and not from a missing name.
    EXPECT_STREQ(Slot(3).variables[21].name, "past");
    const std::vector<float> px = ReadTarget();

    // Row-vector order: the world comes first, then the view, then the projection.
    const gfx::Matrix wv = gfx::Multiply(v.sceneWorld, v.cameraView);
    const gfx::Matrix wvp = gfx::Multiply(wv, v.projection);
    ExpectMatrix(px, 0, 0, wvp, "mWVP");
    ExpectMatrix(px, 0, 1, wv, "mWV");
    ExpectMatrix(px, 0, 2, v.sceneWorld, "mW");
    ExpectMatrix(px, 0, 3, v.cameraView, "mV");
    ExpectMatrix(px, 1, 0, v.projection, "mP");
    ExpectMatrix(px, 1, 1, gfx::Transpose(wvp), "mWVPt");
    ExpectMatrix(px, 1, 2, v.lightView, "mL");
    gfx::Matrix b;  // the shadow lookup matrix, entry by entry
    b(0, 0) = b(1, 1) = 0.25f;
    b(2, 2) = -0.0012507817f;
    b(3, 2) = -0.00062539085f;
    // Compared exactly, not within a tolerance. Entries not assigned above keep the default of
    // gfx::Matrix.
    EXPECT_EQ(shaders::ShadowLookupMatrix(), b);
    ExpectMatrix(px, 1, 3, gfx::Multiply(gfx::Multiply(v.sceneWorld, v.lightView), b), "mWLP");

    struct Want {
        int x;
        float value[4];
        const char* what;
    };
    // With row vectors, the eye (0, 0, 0, 1) in view space times the inverse world-view matrix is
    // its row 3, so vVP is the camera position in model space.
    gfx::Matrix inverse;
    ASSERT_TRUE(gfx::Inverse(wv, &inverse));
    const Want wants[] = {
        {0, {123, 40, 900, 6}, "time, sceneStart, sceneFinish, instN"},
        {1, {0, 0, 1280, 720}, "greedx and greedy (vertex only), scrW, scrH"},
        {2, {1, 0.2f, 0, 0.4f}, "FogColor"},
        {3, {0, 1, 0.6f, 1}, "VFogColor"},
        {4, {0.5f, 32767.0f / 32768, -0.25f, 0.25f}, "FogStart, FogEnd, VFogStart, VFogEnd"},
        {5, {0.25f, -0.5f, 0.75f, 0}, "vL"},
        {6, {inverse(3, 0), inverse(3, 1), inverse(3, 2), inverse(3, 3)}, "vVP"},
        {7, {0.1f, 0.2f, 0.3f, 0.4f}, "cA"},
        {8, {0.5f, 0.6f, 0.7f, 0.8f}, "cD"},
        {9, {0.9f, 1.0f, 1.1f, 1.2f}, "cS"},
        {10, {2.5f, -5, 300, 0}, "cSP, first (p2), v20 (p20), past (never bound)"},
    };
    // These are the texels of row 2. The zeros at column 1 matter: greedx and greedy go to the
    // vertex program only, whose values 17 and 9 are checked separately below.
    for (const Want& w : wants)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(At(px, w.x, 2, k), w.value[k], 1e-5 * (1 + std::fabs(w.value[k])))
                << w.what << " channel " << k;
    // What the vertex program received, passed on through interpolated outputs.
    const float vertexA[4] = {123, 17, 9, 6}, vertexB[4] = {wvp(1, 2), v.sceneWorld(3, 0), -5, 1280};
    // E(mWVP, 6) is element (1, 2) and E(mW, 12) is element (3, 0), the world's x translation. All
    // four vertices output the same values, so interpolation leaves them unchanged apart from
    // rounding, which the wider tolerance allows for.
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(At(px, 0, 3, k), vertexA[k], 1e-3) << "vertex time, greedx, greedy, instN " << k;
        EXPECT_NEAR(At(px, 1, 3, k), vertexB[k], 1e-3) << "vertex mWVP, mW, first, scrW " << k;
    }
    // The quad covers the target: the last column and row hold their values too.
    EXPECT_EQ(At(px, kProbeW - 1, kProbeH - 1, 3), 0.0f);
    // Element 15 of the world matrix is 1 while the clear left 0, so this texel can only pass if
    // the quad reached the right edge.
    EXPECT_NEAR(At(px, kProbeW - 1, 0, 2), v.sceneWorld.m[15], 1e-6);

    // The program stays bound after ShaderQuad has drawn: the state and the device still name slot
    // 3.
    EXPECT_EQ(B().shaderActive, 1);
    EXPECT_EQ(B().currentSlot, 3);
    EXPECT_EQ(d->GetVertexShader(), Slot(3).vertexProgram.get());
    EXPECT_EQ(d->GetPixelShader(), Slot(3).pixelProgram.get());
}

// Two slots whose pixel programs show their two integer variables and a mark from the vertex program.
std::string OverridePair(int slot, const char* first, const char* second, float mark) {
    // The mark becomes a literal such as 0.250000 in both programs. The vertex program's copy
    // travels through k and the pixel program's is written directly, so the last two channels tell
    // which slot supplied each stage. The first declared variable takes p2, the second p3.
    const std::string m = std::to_string(mark);
    return "ShaderSource slot=" + std::to_string(slot) + " <<HLSL\n//vs:vs_m\n//ps:ps_m\n//vars\nint " +
           first + ";\nint " + second + ";\n//endvars\n" +
           "void vs_m(inout float4 p : POSITION0, inout float2 uv : TEXCOORD0, out float4 k : TEXCOORD1) {\n"
           "    p = float4(p.xyz, 1); k = " +
           m + ";\n}\nfloat4 ps_m(float4 k : TEXCOORD1) : COLOR { return float4(" + first + ", " + second +
           ", k.x, " + m + "); };\nHLSL\n";
}

TEST_F(BindingTest, PixelOverrideBindsTheOverrideSlotsPixelProgramFedByItsOwnDeclarations) {
    FloatTarget(2, 2);
    // The slots use different variable names, so slot 5's pixel program can get 11 and 22 only if
    // its own declarations are used with the quad's parameters; slot 3's names a and b do not
    // exist in it.
    const std::string slots = OverridePair(3, "a", "b", 0.25f) + OverridePair(5, "y", "x", 0.75f);
    struct Case {
        const char* records;
        int pixelSlot;
        float want[4];  // pixel program's first and second variable, vertex mark, pixel mark
    } cases[] = {
        {"PixelShaderOverride enabled=1 slot=5\nShaderQuad slot=3 p2=11 p3=22\n", 5, {11, 22, 0.25f, 0.75f}},
        {"PixelShaderOverride enabled=0 slot=5\nShaderQuad slot=3 p2=11 p3=22\n", 3, {11, 22, 0.25f, 0.25f}},
        {"PixelShaderOverride enabled=1 slot=0\nShaderQuad slot=3 p2=-7 p3=8\n", 3, {-7, 8, 0.25f, 0.25f}},
        {"PixelShaderOverride enabled=1 slot=5\nShaderQuad slot=5 p2=1 p3=2\n", 5, {1, 2, 0.75f, 0.75f}},
    };
    // The four cases are: override on, override off, override slot 0 (which counts as no
    // override), and an override naming the slot already being drawn. In the first, the vertex
    // mark stays 0.25 from slot 3 while the pixel mark is 0.75 from slot 5.
    for (const Case& c : cases) {
        // Wipes the previous case's result, so a draw that did nothing cannot pass on old texels.
        d->Clear(0, nullptr, gfx::CLEAR_TARGET, 0, 1, 0);
        ASSERT_TRUE(gl_engine::Run(*e, slots + c.records));
        EXPECT_EQ(d->GetPixelShader(), Slot(c.pixelSlot).pixelProgram.get()) << c.records;
        const std::vector<float> px = ReadTarget();
        // The colour is the same over the whole quad, so a single texel is enough; the last
        // argument is this target's width of 2.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(At(px, 1, 1, k, 2), c.want[k], 1e-4) << c.records << " channel " << k;
    }
}

TEST_F(BindingTest, SamplersSlotsAndUnbinding) {
    // Parameters follow declaration order while the stage follows the register: Tdiff takes p2=12
    // on stage 0, w takes p3=1 as a number, and TNmap takes p4=30 on stage 3.
    ASSERT_TRUE(gl_engine::Run(*e, R"(ShaderSource slot=7 <<HLSL
//vs:vs_t
//ps:ps_t
//vars
sampler Tdiff:register (s0);
int w;
sampler TNmap:register (s3);
//endvars
void vs_t(inout float4 p : POSITION0, inout float2 uv : TEXCOORD0) {}
float4 ps_t(float2 uv : TEXCOORD0) : COLOR { return tex2D(Tdiff, uv) * w + tex2D(TNmap, uv); };
HLSL
UseShader slot=7 p2=12 p3=1 p4=30
)"));
    const auto& slots = e->render.textureSlots;
    EXPECT_EQ(d->GetTexture(0), slots[12]) << "first declared sampler gets texture p2 on its register";
    EXPECT_EQ(d->GetTexture(3), slots[30]);
    EXPECT_EQ(d->GetVertexShader(), Slot(7).vertexProgram.get());
    EXPECT_EQ(B().currentRecord, 256 + 65'792) << "the UseShader record after the header and the source";

    // An empty slot and one past the table: ShaderActive is set, no program reaches the device.
    for (const char* record : {"UseShader slot=9\n", "UseShader slot=70\nShaderMaterial material=1\n"}) {
        // Slot 7 is bound first, so the null programs below come from the second record clearing
        // them and not from a device that never had any.
        ASSERT_TRUE(gl_engine::Run(*e, std::string("UseShader slot=7\n") + record));
        EXPECT_EQ(d->GetVertexShader(), nullptr) << record;
        EXPECT_EQ(d->GetPixelShader(), nullptr) << record;
        EXPECT_EQ(B().shaderActive, 1) << record;
    }
    // Slot 0 unbinds and clears ShaderActive, keeping CurrentShaderSlot.
    ASSERT_TRUE(gl_engine::Run(*e, "UseShader slot=7\nUseShader slot=0\n"));
    EXPECT_EQ(d->GetVertexShader(), nullptr);
    EXPECT_EQ(B().shaderActive, 0);
    EXPECT_EQ(B().currentSlot, 7);

    // Vertex-texture samplers 0..3 and texture slots 0..59; anything else is ignored.
    ASSERT_TRUE(gl_engine::Run(*e,
                               "VertexTexture sampler=2 texture=5\nVertexTexture sampler=4 texture=6\n"
                               "VertexTexture sampler=1 texture=-1\nVertexTexture sampler=1 texture=60\n"
                               "VertexTexture sampler=-1 texture=3\n"));
    EXPECT_EQ(d->GetTexture(gfx::VERTEXTEXTURESAMPLER0 + 2), slots[5]);
    for (std::uint32_t k : {0u, 1u, 3u})
        EXPECT_EQ(d->GetTexture(gfx::VERTEXTEXTURESAMPLER0 + k), nullptr) << k;
}

// The re-binding the instancing operators do per instance: the instance's world and number reach the
// program, the scene world is put back.
TEST_F(BindingTest, InstancesRebindWithTheirWorldAndNumber) {
    FloatTarget(kProbeW, kProbeH);
    // This Run binds the probe and does not draw; each probe call below draws its own quad with
    // whatever the re-binding left on the device.
    ASSERT_TRUE(gl_engine::Run(*e, std::string(kProbe) + "UseShader slot=3 p2=4\n"));
    const gfx::Matrix scene = e->render.view.sceneWorld;
    const gfx::Matrix world = gfx::Translation(7, 8, 9);
    // Reads three texels: mW element (3, 0), which is the instance's x translation, then instN,
    // then `first`. The last must stay 4, since re-binding takes its parameters from the current
    // record. Small whole numbers are exact in float, so equality is used.
    const auto probe = [&](float wantX, float wantInstance, const char* what) {
        d->Clear(0, nullptr, gfx::CLEAR_TARGET, 0, 1, 0);
        DrawQuad();
        const std::vector<float> px = ReadTarget();
        EXPECT_EQ(At(px, 12, 0, 2), wantX) << what << ": mW row 3 x";
        EXPECT_EQ(At(px, 0, 2, 3), wantInstance) << what << ": instN";
        EXPECT_EQ(At(px, 10, 2, 1), 4) << what << ": the current record's p2";
    };
    mesh::RebindInstanceProgram(*e, mesh::InstanceRebind::kProjectProgram, world, 5);
    EXPECT_EQ(e->render.view.sceneWorld, scene);
    probe(7, 5, "instance 5");
    // The 9 passed here must be ignored: the world changes to x = 2 while the number stays 5 from
    // the call before.
    mesh::RebindInstanceProgram(*e, mesh::InstanceRebind::kProjectProgramKeepNumber,
                                gfx::Translation(2, 0, 0), 9);
    probe(2, 5, "outlined keeps the number");

    // After a shaded draw ends, only the outlined cloud still re-binds.
    mesh::EndShadedDraw(*e);
    EXPECT_EQ(B().shaderActive, 0);
    // With no shader active this call does nothing, so the 8 is not stored. The KeepNumber form
    // that follows binds again and sets shaderActive back to 1.
    mesh::RebindInstanceProgram(*e, mesh::InstanceRebind::kProjectProgram, world, 8);
    EXPECT_EQ(B().instanceNumber, 5);
    mesh::RebindInstanceProgram(*e, mesh::InstanceRebind::kProjectProgramKeepNumber, world, 8);
    EXPECT_EQ(B().shaderActive, 1);
    probe(7, 5, "outlined while inactive");
}

// This source has no //vars block; its constants are matched by their global names. Row 0 shows
// four matrices and row 1 the rest. On the two-row target v is 1 at the top row, giving y = 2 - 2
// = 0, and 0.5 at the next, giving y = 2 - 1 = 1. Column 7 repeats what the vertex program
// received.
const char* kBumpProbe = R"(ShaderSource slot=6 <<HLSL
//vs:vs_bump
//ps:ps_bump
float4x4 matWorldView, matWorldViewProjection, matView, matWorld;
float4 ambient, diffuse, specular, vecLight, vecViewPos;
float specularPower, height, bumpV, dUV, nUV;
float E(float4x4 m, int i) {
    float4 r = float4(i / 4 == 0, i / 4 == 1, i / 4 == 2, i / 4 == 3);
    float4 c = float4(i % 4 == 0, i % 4 == 1, i % 4 == 2, i % 4 == 3);
    return dot(mul(r, m), c);
}
void vs_bump(inout float4 p : POSITION0, inout float2 uv : TEXCOORD0, out float4 h : TEXCOORD1) {
    p = float4(p.xyz, 1);
    h = float4(height, bumpV, dUV, nUV);
}
float4 ps_bump(float2 uv : TEXCOORD0, float4 h : TEXCOORD1) : COLOR {
    int x = (int)(uv.x * 16 + 0.5);
    int y = 2 - (int)(uv.y * 2 + 0.5);
    if (y == 0) return float4(E(matWorldView, x), E(matWorldViewProjection, x), E(matView, x), E(matWorld, x));
    if (x == 0) return ambient;
    if (x == 1) return diffuse;
    if (x == 2) return specular;
    if (x == 3) return float4(specularPower, height, bumpV, 0);
    if (x == 4) return float4(dUV, nUV, 0, 0);
    if (x == 5) return vecLight;
    if (x == 6) return vecViewPos;
    if (x == 7) return h;
    return 0;
};
HLSL
)";

TEST_F(BindingTest, BumpProgramSetsItsConstantsAndTextures) {
    FloatTarget(16, 2);
    render::ViewState& v = e->render.view;
    v.sceneWorld = gfx::Multiply(gfx::RotationY(0.4f), gfx::Translation(0, 1, 2));
    v.cameraView = gfx::LookAtLH({1, 2, -4}, {0, 0, 0}, {0, 1, 0});
    v.projection = gfx::PerspectiveFovLH(1.1f, 1.5f, 0.5f, 50);
    e->lighting.lights[0].Direction = {0, 0.6f, 0.8f};
    gfx::Material& m = e->lighting.materials[9];
    m.Ambient = {0.1f, 0.1f, 0.2f, 1};
    m.Diffuse = {0.8f, 0.4f, 0.2f, 1};
    m.Specular = {1, 1, 0.5f, 1};
    m.Power = 40;
    // height 51 / 255 gives 0.2, bumpV 25 / 10 gives 2.5, and dUV 5 and nUV -5 give 1 + 5 / 10 =
    // 1.5 and 1 - 5 / 10 = 0.5. The material's power of 40 arrives as 4.
    ASSERT_TRUE(
        gl_engine::Run(*e, std::string(kBumpProbe) +
                               "BumpProgram slot=6 vertexTexture=3 normalTexture=4 material=9 height=51 "
                               "texture=5 bumpV=25 stage6=6 stage7=-3 dUV=5 nUV=-5\n"));
    EXPECT_EQ(B().shaderActive, 1);
    EXPECT_EQ(B().bumpSlot, 6);
    EXPECT_EQ(d->GetVertexShader(), Slot(6).vertexProgram.get());
    const auto& slots = e->render.textureSlots;
    EXPECT_EQ(d->GetTexture(gfx::VERTEXTEXTURESAMPLER0), slots[3]);
    // The normal texture is bound twice, for the vertex program here and on pixel stage 1 below.
    EXPECT_EQ(d->GetTexture(gfx::VERTEXTEXTURESAMPLER0 + 1), slots[4]);
    EXPECT_EQ(d->GetTexture(1), slots[4]);
    EXPECT_EQ(d->GetTexture(2), slots[5]);
    EXPECT_EQ(d->GetTexture(6), slots[6]);
    // stage7=-3 is not a texture slot: it selects the depth texture.
    EXPECT_EQ(d->GetTexture(7), e->render.depthTexture.get());
    // Both pixel stages and both vertex samplers are expected to filter linearly; the checks take
    // the minifying filter on some and the magnifying filter on others.
    EXPECT_EQ(d->GetSamplerState(1, gfx::SAMP_MINFILTER), gfx::TEXF_LINEAR);
    EXPECT_EQ(d->GetSamplerState(2, gfx::SAMP_MAGFILTER), gfx::TEXF_LINEAR);
    EXPECT_EQ(d->GetSamplerState(gfx::VERTEXTEXTURESAMPLER0, gfx::SAMP_MAGFILTER), gfx::TEXF_LINEAR);
    EXPECT_EQ(d->GetSamplerState(gfx::VERTEXTEXTURESAMPLER0 + 1, gfx::SAMP_MINFILTER), gfx::TEXF_LINEAR);

    DrawQuad();
    const std::vector<float> px = ReadTarget();
    const gfx::Matrix wv = gfx::Multiply(v.sceneWorld, v.cameraView);
    // Channel k of row 0 holds one matrix, with element i in column i.
    const auto row0 = [&](int k, const gfx::Matrix& want, const char* name) {
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(At(px, i, 0, k, 16), want.m[i], 1e-5 * (1 + std::fabs(want.m[i])))
                << name << " " << i;
    };
    row0(0, wv, "matWorldView");
    row0(1, gfx::Multiply(wv, v.projection), "matWorldViewProjection");
    row0(2, v.cameraView, "matView");
    row0(3, v.sceneWorld, "matWorld");
    gfx::Matrix inverse;
    ASSERT_TRUE(gfx::Inverse(wv, &inverse));
    const float wants[8][4] = {{0.1f, 0.1f, 0.2f, 1},
                               {0.8f, 0.4f, 0.2f, 1},
                               {1, 1, 0.5f, 1},
                               {4, 0.2f, 2.5f, 0},
                               {1.5f, 0.5f, 0, 0},
                               {0, 0.6f, 0.8f, 0},
                               {inverse(3, 0), inverse(3, 1), inverse(3, 2), inverse(3, 3)},
                               {0.2f, 2.5f, 0, 0}};  // the vertex program: dUV and nUV are pixel only
    for (int x = 0; x < 8; ++x)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(At(px, x, 1, k, 16), wants[x][k], 1e-4) << "column " << x << " channel " << k;

    // -1 changes nothing; 0 unbinds.
    ASSERT_TRUE(gl_engine::Run(*e, std::string(kBumpProbe) + "BumpProgram slot=-1 material=3\n"));
    // A record with slot -1 is ignored as a whole, so its material=3 does not replace the stored
    // 9.
    EXPECT_EQ(B().bump.material, 9);
    EXPECT_EQ(d->GetPixelShader(), Slot(6).pixelProgram.get());
    ASSERT_TRUE(gl_engine::Run(*e, "BumpProgram slot=0\n"));
    EXPECT_EQ(d->GetPixelShader(), nullptr);
    EXPECT_EQ(d->GetVertexShader(), nullptr);
    EXPECT_EQ(B().shaderActive, 0);
}

// ShaderQuad on a slot target: stage 0 holds a copy of the target taken before the draw, and the quad
// covers every pixel of the slot.
TEST_F(BindingTest, ShaderQuadReadsACopyOfItsTargetAndCoversIt) {
    render::Resources& r = e->render;
    gfx::Surface* slot = r.textureSlots[2]->GetSurfaceLevel(0);
    d->SetRenderTarget(0, slot);
    // The device call above does not tell the engine which slot is being drawn to, so the slot
    // number is set by hand and has to match the surface.
    r.quad.currentTargetSlot = 2;
    // The value is ARGB: alpha FF, red 33, green 66, blue 99. Inverted by the pixel program it
    // becomes CC, 99, 66 and alpha 0.
    d->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF336699, 1, 0);
    ASSERT_TRUE(gl_engine::Run(*e, R"(ShaderSource slot=4 <<HLSL
//vs:vs_q
//ps:ps_q
sampler s0 : register(s0);
void vs_q(inout float4 p : POSITION0, inout float2 uv : TEXCOORD0) { p = float4(p.xyz, 1); }
float4 ps_q(float2 uv : TEXCOORD0) : COLOR { return 1 - tex2D(s0, uv); };
HLSL
ShaderQuad slot=4
)"));
    EXPECT_EQ(d->GetTexture(0), r.scratch[4].get()) << "the 512 scratch texture";
    std::vector<std::uint8_t> px(512 * 512 * 4);
    ASSERT_TRUE(d->ReadPixels(slot, px.data(), gfx::PixelOrder::kRGBA));
    // Mismatches are counted so that a failure gives one message and not up to 262,144. A pixel
    // the quad missed still holds 33, 66, 99, and one that sampled black would be FF in every
    // channel; both are counted.
    int bad = 0;
    for (std::size_t i = 0; i < px.size(); i += 4)
        bad += px[i] != 0xFF - 0x33 || px[i + 1] != 0xFF - 0x66 || px[i + 2] != 0xFF - 0x99 || px[i + 3] != 0;
    EXPECT_EQ(bad, 0) << "pixels not the inverted copy";
}

}  // namespace
