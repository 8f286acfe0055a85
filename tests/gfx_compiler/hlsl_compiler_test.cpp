// The HLSL compiler: Direct3D 9 idioms translate into GLSL that compiles and links, constants are laid
// out as a D3DX compiler lays out the register file, errors come back with line numbers, the cache
// translates each program once, and the translated programs compute what the HLSL says on llvmpipe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "device_runner.h"
#include "glsl_check.h"
#include "platform/gfx/constant_table.h"
#include "platform/gfx/hlsl_compiler.h"

namespace {

using gfx::CompileHlsl;
using gfx::ConstantType;
using gfx::HlslResult;
using gfx::RegisterSet;
using gfx::ShaderConstant;

HlslResult Compile(const std::string& src, const std::string& entry, const std::string& profile) {
    return CompileHlsl(src.data(), src.size(), entry, profile);
}

const ShaderConstant* Find(const gfx::ShaderCode& code, const std::string& name) {
    for (const ShaderConstant& c : code.constants)
        if (c.name == name) return &c;
    return nullptr;
}

// An 8-bit target holds n/255: an exact result comes back within half a step of it.
constexpr float kRounding = 0.51f / 255;

// A vertex program that passes position and the first texture coordinates through.
const char* kPassVs = "void vs_main(inout float4 Pos : POSITION0, inout float2 uv : TEXCOORD0) {}";

// ---- Direct3D 9 idioms

struct IdiomCase {
    const char* what;
    const char* vs;  // vertex program (entry vs_main); nullptr: the pass-through one
    const char* ps;  // pixel program (entry ps_main)
};

const IdiomCase kIdioms[] = {
    {"sampler registers with tex2D, tex2Dlod, tex2Dbias, tex2Dproj", nullptr,
     "sampler a : register(s0); sampler b : register(s3);\n"
     "float4 ps_main(float2 u : TEXCOORD0) : COLOR {\n"
     "  return tex2D(a, u) + tex2Dlod(b, float4(u, 0, 2)) + tex2Dbias(a, float4(u, 0, 1))\n"
     "       + tex2Dproj(b, float4(u, 0, 2)); }"},
    {"vector type, lower-case color semantic, trailing }; and the comma operator", nullptr,
     "sampler tex: register (s0);float4 ps_main(float2 u:TEXCOORD0):color{vector a = tex2D (tex,u);"
     "float4 d=(1,1,1,1);return a*d;};"},
    {"struct output with POSITION, COLOR and several TEXCOORDn of different widths",
     "float4x4 m; struct O { float4 p : POSITION; float4 c : COLOR0; float2 t0 : TEXCOORD0;\n"
     "  float3 t1 : TEXCOORD1; float t5 : TEXCOORD5; };\n"
     "O vs_main(float3 p : POSITION, float4 c : COLOR, float2 t : TEXCOORD0, float3 n : NORMAL) {\n"
     "  O o; o.p = mul(float4(p, 1), m); o.c = c; o.t0 = t; o.t1 = n; o.t5 = t.x; return o; }",
     "float4 ps_main(float4 c : COLOR0, float4 t1 : TEXCOORD1, float2 t0 : TEXCOORD0, float t5 : TEXCOORD5)"
     " : COLOR { return c * t1 + float4(t0, t5, 1); }"},
    {"out parameters and a clip position declared as out float4",
     "void vs_main(float4 p : POSITION, out float4 op : POSITION, out float2 t : TEXCOORD2) { op = p; t = "
     "p.xy; }",
     "void ps_main(float2 t : TEXCOORD2, out float4 c : COLOR0) { c = t.xyxy; }"},
    {"vertex texture fetch",
     "sampler h : register(s1); float4x4 mWVP;\n"
     "void vs_main(inout float4 p : POSITION0, inout float2 uv : TEXCOORD0) {\n"
     "  p.y += tex2Dlod(h, float4(uv, 0, 0)).r; p = mul(p, mWVP); }",
     "float4 ps_main(float2 uv : TEXCOORD0) : COLOR { return float4(uv, 0, 1); }"},
    {"VPOS, VFACE and DEPTH", nullptr,
     "struct PO { float4 c : COLOR0; float d : DEPTH; };\n"
     "PO ps_main(float2 vp : VPOS, float f : VFACE) { PO o; o.c = float4(vp, f, 1); o.d = 0.5; return o; }"},
    {"pixel input struct shared with the vertex output, POSITION included",
     "struct V { float4 p : POSITION; float2 t : TEXCOORD0; };\n"
     "V vs_main(V i) { return i; }",
     "struct V { float4 p : POSITION; float2 t : TEXCOORD0; };\n"
     "float4 ps_main(V i) : COLOR { return float4(i.t, 0, 1); }"},
    {"integer loop bound in a float register, bool branch, static and const globals", nullptr,
     "int q : register(c0); bool on; static const float k = 0.5; sampler s;\n"
     "float4 ps_main(float2 u : TEXCOORD0) : COLOR { float4 a = 0; for (int i = 0; i < q; i++)\n"
     "  a += tex2D(s, u + i * k); if (on) a = 1 - a; return a; }"},
    {"samplerCUBE, sampler3D and multiple render targets", nullptr,
     "samplerCUBE env : register(s2); sampler3D vol : register(s4);\n"
     "void ps_main(float3 n : TEXCOORD0, out float4 c0 : COLOR0, out float4 c1 : COLOR1) {\n"
     "  c0 = texCUBE(env, n); c1 = tex3D(vol, n); }"},
};

TEST(HlslCompilerTest, Direct3D9IdiomsTranslateToGlslThatCompilesAndLinks) {
    for (const IdiomCase& c : kIdioms) {
        SCOPED_TRACE(c.what);
        HlslResult vs = Compile(c.vs ? c.vs : kPassVs, "vs_main", "vs_3_0");
        HlslResult ps = Compile(c.ps, "ps_main", "ps_3_0");
        ASSERT_TRUE(vs.ok) << vs.errors;
        ASSERT_TRUE(ps.ok) << ps.errors;
        EXPECT_TRUE(vs.errors.empty() && ps.errors.empty());
        std::string log;
        EXPECT_TRUE(testing_gfx::CheckGlslPair(vs.code, ps.code, &log)) << log;
    }
}

// ---- constant layout

TEST(HlslCompilerTest, ConstantsFollowTheRegisterFileLayoutOfTheD3dxCompiler) {
    // Registered constants keep their register; the others take the free registers in declaration
    // order, a matrix in one run; constants the program never reads are not in the table.
    const char* src =
        "float4x4 world;\n"  // c1..c4 (c0 is taken)
        "float unused;\n"    // never read: no register
        "float t : register(c0);\n"
        "float4 colour : register(c8);\n"
        "float3 dir;\n"             // c5
        "float4x3 skin;\n"          // column-major 4x3: 3 registers; c6..c7 are too few: c9..c11
        "row_major float4x4 rm;\n"  // 4 registers holding rows: c12..c15
        "float weights[3];\n"       // a register per element: c16..c18
        "int count;\n"              // c6
        "bool flip;\n"              // c7
        "sampler s1tex : register(s1); sampler free0; sampler notUsed;\n"
        "float4 ps_main(float2 u : TEXCOORD0) : COLOR {\n"
        "  float4 p = mul(float4(u, t, 1), world) + colour + float4(dir, 0);\n"
        "  p += float4(mul(p, skin), 0) + mul(p, rm) + weights[0] + weights[2] + count;\n"
        "  p += tex2D(s1tex, u) + tex2D(free0, u);\n"
        "  return flip ? -p : p; }";
    HlslResult r = Compile(src, "ps_main", "ps_3_0");
    ASSERT_TRUE(r.ok) << r.errors;

    struct Expect {
        const char* name;
        RegisterSet set;
        int reg, count;
        ConstantType type;
        int rows, columns, elements;
        bool matrixRows;
    };
    const Expect expected[] = {
        {"t", RegisterSet::kFloat, 0, 1, ConstantType::kFloat, 1, 1, 1, false},
        {"world", RegisterSet::kFloat, 1, 4, ConstantType::kFloat, 4, 4, 1, false},
        {"dir", RegisterSet::kFloat, 5, 1, ConstantType::kFloat, 1, 3, 1, false},
        {"count", RegisterSet::kFloat, 6, 1, ConstantType::kInt, 1, 1, 1, false},
        {"flip", RegisterSet::kFloat, 7, 1, ConstantType::kBool, 1, 1, 1, false},
        {"colour", RegisterSet::kFloat, 8, 1, ConstantType::kFloat, 1, 4, 1, false},
        {"skin", RegisterSet::kFloat, 9, 3, ConstantType::kFloat, 4, 3, 1, false},
        {"rm", RegisterSet::kFloat, 12, 4, ConstantType::kFloat, 4, 4, 1, true},
        {"weights", RegisterSet::kFloat, 16, 3, ConstantType::kFloat, 1, 1, 3, false},
        {"s1tex", RegisterSet::kSampler, 1, 1, ConstantType::kFloat, 1, 1, 1, false},
        {"free0", RegisterSet::kSampler, 0, 1, ConstantType::kFloat, 1, 1, 1, false},
    };
    EXPECT_EQ(r.code.constants.size(), std::size(expected));
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        const ShaderConstant* c = Find(r.code, e.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->set, e.set);
        EXPECT_EQ(c->registerIndex, e.reg);
        EXPECT_EQ(c->registerCount, e.count);
        if (e.set != RegisterSet::kSampler) {
            EXPECT_EQ(c->type, e.type);
            EXPECT_EQ(c->rows, e.rows);
            EXPECT_EQ(c->columns, e.columns);
            EXPECT_EQ(c->elements, e.elements);
            EXPECT_EQ(c->matrixRows, e.matrixRows);
            EXPECT_EQ(c->blockOffset, 16 * e.reg);
        } else {
            EXPECT_EQ(c->blockOffset, -1);
        }
    }
    EXPECT_EQ(Find(r.code, "unused"), nullptr);
    EXPECT_EQ(Find(r.code, "notUsed"), nullptr);
    EXPECT_EQ(r.code.blockSize, 19 * 16);
    std::string log;
    EXPECT_TRUE(testing_gfx::CheckGlslStage(r.code, &log)) << log;
}

