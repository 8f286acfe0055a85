/*
 * Carries Direct3D 9 style calls out on OpenGL, with a second path for OpenGL ES chosen by es_.
 * Setters check their arguments, record the new value and mark it in dirty_ or in a mask with one
 * bit per texture unit, while the draw calls run PrepareDraw before they issue GL work. Render
 * targets are surfaces of textures, each with its own framebuffer made on first use, and the back
 * buffer is one such texture that Present copies to the window. Callers own the textures and
 * buffers they create; the device holds plain pointers, which the Forget overloads unhook and the
 * destructor cuts. Init must succeed before anything else is called.
 */
#include "platform/gfx/device.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/gfx/fixed_function.h"
#include "platform/gfx/gl_formats.h"
#include "platform/gfx/work_meter.h"

namespace gfx {

namespace {

// Texture, sampler and sampler-state arrays are indexed by this unit number, and the dirty masks
// shift 1u by it, so the total must stay at 32 or below.
constexpr int kUnits = kPixelSamplers + kVertexSamplers;
constexpr int kMaxBlockSize = 65536;

// Sampler number → texture unit (pixel 0..15, vertex VERTEXTEXTURESAMPLER0..3 → 16..19), −1 if none.
int UnitOf(std::uint32_t sampler) {
    // The number is unsigned, so one comparison covers the whole pixel range. For the vertex
    // range, VERTEXTEXTURESAMPLER0 + 2 gives 16 + 2 = 18.
    if (sampler < std::uint32_t(kPixelSamplers)) return int(sampler);
    if (sampler >= VERTEXTEXTURESAMPLER0 && sampler < VERTEXTEXTURESAMPLER0 + kVertexSamplers)
        return kPixelSamplers + int(sampler - VERTEXTEXTURESAMPLER0);
    // Callers test for a negative unit before they index an array or shift a mask with it.
    return -1;
}

// The packed colour holds alpha in its top byte, then red, green and blue, while the output order
// is red, green, blue, alpha. 0x80FF0000 becomes 1, 0, 0 and about 0.502.
void ToFloats(Color c, float out[4]) {
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

constexpr GLenum kNoMode = 0xFFFFFFFFu;  // GL_POINTS is 0

// An unknown type gives kNoMode, which the draw calls turn into D3DERR_INVALIDCALL before any GL
// call is made.
GLenum PrimitiveMode(std::uint32_t type) {
    switch (type) {
        case PT_POINTLIST:
            return GL_POINTS;
        case PT_LINELIST:
            return GL_LINES;
        case PT_LINESTRIP:
            return GL_LINE_STRIP;
        case PT_TRIANGLELIST:
            return GL_TRIANGLES;
        case PT_TRIANGLESTRIP:
            return GL_TRIANGLE_STRIP;
        case PT_TRIANGLEFAN:
            return GL_TRIANGLE_FAN;
        default:
            return kNoMode;
    }
}

// Vertices used by `count` primitives of `type`.
std::uint64_t VertexCount(std::uint32_t type, std::uint32_t count) {
    // The result has 64 bits because a 32-bit count times three can overflow. A strip or fan of 0
    // primitives still gives 2 vertices, and a line strip 1, too few for GL to draw anything.
    switch (type) {
        case PT_POINTLIST:
            return count;
        case PT_LINELIST:
            return 2ull * count;
        case PT_LINESTRIP:
            // Neighbouring segments share an end point, so 4 segments need 5 vertices.
            return count + 1ull;
        case PT_TRIANGLELIST:
            return 3ull * count;
        case PT_TRIANGLESTRIP:
        case PT_TRIANGLEFAN:
            // The first triangle takes three vertices and each later one adds a single vertex: 4
            // triangles need 6.
            return count + 2ull;
        default:
            return 0;
    }
}

// Layout of a flexible vertex format: attribute location, component count, byte offset.
struct FvfLayout {
    struct Attr {
        // For colours, size holds the token GL_BGRA instead of a component count, so code that
        // reads it as a number must check for that first.
        int location, size;
        GLenum type;
        bool normalized;
        int offset;
    };
    // LayoutOf adds at most nine entries: position, normal, two colours and five texture sets.
    Attr attrs[12];
    int count = 0;
    int stride = 0;
    int texSets = 0;
};

// Walks the parts of a vertex in their fixed memory order while off counts the bytes passed, so
// the order of the steps below is the layout itself. A float3 position, a diffuse colour and one
// two-float texture set land at offsets 0, 12 and 16, with a stride of 24.
FvfLayout LayoutOf(std::uint32_t fvf) {
    FvfLayout l;
    int off = 0;
    auto add = [&](int loc, int size, GLenum type, bool norm, int bytes) {
        l.attrs[l.count++] = {loc, size, type, norm, off};
        off += bytes;
    };
    // The position kind is a field of several bits, so it is compared as a whole and not bit by
    // bit. Any other value adds no position, and the next part starts at offset 0.
    switch (fvf & 0x00E) {
        case 0x002:
            add(0, 3, GL_FLOAT, false, 12);
            break;  // XYZ
        case 0x004:
            add(0, 4, GL_FLOAT, false, 16);
            break;  // XYZRHW, read as a position
        default:
            break;
    }
    if (fvf & FVF_NORMAL) add(1, 3, GL_FLOAT, false, 12);
    // The four bytes still have to be counted, or everything after them would be read from the
    // wrong place.
    if (fvf & 0x020) off += 4;  // point size: not read
    // GL_BGRA as the size makes GL reorder the stored blue, green, red, alpha bytes into RGBA for
    // the shader. It is accepted only together with normalized data.
    if (fvf & FVF_DIFFUSE) add(2, GL_BGRA, GL_UNSIGNED_BYTE, true, 4);
    // The second colour sits at location 11, clear of the texture sets at locations 3 to 7.
    if (fvf & 0x080) add(11, GL_BGRA, GL_UNSIGNED_BYTE, true, 4);
    // The cap at 8 also keeps the shift in the loop at 16 + 2 * 7 = 30 or less, within the 32 bits
    // of fvf.
    l.texSets = std::min<int>((fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT, 8);
    for (int t = 0; t < l.texSets; ++t) {
        // Each set has a two-bit size code that does not count up in order: 0 means two floats, 1
        // three, 2 four and 3 one.
        static const int kSizes[4] = {2, 3, 4, 1};
        const int n = kSizes[(fvf >> (16 + 2 * t)) & 3];
        // Sets 0 to 4 go to locations 3 to 7. The sets beyond them still move off forward, so the
        // stride stays that of the caller's data.
        if (t < 5)
            add(3 + t, n, GL_FLOAT, false, 4 * n);
        else
            off += 4 * n;  // sets 5..7 have no attribute location
    }
    l.stride = off;
    return l;
}

}  // namespace

// ---------------------------------------------------------------- creation

std::unique_ptr<Device> Device::Create(const DeviceOptions& options, std::string* error) {
    // Init always gets a real string to write to, because error may be null. If Init fails, d goes
    // out of scope and the destructor releases whatever had been made by then.
    std::unique_ptr<Device> d(new Device);
    std::string why;
    if (!d->Init(options, &why)) {
        if (error) *error = why;
        return nullptr;
    }
    return d;
}

// The context has to come first, since every later step makes GL calls. The render target is set
// last, once the textures and the default states exist. On false, the caller must destroy the
// device, as Create does.
bool Device::Init(const DeviceOptions& options, std::string* error) {
    context_ = os::GlContext::Create(options.context, error);
    if (!context_) return false;
    if (options.backBufferWidth <= 0 || options.backBufferHeight <= 0) {
        *error = "bad back buffer size";
        return false;
    }
    // Resource creation branches on es_, so it has to be known before the first texture or buffer
    // is made.
    es_ = context_->IsEs();
    if (es_) {
        if (!InitEs(error)) return false;
    } else {
    // Depth 0..1 without touching the matrices; flat shading takes the first vertex. Every vertex
    // stage negates its clip y (kFlipClipY), which with the lower-left origin stores the top row
    // first and keeps the rasteriser's top-left tie rule (see device.h).
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // SetRenderTarget picks between these two widths for lines and points: the first for the back
    // buffer, the second for other targets.
    primitivePixels_ = options.primitivePixels;
    targetPrimitivePixels_ = options.targetPrimitivePixels;
    glCreateVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glCreateSamplers(kUnits, samplers_);
    // A sampler object bound to a unit overrides the sampling parameters stored in the texture, so
    // one texture can be read differently on two units.
    for (int u = 0; u < kUnits; ++u) glBindSampler(u, samplers_[u]);
    glCreateBuffers(1, &fixedBlock_);
    glCreateBuffers(2, constantBlock_);
    glCreateBuffers(1, &upBuffer_);
    // The buffer gets its full size here and stays on its binding point, so later updates only
    // need to replace its contents.
    glNamedBufferData(fixedBlock_, sizeof(FixedBlock), nullptr, GL_STREAM_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, kFixedBlockBinding, fixedBlock_);
    for (int s = 0; s < 2; ++s) {
        // A little storage stands behind the binding from the start. Index 0 serves the vertex
        // constants and index 1 the pixel constants.
        glNamedBufferData(constantBlock_[s], 16, nullptr, GL_STREAM_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, s == 0 ? kVertexConstantBinding : kPixelConstantBinding,
                         constantBlock_[s]);
    }
    }
    // Sized once for the largest block, so that filling it during a frame needs no allocation.
    blockScratch_.resize(kMaxBlockSize);

    // Direct3D 9's initial states.
    auto rs = [&](std::uint32_t s, std::uint32_t v) { renderStates_[s] = v; };
    // These writes go straight to the array and bypass SetRenderState, so they raise no dirty
    // bits.
    rs(RS_ZENABLE, ZB_TRUE);
    rs(RS_FILLMODE, FILL_SOLID);
    rs(RS_SHADEMODE, SHADE_GOURAUD);
    rs(RS_ZWRITEENABLE, 1);
    rs(RS_SRCBLEND, BLEND_ONE);
    rs(RS_DESTBLEND, BLEND_ZERO);
    rs(RS_CULLMODE, CULL_CCW);
    rs(RS_ZFUNC, CMP_LESSEQUAL);
    rs(RS_ALPHAFUNC, CMP_ALWAYS);
    // Render states are 32-bit words, so a float is stored by its bit pattern: 1.0f is held as
    // 0x3F800000, not as the integer 1.
    rs(RS_FOGEND, FloatBits(1.0f));
    rs(RS_FOGDENSITY, FloatBits(1.0f));
    rs(RS_TEXTUREFACTOR, 0xFFFFFFFFu);
    rs(RS_LIGHTING, 1);
    rs(RS_COLORVERTEX, 1);
    rs(RS_LOCALVIEWER, 1);
    rs(RS_DIFFUSEMATERIALSOURCE, MCS_COLOR1);
    rs(RS_SPECULARMATERIALSOURCE, MCS_COLOR2);
    rs(RS_COLORWRITEENABLE, 0xF);
    rs(RS_BLENDOP, BLENDOP_ADD);
    for (auto& s : samplerStates_) {
        s[SAMP_ADDRESSU] = s[SAMP_ADDRESSV] = s[SAMP_ADDRESSW] = TADDRESS_WRAP;
        s[SAMP_MAGFILTER] = s[SAMP_MINFILTER] = TEXF_POINT;
        s[SAMP_MIPFILTER] = TEXF_NONE;
    }
    for (int t = 0; t < kTextureStages; ++t) {
        // Only stage 0 starts active, and it multiplies the texture colour by the incoming colour.
        // A stage set to TOP_DISABLE also ends the chain for the stages after it.
        stageStates_[t][TSS_COLOROP] = t == 0 ? TOP_MODULATE : TOP_DISABLE;
        stageStates_[t][TSS_ALPHAOP] = t == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
        stageStates_[t][TSS_COLORARG1] = stageStates_[t][TSS_ALPHAARG1] = TA_TEXTURE;
        stageStates_[t][TSS_COLORARG2] = stageStates_[t][TSS_ALPHAARG2] = TA_CURRENT;
        // By default each stage reads the texture coordinate set of its own number.
        stageStates_[t][TSS_TEXCOORDINDEX] = t;
    }
    // Lights start as white directional lights shining along +z, so enabling one without calling
    // SetLight first still gives it a usable type and direction.
    for (auto& l : lights_) {
        l.Type = LIGHT_DIRECTIONAL;
        l.Diffuse = {1, 1, 1, 0};
        l.Direction = {0, 0, 1};
    }

    // The back buffer is an ordinary render-target texture, so drawing, copying and reading back
    // treat it like any other target.
    backBuffer_ = CreateTexture(options.backBufferWidth, options.backBufferHeight, 1, USAGE_RENDERTARGET,
                                FMT_A8R8G8B8, POOL_DEFAULT);
    autoDepth_ = CreateTexture(options.backBufferWidth, options.backBufferHeight, 1, USAGE_DEPTHSTENCIL,
                               FMT_D24X8, POOL_DEFAULT);
    if (!backBuffer_ || !autoDepth_) {
        *error = "cannot create the back buffer";
        return false;
    }
    // Assigned directly because there is no target to attach it to yet. SetRenderTarget on the
    // next line passes it through SetDepthStencilSurface, which attaches it.
    depthSurface_ = autoDepth_->GetSurfaceLevel(0);
    SetRenderTarget(0, GetBackBuffer());
    return true;
}

// Without a context no GL object was ever made, so there is nothing to release. Otherwise the
// context is made current first, because the deletes below act on the current one.
Device::~Device() {
    if (!context_) return;
    context_->MakeCurrent();
    // Cleared before the two textures go, so that a Forget for either of them finds no target to
    // rebind.
    renderTarget_ = depthSurface_ = nullptr;
    backBuffer_.reset();
    autoDepth_.reset();
    // Resources still alive let go of their GL objects now, while the context exists.
    for (Texture* t : textureSet_) {
        // The framebuffers go before the texture they refer to, and zeroing each name keeps a
        // later delete from using it again.
        for (auto& s : t->levels_)
            if (s->fbo_) glDeleteFramebuffers(1, &s->fbo_), s->fbo_ = 0;
        if (t->gl_) glDeleteTextures(1, &t->gl_);
        t->gl_ = 0;
        // A null device_ marks an orphan. The setters and copy calls test for it and refuse such a
        // resource.
        t->device_ = nullptr;
    }
    for (Buffer* b : bufferSet_) {
        if (b->gl_) glDeleteBuffers(1, &b->gl_);
        b->gl_ = 0;
        b->device_ = nullptr;
    }
    for (Shader* s : shaderSet_) {
        if (s->gl_) glDeleteShader(s->gl_);
        // Both fields can hold the same shader name, which must be deleted only once.
        if (s->glAlphaTest_ && s->glAlphaTest_ != s->gl_) glDeleteShader(s->glAlphaTest_);
        s->gl_ = s->glAlphaTest_ = 0;
        s->device_ = nullptr;
    }
    for (auto& [key, program] : programs_)
        if (program) glDeleteProgram(program);
    for (auto& [key, shader] : fixedVertex_) glDeleteShader(shader);
    for (auto& [key, shader] : fixedPixel_) glDeleteShader(shader);
    glDeleteSamplers(kUnits, samplers_);
    glDeleteBuffers(1, &fixedBlock_);
    glDeleteBuffers(2, constantBlock_);
    glDeleteBuffers(1, &upBuffer_);
    glDeleteVertexArrays(1, &vao_);
    // These ES objects are made on demand, so their names can still be zero.
    if (esDepthSampler_) glDeleteSamplers(1, &esDepthSampler_);
    if (esScratchFbo_) glDeleteFramebuffers(1, &esScratchFbo_);
    if (esScratchReadFbo_) glDeleteFramebuffers(1, &esScratchReadFbo_);
    // The context goes last because all the deletes above need it.
    context_.reset();
}

// Returns a texture the caller owns, or null with the reason in result when that is given. With
// deferStorage the GL storage is left for later; the paths here that use a texture call
// EnsureStorage beforehand, so the delay does not show.
std::unique_ptr<Texture> Device::CreateTexture(std::uint32_t width, std::uint32_t height,
                                               std::uint32_t levels, std::uint32_t usage, Format format,
                                               Pool pool, int* result, bool deferStorage) {
    auto fail = [&](int code) {
        if (result) *result = code;
        return nullptr;
    };
    const GlFormat f = GlFormatOf(format);
    // An internal format of 0 means that GlFormatOf has no GL equivalent for the requested format.
    if (f.internal == 0 || width == 0 || height == 0 || width > 16384 || height > 16384)
        return fail(D3DERR_INVALIDCALL);
    // Depth formats have to be declared as depth-stencil and live in the default pool, so no depth
    // texture has a system-memory copy.
    if (f.depth && (!(usage & USAGE_DEPTHSTENCIL) || pool != POOL_DEFAULT)) return fail(D3DERR_INVALIDCALL);
    if ((usage & USAGE_RENDERTARGET) && pool != POOL_DEFAULT) return fail(D3DERR_INVALIDCALL);
    int full = 1;
    // Counts the levels down to 1x1 from the longer side: 256x64 halves eight times, so full is 9.
    for (std::uint32_t m = std::max(width, height); m > 1; m >>= 1) ++full;
    // Asking for 0 levels means the whole chain. For 256x64 that gives 9, and asking for 12 also
    // gives 9. Depth textures get a single level, which AttachDepth relies on when it attaches
    // level 0.
    const int count = f.depth ? 1 : (levels == 0 ? full : std::min<int>(levels, full));
    std::unique_ptr<Texture> t(new Texture);
    t->device_ = this;
    t->width_ = int(width);
    t->height_ = int(height);
    t->format_ = format;
    t->pool_ = pool;
    t->usage_ = usage;
    // The counter is shared with the vertex and index buffers, so serials follow the order of
    // creation across all three.
    t->serial_ = ++resourceSerial_;
    // Each side halves per level but never drops below 1: level 7 of a 256x64 texture is 2x1, not
    // 2x0.
    for (int i = 0; i < count; ++i)
        t->levels_.emplace_back(
            new Surface(t.get(), i, std::max(1, int(width) >> i), std::max(1, int(height) >> i)));
    // System-memory levels are allocated when first locked; GPU storage now unless deferred.
    if (!deferStorage && pool != POOL_SYSTEMMEM && pool != POOL_SCRATCH) t->EnsureStorage();
    // From here on the destructor can reach the texture. The set does not own it, so Forget must
    // remove the entry before the memory goes.
    textureSet_.insert(t.get());
    if (result) *result = D3D_OK;
    return t;
}

// The pool is ignored, as every buffer gets a GL object. Its name is made at once even if the
// storage is deferred, in which case ApplyVertexInput has it allocated when the buffer is next
// used.
std::unique_ptr<VertexBuffer> Device::CreateVertexBuffer(std::uint32_t length, std::uint32_t usage,
                                                         std::uint32_t fvf, Pool pool, int* result,
                                                         bool deferStorage) {
    (void)pool;
    if (length == 0) {
        if (result) *result = D3DERR_INVALIDCALL;
        return nullptr;
    }
    std::unique_ptr<VertexBuffer> b(new VertexBuffer);
    b->device_ = this;
    b->serial_ = ++resourceSerial_;
    b->size_ = length;
    b->usage_ = usage;
    b->fvf_ = fvf;
    // ES has no glCreateBuffers. glGenBuffers only reserves a name, and the object itself comes
    // into being when it is first bound.
    if (es_)
        glGenBuffers(1, &b->gl_);
    else
        glCreateBuffers(1, &b->gl_);
    if (!deferStorage) b->EnsureStorage();
    bufferSet_.insert(b.get());
    if (result) *result = D3D_OK;
    return b;
}

// Works like CreateVertexBuffer but takes only the two index formats, since the indexed draw knows
// just 16-bit and 32-bit indices.
std::unique_ptr<IndexBuffer> Device::CreateIndexBuffer(std::uint32_t length, std::uint32_t usage,
                                                       Format format, Pool pool, int* result,
                                                       bool deferStorage) {
    (void)pool;
    if (length == 0 || (format != FMT_INDEX32 && format != FMT_INDEX16)) {
        if (result) *result = D3DERR_INVALIDCALL;
        return nullptr;
    }
    std::unique_ptr<IndexBuffer> b(new IndexBuffer);
    b->device_ = this;
    b->serial_ = ++resourceSerial_;
    b->size_ = length;
    b->usage_ = usage;
    // The indexed draw uses this size for its range check, for the byte offset of the first index
    // and to pick the GL index type.
    b->indexSize_ = format == FMT_INDEX32 ? 4 : 2;
    b->esIndex_ = true;
    if (es_)
        glGenBuffers(1, &b->gl_);
    else
        glCreateBuffers(1, &b->gl_);
    if (!deferStorage) b->EnsureStorage();
    bufferSet_.insert(b.get());
    if (result) *result = D3D_OK;
    return b;
}

// Drops every plain pointer the device holds to this texture, so nothing dangles once it is freed.
// A lost render target falls back to the back buffer, and a lost depth buffer to none.
void Device::Forget(Texture* texture) {
    textureSet_.erase(texture);
    if (esLastDepth_ == texture) esLastDepth_ = nullptr;
    for (int u = 0; u < kUnits; ++u)
        if (textures_[u] == texture) {
            textures_[u] = nullptr;
            // The unit is marked so that the next draw updates its binding and does not keep the
            // old texture on it.
            dirtyTextures_ |= 1u << u;
            dirty_ |= kDirtyPixelKey;
        }
    if (renderTarget_ && renderTarget_->owner_ == texture) {
        // Cleared before SetRenderTarget runs, because that method would otherwise compare formats
        // with the texture that is going away. If the back buffer itself goes, there is nothing to
        // fall back to and the target stays null.
        renderTarget_ = nullptr;
        if (backBuffer_ && texture != backBuffer_.get()) SetRenderTarget(0, GetBackBuffer());
    }
    // Done after the target has been replaced, so the detaching acts on the framebuffer now in
    // use.
    if (depthSurface_ && depthSurface_->owner_ == texture) SetDepthStencilSurface(nullptr);
}

void Device::Forget(Buffer* buffer) {
    bufferSet_.erase(buffer);
    // The dirty bit makes the next draw rebuild its vertex input without the lost buffer.
    if (stream_ == buffer) stream_ = nullptr, dirty_ |= kDirtyVertexInput;
    if (indices_ == buffer) indices_ = nullptr, dirty_ |= kDirtyVertexInput;
}

// Unsets the shader if it is current, then removes the linked programs built from it. Deleting
// them here matters because GL may give the same names to new shaders, which would then match old
// cache entries.
void Device::Forget(Shader* shader) {
    shaderSet_.erase(shader);
    if (vertexShader_ == shader) SetVertexShader(nullptr);
    if (pixelShader_ == shader) SetPixelShader(nullptr);
    for (auto it = programs_.begin(); it != programs_.end();) {
        // The cache key packs two GL names, the vertex shader in the high 32 bits and the pixel
        // shader in the low 32. Names 7 and 9 give 0x0000000700000009.
        const unsigned vs = unsigned(it->first >> 32), ps = unsigned(it->first & 0xFFFFFFFFu);
        // A shader may have a second GL object for the alpha test. Zero means there is none, and
        // the condition below must not match a program on it.
        const unsigned alpha = shader->glAlphaTest_;
        if (vs == shader->gl_ || ps == shader->gl_ || (alpha && ps == alpha)) {
            // GL can hand out a deleted program's name again, so a stale currentProgram_ could
            // make a new program look as if it were already in use.
            if (it->second == currentProgram_) currentProgram_ = 0, currentVs_ = currentPs_ = 0;
            if (it->second) glDeleteProgram(it->second);
            programSamplers_.erase(it->second);
            // Erasing invalidates the iterator, so the loop goes on from the one that erase
            // returns.
            it = programs_.erase(it);
        } else {
            ++it;
        }
    }
    // uploadedFor is compared by address, and a new shader could be allocated at the same one.
    // Clearing it forces the constants to be uploaded again.
    for (auto& r : registers_)
        if (r.uploadedFor == shader) r.uploadedFor = nullptr;
}

// Lends out one shared buffer to one borrower at a time. While it is lent, further callers get
// null and must have another way to proceed.
std::vector<std::uint8_t>* Device::AcquireStaging() {
    if (stagingInUse_) return nullptr;
    stagingInUse_ = true;
    return &staging_;
}

// ---------------------------------------------------------------- targets

void Device::PrepareFramebuffer(Surface* s) {
    // Makes the surface's framebuffer on first use and keeps it in fbo_, so later calls cost only
    // the tests. The texture needs its storage first, since a framebuffer without a complete image
    // behind it cannot be drawn to.
    if (!s->fbo_ && es_) {
        s->owner_->EnsureStorage();
        EsPrepareFramebuffer(s);
    }
    if (!s->fbo_) {
        s->owner_->EnsureStorage();
        glCreateFramebuffers(1, &s->fbo_);
        if (s->owner_->IsDepth()) {
            glNamedFramebufferTexture(s->fbo_, GL_DEPTH_STENCIL_ATTACHMENT, s->owner_->gl_, s->level_);
            // A depth-only framebuffer has no colour image, so drawing and reading colour are both
            // turned off for it.
            glNamedFramebufferDrawBuffer(s->fbo_, GL_NONE);
            glNamedFramebufferReadBuffer(s->fbo_, GL_NONE);
        } else {
            glNamedFramebufferTexture(s->fbo_, GL_COLOR_ATTACHMENT0, s->owner_->gl_, s->level_);
        }
    }
}

// Makes a surface the target, attaches the current depth buffer to it and resets the viewport to
// its full size. Only index 0 exists. A caller that wants a smaller viewport has to set it after
// this call.
int Device::SetRenderTarget(std::uint32_t index, Surface* surface) {
    if (index != 0 || !surface || !surface->owner_->device_) return D3DERR_INVALIDCALL;
    Texture* t = surface->owner_;
    if (!(t->usage_ & USAGE_RENDERTARGET) || t->IsDepth()) return D3DERR_INVALIDCALL;
    // Comes before the bind below, which needs a framebuffer name in fbo_.
    PrepareFramebuffer(surface);
    if (meter_ && surface != renderTarget_) meter_->TargetChanged(surface->Width(), surface->Height());
    // The fixed-function pixel stage clamps for float targets only, and whether the alpha test
    // matters depends on the target's format.
    if (!renderTarget_ || renderTarget_->owner_->format_ != t->format_) dirty_ |= kDirtyPixelKey;
    // Each unit's level bias is relative to the target's detail levels (SetDetailLevels).
    if (!renderTarget_ || renderTarget_->owner_->detailLevels_ != t->detailLevels_) dirtyTextures_ = ~0u;
    // The tests above compare the old target with the new one, so it can only be replaced after
    // them.
    renderTarget_ = surface;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, surface->fbo_);
    const float linePixels = t == backBuffer_.get() ? primitivePixels_ : targetPrimitivePixels_;
    // The last width is remembered, so switching between targets with equal widths makes no GL
    // call.
    if (linePixels != linePixels_) {
        glLineWidth(linePixels);
#ifndef __EMSCRIPTEN__
        // GLES has no point size state: its vertex programs size the points.
        if (!es_) glPointSize(linePixels);
#endif
        linePixels_ = linePixels;
    }
    SetDepthStencilSurface(depthSurface_);  // attaches the depth buffer to this target
    viewport_ = Viewport{0, 0, std::uint32_t(surface->Width()), std::uint32_t(surface->Height()), 0, 1};
    dirty_ |= kDirtyViewport;
    return D3D_OK;
}

// Null removes the depth buffer. Only a change between having one and having none dirties the
// raster state, as swapping one depth buffer for another leaves the depth test as it was.
int Device::SetDepthStencilSurface(Surface* surface) {
    if (surface && (!surface->owner_->IsDepth() || !surface->owner_->device_)) return D3DERR_INVALIDCALL;
    if ((depthSurface_ != nullptr) != (surface != nullptr)) dirty_ |= kDirtyRaster;  // depth test on or off
    depthSurface_ = surface;
    if (surface) surface->owner_->EnsureStorage();
    AttachDepth(false);
    return D3D_OK;
}

// GL draws and clears within the area all attachments share; the viewport is that whole area when
// it starts at the origin and spans the target and the attached depth buffer (the smaller of the
// two in each direction).
bool Device::ViewportCoversFramebuffer() const {
    // With an 800x600 target and an attached 640x480 depth buffer, a viewport of 640x480 at the
    // origin already covers everything GL can draw to.
    if (!renderTarget_) return false;
    std::int64_t w = renderTarget_->Width(), h = renderTarget_->Height();
    // fboDepth_ tells whether depth is really attached right now. A surface that is set but
    // detached does not limit the area.
    if (depthSurface_ && renderTarget_->fboDepth_) {
        w = std::min<std::int64_t>(w, depthSurface_->Width());
        h = std::min<std::int64_t>(h, depthSurface_->Height());
    }
    const Viewport& v = viewport_;
    return v.X == 0 && v.Y == 0 && std::int64_t(v.Width) >= w && std::int64_t(v.Height) >= h;
}

void Device::AttachDepth(bool sampledByDraw) {
    // Brings the framebuffer's depth attachment in line with depthSurface_. When the coming draw
    // samples the depth texture, sampledByDraw is true and depth is detached, since reading a
    // texture that is also attached is undefined in GL.
    if (!renderTarget_) return;
    if (es_ && depthSurface_ && sampledByDraw) EsSyncDepthForSampling();
    // On ES a different depth texture may stand in for this target. If EsDepthFor returns null,
    // the surface's own texture is attached.
    Texture* esDepth = es_ && depthSurface_ && !sampledByDraw ? EsDepthFor(renderTarget_) : nullptr;
    if (esDepth) esLastDepth_ = esDepth;
    const unsigned depth = esDepth                        ? esDepth->gl_
                           : depthSurface_ && !sampledByDraw ? depthSurface_->owner_->gl_
                                                             : 0;
    // Each surface remembers the GL name attached to its framebuffer, so repeated calls with the
    // same depth buffer change nothing.
    if (renderTarget_->fboDepth_ != depth) {
        if (es_)
            EsAttachDepth(renderTarget_, depth);
        else
            glNamedFramebufferTexture(renderTarget_->fbo_, GL_DEPTH_STENCIL_ATTACHMENT, depth, 0);
        renderTarget_->fboDepth_ = depth;
    }
}

// ---------------------------------------------------------------- states

void Device::SetRenderState(std::uint32_t state, std::uint32_t value) {
    // Unknown states are ignored, and an unchanged value returns early, so setting the same state
    // again causes no work at the next draw.
    if (state >= std::uint32_t(kRenderStateCount) || renderStates_[state] == value) return;
    renderStates_[state] = value;
    // Two kinds of result meet here. States that decide which fixed-function shader is needed
    // dirty a key, while plain values such as colours and distances dirty only the uniform block.
    // Some do both.
    switch (state) {
        case RS_ZWRITEENABLE:
        case RS_SRCBLEND:
        case RS_DESTBLEND:
        case RS_ALPHABLENDENABLE:
        case RS_BLENDOP:
            dirty_ |= kDirtyRaster | kDirtyPixelKey;  // they decide whether the alpha test matters
            break;
        case RS_ZENABLE:
        case RS_FILLMODE:
        case RS_CULLMODE:
        case RS_ZFUNC:
        case RS_COLORWRITEENABLE:
        case RS_ANTIALIASEDLINEENABLE:
            dirty_ |= kDirtyRaster;
            break;
        case RS_ALPHATESTENABLE:
        // The reference value travels in the block, but it also bears on whether the test can have
        // any effect, which is part of the pixel key.
        case RS_ALPHAREF:
        case RS_ALPHAFUNC:
            dirty_ |= kDirtyFixedBlock | kDirtyPixelKey;
            break;
        case RS_FOGCOLOR:
        case RS_FOGSTART:
        case RS_FOGEND:
        case RS_TEXTUREFACTOR:
        case RS_AMBIENT:
            dirty_ |= kDirtyFixedBlock;
            break;
        case RS_LIGHTING:
        case RS_NORMALIZENORMALS:
        case RS_COLORVERTEX:
        case RS_LOCALVIEWER:
        case RS_DIFFUSEMATERIALSOURCE:
        case RS_SPECULARMATERIALSOURCE:
        case RS_AMBIENTMATERIALSOURCE:
        case RS_EMISSIVEMATERIALSOURCE:
            dirty_ |= kDirtyVertexKey;
            break;
        case RS_SPECULARENABLE:
        case RS_SHADEMODE:
            dirty_ |= kDirtyVertexKey | kDirtyPixelKey;
            break;
        case RS_FOGENABLE:
        case RS_FOGTABLEMODE:
            dirty_ |= kDirtyPixelKey | kDirtyFixedBlock;
            break;
        // Other states are stored so that GetRenderState can return them, but no draw state
        // depends on a dirty bit for them here.
        default:
            break;
    }
}

std::uint32_t Device::GetRenderState(std::uint32_t state) const {
    return state < std::uint32_t(kRenderStateCount) ? renderStates_[state] : 0;
}

void Device::SetSamplerState(std::uint32_t sampler, std::uint32_t type, std::uint32_t value) {
    const int u = UnitOf(sampler);
    // Types are numbered from 1 to 13, so 0 is refused along with anything from 14 upwards, which
    // would run past the array.
    if (u < 0 || type == 0 || type >= 14) return;
    if (samplerStates_[u][type] == value) return;
    samplerStates_[u][type] = value;
    dirtySamplers_ |= 1u << u;
}

std::uint32_t Device::GetSamplerState(std::uint32_t sampler, std::uint32_t type) const {
    const int u = UnitOf(sampler);
    return (u < 0 || type >= 14) ? 0 : samplerStates_[u][type];
}

// Out-of-range stages or types and unchanged values are dropped without a word, as in
// SetRenderState.
void Device::SetTextureStageState(std::uint32_t stage, std::uint32_t type, std::uint32_t value) {
    if (stage >= std::uint32_t(kTextureStages) || type >= 33 || stageStates_[stage][type] == value) return;
    stageStates_[stage][type] = value;
    switch (type) {
        case TSS_COLOROP:
        case TSS_COLORARG1:
        case TSS_COLORARG2:
        case TSS_ALPHAOP:
        case TSS_ALPHAARG1:
        case TSS_ALPHAARG2:
            dirty_ |= kDirtyPixelKey;
            break;
        case TSS_BUMPENVMAT00:
        case TSS_BUMPENVMAT01:
        case TSS_BUMPENVMAT10:
        case TSS_BUMPENVMAT11:
            dirty_ |= kDirtyFixedBlock;
            break;
        case TSS_TEXCOORDINDEX:
        // Choosing and transforming texture coordinates is the vertex stage's work, so these two
        // change the vertex key and not the pixel key.
        case TSS_TEXTURETRANSFORMFLAGS:
            dirty_ |= kDirtyVertexKey;
            break;
        default:
            break;
    }
}

std::uint32_t Device::GetTextureStageState(std::uint32_t stage, std::uint32_t type) const {
    return (stage >= std::uint32_t(kTextureStages) || type >= 33) ? 0 : stageStates_[stage][type];
}

// Null unbinds the unit. The device does not take ownership, so the texture must stay alive until
// it is replaced here or passed to Forget.
int Device::SetTexture(std::uint32_t sampler, Texture* texture) {
    const int u = UnitOf(sampler);
    if (u < 0) return D3DERR_INVALIDCALL;
    if (texture && !texture->device_) return D3DERR_INVALIDCALL;
    if (textures_[u] == texture) return D3D_OK;
    // The pixel key only records whether a stage has a texture. Replacing one texture with another
    // therefore keeps the same shader, while going to or from null may need a different one.
    if (u < kTextureStages && (textures_[u] == nullptr) != (texture == nullptr)) dirty_ |= kDirtyPixelKey;
    textures_[u] = texture;
    dirtyTextures_ |= 1u << u;
    return D3D_OK;
}

Texture* Device::GetTexture(std::uint32_t sampler) const {
    const int u = UnitOf(sampler);
    return u < 0 ? nullptr : textures_[u];
}

// Finds the matrix the type refers to and overwrites it. TS_TEXTURE0 + 2, for example, selects the
// matrix of stage 2, and types outside the known ones leave everything untouched.
int Device::SetTransform(std::uint32_t type, const Matrix& m) {
    Matrix* target = nullptr;
    if (type == TS_WORLD)
        target = &world_;
    else if (type == TS_VIEW)
        target = &view_;
    else if (type == TS_PROJECTION)
        target = &projection_;
    else if (type >= TS_TEXTURE0 && type < TS_TEXTURE0 + kTextureStages)
        target = &textureMatrix_[type - TS_TEXTURE0];
    if (!target) return D3DERR_INVALIDCALL;
    *target = m;
    dirty_ |= kDirtyFixedBlock;
    return D3D_OK;
}

Matrix Device::GetTransform(std::uint32_t type) const {
    if (type == TS_WORLD) return world_;
    if (type == TS_VIEW) return view_;
    if (type == TS_PROJECTION) return projection_;
    if (type >= TS_TEXTURE0 && type < TS_TEXTURE0 + kTextureStages) return textureMatrix_[type - TS_TEXTURE0];
    return Matrix{};
}

void Device::SetMaterial(const Material& material) {
    material_ = material;
    dirty_ |= kDirtyFixedBlock;
}

// The light's type shapes the vertex shader, while its colours, position and direction are uniform
// values. Moving a light thus costs an upload but no change of shader.
int Device::SetLight(std::uint32_t index, const Light& light) {
    if (index >= std::uint32_t(kLights) || light.Type < LIGHT_POINT || light.Type > LIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    // Must come before the assignment, which overwrites the type it is compared with.
    if (lights_[index].Type != light.Type) dirty_ |= kDirtyVertexKey;
    lights_[index] = light;
    dirty_ |= kDirtyFixedBlock;
    return D3D_OK;
}

// Which lights are on is part of the vertex key, so only a real change of the flag marks it.
int Device::LightEnable(std::uint32_t index, bool enable) {
    if (index >= std::uint32_t(kLights)) return D3DERR_INVALIDCALL;
    if (lightEnabled_[index] != enable) dirty_ |= kDirtyVertexKey;
    lightEnabled_[index] = enable;
    return D3D_OK;
}

Light Device::GetLight(std::uint32_t index) const {
    return index < std::uint32_t(kLights) ? lights_[index] : Light{};
}

bool Device::GetLightEnable(std::uint32_t index) const {
    return index < std::uint32_t(kLights) && lightEnabled_[index];
}

// The viewport has to lie wholly inside the current target and must not be empty. A rejected one
// leaves the old viewport in force.
int Device::SetViewport(const Viewport& v) {
    if (!renderTarget_ || v.Width == 0 || v.Height == 0) return D3DERR_INVALIDCALL;
    // Summed in 64 bits because X = 0xFFFFFFFF with a width of 2 would wrap to 1 in 32 bits and
    // pass the test.
    if (std::uint64_t(v.X) + v.Width > std::uint64_t(renderTarget_->Width()) ||
        std::uint64_t(v.Y) + v.Height > std::uint64_t(renderTarget_->Height()))
        return D3DERR_INVALIDCALL;
    viewport_ = v;
    dirty_ |= kDirtyViewport;
    return D3D_OK;
}

// ---------------------------------------------------------------- clear and copies

int Device::Clear(std::uint32_t count, const Rect* rects, std::uint32_t flags, Color color, float z,
                  std::uint32_t stencil) {
    // Clears the chosen planes inside the viewport, or inside each rectangle after cutting it to
    // the viewport. GL clears obey the write masks, so each plane's mask is opened first.
    if (!renderTarget_) return D3DERR_INVALIDCALL;
    GLbitfield mask = 0;
    if (flags & CLEAR_TARGET) {
        float c[4];
        ToFloats(color, c);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(c[0], c[1], c[2], c[3]);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    // An earlier draw that sampled the depth texture may have left it detached. It must be back
    // before ViewportCoversFramebuffer runs, because that test looks at the attachment.
    if (depthSurface_ && (flags & (CLEAR_ZBUFFER | CLEAR_STENCIL))) AttachDepth(false);
    // A clear of the whole drawing area runs on the driver's fast path; a scissored one is drawn
    // as a quad.
    const bool wholeArea = (count == 0 || !rects) && ViewportCoversFramebuffer();
    if (depthSurface_ && (flags & CLEAR_ZBUFFER)) {
        glDepthMask(GL_TRUE);
        if (es_)
            glClearDepthf(std::clamp(z, 0.0f, 1.0f));
        else
            glClearDepth(std::clamp(z, 0.0f, 1.0f));
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    // On the fast path the stencil plane is cleared with the depth plane even when only depth is
    // asked for: this device has no stencil test, so nothing reads or keeps stencil values, and
    // clearing depth alone in a packed depth-stencil buffer is a masked read-modify-write, about
    // four times the cost of clearing both.
    if (depthSurface_ && ((flags & CLEAR_STENCIL) || (wholeArea && (flags & CLEAR_ZBUFFER)))) {
        glStencilMask(0xFF);
        // When stencil is cleared only for speed, the caller's stencil argument does not apply and
        // 0 is written.
        glClearStencil((flags & CLEAR_STENCIL) ? int(stencil & 0xFF) : 0);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // Nothing is left to clear. That is an error if something was asked for, such as depth with no
    // depth buffer set, but fine when flags was 0.
    if (!mask) return flags ? D3DERR_INVALIDCALL : D3D_OK;
    const Viewport& v = viewport_;
    // Planes written per pixel, for the profiling hook: colour, and depth with stencil.
    const std::uint64_t planes = ((mask & GL_COLOR_BUFFER_BIT) ? 1 : 0) +
                                 ((mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) ? 1 : 0);
    if (!wholeArea) glEnable(GL_SCISSOR_TEST);
    if (count == 0 || !rects) {
        // Y is passed on without a flip, because targets store their top row first and GL's row 0
        // is therefore the top row.
        if (!wholeArea) glScissor(GLint(v.X), GLint(v.Y), GLsizei(v.Width), GLsizei(v.Height));
        glClear(mask);
        if (meter_) meter_->Cleared(std::uint64_t(v.Width) * v.Height * planes);
    } else {
        for (std::uint32_t i = 0; i < count; ++i) {
            // The rectangle is cut to the viewport in 64-bit arithmetic. With a viewport from x =
            // 100 to 300, a rectangle from 50 to 150 clears 100 to 150.
            const std::int64_t l = std::max<std::int64_t>(rects[i].left, v.X);
            const std::int64_t t = std::max<std::int64_t>(rects[i].top, v.Y);
            const std::int64_t r = std::min<std::int64_t>(rects[i].right, std::int64_t(v.X) + v.Width);
            const std::int64_t b = std::min<std::int64_t>(rects[i].bottom, std::int64_t(v.Y) + v.Height);
            // A rectangle wholly outside the viewport ends up with no width or height and is
            // skipped, since glScissor rejects negative sizes.
            if (r <= l || b <= t) continue;
            glScissor(GLint(l), GLint(t), GLsizei(r - l), GLsizei(b - t));
            glClear(mask);
            if (meter_) meter_->Cleared(std::uint64_t(r - l) * std::uint64_t(b - t) * planes);
        }
    }
    // Blits obey the scissor test too, so leaving it on would crop a later StretchRect or Present.
    if (!wholeArea) glDisable(GL_SCISSOR_TEST);
    dirty_ |= kDirtyRaster;  // the write masks were opened for the clear
    return D3D_OK;
}

int Device::StretchRect(Surface* src, const Rect* srcRect, Surface* dst, const Rect* dstRect,
                        std::uint32_t filter) {
    // Copies between two colour surfaces and scales when the rectangles differ in size. Source and
    // destination must be different surfaces, as GL leaves overlapping blits undefined.
    if (!src || !dst || src == dst || !src->owner_->device_ || !dst->owner_->device_)
        return D3DERR_INVALIDCALL;
    Texture* st = src->owner_;
    Texture* dt = dst->owner_;
    // The other pools get no GPU storage from CreateTexture, so there would be nothing to blit.
    auto gpu = [](Texture* t) { return t->pool_ == POOL_DEFAULT || t->pool_ == POOL_MANAGED; };
    if (!gpu(st) || !gpu(dt) || st->IsDepth() || dt->IsDepth()) return D3DERR_INVALIDCALL;
    // A null rectangle stands for the whole surface.
    const Rect s = srcRect ? *srcRect : Rect{0, 0, src->Width(), src->Height()};
    const Rect d = dstRect ? *dstRect : Rect{0, 0, dst->Width(), dst->Height()};
    auto valid = [](const Rect& r, const Surface* surf) {
        // Empty and mirrored rectangles fail here as well as those that reach past an edge, so a
        // flip cannot be requested through this call.
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
               r.right <= surf->Width() && r.bottom <= surf->Height();
    };
    if (!valid(s, src) || !valid(d, dst)) return D3DERR_INVALIDCALL;
    GLenum glFilter;
    if (filter == TEXF_NONE || filter == TEXF_POINT)
        glFilter = GL_NEAREST;
    else if (filter == TEXF_LINEAR)
        glFilter = GL_LINEAR;
    else
        return D3DERR_INVALIDCALL;
    PrepareFramebuffer(src);
    PrepareFramebuffer(dst);
    if (es_)
        EsBlit(src, s, dst->fbo_, d, glFilter);
    else
        glBlitNamedFramebuffer(src->fbo_, dst->fbo_, s.left, s.top, s.right, s.bottom, d.left, d.top, d.right,
                               d.bottom, GL_COLOR_BUFFER_BIT, glFilter);
    if (meter_)
        meter_->Copied(std::uint64_t(d.right - d.left) * std::uint64_t(d.bottom - d.top),
                       std::uint64_t(dst->Width()) * std::uint64_t(dst->Height()));
    return D3D_OK;
}

// Copies a target into a system-memory surface of the same format and size. The read waits until
// the GPU has finished drawing to the target, so it stalls the caller.
int Device::GetRenderTargetData(Surface* rt, Surface* dst) {
    if (!rt || !dst || !rt->owner_->device_ || !dst->owner_->device_) return D3DERR_INVALIDCALL;
    Texture* st = rt->owner_;
    Texture* dt = dst->owner_;
    if (!(st->usage_ & USAGE_RENDERTARGET) || dt->pool_ != POOL_SYSTEMMEM || st->format_ != dt->format_ ||
        rt->Width() != dst->Width() || rt->Height() != dst->Height())
        return D3DERR_INVALIDCALL;
    st->EnsureStorage();
    // Allocates the system-memory levels, which has to happen before the reference to them is
    // taken below.
    dt->EnsureStorage();
    const GlFormat f = GlFormatOf(st->format_);
    std::vector<std::uint8_t>& bytes = dt->system_[dst->level_];
    if (es_) {
        // The last argument asks for the bytes in BGRA order, as ReadPixels does with its flag.
        EsReadLevel(rt, Rect{0, 0, rt->Width(), rt->Height()}, bytes.data(), true);
        return D3D_OK;
    }
    // GL pads rows to 4 bytes by default. A row of three 2-byte pixels would take 8 bytes instead
    // of 6 and shift every row after it.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureSubImage(st->gl_, rt->level_, 0, 0, 0, rt->Width(), rt->Height(), 1, f.format, f.type,
                         GLsizei(bytes.size()), bytes.data());
    return D3D_OK;
}

// Fills out with tightly packed rows, so it must have room for width * height * 4 bytes. Formats
// that do not use four bytes per pixel return false and leave out untouched.
bool Device::ReadPixels(Surface* surface, std::uint8_t* out, PixelOrder order) {
    if (!surface || !out || !surface->owner_->device_) return false;
    Texture* t = surface->owner_;
    if (BytesPerPixel(t->format_) != 4) return false;
    t->EnsureStorage();
    const size_t bytes = size_t(surface->Width()) * surface->Height() * 4;
    // A texture with a system-memory copy is read from there, without any GL call.
    if (!t->system_.empty()) {
        const std::uint8_t* src = t->system_[surface->level_].data();
        for (size_t i = 0; i < bytes; i += 4) {
            // The stored bytes run blue, green, red, alpha. For RGBA output the first and third
            // change places, so 10 20 30 40 becomes 30 20 10 40.
            out[i + 0] = order == PixelOrder::kBGRA ? src[i + 0] : src[i + 2];
            out[i + 1] = src[i + 1];
            out[i + 2] = order == PixelOrder::kBGRA ? src[i + 2] : src[i + 0];
            out[i + 3] = src[i + 3];
        }
        return true;
    }
    if (es_) {
        EsReadLevel(surface, Rect{0, 0, surface->Width(), surface->Height()}, out, order == PixelOrder::kBGRA);
        return true;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureSubImage(t->gl_, surface->level_, 0, 0, 0, surface->Width(), surface->Height(), 1,
                         order == PixelOrder::kBGRA ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(bytes),
                         out);
    return true;
}

// ---------------------------------------------------------------- vertex input and draws

int Device::SetFVF(std::uint32_t fvf) {
    // The format decides both where the attributes lie and which of them the vertex shader can
    // use, so both are marked.
    if (fvf_ == fvf) return D3D_OK;
    fvf_ = fvf;
    dirty_ |= kDirtyVertexInput | kDirtyVertexKey;
    return D3D_OK;
}

// Only stream 0 exists, and a null buffer unsets it. Offset and stride are merely stored; the draw
// calls check them against the buffer's size.
int Device::SetStreamSource(std::uint32_t stream, VertexBuffer* buffer, std::uint32_t offset,
                            std::uint32_t stride) {
    if (stream != 0 || (buffer && !buffer->device_)) return D3DERR_INVALIDCALL;
    stream_ = buffer;
    streamOffset_ = offset;
    streamStride_ = stride;
    dirty_ |= kDirtyVertexInput;
    return D3D_OK;
}

int Device::SetIndices(IndexBuffer* buffer) {
    if (buffer && !buffer->device_) return D3DERR_INVALIDCALL;
    indices_ = buffer;
    dirty_ |= kDirtyVertexInput;
    return D3D_OK;
}

// Rebuilds the vertex array object from the current format, stream and indices. Attributes missing
// from the format are switched off, or they would keep reading with the settings of an earlier
// one.
void Device::ApplyVertexInput() {
    if (es_) return EsApplyVertexInput();
    static constexpr int kLocations = 16;
    const FvfLayout l = LayoutOf(fvf_);
    bool used[kLocations] = {};
    for (int i = 0; i < l.count; ++i) {
        const auto& a = l.attrs[i];
        used[a.location] = true;
        glEnableVertexArrayAttrib(vao_, a.location);
        glVertexArrayAttribFormat(vao_, a.location, a.size, a.type, a.normalized, a.offset);
        // All attributes share binding 0, so DrawPrimitiveUP can swap in its own buffer with one
        // call and keep the formats set here.
        glVertexArrayAttribBinding(vao_, a.location, 0);
    }
    for (int loc = 0; loc < kLocations; ++loc)
        if (!used[loc]) glDisableVertexArrayAttrib(vao_, loc);
    if (stream_) {
        stream_->EnsureStorage();
        glVertexArrayVertexBuffer(vao_, 0, stream_->gl_, streamOffset_, GLsizei(streamStride_));
    } else {
        // DrawPrimitiveUP comes through here with no stream and then puts its own buffer on this
        // binding.
        glVertexArrayVertexBuffer(vao_, 0, 0, 0, 16);
    }
    if (indices_) indices_->EnsureStorage();
    glVertexArrayElementBuffer(vao_, indices_ ? indices_->gl_ : 0);
}

void Device::EsVertexPointers(unsigned buffer, std::int64_t offset, std::uint32_t stride) {
    // ES ties buffer, offset and stride to each attribute pointer, so a change in any of them
    // means setting all pointers again. The last combination is remembered to skip that when
    // nothing differs.
    if (esPointers_.buffer == buffer && esPointers_.offset == offset && esPointers_.stride == stride &&
        esPointers_.fvf == fvf_)
        return;
    esPointers_ = {buffer, offset, stride, fvf_};
    static constexpr int kLocations = 16;
    const FvfLayout l = LayoutOf(fvf_);
    bool used[kLocations] = {};
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // Without a buffer the loop does not run, used stays false throughout and every location is
    // disabled.
    for (int i = 0; i < l.count && buffer; ++i) {
        const auto& a = l.attrs[i];
        used[a.location] = true;
        glEnableVertexAttribArray(GLuint(a.location));
        const bool bgra = a.size == GL_BGRA;  // read as RGBA bytes, swizzled in the program
        glVertexAttribPointer(GLuint(a.location), bgra ? 4 : a.size, a.type, a.normalized, GLsizei(stride),
                              reinterpret_cast<const void*>(std::uintptr_t(offset + a.offset)));
    }
    for (int loc = 0; loc < kLocations; ++loc)
        if (!used[loc]) glDisableVertexAttribArray(GLuint(loc));
}

void Device::EsApplyVertexInput() {
    if (stream_) stream_->EnsureStorage();
    // This value makes the comparison in EsVertexPointers fail, so the pointers are set again even
    // if the rest looks the same.
    esPointers_.fvf = ~0u;  // the stream or its layout changed
    EsVertexPointers(stream_ ? stream_->gl_ : 0, streamOffset_, streamStride_);
    if (indices_) indices_->EnsureStorage();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_ ? indices_->gl_ : 0);
}

// Arguments and range are checked before PrepareDraw, so a refused call changes no GL state. An
// empty draw succeeds without touching GL.
int Device::DrawPrimitive(std::uint32_t type, std::uint32_t startVertex, std::uint32_t primitiveCount) {
    const GLenum mode = PrimitiveMode(type);
    const std::uint64_t n = VertexCount(type, primitiveCount);
    if (mode == kNoMode || !stream_ || streamStride_ == 0) return D3DERR_INVALIDCALL;
    if (n == 0) return D3D_OK;
    // Two listed triangles starting at vertex 4 with a stride of 24 end at (4 + 6) * 24 = 240
    // bytes past the stream offset, which must lie within the buffer. The 64-bit sum keeps large
    // arguments from wrapping.
    if (std::uint64_t(streamOffset_) + (std::uint64_t(startVertex) + n) * streamStride_ > stream_->size_)
        return D3DERR_INVALIDCALL;
    if (!PrepareDraw()) return D3DERR_INVALIDCALL;
    glDrawArrays(mode, GLint(startVertex), GLsizei(n));
    if (meter_) meter_->Drew();
    return D3D_OK;
}

// minIndex and numVertices are only hints in Direct3D 9 and are not used. baseVertex is added to
// each index and may be negative.
int Device::DrawIndexedPrimitive(std::uint32_t type, std::int32_t baseVertex, std::uint32_t minIndex,
                                 std::uint32_t numVertices, std::uint32_t startIndex,
                                 std::uint32_t primitiveCount) {
    (void)minIndex;
    (void)numVertices;
    const GLenum mode = PrimitiveMode(type);
    const std::uint64_t n = VertexCount(type, primitiveCount);
    if (mode == kNoMode || !stream_ || !indices_ || streamStride_ == 0) return D3DERR_INVALIDCALL;
    if (n == 0) return D3D_OK;
    const std::uint32_t size = indices_->indexSize_;
    // With 16-bit indices, two listed triangles from index 6 need (6 + 6) * 2 = 24 bytes.
    if ((std::uint64_t(startIndex) + n) * size > indices_->size_) return D3DERR_INVALIDCALL;
    if (!PrepareDraw()) return D3DERR_INVALIDCALL;
    if (es_) {
        // No base vertex in ES 3.0: the attribute pointers start at the base vertex instead.
        const std::int64_t offset = std::int64_t(streamOffset_) + std::int64_t(baseVertex) * streamStride_;
        // A base vertex of 10 with a stride of 24 and a stream offset of 48 starts at byte 288. A
        // negative base is fine as long as the sum stays at or above 0, since a pointer cannot
        // start before the buffer.
        if (offset < 0) return D3DERR_INVALIDCALL;
        // Runs after PrepareDraw, which may have set the pointers for the plain stream offset.
        EsVertexPointers(stream_->gl_, offset, streamStride_);
        glDrawElements(mode, GLsizei(n), size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(std::uintptr_t(startIndex) * size));
        if (meter_) meter_->Drew();
        return D3D_OK;
    }
    glDrawElementsBaseVertex(mode, GLsizei(n), size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(std::uintptr_t(startIndex) * size), baseVertex);
    if (meter_) meter_->Drew();
    return D3D_OK;
}

// Draws from the caller's memory by copying the vertices into upBuffer_, so they may be changed or
// freed as soon as the call returns.
int Device::DrawPrimitiveUP(std::uint32_t type, std::uint32_t primitiveCount, const void* vertices,
                            std::uint32_t stride) {
    const GLenum mode = PrimitiveMode(type);
    const std::uint64_t n = VertexCount(type, primitiveCount);
    if (mode == kNoMode || !vertices || stride == 0) return D3DERR_INVALIDCALL;
    if (n == 0) return D3D_OK;
    const std::uint64_t bytes = n * stride;
    if (bytes > (1u << 30)) return D3DERR_INVALIDCALL;
    // The stream is dropped before PrepareDraw, so that the vertex format is applied without the
    // caller's buffer. upBuffer_ takes its place just below.
    stream_ = nullptr;
    dirty_ |= kDirtyVertexInput;
    if (!PrepareDraw()) return D3DERR_INVALIDCALL;
    // Fresh storage for every call, so the draws queued before it keep their vertices.
    if (es_) {
        EsBufferData(upBuffer_, bytes, vertices);
        EsVertexPointers(upBuffer_, 0, stride);
    } else {
        glNamedBufferData(upBuffer_, GLsizeiptr(bytes), vertices, GL_STREAM_DRAW);
        glVertexArrayVertexBuffer(vao_, 0, upBuffer_, 0, GLsizei(stride));
    }
    glDrawArrays(mode, 0, GLsizei(n));
    if (meter_) {
        meter_->Uploaded(bytes);
        meter_->Drew();
    }
    // A stride of 0 makes the next DrawPrimitive fail until SetStreamSource is called again.
    streamStride_ = 0;
    streamOffset_ = 0;
    dirty_ |= kDirtyVertexInput;  // stream 0 is unset afterwards
    return D3D_OK;
}

// ---------------------------------------------------------------- frame

int Device::BeginScene() {
    // The flag enforces pairing: a second BeginScene without an EndScene between them fails, and
    // so does an EndScene with none open.
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

int Device::EndScene() {
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

int Device::Present() {
    if (context_->HasWindow()) {
        int w = 0, h = 0;
        // The window may differ in size from the back buffer. Equal sizes copy pixel for pixel
        // with GL_NEAREST, and otherwise the image is stretched with GL_LINEAR.
        context_->DrawableSize(&w, &h);
        Surface* bb = GetBackBuffer();
        PrepareFramebuffer(bb);
        // The window's rows run bottom-up: flip once on the way out.
        if (es_)
            EsBlit(bb, Rect{0, 0, bb->Width(), bb->Height()}, 0, Rect{0, h, w, 0},
                   (w == bb->Width() && h == bb->Height()) ? GL_NEAREST : GL_LINEAR);
        else
        glBlitNamedFramebuffer(bb->fbo_, 0, 0, 0, bb->Width(), bb->Height(), 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                               (w == bb->Width() && h == bb->Height()) ? GL_NEAREST : GL_LINEAR);
        context_->SwapBuffers();
    } else {
        // With no window there is nothing to swap, and a swap would normally submit the queued
        // commands, so they are flushed explicitly.
        glFlush();
    }
    return D3D_OK;
}

// Blocks until the GPU has completed all work issued so far, unlike the flush in Present, which
// only submits it.
void Device::Finish() {
    glFinish();
}

// GL can hold several error flags at once. The first one read is returned and the rest are
// discarded, so the next call reports only errors raised after this one.
unsigned Device::TakeGlError() {
    const unsigned first = glGetError();
    while (glGetError() != GL_NO_ERROR) {
    }
    return first;
}

}  // namespace gfx
