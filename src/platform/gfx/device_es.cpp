// The device on OpenGL ES 3.0 (the feature set of WebGL2): the same Direct3D 9 semantics as the
// OpenGL 4.5 path (device.h), with what ES lacks done another way:
// - no direct state access: objects are edited through binding points the draws never read
//   (GL_COPY_WRITE_BUFFER for buffers, texture unit kEsScratchUnit, the read framebuffer);
// - no fractional viewport: the half-pixel move of the pixel-centre rule is made in clip space at
//   the end of every vertex stage (FixedBlock::pixelShift), which lands vertices on the same
//   window positions;
// - clip depth 0..1 through EXT_clip_control, or in the vertex stage where it is missing;
// - no BGRA client formats: A8R8G8B8 texels are swapped to RGBA on upload and back on read-back,
//   colour attributes are swizzled in the program (glsl_es.h);
// - no glGetTexImage: levels are read back through a framebuffer; half-float levels as floats;
// - no base vertex: indexed draws move the attribute pointers instead;
// - programs run as GLSL ES 3.00 (the fixed-function stages written so, compiled programs in the
//   form program_text.h makes, on the host for the web page) and their samplers and blocks are
//   bound by name after linking.
// Only WebGL2's features and the extensions the browser offers (EXT_clip_control,
// EXT_color_buffer_float, EXT_texture_norm16) are used, so a native ES context draws what the page
// draws. What WebGL2 cannot do at all: border addressing (drawn as clamp to edge), polygon fill
// modes other than solid, smoothed lines, the first vertex as the provoking vertex of flat shading,
// linear filtering of a depth texture (read with point sampling).
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/gfx/device.h"
#include "platform/gfx/fixed_function.h"
#include "platform/gfx/gl_formats.h"

namespace gfx {

namespace {

constexpr int kUnits = kPixelSamplers + kVertexSamplers;

// IEEE half from a float that came from a half (exact both ways), by rounding to nearest.
std::uint16_t HalfOf(float f) {
    std::uint32_t x;
    std::memcpy(&x, &f, 4);
    const std::uint32_t sign = (x >> 16) & 0x8000u;
    const int exponent = int((x >> 23) & 0xFF) - 127 + 15;
    std::uint32_t mantissa = x & 0x7FFFFFu;
    if (((x >> 23) & 0xFF) == 0xFF) return std::uint16_t(sign | 0x7C00u | (mantissa ? 0x200u : 0));
    if (exponent >= 31) return std::uint16_t(sign | 0x7C00u);
    if (exponent <= 0) {
        if (exponent < -10) return std::uint16_t(sign);
        mantissa |= 0x800000u;
        const int shift = 14 - exponent;
        std::uint32_t h = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1), half = 1u << (shift - 1);
        if (rest > half || (rest == half && (h & 1))) ++h;
        return std::uint16_t(sign | h);
    }
    std::uint32_t h = (std::uint32_t(exponent) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (h & 1))) ++h;
    return std::uint16_t(sign | h);
}

void SwapRedBlue(std::uint8_t* p, std::size_t bytes) {
    for (std::size_t i = 0; i + 3 < bytes; i += 4) std::swap(p[i], p[i + 2]);
}

}  // namespace

GlFormat EsFormatOf(Format f) {
    switch (f) {
        case FMT_A8R8G8B8:
        case FMT_X8R8G8B8:
            return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
        case FMT_A16B16G16R16:
            return {GL_RGBA16_EXT, GL_RGBA, GL_UNSIGNED_SHORT, false};
        default:
            return GlFormatOf(f);
    }
}

