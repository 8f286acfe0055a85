// GLSL ES 3.00 from the device's GLSL 4.30 stages (the generated fixed-function stages and the
// programs the HLSL compiler writes), for OpenGL ES 3 and WebGL2, which lack what the 4.30 text
// relies on:
// - varyings are matched by name, not location: a varying at location N is renamed opd_vN on both
//   stages (a #define keeps the program's own name), so any vertex stage still pairs with any pixel
//   stage;
// - no layout(binding): samplers and uniform blocks lose it, and the binding is returned for the
//   device to set by name after linking;
// - no layout(offset): a constant block's members stay at their register offsets through padding
//   members (std140 places every member at the next free offset with its alignment);
// - no BGRA vertex fetch: the colour attributes (locations 2 and 11) are fed as RGBA bytes and
//   swizzled back in the program.
// The text keeps the 4.30 semantics otherwise (highp everywhere).
#pragma once

#include <string>
#include <vector>

#include "platform/gfx/shader_types.h"

namespace gfx {

// Converts one stage (EsStage: shader_types.h). False with `error` set when the text uses something ES cannot express here
// (a struct member in a constant block with register offsets, an unknown member type).
bool ToGlslEs(const std::string& glsl, ShaderStage stage, EsStage* out, std::string* error);

}  // namespace gfx
