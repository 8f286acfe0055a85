// Shader records: project-supplied vertex and pixel programs compiled into the 64 shader slots.
//
// A shader-source record (type 225) carries the HLSL text of a program pair with marker lines naming
// the entry points ("//vs:", "//ps:") and a variable block ("//vars" ... "//endvars") whose
// declarations give each editable variable its entry number and thereby the parameter that feeds it
// when the slot is bound. A library record (type 208) compiles a pair from a shared library text by
// name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/constant_table.h"
#include "platform/gfx/device.h"
#include "platform/gfx/shader_types.h"
#include "shaders/binding.h"

struct Engine;

namespace os {
struct MessageLog;
}

namespace shaders {

inline constexpr int kShaderSlotCount = 64;
inline constexpr int kShaderVariableCount = 64;
inline constexpr int kFirstShaderVariable = 2;      // entries 0 and 1 are never filled
inline constexpr int kShaderVariableNameSize = 32;  // 31 characters and a terminating zero
inline constexpr int kEntryNameCellSize = 64;
inline constexpr int kEntryNameMax = 31;
inline constexpr int kShaderTextMax = 65'532;  // characters of a record's text that are looked at
inline constexpr int kLibraryTextSize = 65'535;
inline constexpr int kLibraryNameCellSize = 64;
inline constexpr std::int32_t kIntegerVariable = -1;

struct ShaderVariable {
    char name[kShaderVariableNameSize] = {};
    std::int32_t kind = kIntegerVariable;  // -1: integer variable; 0..9: sampler on that register
};

// Result bits of CompileShaderRecord.
inline constexpr int kVertexFailed = 1;
inline constexpr int kPixelFailed = 2;

struct ShaderSlot {
    // The last programs that compiled, each with its constant table; a failed compile keeps them.
    gfx::ShaderCode vertexCode, pixelCode;
    bool hasVertex = false, hasPixel = false;
    gfx::ConstantTable vertexTable, pixelTable;
    // The device programs made from vertexCode and pixelCode when the compile ran with a device; null
    // without one. A compile that yields the same code keeps the programs it has.
    std::unique_ptr<gfx::Shader> vertexProgram, pixelProgram;

    char vertexEntry[kEntryNameCellSize] = {};
    char pixelEntry[kEntryNameCellSize] = {};
    std::array<ShaderVariable, kShaderVariableCount> variables{};
};

struct State {
    std::array<ShaderSlot, kShaderSlotCount> slots{};
    // The shared library text of type 208 (at most kLibraryTextSize bytes) and its name cells.
    std::string libraryText;
    std::array<std::array<char, kLibraryNameCellSize>, kShaderSlotCount> libraryNames{};
    Binding binding;  // what the binding operators bound last, fog values, override, bump settings
};

// Parses and compiles `text` (its first `size` bytes at most; the text ends at the first zero) into
// `slot`, and with a `device` creates the device programs too. Returns 0 when both programs compiled,
// else kVertexFailed | kPixelFailed as they failed (a program the device refuses counts as failed); a
// failed program leaves the slot's previous one. A slot number outside 0..63 changes nothing and
// returns 3. Failures are written to `log` with the slot number and the compiler's messages, or, with
// `report`, put there instead: "pixel program 'ps' does not compile:\n(12): error: ...", the line
// numbers counted in `text`. Both programs compile from the one text, so an error inside one entry's
// function fails the other too; the message then names the program whose function holds the errors.
int CompileShaderRecord(State& state, const os::MessageLog& log, const char* text, std::size_t size, int slot,
                        gfx::Device* device = nullptr, std::string* report = nullptr);

// Only the marker and variable-block parsing of CompileShaderRecord (steps before compiling): fills
// the slot's entry names and variable table; returns the text length n (0: nothing was done).
int ParseShaderRecord(ShaderSlot& slot, const char* text, std::size_t size);

}  // namespace shaders
