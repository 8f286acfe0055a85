// The device layer: a Direct3D-9-shaped device over OpenGL 4.5 core, or over OpenGL ES 3.0 with
// WebGL2's feature set (os::GlApi::kGles3, OPDEMO_GL=es; the web page's path: device_es.cpp says
// how each rule below is kept there and what ES cannot do). Operators speak this
// interface, with the Direct3D 9 numeric values for states and formats (d3d_types.h), and get the
// Direct3D 9 semantics they were written for:
//
// - Every render target stores its top row first (texture v = 0 is the top edge); clip depth 0..1.
//   The clip origin is GL's lower-left one and every vertex stage, fixed-function or compiled, ends
//   by negating clip y: window row 0, the first row in memory, is the top of the picture.
// - Pixel centres sit at integer positions: the viewport origin is moved exactly half a pixel right
//   and down, so a half-texel offset lands on texel centres and a full-viewport quad copies a target
//   pixel for pixel, with linear filtering too, pass after pass.
//   The quad's left and top edges then run exactly through the centres of the first column and
//   row, so the rasteriser's tie rule decides whether those are drawn. Measured on Mesa's llvmpipe
//   (22.3), drawing into textures: with glClipControl(GL_UPPER_LEFT) a centre exactly on a left or
//   bottom edge (as seen on screen) is inside and one on a top or right edge outside, so the first
//   row would stay undrawn; with the lower-left origin and clip y negated (the same window
//   positions) centres on left and top edges are inside and those on right and bottom edges
//   outside: Direct3D's top-left rule, so every pixel of the target is covered once. (Moving y a
//   little less than half a pixel instead keeps the first row but samples off the texel centre:
//   one 8-bit step per linear-filtered pass, which feedback loops accumulate.)
// - Culling uses the on-screen winding as Direct3D sees it (CULL_CCW, the default, removes triangles
//   that appear counter-clockwise).
// - A8R8G8B8 texels are bytes B, G, R, A in CPU memory (locks, read-backs); vertex colours 0xAARRGGBB.
// - With no program bound, draws run generated GLSL that reproduces the fixed-function pipeline
//   (lighting, colour sources, texture stages, table fog, alpha test); one program per state
//   combination, generated once and cached.
// - The back buffer is an offscreen target that can be read back; Present copies it to the window.
//
// Resources are owned by the caller (unique_ptr) and must not be used after the device is gone; a
// resource destroyed while bound is unbound. All calls are main-thread only. Calls return D3D_OK or
// D3DERR_INVALIDCALL where Direct3D 9 reports an error; a refused call changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/d3d_types.h"
#include "platform/gfx/matrix.h"
#include "platform/gfx/shader_types.h"
#include "platform/os/gl_context.h"

namespace gfx {

class Device;
class Texture;
class WorkMeter;

// One mip level of a texture (the back buffer and the depth buffers are one-level textures).
class Surface {
  public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    Format GetFormat() const;
    Texture* Owner() const { return owner_; }
    int Level() const { return level_; }
    // Locks the whole level or `rect`. The pitch is width × bytes per texel.
    int LockRect(LockedRect* locked, const Rect* rect, std::uint32_t flags);
    int UnlockRect();

  private:
    friend class Device;
    friend class Texture;
    Surface(Texture* owner, int level, int width, int height)
        : owner_(owner), level_(level), width_(width), height_(height) {}