TEST(HlslCompilerTest, EachStageHasItsOwnBlockBindingAndSamplerUnits) {
    const char* src =
        "float4 k; sampler s : register(s2);\n"
        "void vs_main(inout float4 p : POSITION0, out float4 c : COLOR0) { c = k + tex2Dlod(s, p); }\n"
        "float4 ps_main(float4 c : COLOR0) : COLOR { return c * k + tex2D(s, c.xy); }";
    HlslResult vs = Compile(src, "vs_main", "vs_3_0");
    HlslResult ps = Compile(src, "ps_main", "ps_3_0");
    ASSERT_TRUE(vs.ok && ps.ok) << vs.errors << ps.errors;
    EXPECT_EQ(vs.code.stage, gfx::ShaderStage::kVertex);
    EXPECT_EQ(ps.code.stage, gfx::ShaderStage::kPixel);
    EXPECT_NE(vs.code.glsl.find("binding = 0, std140) uniform VSConstants"), std::string::npos);
    EXPECT_NE(ps.code.glsl.find("binding = 1, std140) uniform PSConstants"), std::string::npos);
    EXPECT_NE(vs.code.glsl.find("layout(binding = 18) uniform sampler2D"), std::string::npos) << vs.code.glsl;
    EXPECT_NE(ps.code.glsl.find("layout(binding = 2) uniform sampler2D"), std::string::npos) << ps.code.glsl;
    // Same source, same globals in both stages: the linked program must not see two definitions.
    std::string log;
    EXPECT_TRUE(testing_gfx::CheckGlslPair(vs.code, ps.code, &log)) << log;
}

