// A breadth check of the compiler on shader-model-3 programs written the Direct3D 9 way: each vertex
// and pixel pair is one source (as in a shader record), its constants are set by name through the
// constant tables with engine (row-vector) matrices, and it draws on llvmpipe what its math says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "device_runner.h"
#include "glsl_check.h"
#include "platform/gfx/constant_table.h"
#include "platform/gfx/hlsl_compiler.h"

namespace {

using testing_gfx::Rgba;
using testing_gfx::Texture;

// Two steps of an 8-bit channel, about 0.0078. This is the default slack in Near; tests whose
// result should be exact pass 0 or about half a step instead.
constexpr float kNear = 2.0f / 255;

// Row-major storage: element (row, column) is m[4 * row + column]. With row vectors the
// translation sits in the last row, m[12] to m[14].
struct Matrix {
    float m[16];
};

Matrix Identity() {
    return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}
Matrix Translation(float x, float y, float z) {
    Matrix t = Identity();
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    return t;
}
Matrix Scaling(float x, float y, float z) {
    Matrix t = Identity();
    t.m[0] = x;
    t.m[5] = y;
    t.m[10] = z;
    return t;
}
// The left factor acts first. Multiply(Scaling(0.5f, 0.5f, 1), Translation(0.5f, 0.5f, 0)) takes x
// = 1 to 1 * 0.5 + 0.5 = 1, while the swapped order would give (1 + 0.5) * 0.5 = 0.75. The result
// must start at zero because the loop accumulates into it.
Matrix Multiply(const Matrix& a, const Matrix& b) {  // row vectors: p·a·b
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[4 * i + j] += a.m[4 * i + k] * b.m[4 * k + j];
    return r;
}

// Each stage has its own table because the two are compiled separately, so one name may have
// different registers in each. Draw hands the runner pointers to vs and ps, so a Program has to
// outlive the draws that use it.
struct Program {
    gfx::ShaderCode vs, ps;
    gfx::ConstantTable vsTable, psTable;
};

// Each test follows the same path: Build fills a Program, the setters write named constants into
// regs_, Draw renders with both, and Near compares single pixels with values worked out on the
// CPU. Constants must be set after Build, since the tables that place them come from the compiled
// code.
class BreadthTest : public ::testing::Test {
  protected:
    // Compiles vs_main and ps_main of one source, checks the GLSL pair links.
    bool Build(const std::string& source, Program* p) {
        // Both stages are compiled before either result is acted on, so a broken source reports
        // the errors of both. The method returns a bool for the caller to assert on, because
        // ASSERT macros cannot be used in a function that returns a value.
        gfx::HlslResult v = gfx::CompileHlsl(source.data(), source.size(), "vs_main", "vs_3_0");
        gfx::HlslResult f = gfx::CompileHlsl(source.data(), source.size(), "ps_main", "ps_3_0");
        EXPECT_TRUE(v.ok) << v.errors;
        EXPECT_TRUE(f.ok) << f.errors;
        if (!v.ok || !f.ok) return false;
        std::string log;
        // A pair that does not link marks the test as failed, but Build still returns true and the
        // test goes on to draw.
        EXPECT_TRUE(testing_gfx::CheckGlslPair(v.code, f.code, &log)) << log;
        p->vs = std::move(v.code);
        p->ps = std::move(f.code);
        // The tables are read from p->vs and p->ps because v.code and f.code have already been
        // moved from.
        p->vsTable = gfx::ConstantTable(p->vs);
        p->psTable = gfx::ConstantTable(p->ps);
        return true;
    }

    // Sets a constant by name in both stages (a stage that does not read it skips it).
    void SetMatrix(const Program& p, const char* name, const Matrix& m) {
        p.vsTable.SetMatrix(regs_, name, m.m);
        p.psTable.SetMatrix(regs_, name, m.m);
    }
    void SetVector(const Program& p, const char* name, Rgba v) {
        p.vsTable.SetVector(regs_, name, v.data());
        p.psTable.SetVector(regs_, name, v.data());
    }
    void SetFloat(const Program& p, const char* name, float f) {
        p.vsTable.SetFloat(regs_, name, f);
        p.psTable.SetFloat(regs_, name, f);
    }

    // The inputs are taken by value, so filling in the shader and register pointers leaves the
    // caller's copy untouched and it can be changed and drawn again.
    std::vector<float> Draw(const Program& p, testing_gfx::DrawInputs in) {
        std::vector<float> img;
        // An empty image makes Pixel return -1 in each channel, which Near rejects.
        if (!runner_) return img;
        in.vs = &p.vs;
        in.ps = &p.ps;
        in.registers = &regs_;
        std::string log;
        EXPECT_TRUE(runner_->Draw(in, &img, &log)) << log;
        return img;
    }

