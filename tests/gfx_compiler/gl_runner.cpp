/*
 * Renders indexed triangles with a vertex and a pixel program into an off-screen RGBA8 target, and
 * models in plain C++ the texture filtering that GL applies. RegisterFiles collects constant
 * writes per stage, and its Block turns them into the bytes that Draw uploads as a uniform buffer.
 * Texture::Make builds the whole mip chain at once, which both SampleLod and Draw read. Instance
 * has to succeed before Draw runs, because it makes the context current and Draw relies on that.
 * Draw creates its GL objects afresh on each call, while the context and its state carry over from
 * one call to the next.
 */
#include "gl_runner.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace testing_gfx {

// ---- Texture

Texture Texture::Make(int width, int height, bool floatTexels, const std::vector<float>& rgba) {
    // mipmaps and repeat stay false here. The chain is built regardless, so a caller can switch
    // mipmaps on afterwards without rebuilding anything.
    Texture t;
    t.width = width;
    t.height = height;
    t.floatTexels = floatTexels;
    t.texels = rgba;
    // Short input is padded with zeros and long input is cut, so later indexing can rely on
    // exactly four floats per texel.
    t.texels.resize(std::size_t(4 * width * height), 0.0f);
    // Byte textures hold only n/255: 0.5 becomes 127.5, rounds to 128 and is stored as 128/255.
    // Float textures keep values outside 0..1.
    if (!floatTexels)
        for (float& v : t.texels) v = std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f;
    // The mip chain: each level the 2x2 average of the one above (rounded to bytes for RGBA8).
    t.levels_.push_back(t.texels);
    int w = width, h = height;
    // The loop runs until both sides are 1, so an 8x2 texture gives 8x2, 4x1, 2x1 and 1x1. A side
    // that reaches 1 stays there while the other goes on shrinking.
    while (w > 1 || h > 1) {
        int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
        // This reference points into levels_, so the new level is built in dst and pushed only
        // after the last read; a push_back may reallocate and leave src dangling.
        const std::vector<float>& src = t.levels_.back();
        std::vector<float> dst(std::size_t(4 * nw * nh));
        for (int y = 0; y < nh; ++y)
            for (int x = 0; x < nw; ++x)
                for (int c = 0; c < 4; ++c) {
                    float s = 0;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx) {
                            // The clamp matters when a side is 1: both samples then hit the same
                            // texel and the division by 4 still gives an average. With an odd
                            // width of 5 the next level has 2 columns, built from columns 0..3.
                            int sx = std::min(2 * x + dx, w - 1), sy = std::min(2 * y + dy, h - 1);
                            s += src[std::size_t(4 * (sy * w + sx) + c)];
                        }
                    s /= 4;
                    if (!floatTexels) s = std::round(s * 255.0f) / 255.0f;
                    dst[std::size_t(4 * (y * nw + x) + c)] = s;
                }
        t.levels_.push_back(std::move(dst));
        w = nw;
        h = nh;
    }
    return t;
}

int Texture::LevelWidth(int level) const {
    // Shifting gives the same size as the repeated halving in Make: 5 goes to 2, then 1. The floor
    // of 1 covers the shorter side of a non-square texture, where the shift reaches 0.
    return std::max(width >> level, 1);
}
int Texture::LevelHeight(int level) const {
    return std::max(height >> level, 1);
}

Rgba Texture::Texel(int level, int x, int y) const {
    int w = LevelWidth(level), h = LevelHeight(level);
    if (repeat) {
        // The remainder of a negative number is negative in C++, hence the second step: for x = -1
        // and w = 8, -1 + 8 = 7, the last column.
        x = ((x % w) + w) % w;
        y = ((y % h) + h) % h;
    } else {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
    }
    const std::vector<float>& l = levels_[std::size_t(level)];
    std::size_t i = std::size_t(4 * (y * w + x));
    return {l[i], l[i + 1], l[i + 2], l[i + 3]};
}

