// The web build's stand-in for libepoxy's GL header: WebGL2 through emscripten's GLES 3 headers,
// plus the names the device's OpenGL 4.5 path uses. That path never runs in a page (the context
// there is always ES, Device::IsEs()); its entry points are defined by gl45_absent.cpp to stop
// loudly should one ever be reached.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
// Has to be defined before the includes below, because gl2ext.h declares its extension functions
// only when it is set.
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#ifndef GL_ACTIVE_RESOURCES
// These names let the desktop path compile; defining one does not make WebGL2 accept it. Each sits
// behind its own guard, so a definition from the GLES headers wins and is not redefined. The
// values must be those of the OpenGL registry, since they reach GL as bare numbers.
#define GL_ACTIVE_RESOURCES 0x92F5
#endif
#ifndef GL_ARRAY_SIZE
#define GL_ARRAY_SIZE 0x92FB
#endif
#ifndef GL_BGRA
// Same value as GL_BGRA_EXT in the ES extension header.
#define GL_BGRA 0x80E1
#endif
#ifndef GL_CLAMP_TO_BORDER
#define GL_CLAMP_TO_BORDER 0x812D
#endif
#ifndef GL_DEPTH_STENCIL_TEXTURE_MODE
#define GL_DEPTH_STENCIL_TEXTURE_MODE 0x90EA
#endif
#ifndef GL_FILL
#define GL_FILL 0x1B02
#endif
#ifndef GL_FIRST_VERTEX_CONVENTION
#define GL_FIRST_VERTEX_CONVENTION 0x8E4D
#endif
#ifndef GL_LINE
#define GL_LINE 0x1B01
#endif
#ifndef GL_LINE_SMOOTH
#define GL_LINE_SMOOTH 0x0B20
#endif
#ifndef GL_LOCATION
#define GL_LOCATION 0x930E
#endif
#ifndef GL_LOWER_LEFT
#define GL_LOWER_LEFT 0x8CA1
#endif
#ifndef GL_MIRROR_CLAMP_TO_EDGE
#define GL_MIRROR_CLAMP_TO_EDGE 0x8743
#endif
#ifndef GL_POINT
#define GL_POINT 0x1B00
#endif
#ifndef GL_QUERY_COUNTER_BITS
#define GL_QUERY_COUNTER_BITS 0x8864
#endif
#ifndef GL_RGBA16
// Same value as GL_RGBA16_EXT, the format that EXT_texture_norm16 brings; the page's context asks
// for that extension when it is created.
#define GL_RGBA16 0x805B
#endif
#ifndef GL_SAMPLER_1D
#define GL_SAMPLER_1D 0x8B5D
#endif
#ifndef GL_SAMPLES_PASSED
// WebGL2's own occlusion queries only tell whether any sample passed, so this counting target is
// not among them.
#define GL_SAMPLES_PASSED 0x8914
#endif
#ifndef GL_TEXTURE_BORDER_COLOR
#define GL_TEXTURE_BORDER_COLOR 0x1004
#endif
#ifndef GL_TEXTURE_SWIZZLE_RGBA
#define GL_TEXTURE_SWIZZLE_RGBA 0x8E46
#endif
#ifndef GL_TIME_ELAPSED
#define GL_TIME_ELAPSED 0x88BF
#endif
#ifndef GL_TYPE
#define GL_TYPE 0x92FA
#endif
#ifndef GL_UNIFORM
#define GL_UNIFORM 0x92E1
#endif
#ifndef GL_ZERO_TO_ONE
#define GL_ZERO_TO_ONE 0x935F
#endif
#ifndef GL_ZERO_TO_ONE_EXT
// Equal to GL_ZERO_TO_ONE, so glClipControl and glClipControlEXT take the same number for a 0 to 1
// depth range.
#define GL_ZERO_TO_ONE_EXT 0x935F
#endif