    // Four floats per pixel, rows stored one after another from the top: pixel (3, 4) of an 8-wide
    // image starts at 4 * (4 * 8 + 3) = 140. The width must match the drawn image, because only
    // the end of the array is checked.
    static Rgba Pixel(const std::vector<float>& img, int x, int y, int width = 8) {
        std::size_t i = std::size_t(4 * (y * width + x));
        // The marker lies outside 0 to 1, and Near clamps the wanted value to that range, so the
        // difference is at least 1 and no tolerance used here accepts it.
        if (i + 3 >= img.size()) return {-1, -1, -1, -1};
        return {img[i], img[i + 1], img[i + 2], img[i + 3]};
    }

    static ::testing::AssertionResult Near(const Rgba& got, const Rgba& want, float tolerance = kNear) {
        // The wanted value is clamped as a colour target would clamp it, so a sum of 1.1 is
        // expected to read back as 1. The comparison is written as a negated <= so that a NaN
        // fails; a plain > would let it through.
        for (std::size_t k = 0; k < 4; ++k)
            if (!(std::fabs(got[k] - std::clamp(want[k], 0.0f, 1.0f)) <= tolerance))
                return ::testing::AssertionFailure()
                       << "got (" << got[0] * 255 << ", " << got[1] * 255 << ", " << got[2] * 255 << ", "
                       << got[3] * 255 << ")/255, want (" << want[0] * 255 << ", " << want[1] * 255 << ", "
                       << want[2] * 255 << ", " << want[3] * 255 << ")/255";
        return ::testing::AssertionSuccess();
    }

    // The normals point along -z, towards the viewer, so a light direction with positive z lights
    // the quad.
    testing_gfx::DrawInputs Quad() {
        testing_gfx::DrawInputs in;
        testing_gfx::FullScreenQuad(&in);
        for (auto& v : in.vertices) v.nz = -1;
        return in;
    }

    // Skipping here keeps the test body from running at all on a machine without a device. The
    // runner is obtained from Instance and the fixture never deletes it.
    void SetUp() override {
        runner_ = testing_gfx::DeviceRunner::Instance();
        if (!runner_) GTEST_SKIP() << "no headless device";
    }

    testing_gfx::DeviceRunner* runner_ = nullptr;
    // Values stay in the registers from one draw to the next within a test. GoogleTest makes a new
    // fixture object for each test, so they do not carry over to another.
    testing_gfx::RegisterFiles regs_;
};

TEST_F(BreadthTest, PerVertexLambertLighting) {
    Program p;
    ASSERT_TRUE(Build(R"(
float4x4 mWVP;
float4x4 mW;
float4 vL;
float4 cA;
float4 cD;
struct VS_OUTPUT { float4 Pos : POSITION; float4 Diff : COLOR0; };
VS_OUTPUT vs_main(float3 Pos : POSITION, float3 Normal : NORMAL)
{
    VS_OUTPUT Out = (VS_OUTPUT)0;
    Out.Pos = mul(float4(Pos, 1), mWVP);
    float3 N = normalize(mul(Normal, (float3x3)mW));
    Out.Diff = cA + cD * saturate(dot(N, -vL.xyz));
    return Out;
}
float4 ps_main(float4 Diff : COLOR0) : COLOR { return Diff; }
)",
                      &p));
    SetMatrix(p, "mWVP", Identity());
    // The scale makes the transformed normal two units long, so the program's normalize matters:
    // without it the dot product would be 1.6, saturate to 1 and give red 0.6 instead of 0.5.
    SetMatrix(p, "mW", Scaling(2, 2, 2));
    SetVector(p, "vL", {0, 0.6f, 0.8f, 0});
    SetVector(p, "cA", {0.1f, 0.1f, 0.1f, 0});
    SetVector(p, "cD", {0.5f, 0.25f, 1, 1});
    // N = (0, 0, -1) and -vL = (0, -0.6, -0.8) give a dot product of 0.8. Red is then 0.1 + 0.5 *
    // 0.8 = 0.5, and alpha is 0 + 1 * 0.8 = 0.8.
    EXPECT_TRUE(Near(Pixel(Draw(p, Quad()), 3, 4), {0.5f, 0.3f, 0.9f, 0.8f}));
}

