// The GL stages the device compiles for a program the HLSL compiler made, from its GLSL 4.30
// text (ShaderCode::glsl):
// - a vertex program's main runs first, then clip y is negated (fixed_function.h, kFlipClipY);
// - a pixel program also gets a variant for while the alpha test is on: its main becomes a
//   function, and a new main runs it and then tests the colour it wrote (output location 0).
// On OpenGL ES the stages are then rewritten as GLSL ES 3.00 (glsl_es.h), and a vertex stage ends
// with kEsVertexEnd.
//
// The native build makes these texts when a program is created; the web page has no GLSL
// rewrite and gets the ES form made on the host (ShaderCode::es, from `opdemo export-web`): there
// the functions below refuse, saying so.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/shader_types.h"

namespace gfx {

struct ProgramText {
    std::string main;
    std::string alphaTest;      // pixel programs: the variant with the alpha test (main when none)
    std::uint32_t outputs = 0;  // vertex programs: varying locations written (bit per location)
};

// The GLSL 4.30 stages. False with `error` set when the text has no main.
bool MakeProgramText(const ShaderCode& code, ProgramText* out, std::string* error);

// The GLSL ES 3.00 stages with their bindings. False with `error` set (and out->error) when the
// text has no main or uses something ES cannot express.
bool MakeEsProgram(const ShaderCode& code, EsProgram* out, std::string* error);

}  // namespace gfx