// ---- errors

TEST(HlslCompilerTest, FailuresReturnTheirErrorTextWithLineNumbers) {
    struct ErrorCase {
        const char* what;
        std::string source;
        const char* entry;
        const char* profile;
        const char* message;  // expected in the error text
    };
    const ErrorCase cases[] = {
        {"undeclared identifier on line 3", "float4 k;\n\nfloat4 ps_main() : COLOR { return k + nothing; }",
         "ps_main", "ps_3_0", "(3): error:"},
        {"missing entry point", "float4 ps_main() : COLOR { return 1; }", "main_ps", "ps_3_0", "main_ps"},
        {"unknown profile", "float4 ps_main() : COLOR { return 1; }", "ps_main", "ps_2_0", "ps_2_0"},
        {"empty source", "", "ps_main", "ps_3_0", "error"},
        {"overlapping registers",
         "float a : register(c0); float4 b : register(c0);\n"
         "float4 ps_main() : COLOR { return a + b; }",
         "ps_main", "ps_3_0", "overlapping register"},
        {"register outside the file",
         "float4 a : register(c223); float4x4 m : register(c222);\n"
         "float4 ps_main() : COLOR { return a + m[0]; }",
         "ps_main", "ps_3_0", "outside the register file"},
        {"vertex output semantic with no place",
         "void vs_main(inout float4 p : POSITION0, out float4 x : BLENDWEIGHT3)"
         " { x = p; }",
         "vs_main", "vs_3_0", "BLENDWEIGHT3"},
        {"garbage", std::string("\x01\x02 ]]]} float4", 12), "ps_main", "ps_3_0", "error"},
        {"a declaration qualified out without a name", "float4 k;\nstatic out float;\n", "ps_main", "ps_3_0",
         "(2): error: 'out'"},
        // This one makes the front end dereference null; it runs in a child process, so it costs an error.
        {"a text that stops the front end",
         "float4 f() { return 1; }\nfloat4 ps_main() : COLOR { return 1 --f(); }", "ps_main", "ps_3_0",
         "compiler stopped"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        HlslResult r = Compile(c.source, c.entry, c.profile);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        EXPECT_TRUE(r.code.glsl.empty());
    }
    // A null source of length 0 is an empty program, not a crash.
    EXPECT_FALSE(CompileHlsl(nullptr, 0, "ps_main", "ps_3_0").ok);
}

TEST(HlslCompilerTest, EveryTruncationOfAProgramFailsCleanly) {
    // Shader records are outside input: a text cut anywhere gives errors, never a crash, and a result
    // that claims success is a complete program.
    const std::string src =
        "sampler tex : register(s0); float4x4 m; int q : register(c0);\n"
        "struct O { float4 p : POSITION; float2 t : TEXCOORD0; };\n"
        "O vs_main(float4 p : POSITION0, float2 t : TEXCOORD0) { O o; o.p = mul(p, m); o.t = t; return o; }\n"
        "float4 ps_main(float2 t : TEXCOORD0) : COLOR { float4 a = 0; for (int i = 0; i < q; i++)\n"
        "  a += tex2D(tex, t * i); return a; };";
    for (std::size_t n = 0; n <= src.size(); ++n) {
        for (const char* profile : {"vs_3_0", "ps_3_0"}) {
            HlslResult r = CompileHlsl(src.data(), n, profile[0] == 'v' ? "vs_main" : "ps_main", profile);
            EXPECT_EQ(r.ok, r.errors.empty()) << n;
            if (r.ok) {
                std::string log;
                EXPECT_TRUE(testing_gfx::CheckGlslStage(r.code, &log)) << n << "\n" << log;
            }
        }
    }
}

// ---- cache

TEST(HlslCompilerTest, EachDistinctProgramIsTranslatedOncePerProcess) {
    const std::string src = "float4 c; float4 ps_main() : COLOR { return c * 0.25; } // cache test";
    std::size_t before = gfx::HlslTranslationCount();
    HlslResult a = Compile(src, "ps_main", "ps_3_0");
    HlslResult b = Compile(src, "ps_main", "ps_3_0");
    EXPECT_EQ(gfx::HlslTranslationCount(), before + 1);
    EXPECT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.code.glsl, b.code.glsl);
    // The key is the whole content: another entry, profile or text is another translation.
    Compile(src + " ", "ps_main", "ps_3_0");
    Compile(src, "vs_main", "vs_3_0");
    EXPECT_EQ(gfx::HlslTranslationCount(), before + 3);
    // A failure is remembered too.
    Compile("nonsense", "ps_main", "ps_3_0");
    Compile("nonsense", "ps_main", "ps_3_0");
    EXPECT_EQ(gfx::HlslTranslationCount(), before + 4);
}

