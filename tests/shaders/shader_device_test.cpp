// Shader records with a device: the slot's device programs follow its compiled code, and a record
// assembled from project text draws a full-screen quad through the device.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "crlf.h"
#include "platform/gfx/device.h"
#include "project/engine.h"
#include "project/text_format.h"
#include "render/staging.h"
#include "shaders/shader_records.h"

namespace {

using namespace gfx;

std::unique_ptr<Device> Headless(int w, int h) {
    DeviceOptions o;
    o.backBufferWidth = w;
    o.backBufferHeight = h;
    std::string error;
    auto d = Device::Create(o, &error);
    EXPECT_TRUE(d) << error;
    return d;
}

TEST(ShaderSlotDeviceTest, DeviceProgramsFollowTheCompiledCodeAndFailuresKeepThem) {
    auto device = Headless(16, 16);
    ASSERT_TRUE(device);
    shaders::State state;
    os::MessageLog log;
    log.quiet = true;
    const std::string pair = Crlf(
        "//vs:vs_main\n//ps:ps_main\n"
        "void vs_main(inout float4 p : POSITION0) {}\n"
        "float4 ps_main() : COLOR { return 1; };");
    ASSERT_EQ(shaders::CompileShaderRecord(state, log, pair.c_str(), pair.size() + 1, 4, device.get()), 0);
    const shaders::ShaderSlot& s = state.slots[4];
    ASSERT_TRUE(s.vertexProgram && s.pixelProgram);
    EXPECT_EQ(s.vertexProgram->Stage(), ShaderStage::kVertex);
    EXPECT_EQ(s.pixelProgram->Stage(), ShaderStage::kPixel);

    // The same text again makes nothing new.
    const Shader* vs = s.vertexProgram.get();
    const Shader* ps = s.pixelProgram.get();
    ASSERT_EQ(shaders::CompileShaderRecord(state, log, pair.c_str(), pair.size() + 1, 4, device.get()), 0);
    EXPECT_EQ(s.vertexProgram.get(), vs);
    EXPECT_EQ(s.pixelProgram.get(), ps);

    // A new vertex program and a pixel entry that does not compile: the vertex program is replaced,
    // the pixel program and its code stay.
    const std::string half = Crlf(
        "//vs:vs_main\n//ps:ps_gone\n"
        "void vs_main(inout float4 p : POSITION0) { p.xy *= 0.5; }\n"
        "float4 ps_main() : COLOR { return 0; };");
    testing::internal::CaptureStderr();
    EXPECT_EQ(shaders::CompileShaderRecord(state, log, half.c_str(), half.size() + 1, 4, device.get()),
              shaders::kPixelFailed);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(s.vertexProgram && s.pixelProgram);
    EXPECT_NE(s.vertexProgram.get(), vs);
    EXPECT_EQ(s.pixelProgram.get(), ps);

    // Binding a slot program and then recompiling the slot leaves the device with nothing dangling.
    device->SetPixelShader(s.pixelProgram.get());
    const std::string other = Crlf(
        "//vs:vs_main\n//ps:ps_main\n"
        "void vs_main(inout float4 p : POSITION0) {}\n"
        "float4 ps_main() : COLOR { return 0.5; };");
    ASSERT_EQ(shaders::CompileShaderRecord(state, log, other.c_str(), other.size() + 1, 4, device.get()), 0);
    EXPECT_EQ(device->GetPixelShader(), nullptr);
}

// The engine's 68-byte vertex.
using Vertex68 = render::Vertex;

// A ShaderSource record from project text, run by its handler with a device, then its slot's programs
// bound and four pre-transformed corners drawn over the whole back buffer. The pixel program's formula
// (texture coordinates in red and green, the integer variable in blue, a sampler on s1 in alpha) is
// checked at every pixel.
TEST(ShaderSlotDeviceTest, ShaderRecordFromProjectTextDrawsAFullScreenQuad) {
    constexpr int kW = 32, kH = 16;
    Engine e;
    e.messages.quiet = true;
    e.render.device = Headless(kW, kH);
    ASSERT_TRUE(e.render.device);
    Device& d = *e.render.device;

    std::vector<std::uint8_t> blob;
    project::TextError error;
    ASSERT_TRUE(
        project::Assemble("ProjectHeader \"t\"\n"
                          "ShaderSource slot=9 <<HLSL\n"
                          "//vs:vs_quad\n"
                          "//ps:ps_quad\n"
                          "//vars\n"
                          "int level;\n"
                          "sampler Tmask:register (s1);\n"
                          "//endvars\n"
                          "void vs_quad(inout float4 p : POSITION0, inout float2 uv : TEXCOORD0) {}\n"
                          "float4 ps_quad(float2 uv : TEXCOORD0) : COLOR {\n"
                          "    return float4(uv.x, uv.y, level / 255.0, tex2D(Tmask, uv).r);\n"
                          "};\n"
                          "HLSL\n",
                          "quad.proj", &blob, &error))
        << error.Format();
    ASSERT_TRUE(e.project.Load(blob));
    e.cursor = project::kRecordSize;
    project::HandlerOf(e.registry, 225)(e);
    const shaders::ShaderSlot& slot = e.shaders->slots[9];
    ASSERT_TRUE(slot.vertexProgram && slot.pixelProgram);
    EXPECT_STREQ(slot.variables[2].name, "level");
    EXPECT_STREQ(slot.variables[3].name, "Tmask");
    ASSERT_EQ(slot.variables[3].kind, 1);

    // A uniform mask texture on the sampler register the variable block gives.
    auto mask = d.CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED);
    ASSERT_TRUE(mask);
    LockedRect l;
    ASSERT_EQ(mask->LockRect(0, &l, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::uint32_t texel = 0xFF402010;  // red 0x40
            std::memcpy(static_cast<std::uint8_t*>(l.pBits) + y * l.Pitch + 4 * x, &texel, 4);
        }
    mask->UnlockRect(0);
    d.SetTexture(std::uint32_t(slot.variables[3].kind), mask.get());

    d.SetVertexShader(slot.vertexProgram.get());
    d.SetPixelShader(slot.pixelProgram.get());
    EXPECT_TRUE(slot.pixelTable.SetInt(d, "level", 200));
    d.SetRenderState(RS_ZENABLE, 0);
    d.SetRenderState(RS_CULLMODE, CULL_NONE);
    d.SetFVF(kFvfVertex68);
    d.Clear(0, nullptr, CLEAR_TARGET, 0, 1, 0);
    // Corners half a pixel up and left (Direct3D's pixel centres), already in clip space.
    std::array<Vertex68, 4> quad{};
    const float pos[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; ++i) {
        quad[std::size_t(i)].x = pos[i][0] - 1.0f / kW;
        quad[std::size_t(i)].y = pos[i][1] + 1.0f / kH;
        quad[std::size_t(i)].z = 0.5f;
        quad[std::size_t(i)].uv[0][0] = pos[i][0] > 0 ? 1.0f : 0.0f;
        quad[std::size_t(i)].uv[0][1] = pos[i][1] > 0 ? 0.0f : 1.0f;
    }
    ASSERT_EQ(d.DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, quad.data(), sizeof(Vertex68)), D3D_OK);
    std::vector<std::uint8_t> px(kW * kH * 4);
    ASSERT_TRUE(d.ReadPixels(d.GetBackBuffer(), px.data(), PixelOrder::kRGBA));
    int bad = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float want[4] = {(x + 0.5f) / kW * 255, (y + 0.5f) / kH * 255, 200, 0x40};
            for (int k = 0; k < 4; ++k)
                if (std::fabs(px[std::size_t((y * kW + x) * 4 + k)] - want[k]) > 1.0f && bad++ < 8)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << k << ": "
                                  << int(px[std::size_t((y * kW + x) * 4 + k)]) << ", want " << want[k];
        }
}

}  // namespace