    Texture* owner_;
    int level_;
    int width_, height_;
    unsigned fbo_ = 0;       // framebuffer with this level attached (made on first use)
    unsigned fboDepth_ = 0;  // depth texture currently attached to fbo_
    bool locked_ = false;
    std::uint32_t lockFlags_ = 0;
    Rect lockRect_;
    std::vector<std::uint8_t> staging_;  // lock copy of a GPU level
    bool usesShared_ = false;            // the lock uses the device's shared staging area
};

class Texture {
  public:
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int LevelCount() const { return static_cast<int>(levels_.size()); }
    Format GetFormat() const { return format_; }
    Pool GetPool() const { return pool_; }
    std::uint32_t Usage() const { return usage_; }
    bool IsDepth() const;
    // Null when `level` is out of range.
    Surface* GetSurfaceLevel(int level);
    int LockRect(int level, LockedRect* locked, const Rect* rect, std::uint32_t flags);
    int UnlockRect(int level);
    // True once the texels exist (a texture created with deferred storage gets them on first use).
    bool HasStorage() const { return storage_; }
    // How many mip levels finer than the size it stands for this texture was made (1 for a texture
    // made twice as large, 0 by default). A draw samples it with its level of detail lowered by
    // this, less the render target's own, so a texture and a target made larger together sample as
    // at their own size, and a larger texture drawn on an unscaled target reads the level it would
    // read at its own size (only finer). GL only: ES samplers have no level bias.
    void SetDetailLevels(float levels) { detailLevels_ = levels; }
    float DetailLevels() const { return detailLevels_; }

  private:
    friend class Device;
    friend class Surface;
    Texture() = default;
    void EnsureStorage();

    Device* device_ = nullptr;
    unsigned gl_ = 0;
    int width_ = 0, height_ = 0;
    Format format_ = FMT_UNKNOWN;
    Pool pool_ = POOL_DEFAULT;
    std::uint32_t usage_ = 0;
    bool storage_ = false;
    std::uint64_t serial_ = 0;  // the device's count of resources made when this one was
    float detailLevels_ = 0;    // SetDetailLevels
    std::vector<std::unique_ptr<Surface>> levels_;
    std::vector<std::vector<std::uint8_t>> system_;  // system-memory pool: the levels' bytes
};

class Buffer {
  public:
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::uint32_t Size() const { return size_; }
    // Locks `size` bytes from `offset` (size 0: to the end). DISCARD drops the old contents.
    int Lock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags);
    int Unlock();
    bool HasStorage() const { return storage_; }

  protected:
    friend class Device;
    Buffer() = default;
    void EnsureStorage();

    Device* device_ = nullptr;
    unsigned gl_ = 0;
    std::uint32_t size_ = 0;
    std::uint32_t usage_ = 0;
    bool storage_ = false;
    std::uint64_t serial_ = 0;  // the device's count of resources made when this one was
    bool locked_ = false;
    bool emptyLock_ = false;
    // OpenGL ES: a copy of the bytes (WebGL maps buffers only write-only and whole), the locked range.
    std::vector<std::uint8_t> esShadow_;
    std::uint32_t lockOffset_ = 0, lockSize_ = 0, lockFlags_ = 0;
    bool esIndex_ = false;  // WebGL keeps index buffers to the index binding point
};

class VertexBuffer : public Buffer {
  public:
    std::uint32_t Fvf() const { return fvf_; }

  private:
    friend class Device;
    std::uint32_t fvf_ = 0;
};

class IndexBuffer : public Buffer {
  private:
    friend class Device;
    std::uint32_t indexSize_ = 4;
};

// A compiled vertex or pixel program.
class Shader {
  public:
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    ShaderStage Stage() const { return stage_; }
    const std::vector<ShaderConstant>& Constants() const { return constants_; }
    int BlockSize() const { return blockSize_; }

  private:
    friend class Device;
    Shader() = default;
    Device* device_ = nullptr;
    unsigned gl_ = 0;
    ShaderStage stage_ = ShaderStage::kPixel;
    std::vector<ShaderConstant> constants_;
    int blockSize_ = 0;
    std::uint32_t outputs_ = 0;  // vertex programs: varying locations written (bit per location)
    // Pixel programs: the variant with the alpha test, compiled when first needed (a program
    // without `discard` keeps the rasteriser's fast paths).
    std::string alphaTestSource_;
    EsStage alphaTestEs_;  // the same on OpenGL ES
    unsigned glAlphaTest_ = 0;
};

