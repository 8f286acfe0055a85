// How each device format is stored in OpenGL (internal to the device layer's sources).
#pragma once

#include <epoxy/gl.h>

#include <string>

#include "platform/gfx/d3d_types.h"

namespace gfx {

struct GlFormat {
    GLenum internal = 0;  // 0: not a texture format this device offers
    GLenum format = 0;    // client layout of the texel bytes
    GLenum type = 0;
    bool depth = false;
};

// A8R8G8B8 keeps its texels as bytes B, G, R, A in CPU memory, so uploads and read-backs use BGRA.
inline GlFormat GlFormatOf(Format f) {
    switch (f) {
        case FMT_A8R8G8B8:
        case FMT_X8R8G8B8:
            return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false};
        case FMT_A16B16G16R16F:
            return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, false};
        case FMT_A32B32G32R32F:
            return {GL_RGBA32F, GL_RGBA, GL_FLOAT, false};
        case FMT_A16B16G16R16:
            return {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, false};
        case FMT_INTZ:
        case FMT_D24S8:
        case FMT_D24X8:
            return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, true};
        default:
            return {};
    }
}

// The same on OpenGL ES, which has no BGRA client layout: A8R8G8B8 moves as R, G, B, A there.
GlFormat EsFormatOf(Format f);

// Compiles one GLSL stage; 0 with the compiler's log in `log` when it does not compile.
unsigned CompileStage(GLenum kind, const std::string& source, std::string* log);

// Formats whose texels are floating point (the others store normalised integers).
inline bool IsFloatFormat(Format f) {
    return f == FMT_A16B16G16R16F || f == FMT_A32B32G32R32F;
}

}  // namespace gfx
