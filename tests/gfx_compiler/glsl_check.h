// Checks translated programs without a device: glslang's GLSL front end compiles each stage as
// GLSL 4.30 and links the pair, as the driver will.
#pragma once

#include <string>

#include "platform/gfx/shader_types.h"

namespace testing_gfx {

// True when the stage compiles; `log` gets the messages otherwise.
bool CheckGlslStage(const gfx::ShaderCode& code, std::string* log);
// True when both stages compile and link into one program.
bool CheckGlslPair(const gfx::ShaderCode& vs, const gfx::ShaderCode& ps, std::string* log);

}  // namespace testing_gfx
