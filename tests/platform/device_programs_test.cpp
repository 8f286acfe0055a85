// Compiled programs (hand-written GLSL following the compiler contract) and their constants.
#include "device_fixture.h"

using namespace testgfx;

namespace {

// Vertex program: position from POSITION plus c0, COLOR0 = c1 · i2.x, TEXCOORD0 passed on.
ShaderCode VertexProgram() {
    ShaderCode c;
    c.stage = ShaderStage::kVertex;
    c.glsl = R"(#version 430
layout(location = 0) in vec4 inPos;
layout(location = 3) in vec4 inTex;
layout(std140, binding = 0) uniform VSConstants { vec4 offset; vec4 colour; ivec4 times; };
layout(location = 16) out vec4 oColor;
layout(location = 0) out vec4 oTex;
void main()
{
    gl_Position = vec4(inPos.xyz, 1.0) + offset;
    oColor = colour * float(times.x);
    oTex = inTex;
}
)";
    c.constants = {{"offset", RegisterSet::kFloat, 0, 1, ConstantType::kFloat, 1, 4, 1, 0},
                   {"colour", RegisterSet::kFloat, 1, 1, ConstantType::kFloat, 1, 4, 1, 16},
                   {"times", RegisterSet::kFloat, 2, 1, ConstantType::kInt, 1, 4, 1, 32}};
    c.blockSize = 48;
    return c;
}

// Pixel program: COLOR0 + c3 (register 3 sits at byte 48 of the block).
ShaderCode PixelProgram() {
    ShaderCode c;
    c.stage = ShaderStage::kPixel;
    c.glsl = R"(#version 430
layout(location = 16) in vec4 vColor;
layout(std140, binding = 1) uniform PSConstants { layout(offset = 48) vec4 add; };
layout(location = 0) out vec4 outColor;
void main() { outColor = vColor + add; }
)";
    c.constants = {{"add", RegisterSet::kFloat, 3, 1, ConstantType::kFloat, 1, 4, 1, 48}};
    c.blockSize = 64;
    return c;
}

// Pixel program sampling s2 (texture unit 2) at TEXCOORD0.
ShaderCode SamplingProgram() {
    ShaderCode c;
    c.stage = ShaderStage::kPixel;
    c.glsl = R"(#version 430
layout(location = 0) in vec4 vTex;
layout(binding = 2) uniform sampler2D image;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(image, vTex.xy); }
)";
    c.constants = {{"image", RegisterSet::kSampler, 2, 1, ConstantType::kFloat, 1, 1, 1, -1}};
    return c;
}

}  // namespace