// ---- on llvmpipe

class HlslGpuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        runner_ = testing_gfx::DeviceRunner::Instance();
        if (!runner_) GTEST_SKIP() << "no headless device";
    }

    // Draws through the pair into an 8x8 target and returns the pixels.
    std::vector<float> Draw(testing_gfx::DrawInputs in) {
        std::vector<float> out;
        std::string log;
        in.registers = &regs_;
        EXPECT_TRUE(runner_->Draw(in, &out, &log)) << log;
        return out;
    }

    static testing_gfx::Rgba Pixel(const std::vector<float>& img, int x, int y, int width = 8) {
        std::size_t i = std::size_t(4 * (y * width + x));
        if (i + 3 >= img.size()) return {-1, -1, -1, -1};
        return {img[i], img[i + 1], img[i + 2], img[i + 3]};
    }

    testing_gfx::DeviceRunner* runner_ = nullptr;
    testing_gfx::RegisterFiles regs_;
};

::testing::AssertionResult NearRgba(const testing_gfx::Rgba& got, const testing_gfx::Rgba& want,
                                    float tolerance) {
    for (std::size_t k = 0; k < 4; ++k)
        if (std::fabs(got[k] - want[k]) > tolerance)
            return ::testing::AssertionFailure()
                   << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3] << "), want ("
                   << want[0] << ", " << want[1] << ", " << want[2] << ", " << want[3] << ")";
    return ::testing::AssertionSuccess();
}