#ifdef __cplusplus
extern "C" {
#endif
// C linkage ties these prototypes to the definitions in gl45_absent.cpp. A new desktop call needs
// both a prototype here and an OPDEMO_ABSENT line there, or the build fails at compile or link
// time.
void glBindTextureUnit(GLuint unit, GLuint texture);
void glBlitNamedFramebuffer(GLuint read, GLuint draw, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint,
                            GLbitfield mask, GLenum filter);
// Takes a double, as on the desktop; the ES form is glClearDepthf, which gl3.h declares.
void glClearDepth(double depth);
void glClearTexImage(GLuint texture, GLint level, GLenum format, GLenum type, const void* data);
// Stops the program in a page; the form that works there is glClipControlEXT at the end of this
// list.
void glClipControl(GLenum origin, GLenum depth);
void glCopyImageSubData(GLuint src, GLenum srcTarget, GLint srcLevel, GLint srcX, GLint srcY, GLint srcZ, GLuint dst,
                        GLenum dstTarget, GLint dstLevel, GLint dstX, GLint dstY, GLint dstZ, GLsizei w, GLsizei h,
                        GLsizei d);
void glCopyNamedBufferSubData(GLuint read, GLuint write, GLintptr readOffset, GLintptr writeOffset, GLsizeiptr size);
// The glCreate calls make the objects at once, whereas the glGen calls of ES only reserve names
// and the object comes with the first bind.
void glCreateBuffers(GLsizei n, GLuint* names);
void glCreateFramebuffers(GLsizei n, GLuint* names);
void glCreateSamplers(GLsizei n, GLuint* names);
void glCreateVertexArrays(GLsizei n, GLuint* names);
void glCreateTextures(GLenum target, GLsizei n, GLuint* names);
void glDisableVertexArrayAttrib(GLuint vao, GLuint index);
void glEnableVertexArrayAttrib(GLuint vao, GLuint index);
// The base is added to each index after it is fetched: with base 100, index 3 reads vertex 103.
// WebGL2 has no such draw call.
void glDrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices, GLint base);
void glGetNamedBufferParameteriv(GLuint buffer, GLenum name, GLint* params);
void glGetProgramInterfaceiv(GLuint program, GLenum interface, GLenum name, GLint* params);
void glGetProgramResourceiv(GLuint program, GLenum interface, GLuint index, GLsizei count, const GLenum* props,
                            GLsizei size, GLsizei* length, GLint* params);
// Results are 64 bits wide here; the ES 3.0 call glGetQueryObjectuiv gives 32.
void glGetQueryObjectui64v(GLuint id, GLenum name, GLuint64* params);
void glGetTextureSubImage(GLuint texture, GLint level, GLint x, GLint y, GLint z, GLsizei w, GLsizei h,
                          GLsizei d, GLenum format, GLenum type, GLsizei size, void* pixels);
// In this build the call never returns, so a caller's check for a null mapping is not reached.
void* glMapNamedBufferRange(GLuint buffer, GLintptr offset, GLsizeiptr length, GLbitfield access);
void glNamedBufferData(GLuint buffer, GLsizeiptr size, const void* data, GLenum usage);
void glNamedBufferSubData(GLuint buffer, GLintptr offset, GLsizeiptr size, const void* data);
void glClearNamedFramebufferfv(GLuint framebuffer, GLenum buffer, GLint drawbuffer, const GLfloat* value);
void glNamedFramebufferDrawBuffer(GLuint framebuffer, GLenum buffer);
void glNamedFramebufferReadBuffer(GLuint framebuffer, GLenum buffer);
void glNamedFramebufferTexture(GLuint framebuffer, GLenum attachment, GLuint texture, GLint level);
void glPolygonMode(GLenum face, GLenum mode);
void glProvokingVertex(GLenum mode);
void glTextureParameteri(GLuint texture, GLenum name, GLint value);
void glTextureParameteriv(GLuint texture, GLenum name, const GLint* values);
void glTextureStorage2D(GLuint texture, GLsizei levels, GLenum format, GLsizei w, GLsizei h);
void glTextureSubImage2D(GLuint texture, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                         GLenum type, const void* pixels);
GLboolean glUnmapNamedBuffer(GLuint buffer);
void glVertexArrayAttribBinding(GLuint vao, GLuint index, GLuint binding);
void glVertexArrayAttribFormat(GLuint vao, GLuint index, GLint size, GLenum type, GLboolean normalized,
                               GLuint offset);
void glVertexArrayElementBuffer(GLuint vao, GLuint buffer);
void glVertexArrayVertexBuffer(GLuint vao, GLuint binding, GLuint buffer, GLintptr offset, GLsizei stride);
// The rectangle is in floats and belongs to one indexed viewport; ES 3.0 has a single viewport,
// set in whole pixels with glViewport.
void glViewportIndexedf(GLuint index, GLfloat x, GLfloat y, GLfloat w, GLfloat h);
// EXT_clip_control through the WebGL extension of the same name (gl45_absent.cpp).
void glClipControlEXT(GLenum origin, GLenum depth);
// Whether the page's WebGL context offers `name` ("GL_EXT_clip_control" and the like).
bool epoxy_has_gl_extension(const char* name);
#ifdef __cplusplus
}
#endif