TEST_F(BreadthTest, PerPixelBlinnPhongWithViewerPosition) {
    Program p;
    ASSERT_TRUE(Build(R"(
float4x4 mWVP;
float4 vL;
float4 vVP;
float4 cD;
float4 cS;
float cSP;
struct VS_OUT { float4 Pos : POSITION; float3 N : TEXCOORD0; float3 P : TEXCOORD1; };
VS_OUT vs_main(float4 Pos : POSITION, float3 N : NORMAL)
{
    VS_OUT o;
    o.Pos = mul(Pos, mWVP);
    o.N = N;
    o.P = Pos.xyz;
    return o;
}
float4 ps_main(VS_OUT i) : COLOR
{
    float3 N = normalize(i.N);
    float3 L = -vL.xyz;
    float3 V = normalize(vVP.xyz - i.P);
    float3 H = normalize(L + V);
    float d = saturate(dot(N, L));
    float s = pow(saturate(dot(N, H)), cSP);
    return cD * d + cS * s;
}
)",
                      &p));
    const float lz = -0.8f, ly = 0.6f;  // vL = (0, -ly, -lz): light falls along +z, from above
    SetMatrix(p, "mWVP", Identity());
    SetVector(p, "vL", {0, -ly, -lz, 0});
    SetVector(p, "vVP", {0, 0, -2, 1});
    SetVector(p, "cD", {0.4f, 0.3f, 0.2f, 1});
    SetVector(p, "cS", {0.6f, 0.6f, 0.6f, 0});
    SetFloat(p, "cSP", 8);
    testing_gfx::DrawInputs in = Quad();
    // With the quad at z = 0.5 and the viewer at z = -2, the view vector has z = -2.5 at each
    // pixel, which is the constant used in the expected value below.
    for (auto& v : in.vertices) v.z = 0.5f;
    std::vector<float> img = Draw(p, in);
    // The quad's corners sit off the unit square by the pixel-centre correction; P follows them.
    const float ox = in.vertices[0].x + 1, oy = in.vertices[0].y - 1;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The pixel centre in clip space: x = 0 gives 0.125 - 1 = -0.875 before the corner
            // offset. Image rows run downwards while clip y runs upwards, hence the flipped sign
            // for y.
            float px = (x + 0.5f) / 4 - 1 + ox, py = 1 - (y + 0.5f) / 4 + oy;
            float V[3] = {-px, -py, -2.5f};
            float lv = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
            // H is L plus the normalized view vector, with L = (0, ly, lz). It is left
            // unnormalized here and divided by its length lh where s is computed.
            float H[3] = {V[0] / lv, ly + V[1] / lv, lz + V[2] / lv};
            float lh = std::sqrt(H[0] * H[0] + H[1] * H[1] + H[2] * H[2]);
            float d = std::clamp(-lz, 0.0f, 1.0f);  // N = (0, 0, -1)
            float s = std::pow(std::clamp(-H[2] / lh, 0.0f, 1.0f), 8.0f);
            // Alpha is d alone, because cD has alpha 1 and cS has alpha 0.
            EXPECT_TRUE(
                Near(Pixel(img, x, y), {0.4f * d + 0.6f * s, 0.3f * d + 0.6f * s, 0.2f * d + 0.6f * s, d}))
                << x << "," << y;
        }
}