struct DeviceOptions {
    int backBufferWidth = 1280;
    int backBufferHeight = 720;
    // Width of lines and size of points in pixels while the back buffer is the target, and while any
    // other target is: lines and points are one pixel of the 1280 x 720 screen (or of a texture slot
    // of the size the project asks for), so a larger back buffer or scaled slots draw them wider.
    float primitivePixels = 1.0f;
    float targetPrimitivePixels = 1.0f;
    os::ContextOptions context;  // headless unless context.window
};

enum class PixelOrder { kRGBA, kBGRA };

class Device : public ConstantSink {
  public:
    // Creates the context (headless or windowed) and the device. Null with `error` set on failure.
    static std::unique_ptr<Device> Create(const DeviceOptions& options, std::string* error);
    ~Device() override;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    os::GlContext& Context() { return *context_; }
    // True when the device draws with OpenGL ES 3 (the WebGL2 path, device_es.cpp).
    bool IsEs() const { return es_; }

    // ---- resources. `levels` 0 means the full chain. With `deferStorage` the texels or bytes are
    // created on first use, at full size; until then the resource costs no memory.
    std::unique_ptr<Texture> CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                           std::uint32_t usage, Format format, Pool pool,
                                           int* result = nullptr, bool deferStorage = false);
    std::unique_ptr<VertexBuffer> CreateVertexBuffer(std::uint32_t length, std::uint32_t usage,
                                                     std::uint32_t fvf, Pool pool, int* result = nullptr,
                                                     bool deferStorage = false);
    std::unique_ptr<IndexBuffer> CreateIndexBuffer(std::uint32_t length, std::uint32_t usage, Format format,
                                                   Pool pool, int* result = nullptr,
                                                   bool deferStorage = false);

    // ---- targets
    Surface* GetBackBuffer() { return backBuffer_->GetSurfaceLevel(0); }
    // Render target 0 only. Also sets the full-target viewport.
    int SetRenderTarget(std::uint32_t index, Surface* surface);
    Surface* GetRenderTarget(std::uint32_t index) const { return index == 0 ? renderTarget_ : nullptr; }
    int SetDepthStencilSurface(Surface* surface);
    Surface* GetDepthStencilSurface() const { return depthSurface_; }

    // ---- states
    void SetRenderState(std::uint32_t state, std::uint32_t value);
    std::uint32_t GetRenderState(std::uint32_t state) const;
    void SetSamplerState(std::uint32_t sampler, std::uint32_t type, std::uint32_t value);
    std::uint32_t GetSamplerState(std::uint32_t sampler, std::uint32_t type) const;
    void SetTextureStageState(std::uint32_t stage, std::uint32_t type, std::uint32_t value);
    std::uint32_t GetTextureStageState(std::uint32_t stage, std::uint32_t type) const;
    int SetTexture(std::uint32_t sampler, Texture* texture);
    Texture* GetTexture(std::uint32_t sampler) const;
    int SetTransform(std::uint32_t type, const Matrix& matrix);
    Matrix GetTransform(std::uint32_t type) const;
    void SetMaterial(const Material& material);
    const Material& GetMaterial() const { return material_; }
    int SetLight(std::uint32_t index, const Light& light);
    int LightEnable(std::uint32_t index, bool enable);
    Light GetLight(std::uint32_t index) const;
    bool GetLightEnable(std::uint32_t index) const;
    // Refused (D3DERR_INVALIDCALL, nothing changes) when it does not fit the render target.
    int SetViewport(const Viewport& viewport);
    const Viewport& GetViewport() const { return viewport_; }

    // ---- drawing
    // Clears the viewport (or the given rectangles, clipped to it). Write masks do not apply; a
    // depth value above 1 is taken as 1.
    int Clear(std::uint32_t count, const Rect* rects, std::uint32_t flags, Color color, float z,
              std::uint32_t stencil);
    // Copies between GPU surfaces, scaling with TEXF_NONE / TEXF_POINT (nearest) or TEXF_LINEAR.
    int StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                    std::uint32_t filter);
    // Copies a render target level into a system-memory level of the same size and format.
    int GetRenderTargetData(Surface* renderTarget, Surface* destination);
    int SetFVF(std::uint32_t fvf);
    std::uint32_t GetFVF() const { return fvf_; }
    int SetStreamSource(std::uint32_t stream, VertexBuffer* buffer, std::uint32_t offset,
                        std::uint32_t stride);
    int SetIndices(IndexBuffer* buffer);
    int DrawPrimitive(std::uint32_t type, std::uint32_t startVertex, std::uint32_t primitiveCount);
    int DrawIndexedPrimitive(std::uint32_t type, std::int32_t baseVertex, std::uint32_t minIndex,
                             std::uint32_t numVertices, std::uint32_t startIndex,
                             std::uint32_t primitiveCount);
    // Draws vertices from memory; leaves stream 0 unset, as Direct3D does.
    int DrawPrimitiveUP(std::uint32_t type, std::uint32_t primitiveCount, const void* vertices,
                        std::uint32_t stride);

    // ---- programs
    std::unique_ptr<Shader> CreateVertexShader(const ShaderCode& code, std::string* error = nullptr);
    std::unique_ptr<Shader> CreatePixelShader(const ShaderCode& code, std::string* error = nullptr);
    int SetVertexShader(Shader* shader);
    int SetPixelShader(Shader* shader);
    Shader* GetVertexShader() const { return vertexShader_; }
    Shader* GetPixelShader() const { return pixelShader_; }
    int SetVertexShaderConstantF(std::uint32_t start, const float* data, std::uint32_t count);
    int SetVertexShaderConstantI(std::uint32_t start, const int* data, std::uint32_t count);
    int SetVertexShaderConstantB(std::uint32_t start, const int* data, std::uint32_t count);
    int SetPixelShaderConstantF(std::uint32_t start, const float* data, std::uint32_t count);
    int SetPixelShaderConstantI(std::uint32_t start, const int* data, std::uint32_t count);
    int SetPixelShaderConstantB(std::uint32_t start, const int* data, std::uint32_t count);
    void SetConstantF(ShaderStage stage, int start, const float* data, int count) override;
    void SetConstantI(ShaderStage stage, int start, const int* data, int count) override;
    void SetConstantB(ShaderStage stage, int start, const int* data, int count) override;

    // ---- frame
    int BeginScene();
    int EndScene();
    // Copies the back buffer to the window (flipped once to the window's bottom-up rows) and swaps.
    int Present();
    // Reads a colour level, top row first, tightly packed, 4 bytes per pixel (8-bit formats only).
    bool ReadPixels(Surface* surface, std::uint8_t* out, PixelOrder order);
    // Waits until every queued command has run (benchmarks).
    void Finish();

    // ---- profiling: while a meter is attached, the work issued is reported to it (work_meter.h)
    void SetWorkMeter(WorkMeter* meter) { meter_ = meter; }
    WorkMeter* Meter() const { return meter_; }

    // ---- contents: what frames change in the device, saved and put back bit for bit, so frames can
    // run between the two and leave no trace (the rehearsal after a project's preparation). Saved:
    // the texels of every level of every texture with storage (GPU copies made by the driver, any
    // format, depth and float included; system-memory levels as bytes), the bytes of every buffer
    // with storage, and every state set through the device (render, sampler and stage states,
    // bound textures, streams and programs, register files, transforms, material, lights, target,
    // depth surface, viewport). A resource without storage when saved gives up what it got since,
    // so deferred storage stays unallocated; a resource made since is left as it is. Null on the
    // OpenGL ES path (it has no copy between textures of any format).
    class Contents;
    std::unique_ptr<Contents> SaveContents();
    // False when a saved resource has been destroyed since (what it held is then gone); everything
    // else is put back all the same. The copies are freed with `saved`.
    bool RestoreContents(Contents& saved);

    // ---- introspection for tests and benchmarks
    int GeneratedShaderCount() const { return generatedShaders_; }
    int LinkedProgramCount() const { return static_cast<int>(programs_.size()); }
    // The first GL error since the last call (0 when none).
    unsigned TakeGlError();

    // Resource bookkeeping (called by the resources themselves).
    void Forget(Texture* texture);
    void Forget(Buffer* buffer);
    void Forget(Shader* shader);
    // The shared staging area for texture locks, or null while another lock holds it.
    std::vector<std::uint8_t>* AcquireStaging();
    std::vector<std::uint8_t>* SharedStaging() { return &staging_; }
    void ReleaseStaging() { stagingInUse_ = false; }
    void PrepareFramebuffer(Surface* surface);

    // The OpenGL ES path's resource work (device_es.cpp), called by the resources themselves.
    void EsTextureStorage(Texture* texture);
    // Reads rectangle `r` of a colour level in the format's CPU layout (A8R8G8B8 as B, G, R, A when
    // `bgra`, else R, G, B, A).
    void EsReadLevel(Surface* surface, const Rect& r, std::uint8_t* out, bool bgra);
    // Writes rectangle `r` of a level from its CPU layout; 8-bit texels are reordered in place.
    void EsUploadLevel(Surface* surface, const Rect& r, std::uint8_t* bytes);
    void EsBufferData(unsigned buffer, std::uint64_t bytes, const void* data);
    // Binds `buffer` where its bytes can be written (index buffers at the index binding, the
    // others at the copy one) and returns that binding point; EsBufferDone puts the draw's index
    // buffer back.
    unsigned EsBindForWriting(Buffer* buffer);
    void EsBufferDone(Buffer* buffer);

  private:
    Device() = default;
    bool Init(const DeviceOptions& options, std::string* error);
    std::unique_ptr<Shader> CreateShader(ShaderStage stage, const ShaderCode& code, std::string* error);
    int SetConstants(ShaderStage stage, int kind, std::uint32_t start, const void* data, std::uint32_t count);
    bool PrepareDraw();
    // Attaches the depth buffer to the current target, or detaches it while a draw samples it (a
    // unit the draw's program reads holds it): a texture that is both read and attached is a
    // feedback loop in GL, so such a draw runs without depth testing or writing, which a pass that
    // reads the depth buffer does not use anyway.
    void AttachDepth(bool sampledByDraw);
    bool ViewportCoversFramebuffer() const;
    bool AlphaTestMatters() const;
    void ApplyRasterState();
    void ApplyVertexInput();
    void ApplySamplers();
    void UpdateFixedBlock();
    unsigned FixedVertexShader();
    unsigned FixedPixelShader();
    unsigned ProgramPixelShader();
    unsigned ProgramFor(unsigned vs, unsigned ps);
    void UploadConstants(ShaderStage stage);
    bool UsesDepth() const;
    int CheckTarget() const;

    // OpenGL ES path (device_es.cpp).
    static constexpr int kEsScratchUnit = kPixelSamplers + kVertexSamplers;  // unit used to edit textures
    bool InitEs(std::string* error);
    void EsPrepareFramebuffer(Surface* surface);
    void EsAttachDepth(Surface* target, unsigned depth);
    void EsBindTexture(int unit, Texture* texture);
    void EsVertexPointers(unsigned buffer, std::int64_t offset, std::uint32_t stride);
    void EsApplyVertexInput();
    // Binds a just linked program's samplers and blocks by name; returns the units it reads.
    std::uint32_t EsBindProgram(unsigned program, unsigned vs, unsigned ps);
    std::uint32_t EsActiveSamplerUnits(unsigned program);
    // The depth texture attached to the current target: the depth surface itself, or, where the
    // sizes differ (WebGL wants every attachment of one size), one of the target's size.
    Texture* EsDepthFor(Surface* target);
    // Before a draw reads the depth surface: copies what the last target's depth texture holds
    // into it, where it would be had it been attached.
    void EsSyncDepthForSampling();
    void EsBlit(Surface* source, const Rect& s, unsigned destFbo, const Rect& d, unsigned filter);
    // Compiles one stage from its GLSL 4.30 text (the OpenGL 4.5 path) or its GLSL ES 3.00 form
    // (the ES path; its names are bound after linking).
    unsigned CompileGlStage(unsigned kind, const std::string& source, std::string* log);
    unsigned CompileEsStage(unsigned kind, const EsStage& stage, std::string* log);
    bool es_ = false;
    bool esClipControl_ = false;
    unsigned esDepthSampler_ = 0;
    unsigned esScratchFbo_ = 0;
    struct EsPointers {
        unsigned buffer = ~0u;
        std::int64_t offset = -1;
        std::uint32_t stride = 0, fvf = ~0u;
    } esPointers_;
    std::unordered_map<unsigned, EsStage> esBindings_;  // by GL shader: names to bind after linking
    std::unordered_map<std::uint64_t, std::unique_ptr<Texture>> esDepthBySize_;  // width << 32 | height
    Texture* esLastDepth_ = nullptr;  // the depth texture the last depth-tested target had
    unsigned esScratchReadFbo_ = 0;

    std::unique_ptr<os::GlContext> context_;
    std::unique_ptr<Texture> backBuffer_;
    std::unique_ptr<Texture> autoDepth_;
    Surface* renderTarget_ = nullptr;
    Surface* depthSurface_ = nullptr;
    float primitivePixels_ = 1.0f, targetPrimitivePixels_ = 1.0f;  // DeviceOptions
    float linePixels_ = 1.0f;  // the line width and point size set on the context

    std::uint32_t renderStates_[kRenderStateCount] = {};
    std::uint32_t samplerStates_[kPixelSamplers + kVertexSamplers][14] = {};
    std::uint32_t stageStates_[kTextureStages][33] = {};
    Texture* textures_[kPixelSamplers + kVertexSamplers] = {};
    Matrix world_, view_, projection_, textureMatrix_[kTextureStages];
    Material material_;
    Light lights_[kLights];
    bool lightEnabled_[kLights] = {};
    Viewport viewport_;
    bool inScene_ = false;

    std::uint32_t fvf_ = 0;
    VertexBuffer* stream_ = nullptr;
    std::uint32_t streamOffset_ = 0, streamStride_ = 0;
    IndexBuffer* indices_ = nullptr;
    Shader* vertexShader_ = nullptr;
    Shader* pixelShader_ = nullptr;

    // Register files; every write is stamped so int/bool slots can take the most recent one.
    struct RegisterFiles {
        float f[kFloatRegistersVertex][4] = {};
        int i[kIntRegisters][4] = {};
        int b[kBoolRegisters] = {};
        std::uint64_t fStamp[kFloatRegistersVertex] = {};
        std::uint64_t iStamp[kIntRegisters] = {};
        std::uint64_t bStamp[kBoolRegisters] = {};
        bool dirty = true;
        Shader* uploadedFor = nullptr;
    };
    RegisterFiles registers_[2];  // vertex, pixel
    std::uint64_t stamp_ = 0;

    // Dirty tracking.
    enum : std::uint32_t {
        kDirtyRaster = 1,
        kDirtyVertexInput = 2,
        kDirtyFixedBlock = 4,
        kDirtyVertexKey = 8,
        kDirtyPixelKey = 16,
        kDirtyProgram = 32,
        kDirtyViewport = 64,
    };
    std::uint32_t dirty_ = ~0u;
    std::uint32_t dirtySamplers_ = ~0u;  // one bit per unit 0..19
    std::uint32_t dirtyTextures_ = ~0u;

    // GL objects
    unsigned vao_ = 0;
    unsigned samplers_[kPixelSamplers + kVertexSamplers] = {};
    float samplerBias_[kPixelSamplers + kVertexSamplers] = {};  // GL_TEXTURE_LOD_BIAS set on each
    unsigned fixedBlock_ = 0, constantBlock_[2] = {};
    unsigned upBuffer_ = 0;
    std::uint32_t upBufferSize_ = 0;
    unsigned boundVertexBuffer_ = 0;
    unsigned currentProgram_ = 0;
    unsigned currentVs_ = 0, currentPs_ = 0;
    std::uint32_t currentSamplers_ = 0;  // units the current program reads

    // Program caches: generated stages by key, linked programs by (vertex, pixel) shader pair.
    std::unordered_map<std::string, unsigned> fixedVertex_, fixedPixel_;
    std::unordered_map<std::uint64_t, unsigned> programs_;
    std::unordered_map<unsigned, std::uint32_t> programSamplers_;  // linked program: units it reads
    std::string vertexKey_, pixelKey_;
    unsigned fixedVs_ = 0, fixedPs_ = 0;
    int generatedShaders_ = 0;
    std::vector<std::uint8_t> blockScratch_;

    std::set<Texture*> textureSet_;
    std::set<Buffer*> bufferSet_;
    std::set<Shader*> shaderSet_;
    std::vector<std::uint8_t> staging_;
    bool stagingInUse_ = false;
    WorkMeter* meter_ = nullptr;
    std::uint64_t resourceSerial_ = 0;
};

