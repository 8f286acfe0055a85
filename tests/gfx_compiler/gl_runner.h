// A small headless GL harness for the compiler tests: it runs translated programs on llvmpipe the way
// the device will (register files mirrored into the two constant blocks, samplers on their units,
// the 68-byte vertex layout, top row first) and reads the picture back. It also carries a CPU model of
// the texture sampling the tests use, so reference formulas can be evaluated on the same inputs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// Both stages' register files as the device keeps them. Int and bool slots of a constant block take
// the most recent write to their register, from the int/bool file or the float file.
class RegisterFiles : public gfx::ConstantSink {
  public:
    RegisterFiles();
    void SetConstantF(gfx::ShaderStage stage, int start, const float* data, int count) override;
    void SetConstantI(gfx::ShaderStage stage, int start, const int* data, int count) override;
    void SetConstantB(gfx::ShaderStage stage, int start, const int* data, int count) override;
    // The constant block of a program, filled from its stage's registers.
    std::vector<std::uint8_t> Block(const gfx::ShaderCode& code) const;

  private:
    struct File {
        std::vector<float> f;
        std::vector<int> i;
        std::vector<int> b;
        std::vector<int> intNewer;   // per float register: last write came through the int file
        std::vector<int> boolNewer;  // per float register: last write came through the bool file
    };
    File files_[2];
};

struct DrawInputs {
    const gfx::ShaderCode* vs = nullptr;
    const gfx::ShaderCode* ps = nullptr;
    const RegisterFiles* registers = nullptr;
    std::vector<std::pair<int, const Texture*>> textures;  // texture unit -> texture
    std::vector<Vertex68> vertices;
    std::vector<std::uint32_t> indices;  // triangle list
    int width = 8, height = 8;
    bool depthTest = false;
    Rgba clear = {0, 0, 0, 0};
};

// A quad over the whole target: (-1, 1) has texture coordinates (0, 0), (1, -1) has (1, 1).
void FullScreenQuad(DrawInputs* in);

class GlRunner {
  public:
    // The process's runner; nullptr when no headless GL context can be made.
    static GlRunner* Instance();
    // Draws and reads back the RGBA8 target as floats (n/255), top row first.
    bool Draw(const DrawInputs& in, std::vector<float>* rgba, std::string* log);

  private:
    GlRunner() = default;
    bool ok_ = false;
};

}  // namespace testing_gfx
