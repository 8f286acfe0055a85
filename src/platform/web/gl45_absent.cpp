// The OpenGL 4.5 entry points the device's desktop path names. A page only ever has the ES path
// (its context is WebGL2), so reaching one of these is a fault in this build: it says which and
// stops.
#include <emscripten.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The noreturn mark lets a stub with a result, such as glMapNamedBufferRange, end in this call
// without a return statement. Were it able to return, such a stub would run off its end with no
// value.
[[noreturn]] void Absent(const char* name) {
    std::fprintf(stderr, "opdemo: %s is not part of WebGL2 (the desktop path ran in a page)\n", name);
    // Aborting here keeps the frame from going on with a GL object or mapping that was never made.
    std::abort();
}

}  // namespace

// The body is JavaScript and GLctx is emscripten's current context, so a context must be current
// before the call. getExtension gives null where the browser lacks the extension; the call then
// changes nothing and GL's default clip conventions stay in force.
EM_JS(void, opdemo_clip_control, (GLenum origin, GLenum depth), {
    var ext = GLctx.getExtension('EXT_clip_control');
    if (ext) ext.clipControlEXT(origin, depth);
});

extern "C" {

// Unlike glClipControl below, which stops the program, this entry point works in a page. Both
// enums cross to JavaScript as plain numbers, so GL_LOWER_LEFT arrives as 0x8CA1.
void glClipControlEXT(GLenum origin, GLenum depth) {
    opdemo_clip_control(origin, depth);
}

bool epoxy_has_gl_extension(const char* name) {
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // A null list, as GL gives on an error, or a null name counts as not offered; building a
    // std::string from either would be undefined.
    if (!list || !name) return false;
    // Spaces around both the list and the name make the search match whole names, the first and
    // last included. In "GL_EXT_ab GL_EXT_c", asking for GL_EXT_a finds nothing, since " GL_EXT_a
    // " does not occur.
    const std::string all = std::string(" ") + list + " ";
    return all.find(std::string(" ") + name + " ") != std::string::npos;
}

// The parameter list is passed in its own parentheses, so its commas do not split the macro's
// arguments. The entry for glClearDepth becomes void glClearDepth (double) {
// Absent("glClearDepth"); }.
#define OPDEMO_ABSENT(ret, name, args) \
    ret name args { Absent(#name); }
// Each signature must agree with its prototype in epoxy/gl.h: under C linkage a different
// parameter list is a conflicting declaration, not an overload.
OPDEMO_ABSENT(void, glBindTextureUnit, (GLuint, GLuint))
OPDEMO_ABSENT(void, glBlitNamedFramebuffer,
              (GLuint, GLuint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum))
OPDEMO_ABSENT(void, glClearDepth, (double))
OPDEMO_ABSENT(void, glClearTexImage, (GLuint, GLint, GLenum, GLenum, const void*))
OPDEMO_ABSENT(void, glClipControl, (GLenum, GLenum))
OPDEMO_ABSENT(void, glCopyImageSubData,
              (GLuint, GLenum, GLint, GLint, GLint, GLint, GLuint, GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei,
               GLsizei))
OPDEMO_ABSENT(void, glCopyNamedBufferSubData, (GLuint, GLuint, GLintptr, GLintptr, GLsizeiptr))
OPDEMO_ABSENT(void, glCreateBuffers, (GLsizei, GLuint*))
OPDEMO_ABSENT(void, glCreateFramebuffers, (GLsizei, GLuint*))
OPDEMO_ABSENT(void, glCreateSamplers, (GLsizei, GLuint*))
OPDEMO_ABSENT(void, glCreateVertexArrays, (GLsizei, GLuint*))
OPDEMO_ABSENT(void, glCreateTextures, (GLenum, GLsizei, GLuint*))
OPDEMO_ABSENT(void, glDisableVertexArrayAttrib, (GLuint, GLuint))
OPDEMO_ABSENT(void, glEnableVertexArrayAttrib, (GLuint, GLuint))
OPDEMO_ABSENT(void, glDrawElementsBaseVertex, (GLenum, GLsizei, GLenum, const void*, GLint))
OPDEMO_ABSENT(void, glGetNamedBufferParameteriv, (GLuint, GLenum, GLint*))
OPDEMO_ABSENT(void, glGetProgramInterfaceiv, (GLuint, GLenum, GLenum, GLint*))
OPDEMO_ABSENT(void, glGetProgramResourceiv,
              (GLuint, GLenum, GLuint, GLsizei, const GLenum*, GLsizei, GLsizei*, GLint*))
OPDEMO_ABSENT(void, glGetQueryObjectui64v, (GLuint, GLenum, GLuint64*))
OPDEMO_ABSENT(void, glGetTextureSubImage,
              (GLuint, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLenum, GLsizei, void*))
OPDEMO_ABSENT(void*, glMapNamedBufferRange, (GLuint, GLintptr, GLsizeiptr, GLbitfield))
OPDEMO_ABSENT(void, glNamedBufferData, (GLuint, GLsizeiptr, const void*, GLenum))
OPDEMO_ABSENT(void, glNamedBufferSubData, (GLuint, GLintptr, GLsizeiptr, const void*))
OPDEMO_ABSENT(void, glClearNamedFramebufferfv, (GLuint, GLenum, GLint, const GLfloat*))
OPDEMO_ABSENT(void, glNamedFramebufferDrawBuffer, (GLuint, GLenum))
OPDEMO_ABSENT(void, glNamedFramebufferReadBuffer, (GLuint, GLenum))
OPDEMO_ABSENT(void, glNamedFramebufferTexture, (GLuint, GLenum, GLuint, GLint))
OPDEMO_ABSENT(void, glPolygonMode, (GLenum, GLenum))
OPDEMO_ABSENT(void, glProvokingVertex, (GLenum))
OPDEMO_ABSENT(void, glTextureParameteri, (GLuint, GLenum, GLint))
OPDEMO_ABSENT(void, glTextureParameteriv, (GLuint, GLenum, const GLint*))
OPDEMO_ABSENT(void, glTextureStorage2D, (GLuint, GLsizei, GLenum, GLsizei, GLsizei))
OPDEMO_ABSENT(void, glTextureSubImage2D, (GLuint, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*))
OPDEMO_ABSENT(GLboolean, glUnmapNamedBuffer, (GLuint))
OPDEMO_ABSENT(void, glVertexArrayAttribBinding, (GLuint, GLuint, GLuint))
OPDEMO_ABSENT(void, glVertexArrayAttribFormat, (GLuint, GLuint, GLint, GLenum, GLboolean, GLuint))
OPDEMO_ABSENT(void, glVertexArrayElementBuffer, (GLuint, GLuint))
OPDEMO_ABSENT(void, glVertexArrayVertexBuffer, (GLuint, GLuint, GLuint, GLintptr, GLsizei))
OPDEMO_ABSENT(void, glViewportIndexedf, (GLuint, GLfloat, GLfloat, GLfloat, GLfloat))

}  // extern "C"