Rgba Texture::Bilinear(int level, float u, float v) const {
    // Texel centres lie at half-integers, so the subtraction makes whole numbers fall on centres.
    // With a width of 8, u = 0.5 gives 3.5, an equal blend of columns 3 and 4.
    float x = u * float(LevelWidth(level)) - 0.5f, y = v * float(LevelHeight(level)) - 0.5f;
    // floor is needed because a cast rounds toward zero: u = 0 gives x = -0.5, which must yield
    // column -1 with weight 0.5, not column 0 with weight -0.5. Texel then wraps or clamps the -1.
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - float(x0), fy = y - float(y0);
    Rgba a = Texel(level, x0, y0), b = Texel(level, x0 + 1, y0), c = Texel(level, x0, y0 + 1),
         d = Texel(level, x0 + 1, y0 + 1);
    Rgba out;
    for (int k = 0; k < 4; ++k)
        out[std::size_t(k)] = (a[k] * (1 - fx) + b[k] * fx) * (1 - fy) + (c[k] * (1 - fx) + d[k] * fx) * fy;
    return out;
}

Rgba Texture::SampleLod(float u, float v, float lod) const {
    // Without mipmaps the level is ignored, and zero or negative levels read the full-size image.
    if (!mipmaps || lod <= 0) return Bilinear(0, u, v);
    int last = Levels() - 1;
    lod = std::min(lod, float(last));
    int l0 = int(std::floor(lod));
    // The fraction weights the next smaller level: lod 2.25 takes three quarters of level 2 and
    // one quarter of level 3. The early return below avoids reading past the last level.
    float f = lod - float(l0);
    Rgba a = Bilinear(l0, u, v);
    if (f == 0 || l0 >= last) return a;
    Rgba b = Bilinear(l0 + 1, u, v);
    for (int k = 0; k < 4; ++k) a[std::size_t(k)] += (b[std::size_t(k)] - a[std::size_t(k)]) * f;
    return a;
}

// ---- RegisterFiles

RegisterFiles::RegisterFiles() {
    for (File& f : files_) {
        // Both stages get the vertex stage's register count, so a single bound check serves
        // either. The two flag arrays have the same length because Block looks them up by float
        // register number.
        f.f.assign(4 * gfx::kFloatRegistersVertex, 0.0f);
        f.i.assign(4 * gfx::kIntRegisters, 0);
        f.b.assign(gfx::kBoolRegisters, 0);
        f.intNewer.assign(gfx::kFloatRegistersVertex, 0);
        f.boolNewer.assign(gfx::kFloatRegistersVertex, 0);
    }
}

void RegisterFiles::SetConstantF(gfx::ShaderStage stage, int start, const float* data, int count) {
    File& f = files_[int(stage)];
    for (int r = 0; r < count; ++r) {
        int reg = start + r;
        // Registers outside the file are skipped one by one and the rest still land: start -1 with
        // count 3 writes registers 0 and 1 from the second and third group of data.
        if (reg < 0 || reg >= gfx::kFloatRegistersVertex) continue;
        std::memcpy(&f.f[std::size_t(4 * reg)], data + 4 * r, 16);
        // Clearing both flags makes the float value the latest write, so Block stops using an
        // older int or bool value for this register.
        f.intNewer[std::size_t(reg)] = f.boolNewer[std::size_t(reg)] = 0;
    }
}

void RegisterFiles::SetConstantI(gfx::ShaderStage stage, int start, const int* data, int count) {
    File& f = files_[int(stage)];
    for (int r = 0; r < count; ++r) {
        int reg = start + r;
        if (reg < 0 || reg >= gfx::kIntRegisters) continue;
        std::memcpy(&f.i[std::size_t(4 * reg)], data + 4 * r, 16);
        // At most one of the two flags is set for a register, which is how Block knows which file
        // was written last. The float file keeps its old contents.
        f.intNewer[std::size_t(reg)] = 1;
        f.boolNewer[std::size_t(reg)] = 0;
    }
}

