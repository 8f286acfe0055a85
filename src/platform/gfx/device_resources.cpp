// Textures, surfaces and buffers of the device layer: storage, locks and format conversion.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

#include "platform/gfx/device.h"
#include "platform/gfx/gl_formats.h"
#include "platform/gfx/work_meter.h"

namespace gfx {

// A result of 0 marks a format with no known texel size, depth formats included. Surface::LockRect
// refuses such a format, so no pitch or byte count is ever worked out from 0 there.
int BytesPerPixel(Format format) {
    switch (format) {
        case FMT_A8R8G8B8:
        case FMT_X8R8G8B8:
            return 4;
        case FMT_A16B16G16R16:
        case FMT_A16B16G16R16F:
            return 8;
        case FMT_A32B32G32R32F:
            return 16;
        default:
            return 0;
    }
}

// ---- Texture

Texture::~Texture() {
    // Without a device no GL call is made. Otherwise Forget runs while the GL names still exist,
    // and the levels' framebuffers go before the texture attached to them.
    if (!device_) return;
    device_->Forget(this);
    for (auto& s : levels_)
        if (s->fbo_) glDeleteFramebuffers(1, &s->fbo_);
    if (gl_) glDeleteTextures(1, &gl_);
}

bool Texture::IsDepth() const {
    return GlFormatOf(format_).depth;
}

// The texture keeps ownership of the surface. A level out of range gives null, which LockRect and
// UnlockRect turn into D3DERR_INVALIDCALL.
Surface* Texture::GetSurfaceLevel(int level) {
    if (level < 0 || level >= LevelCount()) return nullptr;
    return levels_[level].get();
}

// Storage is made on first use and only once, since storage_ is set before the work starts.
// System-memory pools fill system_ and get no GL texture; later code tells the two kinds apart by
// whether system_ is empty.
void Texture::EnsureStorage() {
    if (storage_ || !device_) return;
    storage_ = true;
    if (pool_ == POOL_SYSTEMMEM || pool_ == POOL_SCRATCH) {
        system_.resize(levels_.size());
        // Rows are packed without padding: a 16x8 level at 4 bytes per texel takes 512 bytes, all
        // zero at first.
        for (size_t i = 0; i < levels_.size(); ++i)
            system_[i].assign(size_t(levels_[i]->Width()) * levels_[i]->Height() * BytesPerPixel(format_), 0);
        return;
    }
    if (device_->IsEs()) return device_->EsTextureStorage(this);
    const GlFormat f = GlFormatOf(format_);
    glCreateTextures(GL_TEXTURE_2D, 1, &gl_);
    glTextureStorage2D(gl_, LevelCount(), f.internal, width_, height_);
    if (f.depth) {
        // Read as a texture, the depth value comes back in every channel.
        glTextureParameteri(gl_, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_DEPTH_COMPONENT);
        const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_RED};
        glTextureParameteriv(gl_, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        // Fresh GL storage is undefined (llvmpipe hands out zeros, which fails every depth test
        // until a clear): a new depth buffer starts at the far plane, stencil 0.
        const GLuint farStencilZero = 0xFFFFFF00u;  // depth in the upper 24 bits
        for (int level = 0; level < LevelCount(); ++level)
            glClearTexImage(gl_, level, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, &farStencilZero);
    } else if (format_ == FMT_X8R8G8B8) {
        // The fourth byte is stored as uploaded, but sampling sees alpha as one.
        glTextureParameteri(gl_, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
}

int Texture::LockRect(int level, LockedRect* locked, const Rect* rect, std::uint32_t flags) {
    Surface* s = GetSurfaceLevel(level);
    return s ? s->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

int Texture::UnlockRect(int level) {
    Surface* s = GetSurfaceLevel(level);
    return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

// ---- Surface

Format Surface::GetFormat() const {
    return owner_->GetFormat();
}

// Each check comes before storage or staging is touched, so a refused lock changes nothing. The
// rectangle and flags are kept because UnlockRect takes no arguments and needs both for the
// upload.
int Surface::LockRect(LockedRect* locked, const Rect* rect, std::uint32_t flags) {
    Texture* t = owner_;
    const int bpp = BytesPerPixel(t->format_);
    if (locked_ || !t->device_ || bpp == 0 || !locked) return D3DERR_INVALIDCALL;
    Rect r{0, 0, width_, height_};
    if (rect) {
        r = *rect;
        // An empty or overhanging rectangle is refused, not clipped.
        if (r.left < 0 || r.top < 0 || r.right > width_ || r.bottom > height_ || r.left >= r.right ||
            r.top >= r.bottom)
            return D3DERR_INVALIDCALL;
    }
    t->EnsureStorage();
    if (!t->system_.empty()) {
        // System memory: the caller writes the level's bytes directly.
        std::uint8_t* base = t->system_[level_].data();
        locked->Pitch = width_ * bpp;
        // Pitch spans the whole level here. With a width of 64 and 4 bytes per texel it is 256, so
        // a rectangle at left 3, top 2 starts at byte 2 * 256 + 3 * 4 = 524.
        locked->pBits = base + size_t(r.top) * locked->Pitch + size_t(r.left) * bpp;
    } else {
        // GPU level: a staging copy of the rectangle, written back on unlock. A discarding lock
        // does not read the old texels.
        const size_t bytes = size_t(r.right - r.left) * (r.bottom - r.top) * bpp;
        // A null answer sends this lock to the surface's own staging_; usesShared_ remembers the
        // choice so that UnlockRect reads the same area.
        std::vector<std::uint8_t>* area = t->device_->AcquireStaging();
        usesShared_ = area != nullptr;
        if (!area) area = &staging_;
        // The area only grows and is not cleared, so a discarding lock may show old bytes. The
        // caller must fill the whole rectangle, as all of it is uploaded.
        if (area->size() < bytes) area->resize(bytes);
        if (!(flags & LOCK_DISCARD) && t->device_->IsEs()) {
            t->device_->EsReadLevel(this, r, area->data(), true);
        } else if (!(flags & LOCK_DISCARD)) {
            const GlFormat f = GlFormatOf(t->format_);
            // Packed rows must match Pitch: with an alignment of 8, a row of 3 four-byte texels
            // would take 16 bytes instead of 12.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTextureSubImage(t->gl_, level_, r.left, r.top, 0, r.right - r.left, r.bottom - r.top, 1,
                                 f.format, f.type, GLsizei(area->size()), area->data());
        }
        // Unlike the system-memory case, pitch follows the rectangle: 10 texels of 4 bytes give
        // 40, whatever the level's width.
        locked->Pitch = (r.right - r.left) * bpp;
        locked->pBits = area->data();
    }
    locked_ = true;
    lockFlags_ = flags;
    lockRect_ = r;
    return D3D_OK;
}

int Surface::UnlockRect() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    Texture* t = owner_;
    // System-memory writes went straight into the level, so there is nothing to upload.
    if (!t->device_ || !t->system_.empty()) return D3D_OK;
    std::vector<std::uint8_t>* area = usesShared_ ? t->device_->SharedStaging() : &staging_;
    if (!(lockFlags_ & LOCK_READONLY) && t->device_->IsEs()) {
        // For byte formats this swaps red and blue in place, so the staging bytes are no longer in
        // the caller's order afterwards.
        t->device_->EsUploadLevel(this, lockRect_, area->data());
    } else if (!(lockFlags_ & LOCK_READONLY)) {
        const GlFormat f = GlFormatOf(t->format_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTextureSubImage2D(t->gl_, level_, lockRect_.left, lockRect_.top, lockRect_.right - lockRect_.left,
                            lockRect_.bottom - lockRect_.top, f.format, f.type, area->data());
        if (WorkMeter* meter = t->device_->Meter())
            meter->Uploaded(std::uint64_t(lockRect_.right - lockRect_.left) *
                            std::uint64_t(lockRect_.bottom - lockRect_.top) * BytesPerPixel(t->format_));
    }
    // Released only now, because the upload above still reads from the area.
    if (usesShared_) t->device_->ReleaseStaging();
    usesShared_ = false;
    return D3D_OK;
}

// ---- Buffers

Buffer::~Buffer() {
    if (!device_) return;
    device_->Forget(this);
    if (gl_) glDeleteBuffers(1, &gl_);
}

// gl_ must already name a buffer; only its data store is made here. On ES a zeroed shadow copy is
// kept beside it, which lets later locks read without asking the GPU.
void Buffer::EnsureStorage() {
    if (storage_ || !device_) return;
    storage_ = true;
    if (device_->IsEs()) {
        esShadow_.assign(size_, 0);
        glBufferData(device_->EsBindForWriting(this), size_, esShadow_.data(), GL_DYNAMIC_DRAW);
        // Writing an index buffer displaces the element array binding that draws use; this puts
        // the current one back.
        device_->EsBufferDone(this);
        return;
    }
    glNamedBufferData(gl_, size_, nullptr, GL_DYNAMIC_DRAW);
}

int Buffer::Lock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags) {
    if (locked_ || !device_ || !data || offset > size_) return D3DERR_INVALIDCALL;
    // Size 0 means up to the end: offset 64 in a 256-byte buffer locks 192 bytes.
    if (size == 0) size = size_ - offset;
    // Comparing with the remainder avoids the wrap that offset + size could suffer; the check
    // above keeps the subtraction from going below zero.
    if (size > size_ - offset) return D3DERR_INVALIDCALL;
    EnsureStorage();
    // Reached only when offset equals size_. GL refuses to map a zero-length range, and emptyLock_
    // tells Unlock that nothing was mapped.
    if (size == 0) {
        // Nothing to map; hand out a valid pointer all the same.
        static std::uint8_t empty[16];
        *data = empty;
        locked_ = true;
        emptyLock_ = true;
        return D3D_OK;
    }
    GLbitfield access = GL_MAP_WRITE_BIT;
    if (flags & LOCK_READONLY) access = GL_MAP_READ_BIT;
    // Discard wins if both flags are given. No-overwrite skips GL's wait for queued draws, so the
    // caller must leave alone the bytes those draws read.
    if (flags & LOCK_DISCARD)
        access |= GL_MAP_INVALIDATE_BUFFER_BIT;
    else if (flags & LOCK_NOOVERWRITE)
        access |= GL_MAP_UNSYNCHRONIZED_BIT;
    if (device_->IsEs()) {
        // The lock hands out the copy; the unlock writes the locked bytes to the buffer.
        *data = esShadow_.data() + offset;
        lockOffset_ = offset;
        lockSize_ = size;
        lockFlags_ = flags;
    } else {
        *data = glMapNamedBufferRange(gl_, offset, size, access);
    }
    // Returning before locked_ is set leaves the buffer free to be locked again after a failed
    // map.
    if (!*data) return D3DERR_INVALIDCALL;
    // Counts the whole locked range at lock time, however much the caller then writes.
    if (WorkMeter* meter = device_->Meter(); meter && !(flags & LOCK_READONLY)) meter->Uploaded(size);
    locked_ = true;
    emptyLock_ = false;
    return D3D_OK;
}

int Buffer::Unlock() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    if (!emptyLock_ && device_ && device_->IsEs()) {
        if (!(lockFlags_ & LOCK_READONLY)) {
            const GLenum target = device_->EsBindForWriting(this);
            // A discarding lock drops the old storage, so draws still queued keep their bytes.
            if (lockFlags_ & LOCK_DISCARD) glBufferData(target, size_, nullptr, GL_DYNAMIC_DRAW);
            // Only the locked range is sent: offset 64 and size 32 copy shadow bytes 64 to 95.
            glBufferSubData(target, lockOffset_, lockSize_, esShadow_.data() + lockOffset_);
            device_->EsBufferDone(this);
        }
    } else if (!emptyLock_ && device_) {
        glUnmapNamedBuffer(gl_);
    }
    return D3D_OK;
}

}  // namespace gfx
