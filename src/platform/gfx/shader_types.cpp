/*
 * Maps shader semantics to fixed location numbers by exact, case-sensitive comparison, with
 * separate numbering for vertex inputs and varyings; an unlisted name or index gives -1.
 */
#include "platform/gfx/shader_types.h"

namespace gfx {

int VertexInputLocation(const std::string& semantic, int index) {
    if (semantic == "POSITION" && index == 0) return 0;
    if (semantic == "NORMAL" && index == 0) return 1;
    if (semantic == "COLOR" && index == 0) return 2;
    // TEXCOORD0 to TEXCOORD7 take 3 to 10, so the second colour starts at 11.
    if (semantic == "TEXCOORD" && index >= 0 && index <= 7) return 3 + index;  // 5..7 unfed
    if (semantic == "COLOR" && index == 1) return 11;
    if (semantic == "TANGENT" && index == 0) return 12;
    if (semantic == "BINORMAL" && index == 0) return 13;
    if (semantic == "BLENDWEIGHT" && index == 0) return 14;
    if (semantic == "BLENDINDICES" && index == 0) return 15;
    return -1;
}

int VaryingLocation(const std::string& semantic, int index) {
    if (semantic == "TEXCOORD" && index >= 0 && index <= 15) return index;
    // Follows the sixteen texture coordinates at 0 to 15: COLOR1 becomes 17, just below NORMAL at
    // 18.
    if (semantic == "COLOR" && index >= 0 && index <= 1) return 16 + index;
    if (semantic == "NORMAL" && index == 0) return 18;
    if (semantic == "TANGENT" && index == 0) return 19;
    if (semantic == "BINORMAL" && index == 0) return 20;
    if (semantic == "FOG" && index == 0) return 21;
    if (semantic == "PSIZE" && index == 0) return 22;
    return -1;
}

}  // namespace gfx