TEST_F(BreadthTest, BumpMappingWithTheEngineTangentFrame) {
    // The engine's vertices carry tangent x, y in TEXCOORD2, tangent z and binormal x in TEXCOORD3,
    // binormal y, z in TEXCOORD4. The light is taken into tangent space per vertex; the pixel program
    // lights the normal read from the normal map.
    Program p;
    ASSERT_TRUE(Build(R"(
float4x4 matWorldViewProjection;
float4 vecLight;
sampler NormalMap : register(s1);
struct VS_OUTPUT { float4 Pos : POSITION; float2 Tex : TEXCOORD0; float3 Light : TEXCOORD1; };
VS_OUTPUT vs_main(float4 Pos : POSITION, float3 Normal : NORMAL, float2 Tex : TEXCOORD0,
                  float2 t2 : TEXCOORD2, float2 t3 : TEXCOORD3, float2 t4 : TEXCOORD4)
{
    VS_OUTPUT Out;
    Out.Pos = mul(Pos, matWorldViewProjection);
    float3 T = float3(t2.x, t2.y, t3.x);
    float3 B = float3(t3.y, t4.x, t4.y);
    float3x3 TBN = float3x3(T, B, Normal);
    Out.Light = mul(TBN, -vecLight.xyz);
    Out.Tex = Tex;
    return Out;
}
float4 ps_main(float2 Tex : TEXCOORD0, float3 Light : TEXCOORD1) : COLOR
{
    float3 N = tex2D(NormalMap, Tex).xyz * 2 - 1;
    float d = saturate(dot(N, normalize(Light)));
    return float4(d, d, d, 1);
};
)",
                      &p));
    SetMatrix(p, "matWorldViewProjection", Identity());
    // Light towards +z and -x: from the viewer's side and from the right.
    const float lx = -0.6f, lz = 0.8f;
    // The vector is the direction in which light travels, so the program negates it: -vecLight =
    // (0.6, 0, -0.8). Against N = (0, 0, -1) that gives +0.8 for the third tangent-space
    // component.
    SetVector(p, "vecLight", {lx, 0, lz, 0});
    testing_gfx::DrawInputs in = Quad();
    for (auto& v : in.vertices) {
        v.t[2][0] = 1;  // T = (1, 0, 0): TEXCOORD2.x
        v.t[4][0] = 1;  // B = (0, 1, 0): TEXCOORD4.x is its y
    }
    // Left half of the normal map: flat (0, 0, 1); right half: along the tangent (1, 0, 0).
    std::vector<float> texels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            texels.insert(texels.end(), x < 4 ? std::initializer_list<float>{0.5f, 0.5f, 1, 1}
                                              : std::initializer_list<float>{1, 0.5f, 0.5f, 1});
    Texture normals = Texture::Make(8, 8, false, texels);
    // Unit 1 matches register(s1) in the source.
    in.textures = {{1, &normals}};
    std::vector<float> img = Draw(p, in);
    // Tangent-space light: (T, B, N) . (-vecLight) = (0.6, 0, 0.8).
    // Flat texel (0, 0, 1) with 127.5 rounded to 128: n = (1/255, 1/255, 1).
    const float flatZ = 1.0f, tilt = 255.0f / 255;
    EXPECT_TRUE(Near(Pixel(img, 1, 3),
                     {0.8f * flatZ + 0.6f / 255, 0.8f * flatZ + 0.6f / 255, 0.8f * flatZ + 0.6f / 255, 1},
                     3.0f / 255));
    // The stored texel (1, 0.5, 0.5) decodes to n = (1, 1/255, 1/255), so the dot product is 0.6 +
    // 0.8/255. The program does not renormalize n, which is why the small terms are simply added.
    // Columns 1 and 6 lie well inside their halves, away from the edge at x = 4.
    EXPECT_TRUE(Near(Pixel(img, 6, 3),
                     {0.6f * tilt + 0.8f / 255, 0.6f * tilt + 0.8f / 255, 0.6f * tilt + 0.8f / 255, 1},
                     3.0f / 255));
}

TEST_F(BreadthTest, BlurKernelWithWeightsSetAsAnArray) {
    Program p;
    ASSERT_TRUE(Build(R"(
sampler src : register(s0);
float weights[5];
float2 texel;
void vs_main(inout float4 Pos : POSITION0, inout float2 uv : TEXCOORD0) {}
float4 ps_main(float2 uv : TEXCOORD0) : COLOR
{
    float4 sum = 0;
    for (int k = -2; k <= 2; k++)
        sum += tex2D(src, uv + k * float2(texel.x, 0)) * weights[k + 2];
    return sum;
}
)",
                      &p));
    const float w[5] = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
    // Set through the pixel table directly, since the vertex program does not read the weights.
    p.psTable.SetFloatArray(regs_, "weights", w, 5);
    SetVector(p, "texel", {1.0f / 8, 1.0f / 8, 0, 0});
    std::vector<float> texels(4 * 64, 0.0f);
    // All four channels are white, so alpha is weighted like the colours and one expected number
    // serves for all four.
    for (int y = 0; y < 8; ++y)
        for (int k = 0; k < 4; ++k) texels[std::size_t(4 * (y * 8 + 4) + k)] = 1;  // one white column, x = 4
    Texture column = Texture::Make(8, 8, false, texels);
    testing_gfx::DrawInputs in = Quad();
    in.textures = {{0, &column}};
    std::vector<float> img = Draw(p, in);
    for (int x = 0; x < 8; ++x) {
        // Tap k reads column x + k - 2, which is 4 when k = 6 - x. Pixel 4 gets w[2] = 0.4, pixel
        // 2 gets w[4] = 0.1, and pixel 1 would need k = 5, so it stays black. Taps beyond the
        // border reach black columns whether the texture clamps or repeats.
        int k = 4 - x + 2;  // the tap that lands on the white column
        float want = k >= 0 && k < 5 ? w[k] : 0;
        EXPECT_TRUE(Near(Pixel(img, x, 5), {want, want, want, want})) << x;
    }
}