bool Device::InitEs(std::string* error) {
    esClipControl_ = epoxy_has_gl_extension("GL_EXT_clip_control");
    if (esClipControl_) glClipControlEXT(GL_LOWER_LEFT_EXT, GL_ZERO_TO_ONE_EXT);
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenSamplers(kUnits, samplers_);
    for (int u = 0; u < kUnits; ++u) glBindSampler(u, samplers_[u]);
    glGenSamplers(1, &esDepthSampler_);
    glSamplerParameteri(esDepthSampler_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(esDepthSampler_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(esDepthSampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(esDepthSampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenBuffers(1, &fixedBlock_);
    glGenBuffers(2, constantBlock_);
    glGenBuffers(1, &upBuffer_);
    glGenFramebuffers(1, &esScratchFbo_);
    EsBufferData(fixedBlock_, sizeof(FixedBlock), nullptr);
    glBindBufferBase(GL_UNIFORM_BUFFER, kFixedBlockBinding, fixedBlock_);
    for (int s = 0; s < 2; ++s) {
        EsBufferData(constantBlock_[s], 16, nullptr);
        glBindBufferBase(GL_UNIFORM_BUFFER, s == 0 ? kVertexConstantBinding : kPixelConstantBinding,
                         constantBlock_[s]);
    }
    glActiveTexture(GL_TEXTURE0 + kEsScratchUnit);
    if (glGetError() != GL_NO_ERROR) {
        *error = "OpenGL ES set-up failed";
        return false;
    }
    return true;
}

void Device::EsBufferData(unsigned buffer, std::uint64_t bytes, const void* data) {
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(bytes), data, GL_STREAM_DRAW);
}

unsigned Device::EsBindForWriting(Buffer* b) {
    const GLenum target = b->esIndex_ ? GL_ELEMENT_ARRAY_BUFFER : GL_COPY_WRITE_BUFFER;
    glBindBuffer(target, b->gl_);
    return target;
}

void Device::EsBufferDone(Buffer* b) {
    if (b->esIndex_) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_ && indices_->storage_ ? indices_->gl_ : 0);
}

void Device::EsTextureStorage(Texture* t) {
    const GlFormat f = EsFormatOf(t->format_);
    glGenTextures(1, &t->gl_);
    glBindTexture(GL_TEXTURE_2D, t->gl_);
    glTexStorage2D(GL_TEXTURE_2D, t->LevelCount(), f.internal, t->width_, t->height_);
    if (f.depth) {
        // A new depth buffer starts at the far plane, stencil 0 (ES has no texture clear: draw one).
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, esScratchFbo_);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, t->gl_, 0);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glClearDepthf(1.0f);
        glClearStencil(0);
        glDisable(GL_SCISSOR_TEST);
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, renderTarget_ ? renderTarget_->fbo_ : 0);
        dirty_ |= kDirtyRaster;
    } else if (t->format_ == FMT_X8R8G8B8) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
}

void Device::EsPrepareFramebuffer(Surface* s) {
    glGenFramebuffers(1, &s->fbo_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s->fbo_);
    if (s->owner_->IsDepth()) {
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, s->owner_->gl_,
                               s->level_);
        glReadBuffer(GL_NONE);
    } else {
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->owner_->gl_,
                               s->level_);
    }
}

void Device::EsAttachDepth(Surface* target, unsigned depth) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->fbo_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    if (target != renderTarget_) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, renderTarget_ ? renderTarget_->fbo_ : 0);
}

void Device::EsReadLevel(Surface* s, const Rect& r, std::uint8_t* out, bool bgra) {
    PrepareFramebuffer(s);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s->fbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const int w = r.right - r.left, h = r.bottom - r.top;
    const std::size_t texels = std::size_t(w) * std::size_t(h);
    switch (s->owner_->format_) {
        case FMT_A16B16G16R16F: {
            // Half-float targets read back as floats; each is a half exactly.
            std::vector<float> floats(texels * 4);
            glReadPixels(r.left, r.top, w, h, GL_RGBA, GL_FLOAT, floats.data());
            auto* halves = reinterpret_cast<std::uint16_t*>(out);
            for (std::size_t i = 0; i < floats.size(); ++i) halves[i] = HalfOf(floats[i]);
            break;
        }
        case FMT_A32B32G32R32F:
            glReadPixels(r.left, r.top, w, h, GL_RGBA, GL_FLOAT, out);
            break;
        case FMT_A16B16G16R16:
            glReadPixels(r.left, r.top, w, h, GL_RGBA, GL_UNSIGNED_SHORT, out);
            break;
        default:
            glReadPixels(r.left, r.top, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
            if (bgra) SwapRedBlue(out, texels * 4);
            break;
    }
}

void Device::EsUploadLevel(Surface* s, const Rect& r, std::uint8_t* bytes) {
    Texture* t = s->owner_;
    const GlFormat f = EsFormatOf(t->format_);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (f.type == GL_UNSIGNED_BYTE) SwapRedBlue(bytes, std::size_t(w) * std::size_t(h) * 4);
    glBindTexture(GL_TEXTURE_2D, t->gl_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, s->level_, r.left, r.top, w, h, f.format, f.type, bytes);
}

void Device::EsBindTexture(int unit, Texture* t) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, t ? t->gl_ : 0);
    glActiveTexture(GL_TEXTURE0 + kEsScratchUnit);
    // A depth texture is not filterable in ES: it is read with point sampling.
    glBindSampler(GLuint(unit), t && t->IsDepth() ? esDepthSampler_ : samplers_[unit]);
}