void RegisterFiles::SetConstantB(gfx::ShaderStage stage, int start, const int* data, int count) {
    File& f = files_[int(stage)];
    for (int r = 0; r < count; ++r) {
        int reg = start + r;
        if (reg < 0 || reg >= gfx::kBoolRegisters) continue;
        // Bool data has one int per register, unlike the four of the float and int setters, and
        // any non-zero value is stored as 1.
        f.b[std::size_t(reg)] = data[r] != 0;
        f.boolNewer[std::size_t(reg)] = 1;
        f.intNewer[std::size_t(reg)] = 0;
    }
}

std::vector<std::uint8_t> RegisterFiles::Block(const gfx::ShaderCode& code) const {
    const File& f = files_[int(code.stage)];
    // Starting from zeros means that slots skipped below, and gaps between constants, read as 0.
    std::vector<std::uint8_t> block(std::size_t(code.blockSize), 0);
    for (const gfx::ShaderConstant& c : code.constants) {
        // Samplers are bound to texture units and take no space in the block.
        if (c.set == gfx::RegisterSet::kSampler || c.blockOffset < 0) continue;
        for (int r = 0; r < c.registerCount; ++r) {
            int reg = c.registerIndex + r;
            // Each register fills one 16-byte slot, so the third register of a constant at offset
            // 256 starts at 288.
            std::size_t at = std::size_t(c.blockOffset + 16 * r);
            if (at + 16 > block.size() || reg >= gfx::kFloatRegistersVertex) continue;
            if (c.type == gfx::ConstantType::kFloat) {
                std::memcpy(&block[at], &f.f[std::size_t(4 * reg)], 16);
                continue;
            }
            for (int k = 0; k < 4; ++k) {
                // Int and bool slots hold 32-bit integers, so a float register has to be converted
                // by value. Copying the bits of 3.0f would make the integer 1077936128 instead of
                // 3. The cast drops the fraction, so 2.9 gives 2.
                std::int32_t v;
                if (c.type == gfx::ConstantType::kInt)
                    v = f.intNewer[std::size_t(reg)] ? f.i[std::size_t(4 * reg + k)]
                                                     : std::int32_t(f.f[std::size_t(4 * reg + k)]);
                else
                    v = f.boolNewer[std::size_t(reg)] ? (k == 0 ? f.b[std::size_t(reg)] : 0)
                                                      : f.f[std::size_t(4 * reg + k)] != 0.0f;
                std::memcpy(&block[at + std::size_t(4 * k)], &v, 4);
            }
        }
    }
    return block;
}

void FullScreenQuad(DrawInputs* in) {
    // Replaces any vertices already there. Fields not set below keep the Vertex68 defaults, so z
    // is 0 and the colour is opaque white.
    in->vertices.assign(4, Vertex68{});
    const float pos[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        in->vertices[std::size_t(i)].x = pos[i][0];
        in->vertices[std::size_t(i)].y = pos[i][1];
        in->vertices[std::size_t(i)].t[0][0] = uv[i][0];
        in->vertices[std::size_t(i)].t[0][1] = uv[i][1];
    }
    // Both triangles share the diagonal from the top-left to the bottom-right corner.
    in->indices = {0, 1, 2, 0, 2, 3};
}

// ---- GlRunner

