// The device's contents saved and put back: GPU copies of every texture and buffer with storage and
// a copy of every state set through the device (device.h, "contents").
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/gfx/device.h"
#include "platform/gfx/gl_formats.h"

namespace gfx {

// Takes a snapshot of the device on the GPU and writes it back into the same objects later.
// SaveContents walks the live textures and buffers, makes a GL copy of each one that has GL
// storage, then copies the states and the three uniform blocks. RestoreContents goes through the
// same parts in the same order, matching objects by address and serial because either may have
// changed since the save. The states follow the objects, since a block of live-object checks
// decides which pointers are kept. The dirty marks come last, so that the next draw rebuilds the
// GL state that was not saved.
int BytesPerPixel(Format format);

// The copies belong to this object alone, so it must be destroyed while the GL context that made
// them is current. A name of 0 marks an entry that had no GL storage when it was saved.
Device::Contents::~Contents() {
    for (const TextureCopy& c : textures_)
        if (c.gl) glDeleteTextures(1, &c.gl);
    for (const BufferCopy& c : buffers_)
        if (c.gl) glDeleteBuffers(1, &c.gl);
    for (unsigned b : blocks_)
        if (b) glDeleteBuffers(1, &b);
#if defined(__GLIBC__)
    // The copies are large and short-lived: give their pages back now rather than keep them in the
    // allocator for the rest of the run.
    if (bytes_ > 0) malloc_trim(0);
#endif
}

std::unique_ptr<Device::Contents> Device::SaveContents() {
    // There is no snapshot on ES, so a caller has to expect null.
    if (es_) return nullptr;
    std::unique_ptr<Contents> saved(new Contents);
    Contents& c = *saved;
    // Textures without storage are recorded too: that is how the restore knows to take away
    // storage made after the save.
    for (Texture* t : textureSet_) {
        Contents::TextureCopy copy;
        copy.texture = t;
        copy.serial = t->serial_;
        copy.storage = t->storage_;
        // A texture with system memory keeps its texels there, so those vectors are copied and no
        // GL copy is made.
        if (t->storage_ && !t->system_.empty()) {
            copy.system = t->system_;
            for (const auto& level : t->system_) c.bytes_ += level.size();
        } else if (t->storage_ && t->gl_) {
            const GlFormat f = GlFormatOf(t->format_);
            glCreateTextures(GL_TEXTURE_2D, 1, &copy.gl);
            // The copy has the same internal format, size and level count as the source, as
            // glCopyImageSubData needs compatible formats and matching regions.
            glTextureStorage2D(copy.gl, t->LevelCount(), f.internal, t->width_, t->height_);
            const int bpp = f.depth ? 4 : BytesPerPixel(t->format_);
            for (int level = 0; level < t->LevelCount(); ++level) {
                const Surface& s = *t->levels_[std::size_t(level)];
                glCopyImageSubData(t->gl_, GL_TEXTURE_2D, level, 0, 0, 0, copy.gl, GL_TEXTURE_2D, level, 0, 0, 0,
                                   s.width_, s.height_, 1);
                // Widened before multiplying, so a large level cannot overflow int. A 256 by 256
                // level at 4 bytes adds 262144.
                c.bytes_ += std::size_t(s.width_) * std::size_t(s.height_) * std::size_t(bpp);
            }
        }
        c.textures_.push_back(std::move(copy));
    }
    for (Buffer* b : bufferSet_) {
        Contents::BufferCopy copy;
        copy.buffer = b;
        copy.serial = b->serial_;
        copy.storage = b->storage_;
        if (b->storage_ && b->gl_) {
            glCreateBuffers(1, &copy.gl);
            // Null data only allocates the store; the bytes then move from buffer to buffer
            // without passing through the CPU.
            glNamedBufferData(copy.gl, GLsizeiptr(b->size_), nullptr, GL_STATIC_COPY);
            glCopyNamedBufferSubData(b->gl_, copy.gl, 0, 0, GLsizeiptr(b->size_));
            c.bytes_ += b->size_;
        }
        c.buffers_.push_back(copy);
    }

    // From here on the pointers are stored bare and keep nothing alive, so they must be checked
    // against the device's sets before use.
    c.renderTarget_ = renderTarget_;
    c.depthSurface_ = depthSurface_;
    std::memcpy(c.renderStates_, renderStates_, sizeof renderStates_);
    std::memcpy(c.samplerStates_, samplerStates_, sizeof samplerStates_);
    std::memcpy(c.stageStates_, stageStates_, sizeof stageStates_);
    std::copy(std::begin(textures_), std::end(textures_), std::begin(c.boundTextures_));
    c.world_ = world_;
    c.view_ = view_;
    c.projection_ = projection_;
    std::copy(std::begin(textureMatrix_), std::end(textureMatrix_), std::begin(c.textureMatrix_));
    c.material_ = material_;
    std::copy(std::begin(lights_), std::end(lights_), std::begin(c.lights_));
    std::copy(std::begin(lightEnabled_), std::end(lightEnabled_), std::begin(c.lightEnabled_));
    c.viewport_ = viewport_;
    c.fvf_ = fvf_;
    c.stream_ = stream_;
    c.streamOffset_ = streamOffset_;
    c.streamStride_ = streamStride_;
    c.indices_ = indices_;
    c.vertexShader_ = vertexShader_;
    c.pixelShader_ = pixelShader_;
    c.registers_[0] = registers_[0];
    c.registers_[1] = registers_[1];
    // Goes with the register files: their stamps are compared with each other, and later writes
    // must still get higher ones.
    c.stamp_ = stamp_;
    // What the next draw takes as already done: the dirty marks, the chosen stages and program,
    // and the bytes of the blocks they read (uploaded only when marked).
    c.dirty_ = dirty_;
    c.vertexKey_ = vertexKey_;
    c.pixelKey_ = pixelKey_;
    c.fixedVs_ = fixedVs_;
    c.fixedPs_ = fixedPs_;
    c.currentProgram_ = currentProgram_;
    c.currentVs_ = currentVs_;
    c.currentPs_ = currentPs_;
    c.currentSamplers_ = currentSamplers_;
    // The order of these three is shared with RestoreContents, which pairs them by index.
    const unsigned blocks[3] = {fixedBlock_, constantBlock_[0], constantBlock_[1]};
    for (int k = 0; k < 3; ++k) {
        GLint size = 0;
        glGetNamedBufferParameteriv(blocks[k], GL_BUFFER_SIZE, &size);
        c.blockSizes_[k] = size;
        glCreateBuffers(1, &c.blocks_[k]);
        // A block that was never filled has size 0 and gets a one-byte store here; the recorded 0
        // makes both copies skip it.
        glNamedBufferData(c.blocks_[k], std::max<GLint>(size, 1), nullptr, GL_STATIC_COPY);
        if (size > 0) glCopyNamedBufferSubData(blocks[k], c.blocks_[k], 0, 0, size);
    }
    return saved;
}

// Returns false when a saved texture or buffer is gone or replaced, but still restores all the
// rest. The snapshot is left as it was, and objects created since the save stay alive.
bool Device::RestoreContents(Contents& c) {
    bool complete = true;
    // Looks the address up without reading through it, so a pointer to a destroyed texture may be
    // asked about.
    auto liveTexture = [&](Texture* t) { return t && textureSet_.count(t) != 0; };
    auto liveBuffer = [&](Buffer* b) { return b && bufferSet_.count(b) != 0; };
    for (const Contents::TextureCopy& copy : c.textures_) {
        Texture* t = copy.texture;
        // The serial catches a new texture that was allocated at the address of a destroyed one.
        // It is read only after the lookup has passed.
        if (!liveTexture(t) || t->serial_ != copy.serial) {
            complete = false;
            continue;
        }
        if (copy.storage && !copy.system.empty()) {
            t->system_ = copy.system;
        } else if (copy.storage && copy.gl) {
            for (int level = 0; level < t->LevelCount(); ++level) {
                const Surface& s = *t->levels_[std::size_t(level)];
                glCopyImageSubData(copy.gl, GL_TEXTURE_2D, level, 0, 0, 0, t->gl_, GL_TEXTURE_2D, level, 0, 0, 0,
                                   s.width_, s.height_, 1);
            }
        } else if (!copy.storage && t->storage_) {
            // Storage made since: given up again, with the framebuffers that hold the old texels.
            for (auto& s : t->levels_) {
                // Names are zeroed once deleted, so nothing deletes or binds them again.
                if (s->fbo_) glDeleteFramebuffers(1, &s->fbo_);
                s->fbo_ = 0;
                s->fboDepth_ = 0;
            }
            if (t->gl_) glDeleteTextures(1, &t->gl_);
            t->gl_ = 0;
            // Swapping with an empty vector gives the memory back, where clear would keep the
            // outer capacity.
            std::vector<std::vector<std::uint8_t>>().swap(t->system_);
            t->storage_ = false;
        }
    }
    for (const Contents::BufferCopy& copy : c.buffers_) {
        Buffer* b = copy.buffer;
        if (!liveBuffer(b) || b->serial_ != copy.serial) {
            complete = false;
            continue;
        }
        if (copy.storage && copy.gl) {
            glCopyNamedBufferSubData(copy.gl, b->gl_, 0, 0, GLsizeiptr(b->size_));
        } else if (!copy.storage && b->storage_) {
            // Unlike a texture, a buffer keeps a valid GL name without storage, so a fresh empty
            // one takes the old one's place.
            glDeleteBuffers(1, &b->gl_);
            glCreateBuffers(1, &b->gl_);
            b->storage_ = false;
        }
    }

    // The states, each pointer kept only while what it names still exists; every derived GL state
    // is applied again at the next draw.
    std::memcpy(renderStates_, c.renderStates_, sizeof renderStates_);
    std::memcpy(samplerStates_, c.samplerStates_, sizeof samplerStates_);
    std::memcpy(stageStates_, c.stageStates_, sizeof stageStates_);
    for (int u = 0; u < kPixelSamplers + kVertexSamplers; ++u)
        textures_[u] = liveTexture(c.boundTextures_[u]) ? c.boundTextures_[u] : nullptr;
    world_ = c.world_;
    view_ = c.view_;
    projection_ = c.projection_;
    std::copy(std::begin(c.textureMatrix_), std::end(c.textureMatrix_), std::begin(textureMatrix_));
    material_ = c.material_;
    std::copy(std::begin(c.lights_), std::end(c.lights_), std::begin(lights_));
    std::copy(std::begin(c.lightEnabled_), std::end(c.lightEnabled_), std::begin(lightEnabled_));
    fvf_ = c.fvf_;
    stream_ = liveBuffer(c.stream_) ? c.stream_ : nullptr;
    streamOffset_ = c.streamOffset_;
    streamStride_ = c.streamStride_;
    indices_ = liveBuffer(c.indices_) ? c.indices_ : nullptr;
    // Null is not in the set, so a saved null stays null, meaning the fixed-function stage.
    vertexShader_ = shaderSet_.count(c.vertexShader_) ? c.vertexShader_ : nullptr;
    pixelShader_ = shaderSet_.count(c.pixelShader_) ? c.pixelShader_ : nullptr;
    registers_[0] = c.registers_[0];
    registers_[1] = c.registers_[1];
    stamp_ = c.stamp_;
    // UploadConstants compares this pointer with the shader in use. Left dangling, it could equal
    // a new shader at the same address and wrongly skip its upload.
    for (RegisterFiles& r : registers_)
        if (r.uploadedFor && !shaderSet_.count(r.uploadedFor)) r.dirty = true, r.uploadedFor = nullptr;
    Surface* target = c.renderTarget_ && liveTexture(c.renderTarget_->owner_) ? c.renderTarget_ : GetBackBuffer();
    depthSurface_ = c.depthSurface_ && liveTexture(c.depthSurface_->owner_) ? c.depthSurface_ : nullptr;
    // Cleared so that the call below sees a change of target even when the target is the one
    // already set.
    renderTarget_ = nullptr;
    SetRenderTarget(0, target);  // binds the target and attaches the depth surface to it
    // Assigned after SetRenderTarget so that the saved viewport stands whatever that call does to
    // it.
    viewport_ = c.viewport_;
    // The blocks' bytes and the program in use as they were, with what the next draw takes as done;
    // the GL states derived from the device's states alone (raster, viewport, vertex input,
    // samplers, texture units) are applied again from them.
    const unsigned blocks[3] = {fixedBlock_, constantBlock_[0], constantBlock_[1]};
    for (int k = 0; k < 3; ++k) {
        GLint size = 0;
        glGetNamedBufferParameteriv(blocks[k], GL_BUFFER_SIZE, &size);
        // The block keeps its GL name and is only given a new store when the size differs, for
        // instance after a shader with a larger block was drawn.
        if (size != c.blockSizes_[k]) glNamedBufferData(blocks[k], c.blockSizes_[k], nullptr, GL_STREAM_DRAW);
        if (c.blockSizes_[k] > 0) glCopyNamedBufferSubData(c.blocks_[k], blocks[k], 0, 0, c.blockSizes_[k]);
    }
    vertexKey_ = c.vertexKey_;
    pixelKey_ = c.pixelKey_;
    fixedVs_ = c.fixedVs_;
    fixedPs_ = c.fixedPs_;
    currentProgram_ = c.currentProgram_;
    currentVs_ = c.currentVs_;
    currentPs_ = c.currentPs_;
    currentSamplers_ = c.currentSamplers_;
    std::uint32_t programDirty = 0;
    // The saved program may have been deleted since. Zeroing the stage names as well makes
    // PrepareDraw see a new pair and ask ProgramFor again.
    if (currentProgram_ && std::none_of(programs_.begin(), programs_.end(),
                                        [&](const auto& p) { return p.second == currentProgram_; })) {
        currentProgram_ = currentVs_ = currentPs_ = 0;  // linked since and gone again
        programDirty = kDirtyProgram;
    }
    // Needed here because PrepareDraw calls glUseProgram only when the pair of stages changes.
    glUseProgram(currentProgram_);
    boundVertexBuffer_ = 0;
    // Marks pending at the save stay pending; the added ones cover GL state that was not saved.
    dirty_ = c.dirty_ | programDirty | kDirtyRaster | kDirtyVertexInput | kDirtyViewport;
    dirtySamplers_ = ~0u;
    dirtyTextures_ = ~0u;
    return complete;
}

}  // namespace gfx
