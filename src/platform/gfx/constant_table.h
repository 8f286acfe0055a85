// A program's constant table with D3DX semantics: constants are found by name and written into the
// register file of the program's stage through a ConstantSink (the device, or a recorder in tests).
//
// - A name the program does not declare (or never reads) is skipped silently; the setters return
//   false then, which callers are free to ignore.
// - Values are converted to the constant's type: a float written into an int or bool constant
//   becomes that int (truncated) or true when non-zero; all of them land in float registers as
//   floats, which the sink turns back into ints for int and bool slots.
// - Matrices come in the engine's row-vector layout (16 floats, row-major, p' = p·M). A column-major
//   constant (the HLSL default) receives the matrix's columns in its registers, a row_major one its
//   rows, so `mul(v, M)` in the program computes v·M. Smaller matrices take the upper-left part.
// - Each element of an array starts at a new register; a register is written whole (unused
//   components zero). Data beyond the constant's size is ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/shader_types.h"

namespace gfx {

class ConstantTable {
  public:
    ConstantTable() = default;
    ConstantTable(ShaderStage stage, std::vector<ShaderConstant> constants);
    explicit ConstantTable(const ShaderCode& code) : ConstantTable(code.stage, code.constants) {}

    ShaderStage Stage() const { return stage_; }
    const std::vector<ShaderConstant>& Constants() const { return constants_; }
    // The constant of that name, nullptr when the program has none.
    const ShaderConstant* Find(std::string_view name) const;
    // Sampler register of a sampler constant, -1 when there is none of that name.
    int SamplerIndex(std::string_view name) const;

    bool SetFloat(ConstantSink& sink, std::string_view name, float value) const;
    bool SetFloatArray(ConstantSink& sink, std::string_view name, const float* values, int count) const;
    bool SetInt(ConstantSink& sink, std::string_view name, int value) const;
    bool SetIntArray(ConstantSink& sink, std::string_view name, const int* values, int count) const;
    bool SetBool(ConstantSink& sink, std::string_view name, bool value) const;
    bool SetBoolArray(ConstantSink& sink, std::string_view name, const int* values, int count) const;
    // Four components into the first element (only as many as the constant has columns).
    bool SetVector(ConstantSink& sink, std::string_view name, const float* xyzw) const;
    // `count` four-component vectors, one per element.
    bool SetVectorArray(ConstantSink& sink, std::string_view name, const float* xyzw, int count) const;
    // Engine row-vector matrices, 16 floats each.
    bool SetMatrix(ConstantSink& sink, std::string_view name, const float* m16) const;
    bool SetMatrixArray(ConstantSink& sink, std::string_view name, const float* m16, int count) const;
    bool SetMatrixTranspose(ConstantSink& sink, std::string_view name, const float* m16) const;

  private:
    // Writes `count` values, given element by element, each element as rows x columns in row order.
    // `Get(i)` yields the value at flat index i as a double (exact for floats and 32-bit ints).
    template <typename Get>
    bool Write(ConstantSink& sink, std::string_view name, int count, Get get) const;
    // `count` elements packed one after another in `values`, each as many values as the constant has
    // rows x columns; `convert` turns one value into the double that Write takes.
    template <typename T, typename Convert>
    bool WriteArray(ConstantSink& sink, std::string_view name, const T* values, int count,
                    Convert convert) const;

    ShaderStage stage_ = ShaderStage::kPixel;
    std::vector<ShaderConstant> constants_;
};

}  // namespace gfx