GlRunner* GlRunner::Instance() {
    static GlRunner runner;
    static bool tried = false;
    if (!tried) {
        // Set before the attempt, so a failure is remembered and later calls return nullptr
        // without trying again.
        tried = true;
        EGLDisplay display =
            eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) {
            const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
            EGLConfig config = EGL_NO_CONFIG_KHR;
            EGLint n = 0;
            // Mesa's surfaceless platform offers no configs; a context without one is fine there.
            if (!eglChooseConfig(display, configAttributes, &config, 1, &n) || n != 1)
                config = EGL_NO_CONFIG_KHR;
            // The API must be chosen before the context is created, since EGL otherwise defaults
            // to OpenGL ES.
            if (eglBindAPI(EGL_OPENGL_API)) {
                // Version 4.5 is the first whose core includes glClipControl, which Draw uses.
                const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                                    4,
                                                    EGL_CONTEXT_MINOR_VERSION,
                                                    5,
                                                    EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                                    EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                                    EGL_NONE};
                EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
                // No surface is attached, so Draw has to supply its own framebuffer. The context
                // is current only on the thread that made this first call, and Draw must run
                // there.
                if (context != EGL_NO_CONTEXT &&
                    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
                    runner.ok_ = true;
            }
        }
    }
    return runner.ok_ ? &runner : nullptr;
}

namespace {

// Returns 0 on failure, which is never a valid shader name, and appends the message together with
// the source text to the log.
GLuint CompileStage(GLenum kind, const std::string& text, std::string* log) {
    GLuint s = glCreateShader(kind);
    const char* src = text.c_str();
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[4096];
        glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
        *log += std::string("compile: ") + buf + "\n--- GLSL ---\n" + text;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

// A compile or link failure leaves rgba untouched, but a GL error is reported only after rgba has
// been filled. Messages are appended to the log, so text from earlier calls stays.
bool GlRunner::Draw(const DrawInputs& in, std::vector<float>* rgba, std::string* log) {
    GLuint vs = CompileStage(GL_VERTEX_SHADER, in.vs->glsl, log);
    // Both stages are compiled before either result is tested, so one run logs the errors of both.
    GLuint ps = CompileStage(GL_FRAGMENT_SHADER, in.ps->glsl, log);
    if (!vs || !ps) return false;
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    glLinkProgram(program);
    // Deleting an attached shader only marks it; GL frees it when the program goes away.
    glDeleteShader(vs);
    glDeleteShader(ps);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char buf[4096];
        glGetProgramInfoLog(program, sizeof buf, nullptr, buf);
        *log += std::string("link: ") + buf;
        glDeleteProgram(program);
        return false;
    }

    std::vector<GLuint> buffers;
    for (const gfx::ShaderCode* code : {in.vs, in.ps}) {
        std::vector<std::uint8_t> block = in.registers->Block(*code);
        // A program that reads no constants has an empty block and needs no buffer.
        if (block.empty()) continue;
        GLuint ubo;
        glGenBuffers(1, &ubo);
        glBindBuffer(GL_UNIFORM_BUFFER, ubo);
        glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(block.size()), block.data(), GL_STATIC_DRAW);
        // Separate binding points let the same register number hold different values in the two
        // stages.
        glBindBufferBase(GL_UNIFORM_BUFFER,
                         code->stage == gfx::ShaderStage::kVertex ? gfx::kVertexConstantBinding
                                                                  : gfx::kPixelConstantBinding,
                         ubo);
        buffers.push_back(ubo);
    }