TEST_F(HlslGpuTest, MatricesSetByNameTransformLikeTheEngineMultipliesRowVectors) {
    // The engine's matrices are row-vector: p' = p·M with the translation in the last row. A program
    // written mul(p, M) must see that transform whether M is declared column-major (the default) or
    // row_major. The quad covers the left half of an 8x8 target; the matrix moves it right by half
    // the screen and squeezes it vertically to the upper half.
    const char* src =
        "float4x4 mColumns; row_major float4x4 mRows; float pick;\n"
        "void vs_main(inout float4 p : POSITION0) { p = pick > 0 ? mul(p, mRows) : mul(p, mColumns); }\n"
        "float4 ps_main() : COLOR { return float4(1, 0, 0, 1); }";
    HlslResult vs = Compile(src, "vs_main", "vs_3_0");
    HlslResult ps = Compile(src, "ps_main", "ps_3_0");
    ASSERT_TRUE(vs.ok && ps.ok) << vs.errors << ps.errors;
    const float m[16] = {1, 0,    0, 0,              //
                         0, 0.5f, 0, 0, 0, 0, 1, 0,  //
                         1, 0.5f, 0, 1};
    gfx::ConstantTable table(vs.code);
    ASSERT_TRUE(table.SetMatrix(regs_, "mColumns", m));
    ASSERT_TRUE(table.SetMatrix(regs_, "mRows", m));
    for (float pick : {0.0f, 1.0f}) {
        SCOPED_TRACE(pick);
        table.SetFloat(regs_, "pick", pick);
        testing_gfx::DrawInputs in;
        in.vs = &vs.code;
        in.ps = &ps.code;
        testing_gfx::FullScreenQuad(&in);
        for (auto& v : in.vertices) v.x = v.x < 0 ? -1.0f : 0.0f;  // left half
        std::vector<float> img = Draw(in);
        // After the transform: x in [0, 1] (right half), y in [0, 1] (upper half: rows 0..3).
        EXPECT_TRUE(NearRgba(Pixel(img, 1, 1), testing_gfx::Rgba{0, 0, 0, 0}, 0.0f));
        EXPECT_TRUE(NearRgba(Pixel(img, 6, 1), testing_gfx::Rgba{1, 0, 0, 1}, 0.0f));
        EXPECT_TRUE(NearRgba(Pixel(img, 6, 6), testing_gfx::Rgba{0, 0, 0, 0}, 0.0f));
    }
}

