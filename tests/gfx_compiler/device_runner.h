// Runs translated programs through the engine's device (a headless gfx::Device on llvmpipe): the
// programs become device programs, constants go into the device's register files, textures are device
// textures on their samplers, the 68-byte vertices are drawn into a render-target texture that is read
// back. It also carries a CPU model of the texture sampling the tests use, so reference formulas can be
// evaluated on the same inputs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/shader_types.h"

namespace testing_gfx {

using Rgba = std::array<float, 4>;

// The engine's vertex: position, normal, colour 0xAARRGGBB, five texture-coordinate pairs.
struct Vertex68 {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 0;
    std::uint32_t diffuse = 0xFFFFFFFF;
    float t[5][2] = {};
};
static_assert(sizeof(Vertex68) == 68);

// A texture and the CPU model of sampling it: bilinear, clamped to the edge (or repeated), with an
// optional mip chain of 2x2 averages sampled trilinearly at an explicit level.
struct Texture {
    int width = 0, height = 0;
    bool floatTexels = false;  // RGBA32F; otherwise RGBA8 (texels rounded to n/255 on creation)
    bool mipmaps = false;
    bool repeat = false;
    std::vector<float> texels;  // RGBA, top row first

    static Texture Make(int width, int height, bool floatTexels, const std::vector<float>& rgba);
    Rgba Texel(int level, int x, int y) const;
    Rgba Sample(float u, float v) const { return SampleLod(u, v, 0.0f); }
    Rgba SampleLod(float u, float v, float lod) const;
    int Levels() const { return int(levels_.size()); }
    int LevelWidth(int level) const;
    int LevelHeight(int level) const;
    const std::vector<float>& LevelTexels(int level) const { return levels_[std::size_t(level)]; }

  private:
    Rgba Bilinear(int level, float u, float v) const;
    std::vector<std::vector<float>> levels_;
};

// Constant writes for one draw, kept in order and replayed onto the device's register files, so int
// and bool slots see the most recent write to their register, as the device decides.
class RegisterFiles : public gfx::ConstantSink {
  public:
    void SetConstantF(gfx::ShaderStage stage, int start, const float* data, int count) override;
    void SetConstantI(gfx::ShaderStage stage, int start, const int* data, int count) override;
    void SetConstantB(gfx::ShaderStage stage, int start, const int* data, int count) override;
    void Replay(gfx::ConstantSink& sink) const;

  private:
    struct Write {
        gfx::ShaderStage stage;
        char kind;  // 'f', 'i', 'b'
        int start, count;
        std::vector<float> f;
        std::vector<int> i;
    };
    std::vector<Write> writes_;
};

struct DrawInputs {
    const gfx::ShaderCode* vs = nullptr;
    const gfx::ShaderCode* ps = nullptr;
    // Device programs made elsewhere on the runner's device; when set they are drawn instead of
    // programs made from vs and ps.
    gfx::Shader* vsProgram = nullptr;
    gfx::Shader* psProgram = nullptr;
    const RegisterFiles* registers = nullptr;
    std::vector<std::pair<int, const Texture*>> textures;  // texture unit -> texture
    std::vector<Vertex68> vertices;
    std::vector<std::uint32_t> indices;  // triangle list
    int width = 8, height = 8;
    bool depthTest = false;
    Rgba clear = {0, 0, 0, 0};
};

// A quad over the whole width x height target: the (-1, 1) corner has texture coordinates (0, 0), the
// (1, -1) corner (1, 1). Its corners are moved against the device's pixel-centre shift, so each pixel
// centre samples the texture at ((x + 0.5) / width, (y + 0.5) / height) exactly, which the CPU
// references use. Set width and height first.
void FullScreenQuad(DrawInputs* in);

class DeviceRunner {
  public:
    // The process's runner; nullptr when no headless device can be made.
    static DeviceRunner* Instance();
    // Draws and reads back the A8R8G8B8 target as RGBA floats (n/255), top row first.
    bool Draw(const DrawInputs& in, std::vector<float>* rgba, std::string* log);
    gfx::Device& Device() { return *device_; }

  private:
    DeviceRunner() = default;
    std::unique_ptr<gfx::Device> device_;
};

}  // namespace testing_gfx