    std::vector<GLuint> textures;
    for (const auto& [unit, tex] : in.textures) {
        GLuint t;
        glGenTextures(1, &t);
        // The unit is used as given, so the caller must already have added any offset for vertex
        // samplers.
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, t);
        if (tex->floatTexels) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, tex->width, tex->height, 0, GL_RGBA, GL_FLOAT,
                         tex->texels.data());
        } else {
            // Make has rounded these texels to n/255, so scaling by 255 and rounding recovers the
            // exact byte.
            std::vector<std::uint8_t> bytes(tex->texels.size());
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = std::uint8_t(std::lround(tex->texels[i] * 255));
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tex->width, tex->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         bytes.data());
        }
        // The mip chain is uploaded from the CPU model, so both sides sample the same levels.
        if (tex->mipmaps) {
            for (int level = 1; level < tex->Levels(); ++level) {
                const std::vector<float>& l = tex->LevelTexels(level);
                if (tex->floatTexels) {
                    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA32F, tex->LevelWidth(level),
                                 tex->LevelHeight(level), 0, GL_RGBA, GL_FLOAT, l.data());
                } else {
                    std::vector<std::uint8_t> bytes(l.size());
                    for (std::size_t i = 0; i < bytes.size(); ++i)
                        bytes[i] = std::uint8_t(std::lround(l[i] * 255));
                    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, tex->LevelWidth(level),
                                 tex->LevelHeight(level), 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
                }
            }
        }
        // Limits sampling to the levels uploaded above: an 8x8 texture with mipmaps has four, so
        // the maximum is 3.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, tex->mipmaps ? tex->Levels() - 1 : 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        tex->mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        GLint wrap = tex->repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        textures.push_back(t);
    }

    GLuint target, depth = 0, fbo;
    glGenTextures(1, &target);
    // The target is bound on unit 31 to leave the input textures bound on their lower units.
    glActiveTexture(GL_TEXTURE31);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, in.width, in.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    if (in.depthTest) {
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, in.width, in.height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    }
    // With the upper-left origin, clip y = 1 lands on window row 0, so glReadPixels returns the
    // top row first without a flip. The second argument keeps clip z in 0..1 as depth instead of
    // remapping it from -1..1.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glViewport(0, 0, in.width, in.height);
    // State is set in full on each call because the context is shared and an earlier draw may have
    // left depth testing on.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    if (in.depthTest) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glClearColor(in.clear[0], in.clear[1], in.clear[2], in.clear[3]);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    GLuint vao, vbo, ibo;
    glGenVertexArrays(1, &vao);
    // Core profile needs a vertex array object to draw, and it records the index buffer binding,
    // so it must be bound before the index buffer.
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(in.vertices.size() * sizeof(Vertex68)), in.vertices.data(),
                 GL_STATIC_DRAW);
    glGenBuffers(1, &ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(in.indices.size() * 4), in.indices.data(),
                 GL_STATIC_DRAW);
    const GLsizei stride = sizeof(Vertex68);
    glEnableVertexAttribArray(0);
    // Only three floats are supplied, so a shader input with four components reads w = 1.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(2);
    // On a little-endian machine 0xAARRGGBB lies in memory as B, G, R, A. GL_BGRA puts the
    // components back in RGBA order, and normalising maps 0..255 to 0..1.
    glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(24));
    // Position, normal and colour take 12 + 12 + 4 = 28 bytes. The pairs follow at 28, 36, 44, 52
    // and 60, the last ending at 68. They feed locations 3 to 7.
    for (int k = 0; k < 5; ++k) {
        glEnableVertexAttribArray(GLuint(3 + k));
        glVertexAttribPointer(GLuint(3 + k), 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(28 + 8 * k));
    }
    glUseProgram(program);
    glDrawElements(GL_TRIANGLES, GLsizei(in.indices.size()), GL_UNSIGNED_INT, nullptr);

    std::vector<std::uint8_t> pixels(std::size_t(4 * in.width * in.height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, in.width, in.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    rgba->resize(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) (*rgba)[i] = float(pixels[i]) / 255.0f;
    // Read before the clean-up, so the result reflects the drawing and the read-back, not the
    // deletions below.
    GLenum error = glGetError();

    glUseProgram(0);
    glBindVertexArray(0);
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ibo);
    glDeleteVertexArrays(1, &vao);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    // depth is still 0 when no depth buffer was requested.
    if (depth) glDeleteRenderbuffers(1, &depth);
    if (!textures.empty()) glDeleteTextures(GLsizei(textures.size()), textures.data());
    if (!buffers.empty()) glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
    glDeleteProgram(program);
    if (error != GL_NO_ERROR) {
        *log += "GL error " + std::to_string(error);
        return false;
    }
    return true;
}

}  // namespace testing_gfx