TEST_F(HlslGpuTest, IntegerLoopBoundReceivesItsValueFromTheFloatOrTheIntegerRegister) {
    const char* src =
        "int q : register(c0);\n"
        "float4 ps_main() : COLOR { float4 a = 0; for (int i = 0; i < q; i++) a += 0.125; return a; }";
    HlslResult vs = Compile(kPassVs, "vs_main", "vs_3_0");
    HlslResult ps = Compile(src, "ps_main", "ps_3_0");
    ASSERT_TRUE(vs.ok && ps.ok) << ps.errors;
    testing_gfx::DrawInputs in;
    in.vs = &vs.code;
    in.ps = &ps.code;
    testing_gfx::FullScreenQuad(&in);

    const float f[4] = {3.0f, 0, 0, 0};
    regs_.SetConstantF(gfx::ShaderStage::kPixel, 0, f, 1);
    EXPECT_TRUE(
        NearRgba(Pixel(Draw(in), 3, 3), testing_gfx::Rgba{0.375f, 0.375f, 0.375f, 0.375f}, kRounding));
    const int i[4] = {5, 0, 0, 0};
    regs_.SetConstantI(gfx::ShaderStage::kPixel, 0, i, 1);
    EXPECT_TRUE(
        NearRgba(Pixel(Draw(in), 3, 3), testing_gfx::Rgba{0.625f, 0.625f, 0.625f, 0.625f}, kRounding));
    // By name, as an int: the float register carries it.
    gfx::ConstantTable(ps.code).SetInt(regs_, "q", 2);
    EXPECT_TRUE(NearRgba(Pixel(Draw(in), 3, 3), testing_gfx::Rgba{0.25f, 0.25f, 0.25f, 0.25f}, kRounding));
}

TEST_F(HlslGpuTest, VaryingsPairBySemanticAndNarrowOutputsReadAsZeroZeroOne) {
    // The vertex program writes TEXCOORD3 as float2 and COLOR0; the pixel program reads TEXCOORD3 as
    // float4 (z = 0, w = 1 as in Direct3D 9) and declares its inputs in another order.
    const char* vs =
        "struct O { float4 p : POSITION; float2 t : TEXCOORD3; float4 c : COLOR0; };\n"
        "O vs_main(float4 p : POSITION0, float2 uv : TEXCOORD0) { O o; o.p = p; o.c = float4(0.25, 0.5, "
        "0.75, 1);\n"
        "  o.t = float2(0.5, 0.125); return o; }";
    const char* ps =
        "float4 ps_main(float4 c : COLOR0, float4 t : TEXCOORD3) : COLOR { return float4(t.x, t.y + c.r, "
        "t.z, t.w * c.b); }";
    HlslResult v = Compile(vs, "vs_main", "vs_3_0");
    HlslResult p = Compile(ps, "ps_main", "ps_3_0");
    ASSERT_TRUE(v.ok && p.ok) << v.errors << p.errors;
    testing_gfx::DrawInputs in;
    in.vs = &v.code;
    in.ps = &p.code;
    testing_gfx::FullScreenQuad(&in);
    EXPECT_TRUE(NearRgba(Pixel(Draw(in), 4, 4), testing_gfx::Rgba{0.5f, 0.375f, 0.0f, 0.75f}, kRounding));
}

TEST_F(HlslGpuTest, VposIsThePixelPositionWithIntegerCentresAndVertexTexturesAreFetched) {
    // VPOS gives the Direct3D 9 pixel position (0, 1, 2, ... at pixel centres, top row 0). The vertex
    // program reads a 1x1 texture on vertex sampler s1 and hands the texel on as COLOR0.
    const char* vs =
        "sampler h : register(s1);\n"
        "void vs_main(inout float4 p : POSITION0, out float4 c : COLOR0) { c = tex2Dlod(h, float4(0.5, 0.5, "
        "0, 0)); }";
    const char* ps =
        "float4 ps_main(float2 vp : VPOS, float4 c : COLOR0) : COLOR { return float4(vp / 8, c.g, 1); }";
    HlslResult v = Compile(vs, "vs_main", "vs_3_0");
    HlslResult p = Compile(ps, "ps_main", "ps_3_0");
    ASSERT_TRUE(v.ok && p.ok) << v.errors << p.errors;
    testing_gfx::Texture tex = testing_gfx::Texture::Make(1, 1, false, {0, 0.6f, 0, 1});
    testing_gfx::DrawInputs in;
    in.vs = &v.code;
    in.ps = &p.code;
    in.textures = {{gfx::kVertexSamplerUnitBase + 1, &tex}};
    testing_gfx::FullScreenQuad(&in);
    std::vector<float> img = Draw(in);
    for (int y : {0, 5})
        for (int x : {0, 3, 7})
            EXPECT_TRUE(
                NearRgba(Pixel(img, x, y), testing_gfx::Rgba{x / 8.0f, y / 8.0f, 153 / 255.0f, 1}, kRounding))
                << x << "," << y;
}

}  // namespace
