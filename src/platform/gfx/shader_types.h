// What the HLSL compiler hands to the device: GLSL text for one stage plus the description of its
// constants, laid out as the Direct3D 9 register file. Shared by the compiler (hlsl_compiler.*) and
// the device (device.*); neither includes the other's internals.
//
// Conventions both sides keep:
// - Vertex inputs take attribute locations from their semantic: POSITION0 0, NORMAL0 1, COLOR0 2,
//   TEXCOORD0..4 3..7 (the 68-byte vertex 0x552; the 20-byte vertex feeds POSITION0 and TEXCOORD0).
//   Other input semantics get locations from kVertexInputLocation and read the GL default (0,0,0,1).
// - Varyings are vec4 and take locations from their semantic (kVaryingLocation), on both stages,
//   so any vertex program (or the fixed-function vertex stage) pairs with any pixel program.
// - A pixel program writes COLOR0 at fragment output location 0.
// - Constants: each stage has one std140 uniform block, "VSConstants" at binding 0 and "PSConstants"
//   at binding 1, mirroring the register file: a constant in float register cN lives at byte 16*N.
//   Each ShaderConstant tells the device which registers feed which block bytes.
// - Samplers: pixel sampler sN is texture unit N (0..15); vertex sampler sN is unit
//   kVertexSamplerUnitBase + N.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

enum class ShaderStage { kVertex, kPixel };

// Where a constant lives in the Direct3D 9 register files.
enum class RegisterSet { kBool, kInt, kFloat, kSampler };

// How the block stores each 16-byte register slot of a constant.
enum class ConstantType { kFloat, kInt, kBool };

struct ShaderConstant {
    std::string name;
    RegisterSet set = RegisterSet::kFloat;
    int registerIndex = 0;  // first register (for samplers: the sampler register sN)
    int registerCount = 1;  // registers used (float4x4: 4, float a[3]: 3, sampler: 1)
    ConstantType type = ConstantType::kFloat;
    int rows = 1, columns = 4;  // shape of one element, e.g. float4x4 = 4 x 4, float3 = 1 x 3
    int elements = 1;           // array length (1 when not an array)
    int blockOffset = -1;       // byte offset in the stage's block; -1 for samplers
    bool matrixRows = false;    // a matrix whose registers hold its rows (row_major); else its columns
};

// One GL stage in GLSL ES 3.00 with what ES cannot declare in the text: the units of its samplers
// and the bindings of its uniform blocks, set by name after linking.
struct EsBinding {
    std::string name;  // sampler uniform or uniform block name
    int unit = 0;      // texture unit or uniform block binding
};

struct EsStage {
    std::string text;
    std::vector<EsBinding> samplers;
    std::vector<EsBinding> blocks;
};

// A program as the OpenGL ES device compiles it: the final GLSL ES 3.00 of each GL stage it makes
// (program_text.h). The native build makes it from the 4.30 text; the web page, which has neither
// the HLSL front end nor the GLSL rewrite, gets it made on the host.
struct EsProgram {
    EsStage main;       // the program as it runs
    EsStage alphaTest;  // pixel programs: the variant run while the alpha test is on
    std::uint32_t outputs = 0;  // vertex programs: varying locations written (bit per location)
    std::string error;          // not empty: the program has no ES form, and this says why
};

struct ShaderCode {
    ShaderStage stage = ShaderStage::kPixel;
    std::string glsl;                       // complete GLSL 4.30 source (empty in the web page)
    std::vector<ShaderConstant> constants;  // every global the program declares
    int blockSize = 0;                      // bytes of the constant block; 0 when there is none
    bool hasEs = false;                     // `es` holds the program's ES form, made ahead of time
    EsProgram es;

    // Holds a program (a translation that failed leaves none).
    bool Present() const { return !glsl.empty() || hasEs; }
    // The same program text in every form it holds.
    bool SameText(const ShaderCode& o) const {
        return stage == o.stage && glsl == o.glsl && hasEs == o.hasEs && es.main.text == o.es.main.text &&
               es.alphaTest.text == o.es.alphaTest.text;
    }
};

inline constexpr int kVertexConstantBinding = 0;
inline constexpr int kPixelConstantBinding = 1;
inline constexpr int kVertexSamplerUnitBase = 16;
inline constexpr int kFloatRegistersVertex = 256;
inline constexpr int kFloatRegistersPixel = 224;
inline constexpr int kIntRegisters = 16;
inline constexpr int kBoolRegisters = 16;

// Receives constant-register writes. The device implements it; a ConstantTable (set by name) writes
// through it, so the compiler side never needs the device's definition.
//   F: `count` float4 registers from `start`; I: `count` int4 registers; B: `count` bools.
// Int and bool block slots take the most recent write to their register, whether it came through
// the int/bool file or the float file (a float value is truncated toward zero).
class ConstantSink {
public:
    virtual ~ConstantSink() = default;
    virtual void SetConstantF(ShaderStage stage, int start, const float* data, int count) = 0;
    virtual void SetConstantI(ShaderStage stage, int start, const int* data, int count) = 0;
    virtual void SetConstantB(ShaderStage stage, int start, const int* data, int count) = 0;
};

// Attribute location of a vertex input semantic ("POSITION", index 0 ...), -1 when it has none.
int VertexInputLocation(const std::string& semantic, int index);
// Location of a varying semantic ("TEXCOORD", 3 ...), -1 when it has none.
int VaryingLocation(const std::string& semantic, int index);

}  // namespace gfx