TEST_F(BreadthTest, VertexTextureDisplacement) {
    Program p;
    ASSERT_TRUE(Build(R"(
sampler heightMap : register(s0);
float height;
struct VO { float4 Pos : POSITION; float4 Col : COLOR0; };
VO vs_main(float4 Pos : POSITION0, float2 uv : TEXCOORD0)
{
    VO o;
    float h = tex2Dlod(heightMap, float4(uv, 0, 0)).r;
    o.Pos = Pos + float4(0, h * height, 0, 0);
    o.Col = float4(h, 1 - h, 0, 1);
    return o;
}
float4 ps_main(float4 Col : COLOR0) : COLOR { return Col; }
)",
                      &p));
    SetFloat(p, "height", 2);
    // A single texel gives each corner the same height, so the quad moves without changing shape.
    Texture h = Texture::Make(1, 1, false, {0.5f, 0, 0, 1});
    testing_gfx::DrawInputs in = Quad();
    for (auto& v : in.vertices) v.y = v.y > 0 ? 0.0f : -1.0f;  // the lower half, lifted by 0.5 * 2
    // A vertex program's samplers occupy their own range of units, so its register(s0) is the base
    // plus 0, not unit 0.
    in.textures = {{gfx::kVertexSamplerUnitBase + 0, &h}};
    std::vector<float> img = Draw(p, in);
    // The height 0.5 is stored as 127.5 rounded to 128, and the program computes 1 - h from that
    // stored value.
    const float hv = 128.0f / 255;
    EXPECT_TRUE(Near(Pixel(img, 3, 1), {hv, 1 - hv, 0, 1}));
    // Row 6 was covered before the lift, so finding it empty shows that the quad really moved and
    // was not merely stretched upwards.
    EXPECT_TRUE(Near(Pixel(img, 3, 6), {0, 0, 0, 0}));
}

TEST_F(BreadthTest, MatricesByNameComposedInTheProgramAndTransposed) {
    Program p;
    ASSERT_TRUE(Build(R"(
float4x4 mW;
float4x4 mV;
float4x4 mP;
float4x4 mWVPt;
float useTransposed;
float4 vs_main(float4 Pos : POSITION) : POSITION
{
    if (useTransposed > 0)
        return mul(mWVPt, Pos);
    return mul(mul(mul(Pos, mW), mV), mP);
}
float4 ps_main() : COLOR { return float4(0, 1, 0, 1); }
)",
                      &p));
    // World: scale a full-screen quad to a quarter; view: move right and down by half; projection:
    // identity. The quad lands on the lower-right quadrant: x in [0, 1], y in [-1, 0].
    const Matrix w = Scaling(0.5f, 0.5f, 1), v = Translation(0.5f, -0.5f, 0), proj = Identity();
    SetMatrix(p, "mW", w);
    SetMatrix(p, "mV", v);
    SetMatrix(p, "mP", proj);
    Matrix wvp = Multiply(Multiply(w, v), proj);
    // The program uses this matrix as mul(mWVPt, Pos), with the vector on the right. That equals
    // mul(Pos, M) only when M is transposed, so this upload has to be the transposing one.
    p.vsTable.SetMatrixTranspose(regs_, "mWVPt", wvp.m);
    // Both branches must cover the same quadrant: first the product composed in the program, then
    // the one composed on the CPU.
    for (float t : {0.0f, 1.0f}) {
        SCOPED_TRACE(t);
        SetFloat(p, "useTransposed", t);
        std::vector<float> img = Draw(p, Quad());
        // Pixel (5, 5) has its centre at (0.375, -0.375), inside the quadrant; the next two lie to
        // its left and above it. Channels are exactly 0 or 1, so no tolerance is needed.
        EXPECT_TRUE(Near(Pixel(img, 5, 5), {0, 1, 0, 1}, 0));
        EXPECT_TRUE(Near(Pixel(img, 2, 5), {0, 0, 0, 0}, 0));
        EXPECT_TRUE(Near(Pixel(img, 5, 2), {0, 0, 0, 0}, 0));
    }
}