TEST_F(DeviceTest, ProgramPairUsesRegistersAndIntSlotsTakeTheLatestWriteOfEitherFile) {
    std::string error;
    auto vs = dev->CreateVertexShader(VertexProgram(), &error);
    ASSERT_TRUE(vs) << error;
    auto ps = dev->CreatePixelShader(PixelProgram(), &error);
    ASSERT_TRUE(ps) << error;
    dev->SetVertexShader(vs.get());
    dev->SetPixelShader(ps.get());
    const float zero[4] = {0, 0, 0, 0}, colour[4] = {0.125f, 0.0625f, 0, 0.25f}, times[4] = {2.9f, 0, 0, 0};
    const float add[4] = {0, 0, 0.5f, 0.5f};
    dev->SetVertexShaderConstantF(0, zero, 1);
    dev->SetVertexShaderConstantF(1, colour, 1);
    dev->SetVertexShaderConstantF(2, times, 1);  // float 2.9 → int 2
    dev->SetPixelShaderConstantF(3, add, 1);
    Surface* bb = dev->GetBackBuffer();
    Quad(0);
    ExpectNear(At(bb, 5, 5), 64, 32, 128, 255, 1, "float register as int");
    const int four[4] = {4, 0, 0, 0};
    dev->SetVertexShaderConstantI(2, four, 1);  // the int file is now the latest
    Quad(0);
    ExpectNear(At(bb, 5, 5), 128, 64, 128, 255, 1, "int register");
    const float one[4] = {1, 0, 0, 0};
    dev->SetConstantF(ShaderStage::kVertex, 2, one, 1);  // through the constant sink, float again
    Quad(0);
    ExpectNear(At(bb, 5, 5), 32, 16, 128, 191, 1, "float again");
    // Offsetting the position by c0 moves the quad off the left half.
    const float right[4] = {2, 0, 0, 0};
    dev->SetVertexShaderConstantF(0, right, 1);
    dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
    Quad(0);
    EXPECT_EQ(At(bb, 5, 5).b, 0);
    // Register writes past the file are refused and change nothing.
    EXPECT_EQ(dev->SetPixelShaderConstantF(224, add, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetPixelShaderConstantF(223, add, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetVertexShaderConstantI(16, four, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetVertexShaderConstantF(255, add, 1), D3D_OK);
}

TEST_F(DeviceTest, ProgramsMixWithTheFixedFunctionStagesEitherWay) {
    std::string error;
    auto vs = dev->CreateVertexShader(VertexProgram(), &error);
    auto sampling = dev->CreatePixelShader(SamplingProgram(), &error);
    ASSERT_TRUE(vs && sampling) << error;
    std::vector<std::uint32_t> texels(8 * 4);
    for (int i = 0; i < 32; ++i)
        texels[i] = 0xFF000000u | std::uint32_t(i * 8) << 16 | std::uint32_t(255 - i * 8);
    auto tex = Image(8, 4, texels);
    auto rt = Target(8, 4);
    Surface* s = rt->GetSurfaceLevel(0);
    dev->SetRenderTarget(0, s);
    dev->SetTexture(2, tex.get());
    // Fixed-function vertices with a compiled pixel program: the program sees TEXCOORD0 and its
    // sampler s2, and the full-viewport quad copies the texture pixel for pixel.
    dev->SetPixelShader(sampling.get());
    const float du = 0.5f / 8, dv = 0.5f / 4;
    const Vertex68 v[4] = {V(-1, 1, 0, ~0u, du, dv), V(1, 1, 0, ~0u, 1 + du, dv),
                           V(1, -1, 0, ~0u, 1 + du, 1 + dv), V(-1, -1, 0, ~0u, du, 1 + dv)};
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, v, sizeof(Vertex68)), D3D_OK);
    auto px = Read(s);
    for (int i = 0; i < 32; ++i) {
        std::uint32_t got;
        std::memcpy(&got, &px[size_t(i) * 4], 4);
        EXPECT_EQ(got, texels[i]) << "fixed vertices, program pixels " << i;
    }
    // The same through the compiled vertex program (its pixel-centre shift is the device's too).
    const float zero[4] = {0, 0, 0, 0};
    dev->SetVertexShaderConstantF(0, zero, 1);
    dev->SetVertexShader(vs.get());
    dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, v, sizeof(Vertex68)), D3D_OK);
    px = Read(s);
    for (int i = 0; i < 32; ++i) {
        std::uint32_t got;
        std::memcpy(&got, &px[size_t(i) * 4], 4);
        EXPECT_EQ(got, texels[i]) << "program vertices and pixels " << i;
    }
    // A compiled vertex program with the fixed-function pixel stage: COLOR0 is the diffuse input.
    const float colour[4] = {1, 0.5f, 0, 1}, times[4] = {1, 0, 0, 0};
    dev->SetVertexShaderConstantF(1, colour, 1);
    dev->SetVertexShaderConstantF(2, times, 1);
    dev->SetPixelShader(nullptr);
    dev->SetTexture(0, nullptr);
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, v, sizeof(Vertex68)), D3D_OK);
    ExpectNear(At(s, 3, 3), 255, 128, 0, 255, 1, "program vertices, fixed pixels");
    // The alpha test applies to a compiled pixel program's output too.
    dev->SetPixelShader(sampling.get());
    dev->SetVertexShader(nullptr);
    dev->SetRenderState(RS_ALPHATESTENABLE, 1);
    dev->SetRenderState(RS_ALPHAFUNC, CMP_LESS);
    dev->SetRenderState(RS_ALPHAREF, 255);
    dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, v, sizeof(Vertex68)), D3D_OK);
    EXPECT_EQ(At(s, 3, 3).a, 0);
}

TEST_F(DeviceTest, BadProgramsAreRefusedWithTheCompilerLogAndDestroyedProgramsUnbind) {
    std::string error;
    ShaderCode broken = PixelProgram();
    broken.glsl = "#version 430\nvoid main() { undefined_name = 1; }\n";
    EXPECT_FALSE(dev->CreatePixelShader(broken, &error));
    EXPECT_NE(error.find("undefined_name"), std::string::npos) << error;
    ShaderCode noMain = PixelProgram();
    noMain.glsl = "#version 430\nvoid other() {}\n";
    EXPECT_FALSE(dev->CreatePixelShader(noMain, &error));
    EXPECT_FALSE(dev->CreateVertexShader(PixelProgram(), &error));  // wrong stage
    auto ps = dev->CreatePixelShader(PixelProgram(), &error);
    ASSERT_TRUE(ps);
    EXPECT_EQ(dev->SetVertexShader(reinterpret_cast<Shader*>(ps.get())), D3DERR_INVALIDCALL);
    dev->SetPixelShader(ps.get());
    Quad(0xFFFFFFFF);
    ps.reset();
    EXPECT_EQ(dev->GetPixelShader(), nullptr);
    dev->Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
    Quad(0xFF00FF00);  // the fixed-function stage again
    EXPECT_EQ(At(dev->GetBackBuffer(), 2, 2).g, 255);
}