unsigned Device::CompileEsStage(unsigned kind, const EsStage& stage, std::string* log) {
    const unsigned s = CompileStage(kind, stage.text, log);
    if (s) esBindings_[s] = stage;
    return s;
}

std::uint32_t Device::EsBindProgram(unsigned program, unsigned vs, unsigned ps) {
    // Uniform locations belong to the program in use (emscripten maps them through it).
    glUseProgram(program);
    for (unsigned shader : {vs, ps}) {
        auto it = esBindings_.find(shader);
        if (it == esBindings_.end()) continue;
        for (const EsBinding& b : it->second.samplers) {
            const GLint at = glGetUniformLocation(program, b.name.c_str());
            if (at >= 0) glUniform1i(at, b.unit);
        }
        for (const EsBinding& b : it->second.blocks) {
            const GLuint index = glGetUniformBlockIndex(program, b.name.c_str());
            if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, GLuint(b.unit));
        }
    }
    const std::uint32_t units = EsActiveSamplerUnits(program);
    glUseProgram(currentProgram_);
    return units;
}

Texture* Device::EsDepthFor(Surface* target) {
    Texture* depth = depthSurface_->owner_;
    if (target->Width() == depth->width_ && target->Height() == depth->height_) return depth;
    const std::uint64_t key = (std::uint64_t(target->Width()) << 32) | std::uint32_t(target->Height());
    std::unique_ptr<Texture>& t = esDepthBySize_[key];
    if (!t) t = CreateTexture(target->Width(), target->Height(), 1, USAGE_DEPTHSTENCIL, depth->format_, POOL_DEFAULT);
    return t ? t.get() : depth;
}

void Device::EsSyncDepthForSampling() {
    Texture* depth = depthSurface_->owner_;
    Texture* from = esLastDepth_;
    if (!from || from == depth) return;
    const int w = std::min(from->width_, depth->width_), h = std::min(from->height_, depth->height_);
    if (!esScratchReadFbo_) glGenFramebuffers(1, &esScratchReadFbo_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, esScratchReadFbo_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, from->gl_, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, esScratchFbo_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depth->gl_, 0);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, renderTarget_ ? renderTarget_->fbo_ : 0);
    esLastDepth_ = depth;  // in step until a target of another size tests depth again
}

std::uint32_t Device::EsActiveSamplerUnits(unsigned program) {
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    std::uint32_t units = 0;
    for (GLint i = 0; i < count; ++i) {
        char name[256];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), sizeof name, nullptr, &size, &type, name);
        if (type != GL_SAMPLER_2D && type != GL_SAMPLER_3D && type != GL_SAMPLER_CUBE &&
            type != GL_SAMPLER_2D_SHADOW && type != GL_SAMPLER_2D_ARRAY)
            continue;
        std::string base = name;
        if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0) base.resize(base.size() - 3);
        for (GLint k = 0; k < size; ++k) {
            const std::string element = size > 1 ? base + "[" + std::to_string(k) + "]" : base;
            const GLint at = glGetUniformLocation(program, element.c_str());
            GLint unit = -1;
            if (at >= 0) glGetUniformiv(program, at, &unit);
            if (unit >= 0 && unit < kUnits) units |= 1u << unit;
        }
    }
    return units;
}

void Device::EsBlit(Surface* src, const Rect& s, unsigned dstFbo, const Rect& d, unsigned filter) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src->fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dstFbo);
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                      filter);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, renderTarget_ ? renderTarget_->fbo_ : 0);
}

}  // namespace gfx