TEST_F(BreadthTest, LinearVertexFogThroughTheFogSemantic) {
    Program p;
    ASSERT_TRUE(Build(R"(
float FogStart;
float FogEnd;
float4 FogColor;
struct VO { float4 Pos : POSITION; float Fog : FOG; float4 Col : COLOR0; };
VO vs_main(float4 Pos : POSITION0, float4 Col : COLOR0)
{
    VO o;
    o.Pos = Pos;
    o.Fog = saturate((FogEnd - Pos.z) / (FogEnd - FogStart));
    o.Col = Col;
    return o;
}
float4 ps_main(float Fog : FOG, float4 Col : COLOR0) : COLOR { return lerp(FogColor, Col, Fog); }
)",
                      &p));
    SetFloat(p, "FogStart", 0.1f);
    SetFloat(p, "FogEnd", 0.9f);
    SetVector(p, "FogColor", {0.5f, 0.5f, 1, 1});
    testing_gfx::DrawInputs in = Quad();
    for (auto& v : in.vertices) {
        // The depths equal FogStart and FogEnd, so the fog factor is exactly 1 at the top and 0 at
        // the bottom. Saturate never cuts into the ramp, and interpolating the per-vertex values
        // matches the formula at each pixel.
        v.z = v.y > 0 ? 0.1f : 0.9f;  // near at the top, far at the bottom
        v.diffuse = 0xFFFF0000;       // opaque red, 0xAARRGGBB
    }
    std::vector<float> img = Draw(p, in);
    for (int y = 0; y < 8; ++y) {
        float z = 0.1f + 0.8f * (y + 0.5f) / 8;
        float f = std::clamp((0.9f - z) / 0.8f, 0.0f, 1.0f);
        // This is lerp(FogColor, red, f) written out per channel. In row 0, z = 0.15 and f =
        // 0.9375, giving about (0.969, 0.031, 0.063, 1).
        EXPECT_TRUE(Near(Pixel(img, 3, y), {0.5f + 0.5f * f, 0.5f - 0.5f * f, 1 - f, 1})) << y;
    }
}

TEST_F(BreadthTest, BoneMatricesFromAnArrayBlendedByWeight) {
    Program p;
    ASSERT_TRUE(Build(R"(
float4x4 bones[2];
void vs_main(float4 Pos : POSITION0, float2 w : TEXCOORD1, out float4 oPos : POSITION, out float4 c : COLOR0)
{
    oPos = mul(Pos, bones[0]) * (1 - w.x) + mul(Pos, bones[1]) * w.x;
    c = float4(w.x, 0, 1 - w.x, 1);
}
float4 ps_main(float4 c : COLOR0) : COLOR { return c; }
)",
                      &p));
    Matrix two[2] = {Scaling(0.5f, 0.5f, 1), Multiply(Scaling(0.5f, 0.5f, 1), Translation(0.5f, 0.5f, 0))};
    float both[32];
    // The array setter takes the matrices packed end to end, 16 floats each.
    std::copy(two[0].m, two[0].m + 16, both);
    std::copy(two[1].m, two[1].m + 16, both + 16);
    p.vsTable.SetMatrixArray(regs_, "bones", both, 2);
    testing_gfx::DrawInputs in = Quad();
    for (auto& v : in.vertices) v.t[1][0] = 1;  // all weight on bone 1: the upper-right quadrant
    std::vector<float> img = Draw(p, in);
    // Pixel (5, 2) lies inside both bones' quads, so its red colour is what identifies bone 1.
    // Pixel (3, 3) lies only in bone 0's quad and must be empty here.
    EXPECT_TRUE(Near(Pixel(img, 5, 2), {1, 0, 0, 1}, 0));
    EXPECT_TRUE(Near(Pixel(img, 3, 3), {0, 0, 0, 0}, 0));
    for (auto& v : in.vertices) v.t[1][0] = 0;  // bone 0: the centre quarter
    // Only the weights changed; the bone matrices are still in the registers from the first draw.
    img = Draw(p, in);
    EXPECT_TRUE(Near(Pixel(img, 3, 3), {0, 0, 1, 1}, 0));
    EXPECT_TRUE(Near(Pixel(img, 7, 0), {0, 0, 0, 0}, 0));
}

TEST_F(BreadthTest, TextureScrolledByAnIntegerTime) {
    Program p;
    ASSERT_TRUE(Build(R"(
sampler tex : register(s0);
int time;
float speed;
void vs_main(inout float4 Pos : POSITION0, inout float2 uv : TEXCOORD0) {}
float4 ps_main(float2 uv : TEXCOORD0) : COLOR { return tex2D(tex, uv + float2(time * speed, 0)); }
)",
                      &p));
    std::vector<float> texels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) texels.insert(texels.end(), {x / 8.0f, y / 8.0f, 0.5f, 1});
    Texture t = Texture::Make(8, 8, false, texels);
    // The scroll pushes the right-hand columns past u = 1, so the sampler has to wrap: pixel 6
    // reads column (6 + 3) % 8 = 1.
    t.repeat = true;
    testing_gfx::DrawInputs in = Quad();
    in.textures = {{0, &t}};
    // The program multiplies this integer by a float, so it must arrive as the number 3: 3 * 1/8 =
    // 0.375, which is three of eight texels.
    p.psTable.SetInt(regs_, "time", 3);
    SetFloat(p, "speed", 1.0f / 8);  // three texels to the left
    std::vector<float> img = Draw(p, in);
    // The colours pass through without arithmetic, so just over half an 8-bit step is enough
    // slack.
    for (int x = 0; x < 8; ++x)
        EXPECT_TRUE(Near(Pixel(img, x, 2), t.Texel(0, (x + 3) % 8, 2), 0.51f / 255)) << x;
}