class Device::Contents {
  public:
    ~Contents();
    Contents(const Contents&) = delete;
    Contents& operator=(const Contents&) = delete;
    // Bytes held by the copies.
    std::size_t Bytes() const { return bytes_; }

  private:
    friend class Device;
    Contents() = default;
    struct TextureCopy {
        Texture* texture = nullptr;
        std::uint64_t serial = 0;
        bool storage = false;
        unsigned gl = 0;                              // GPU copy of every level
        std::vector<std::vector<std::uint8_t>> system;  // system-memory levels
    };
    struct BufferCopy {
        Buffer* buffer = nullptr;
        std::uint64_t serial = 0;
        bool storage = false;
        unsigned gl = 0;
    };
    std::vector<TextureCopy> textures_;
    std::vector<BufferCopy> buffers_;
    std::size_t bytes_ = 0;

    Surface* renderTarget_ = nullptr;
    Surface* depthSurface_ = nullptr;
    std::uint32_t renderStates_[kRenderStateCount] = {};
    std::uint32_t samplerStates_[kPixelSamplers + kVertexSamplers][14] = {};
    std::uint32_t stageStates_[kTextureStages][33] = {};
    Texture* boundTextures_[kPixelSamplers + kVertexSamplers] = {};
    Matrix world_, view_, projection_, textureMatrix_[kTextureStages];
    Material material_;
    Light lights_[kLights];
    bool lightEnabled_[kLights] = {};
    Viewport viewport_;
    std::uint32_t fvf_ = 0;
    VertexBuffer* stream_ = nullptr;
    std::uint32_t streamOffset_ = 0, streamStride_ = 0;
    IndexBuffer* indices_ = nullptr;
    Shader* vertexShader_ = nullptr;
    Shader* pixelShader_ = nullptr;
    RegisterFiles registers_[2];
    std::uint64_t stamp_ = 0;
    std::uint32_t dirty_ = 0;
    std::string vertexKey_, pixelKey_;
    unsigned fixedVs_ = 0, fixedPs_ = 0;
    unsigned currentProgram_ = 0, currentVs_ = 0, currentPs_ = 0;
    std::uint32_t currentSamplers_ = 0;
    unsigned blocks_[3] = {};  // copies of the fixed-function block and the two constant blocks
    int blockSizes_[3] = {};
};

}  // namespace gfx
