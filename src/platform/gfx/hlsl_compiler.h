// The HLSL compiler: Direct3D 9 shader-model-3 programs (vs_3_0, ps_3_0) as people wrote them, turned
// into GLSL 4.30 for the device plus the constant table a D3DX compiler would report.
//
// Path: glslang's HLSL front end (DX9-compatible mode) to SPIR-V, SPIRV-Cross to GLSL, then the fix-ups
// that make the result behave like the Direct3D 9 program (see hlsl_compiler.cpp): varyings placed and
// widened by semantic, POSITION as the clip position, VPOS/VFACE/DEPTH as GL built-ins, the constants
// laid out as the register file (registered globals at their register, the others allocated in
// declaration order to the free registers, unused ones dropped), samplers on their units.
#pragma once

#include <cstddef>
#include <string>

#include "platform/gfx/shader_types.h"

namespace gfx {

struct HlslResult {
    bool ok = false;
    ShaderCode code;     // valid when ok
    std::string errors;  // compiler messages, one per line, "(line): error: ..."; empty when ok
};

// Where a program text comes from. Outside text (project records, files) is translated in a child
// process, so a text that upsets the front end costs a compile error, never the engine; the
// engine's own texts are translated in place.
enum class HlslSource { kOutside, kBuiltIn };

// Compiles `length` bytes of `source` (no terminator needed) with entry point `entry` for profile
// "vs_3_0" or "ps_3_0". Never throws; a source that does not compile gives ok = false and its errors.
// Results are cached for the whole process by content: each distinct (source, entry, profile)
// is translated once, however many engines ask for it.
HlslResult CompileHlsl(const char* source, std::size_t length, const std::string& entry,
                       const std::string& profile, HlslSource origin = HlslSource::kOutside);

// The same without the cache: always translates. For measuring the translation itself.
HlslResult TranslateHlsl(const char* source, std::size_t length, const std::string& entry,
                         const std::string& profile);

// Number of translations the cache has run in this process.
std::size_t HlslTranslationCount();

// Translations made ahead of time, for a build without the HLSL front end and the GLSL rewrite
// (the web page): every result in the cache (source, entry, profile, the program's GLSL ES 3.00
// stages as the ES device compiles them, constant table, errors) as one byte string, in a
// versioned format; the GLSL 4.30 text is left out.
std::string ExportTranslations(std::size_t* count = nullptr);
// Adds exported translations to the cache (a program the cache holds already keeps its own).
// False with `error` set, and nothing added, when the bytes are not a whole export of this
// format (an older format is named in the error).
bool ImportTranslations(const std::string& bytes, std::string* error);
// With `only` set, CompileHlsl answers from the cache alone: a program that was not translated
// ahead of time gives an error saying so instead of a translation.
void SetPrecompiledOnly(bool only);

}  // namespace gfx