TEST_F(BreadthTest, ColourMatrixAndProceduralChecker) {
    Program p;
    ASSERT_TRUE(Build(R"(
sampler tex : register(s0);
float3x3 colourMatrix;
float cells;
void vs_main(inout float4 Pos : POSITION0, inout float2 uv : TEXCOORD0) {}
float4 ps_main(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = tex2D(tex, uv);
    float checker = fmod(floor(uv.x * cells) + floor(uv.y * cells), 2);
    return float4(mul(c.rgb, colourMatrix) * (0.5 + 0.5 * checker), c.a);
}
)",
                      &p));
    Matrix sepia = Identity();
    const float m3[9] = {0.393f, 0.349f, 0.272f, 0.769f, 0.686f, 0.534f, 0.189f, 0.168f, 0.131f};
    // The 3x3 values go into the upper-left corner of a 4x4 matrix, so the row stride changes from
    // 3 to 4: m3[3] lands in m[4].
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) sepia.m[4 * r + c] = m3[3 * r + c];
    p.psTable.SetMatrix(regs_, "colourMatrix", sepia.m);
    SetFloat(p, "cells", 2);
    std::vector<float> texels;
    // Red grows by column and green by row, so swapped axes would show. The largest weighted sum
    // is about 0.87, so clamping does not hide an error.
    for (int i = 0; i < 64; ++i) texels.insert(texels.end(), {(i % 8) / 10.0f, (i / 8) / 10.0f, 0.3f, 0.9f});
    Texture t = Texture::Make(8, 8, false, texels);
    testing_gfx::DrawInputs in = Quad();
    in.textures = {{0, &t}};
    std::vector<float> img = Draw(p, in);
    // Steps of 3 visit 0, 3 and 6, which lie on both sides of the checker edge at 4.
    for (int y = 0; y < 8; y += 3)
        for (int x = 0; x < 8; x += 3) {
            Rgba c = t.Texel(0, x, y);
            // Two cells across eight pixels are four pixels each. Pixel (6, 0) has parity 1 and
            // keeps full brightness; (6, 6) has parity 2 % 2 = 0 and is halved.
            float k = ((x / 4 + y / 4) % 2) ? 1.0f : 0.5f;
            Rgba want;
            // The colour is a row vector, so output j sums down column j of the matrix. The matrix
            // is not symmetric, so a transposed upload would fail here.
            for (int j = 0; j < 3; ++j)
                want[std::size_t(j)] = (c[0] * m3[j] + c[1] * m3[3 + j] + c[2] * m3[6 + j]) * k;
            want[3] = c[3];
            EXPECT_TRUE(Near(Pixel(img, x, y), want)) << x << "," << y;
        }
}

TEST_F(BreadthTest, AlphaTestWithClip) {
    Program p;
    ASSERT_TRUE(Build(R"(
sampler tex : register(s0);
float cutoff;
void vs_main(inout float4 Pos : POSITION0, inout float2 uv : TEXCOORD0) {}
float4 ps_main(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = tex2D(tex, uv);
    clip(c.a - cutoff);
    return c;
}
)",
                      &p));
    SetFloat(p, "cutoff", 0.5f);
    std::vector<float> texels;
    // Against the cutoff of 0.5, the left half gives 0.25 - 0.5 < 0 and is discarded, while the
    // right half gives +0.25 and is kept.
    for (int i = 0; i < 64; ++i) texels.insert(texels.end(), {1, 1, 0, (i % 8) < 4 ? 0.25f : 0.75f});
    Texture t = Texture::Make(8, 8, false, texels);
    testing_gfx::DrawInputs in = Quad();
    in.textures = {{0, &t}};
    // Blue does not occur in the texture, so a discarded pixel can be told from one that was
    // drawn.
    in.clear = {0, 0, 1, 1};
    std::vector<float> img = Draw(p, in);
    EXPECT_TRUE(Near(Pixel(img, 1, 4), {0, 0, 1, 1}, 0));
    EXPECT_TRUE(Near(Pixel(img, 6, 4), {1, 1, 0, 0.75f}, 0.51f / 255));
}

