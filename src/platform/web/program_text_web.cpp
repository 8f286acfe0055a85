// The page has no GLSL rewrite: every program comes with its GLSL ES 3.00 form made on the host
// (ShaderCode::es, from `opdemo export-web`), and a program without one is refused, saying so.
#include <string>

#include "platform/gfx/program_text.h"

namespace gfx {

bool MakeProgramText(const ShaderCode&, ProgramText* out, std::string* error) {
    *out = ProgramText{};
    *error = "the page draws with OpenGL ES only";
    return false;
}

bool MakeEsProgram(const ShaderCode&, EsProgram* out, std::string* error) {
    *out = EsProgram{};
    *error = out->error = "program has no GLSL ES form made on the host; export the project again";
    return false;
}

}  // namespace gfx