TEST_F(BreadthTest, ToonShadingQuantisesTheLightInSteps) {
    Program p;
    ASSERT_TRUE(Build(R"(
float4x4 mWVP;
float4 vL;
float steps;
struct VO { float4 Pos : POSITION; float3 N : TEXCOORD0; };
VO vs_main(float4 Pos : POSITION, float3 N : NORMAL) { VO o; o.Pos = mul(Pos, mWVP); o.N = N; return o; }
float4 ps_main(float3 N : TEXCOORD0) : COLOR
{
    float d = saturate(dot(normalize(N), -vL.xyz));
    d = floor(d * steps) / steps;
    return float4(d, d * 0.5, 0, 1);
}
)",
                      &p));
    SetMatrix(p, "mWVP", Identity());
    SetVector(p, "vL", {0, 0, 1, 0});
    SetFloat(p, "steps", 3);
    testing_gfx::DrawInputs in = Quad();
    // Normals tilt from facing the light (left) to 60 degrees away (right).
    in.vertices[0].nx = in.vertices[3].nx = 0;
    // With nz = -1 the normal (1.732, 0, -1) has length 2, so its cosine to the light is 1/2,
    // which is 60 degrees.
    in.vertices[1].nx = in.vertices[2].nx = 1.7320508f;
    std::vector<float> img = Draw(p, in);
    // At the centre of column 0 the cosine is about 0.994, so floor(2.98) / 3 = 2/3. In column 7
    // it is about 0.524, so floor(1.57) / 3 = 1/3.
    EXPECT_TRUE(Near(Pixel(img, 0, 4), {2.0f / 3, 1.0f / 3, 0, 1}));
    EXPECT_TRUE(Near(Pixel(img, 7, 4), {1.0f / 3, 1.0f / 6, 0, 1}));
}

// A plain TEST without the fixture, so it also runs where there is no headless device.
TEST(BreadthCompileTest, EnvironmentMappingMultipleTargetsAndDepthOutputTranslate) {
    // Programs the harness does not draw (cube maps, two targets, written depth, tangent semantics):
    // they translate, and the pair links.
    const char* sources[] = {
        R"(
float4x4 mWVP; float4x4 mW; float4 vVP;
samplerCUBE env : register(s0);
struct VO { float4 Pos : POSITION; float3 R : TEXCOORD0; };
VO vs_main(float4 Pos : POSITION, float3 N : NORMAL)
{
    VO o; o.Pos = mul(Pos, mWVP);
    float3 P = mul(Pos, mW).xyz;
    o.R = reflect(normalize(P - vVP.xyz), normalize(mul(N, (float3x3)mW)));
    return o;
}
void ps_main(float3 R : TEXCOORD0, out float4 c0 : COLOR0, out float4 c1 : COLOR1, out float depth : DEPTH)
{
    c0 = texCUBE(env, R);
    c1 = float4(normalize(R) * 0.5 + 0.5, 1);
    depth = 0.5;
}
)",
        R"(
float4x4 matWorldViewProjection;
float4 vecLight;
sampler base : register(s0);
sampler bump : register(s1);
struct VS_INPUT { float4 Pos : POSITION; float2 Tex : TEXCOORD0; float3 N : NORMAL; float3 T : TANGENT; float3 B : BINORMAL; };
struct VS_OUTPUT { float4 Pos : POSITION; float2 Tex : TEXCOORD0; float3 L : TEXCOORD1; };
VS_OUTPUT vs_main(VS_INPUT i)
{
    VS_OUTPUT o; o.Pos = mul(i.Pos, matWorldViewProjection); o.Tex = i.Tex;
    o.L = mul(float3x3(i.T, i.B, i.N), -vecLight.xyz);
    return o;
}
float4 ps_main(VS_OUTPUT i, float f : VFACE) : COLOR
{
    float3 n = tex2Dbias(bump, float4(i.Tex, 0, -1)).xyz * 2 - 1;
    return tex2D(base, i.Tex) * saturate(dot(n, normalize(i.L))) * (f > 0 ? 1 : 0.5);
}
)",
    };
    for (const char* s : sources) {
        std::string src(s);
        gfx::HlslResult v = gfx::CompileHlsl(src.data(), src.size(), "vs_main", "vs_3_0");
        gfx::HlslResult f = gfx::CompileHlsl(src.data(), src.size(), "ps_main", "ps_3_0");
        // A source that does not compile ends the test, since there would be no pair to link. A
        // link failure is only recorded, and the next source is still tried.
        ASSERT_TRUE(v.ok && f.ok) << v.errors << f.errors;
        std::string log;
        EXPECT_TRUE(testing_gfx::CheckGlslPair(v.code, f.code, &log)) << log;
    }
}

}  // namespace
