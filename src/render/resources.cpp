/*
 * Builds the graphics resources that drawing works with and generates the pictures some of them
 * hold. Creation follows a fixed order because later steps use earlier ones: the device comes
 * first, sizes follow the screen record, and the copy pointers need the copy textures. A missing
 * device ends it with false; after other failures it goes on with the entry left empty. Resources
 * owns the objects, while its slot and copy tables hold plain pointers to them. The particle
 * corners and the read-back bytes are prepared on first use.
 */
#include "render/resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "platform/os/messages.h"
#include "platform/res/resources.h"
#include "render/state_helpers.h"

namespace render {

using namespace gfx;

void UploadSquareImage(const std::uint32_t* pixels, Texture* texture, int n) {
    if (!texture || !pixels || n <= 0) return;
    Surface* s = texture->GetSurfaceLevel(0);
    if (!s || s->Width() < n || s->Height() < n) return;
    LockedRect l;
    if (texture->LockRect(0, &l, nullptr, LOCK_DISCARD) != D3D_OK) return;
    // Rows are copied one by one because Pitch, the byte distance between texture rows, may exceed
    // the n * 4 bytes of an image row.
    for (int row = 0; row < n; ++row)
        std::memcpy(static_cast<std::uint8_t*>(l.pBits) + std::size_t(row) * l.Pitch,
                    pixels + std::size_t(row) * n, std::size_t(n) * 4);
    texture->UnlockRect(0);
}

void ExpandBitmap1(const std::uint8_t* bits, std::size_t size, std::uint32_t* out) {
    for (int i = 0; i < 512 * 512; ++i) {
        const std::size_t byte = std::size_t(i) / 8;
        // Bits are read highest first: texel 10 is byte 1, shift 5. Texels past the end count as
        // 0, and the size test comes first, so a null pointer with size 0 is not read.
        const bool set = byte < size && ((bits[byte] >> (7 - i % 8)) & 1);
        out[i] = set ? 0xFFFFFFFFu : 0u;
    }
}

void MeasureGlyphWidths(const std::uint32_t* pixels, std::array<std::int8_t, kGlyphWidthCount>& widths) {
    widths.fill(0);
    for (int k = 0; k < 256; ++k) {
        // Glyphs run down the columns first: character 32 + k is in cell column k / 16, row k % 16.
        const int x0 = (k / 16) * 32, y0 = (k % 16) * 32;
        int width = -1;
        // The last column with a lit texel wins, so the scan does not stop at the first one found.
        // x = 32 is the next cell's first column; a lit texel there gives 32.
        for (int x = 0; x <= 32; ++x) {
            if (x0 + x >= 512) break;  // the rightmost cells have no texel beyond them
            for (int y = 0; y < 32; ++y)
                if (pixels[std::size_t(y0 + y) * 512 + x0 + x]) {
                    width = x;
                    break;
                }
        }
        // An empty cell gets 24. Entries are stored by character code, so 0..31 stay 0: 'A' is 65,
        // so k = 33, found in cell column 2, row 1.
        widths[32 + k] = std::int8_t(width < 0 ? 24 : width);
    }
}

namespace {

// Repeats v in all four bytes, alpha included: 127 gives 0x7F7F7F7F. v has to lie in 0..255, or it
// would spill into the neighbouring byte.
std::uint32_t Grey(int v) {
    return std::uint32_t(v) * 0x01010101u;
}

// Distance from the centre texel (256, 256), rounded to single precision.
float CentreDistance(int c, int r) {
    const int x = c - 256, y = r - 256;
    return std::sqrt(float(x * x + y * y));
}

}  // namespace

std::vector<std::uint32_t> SpotPixels() {
    std::vector<std::uint32_t> p(512 * 512);
    for (int r = 0; r < 512; ++r)
        for (int c = 0; c < 512; ++c) {
            const float d = CentreDistance(c, r);
            // Brightest at the centre and one step darker per texel: d = 100.5 gives int(154.5) =
            // 154. Past 255 the test gives 0 instead of a negative grey.
            p[std::size_t(r) * 512 + c] = Grey(d <= 255.0f ? int(255.0f - d) : 0);
        }
    return p;
}

std::vector<std::uint32_t> RingPixels() {
    std::vector<std::uint32_t> p(512 * 512);
    for (int r = 0; r < 512; ++r)
        for (int c = 0; c < 512; ++c) {
            const float d = CentreDistance(c, r);
            p[std::size_t(r) * 512 + c] = Grey(d <= 255.0f ? int(d) : 255);
        }
    return p;
}

std::vector<std::uint32_t> PlasmaPixels() {
    std::vector<std::uint32_t> p(256 * 256);
    // One full period over 256 texels, so the picture tiles without a seam. The sum spans 0 to
    // 254: r = c = 64 gives 63.5 + 127 + 63.5 = 254, and r = c = 192 gives 0.
    const double k = 2 * std::numbers::pi / 256;
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c)
            p[std::size_t(r) * 256 + c] = Grey(int(63.5 * std::sin(k * r) + 127 + 63.5 * std::sin(k * c)));
    return p;
}

VertexBuffer* ParticleCornerBuffer(Resources& r) {
    if (!r.particleCorners) return nullptr;
    if (!r.particleCornersFilled) {
        // Set before the lock, so a failed lock is not tried again and the buffer is still
        // returned.
        r.particleCornersFilled = true;
        void* data = nullptr;
        if (r.particleCorners->Lock(0, 0, &data, 0) == D3D_OK) {
            auto* f = static_cast<float*>(data);
            for (std::uint32_t n = 0; n < kParticleCornerCount; ++n, f += 5) {
                f[0] = f[1] = f[2] = 0;
                // Integer division groups the vertices by six: n = 13 gives 2 here and 1 in the
                // next field.
                f[3] = float(n / 6);
                f[4] = float(n % 6);
            }
            r.particleCorners->Unlock();
        }
    }
    return r.particleCorners.get();
}

std::uint8_t* ReadbackBytes(Resources& r) {
    if (r.readbackBuffer.empty()) r.readbackBuffer.resize(kReadbackBufferSize);
    return r.readbackBuffer.data();
}

bool CreateDeviceAndResources(Resources& r, const CreateOptions& options, os::MessageLog& messages,
                              const res::Resources* raw, std::string* error) {
    auto refused = [&](std::string_view what, int index) {
        return options.refuse && options.refuse(what, index);
    };
    // 1-2. The device and its context.
    std::string why;
    r.device = Device::Create(options.device, &why);
    if (!r.device) {
        if (error) *error = why;
        return false;
    }
    Device& d = *r.device;

    r.screen = ScreenSize{options.device.backBufferWidth, options.device.backBufferHeight,
                          std::max(1, options.slotScale)};
    r.view.viewport.Width = std::uint32_t(r.screen.width);
    r.view.viewport.Height = std::uint32_t(r.screen.height);

    // 3. One depth texture, the depth buffer of every target: 2048 x 2048, or as large as a larger
    // back buffer or scaled slot needs.
    const std::uint32_t slotEdge = 2048u * std::uint32_t(r.screen.slotScale);
    // Direct3D 9 needs a depth surface at least as large as the render target in both directions:
    // at scale 1 a 2560 x 1440 back buffer gives 2560 x 2048.
    r.depthTexture = d.CreateTexture(std::max(slotEdge, std::uint32_t(r.screen.width)),
                                     std::max(slotEdge, std::uint32_t(r.screen.height)), 1,
                                     USAGE_DEPTHSTENCIL, FMT_INTZ, POOL_DEFAULT);
    if (r.depthTexture) d.SetDepthStencilSurface(r.depthTexture->GetSurfaceLevel(0));

    // 4. Default material and light.
    r.defaultMaterial = Material{};
    r.defaultMaterial.Diffuse = {1, 1, 1, 1};
    r.defaultMaterial.Ambient = {1, 1, 1, 1};
    r.defaultLight = Light{};
    r.defaultLight.Type = LIGHT_DIRECTIONAL;
    r.defaultLight.Ambient = {1, 1, 1, 1};

    // 5. Transparent black.
    d.Clear(0, nullptr, CLEAR_TARGET, 0x00000000, 1, 0);

    // 6. Fixed matrices.
    r.view.cameraView = Identity();
    r.view.savedCameraView = Identity();
    r.view.endFrameView = Identity();
    r.view.sceneWorld = BaseMatrix();

    // 8. The built-in image programs, in their fixed order; the log names any that fails.
    std::string programErrors;
    if (!CreateImagePrograms(d, &r.imagePrograms, &programErrors))
        messages.Log("built-in image programs:\n" + programErrors);

    // 9. Geometry slots: the buffers exist now, their storage comes on first use.
    int made = 0;
    for (; made < kGeometrySlots; ++made) {
        GeometrySlot& g = r.geometry[made];
        g.vertexCount = g.indexCount = g.primitiveCount = 0;
        if (!refused("vertex", made))
            g.vertices = d.CreateVertexBuffer(kSlotVertices * kVertexSize, USAGE_WRITEONLY, kFvfVertex68,
                                              POOL_DEFAULT, nullptr, true);
        if (g.vertices && !refused("index", made))
            g.indices = d.CreateIndexBuffer(kSlotIndices * 4, USAGE_WRITEONLY, FMT_INDEX32, POOL_DEFAULT,
                                            nullptr, true);
        if (!g.vertices || !g.indices) {
            g.vertices.reset();
            g.indices.reset();
            messages.Show("", std::to_string(made));
            break;
        }
    }
    // The loop stops at the first failure, so usable slots are contiguous: failing at 40 gives 39,
    // and failing at 0 gives -1, which makes FillGeometryBuffers reject every slot.
    r.lastSlotIndex = made - 1;

    // 10. Quad pair and particle corner buffer (filled on first use).
    r.quadVertices = d.CreateVertexBuffer(4 * kVertexSize, USAGE_WRITEONLY, kFvfVertex68, POOL_DEFAULT);
    r.quadIndices = d.CreateIndexBuffer(6 * 4, USAGE_WRITEONLY, FMT_INDEX32, POOL_DEFAULT);
    r.particleCorners = d.CreateVertexBuffer(kParticleCornerCount * 20, USAGE_WRITEONLY, kFvfVertex20,
                                             POOL_DEFAULT, nullptr, true);
    r.particleCornersFilled = false;

    // 11. Font and textures.
    std::vector<std::uint32_t> pixels(512 * 512);
    if (!refused("font", 0)) r.fontTexture = d.CreateTexture(512, 512, 0, 0, FMT_A8R8G8B8, POOL_MANAGED);
    if (!r.fontTexture) messages.Show("", "font texture creation error");
    const res::Bytes font = raw ? raw->Find(res::kFontBitmap) : res::Bytes{};
    const std::uint8_t* bits =
        font.size() > std::size_t(kFontHeaderSize) ? font.data() + kFontHeaderSize : nullptr;
    // 512 * 512 bits are 32768 bytes. Without font data beyond the header, the pixels all become 0
    // and each measured width is 24.
    const std::size_t bitsSize = bits ? std::min<std::size_t>(font.size() - kFontHeaderSize, 32768) : 0;
    ExpandBitmap1(bits, bitsSize, pixels.data());
    MeasureGlyphWidths(pixels.data(), r.glyphWidths);
    UploadSquareImage(pixels.data(), r.fontTexture.get(), 512);

    for (int i = 0; i < kScratchCount; ++i) {
        // Edges run 32, 64, 128 and so on; CopyTargetToScratch relies on this order for its index.
        const std::uint32_t size = 32u << i;
        r.scratch[i] = d.CreateTexture(size, size, 0, USAGE_RENDERTARGET, FMT_A32B32G32R32F, POOL_DEFAULT,
                                       nullptr, true);
    }
    // The copy sets follow the back buffer; for the slots, the slot scale (the same sets when equal).
    for (int set = 0; set < 3; ++set)
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t edge = CopySetEdge(r.screen, set);
            const std::uint32_t slotEdge =
                std::min(kMaxCopyEdge, (512u << set) * std::uint32_t(r.screen.slotScale));
            r.copySets[set][k] = d.CreateTexture(edge, edge, 0, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT,
                                                 nullptr, true);
            // Left empty when the sizes agree; PointCopyTextures takes that as the sign to use the
            // screen's set.
            if (slotEdge != edge)
                r.slotCopySets[set][k] = d.CreateTexture(slotEdge, slotEdge, 0, USAGE_RENDERTARGET,
                                                         FMT_A8R8G8B8, POOL_DEFAULT, nullptr, true);
        }
    r.copySet = 0;
    // Has to follow the loop above, since it stores the addresses of textures made there.
    PointCopyTextures(r);
    r.textureSlots.fill(nullptr);
    const std::uint32_t slotSize = 512u * std::uint32_t(r.screen.slotScale);
    for (int i = 0; i < kTextureSlotCount; ++i) {
        int result = D3D_OK;
        if (refused("slot", i))
            result = D3DERR_OUTOFVIDEOMEMORY;
        else
            r.slotTextures[i] = d.CreateTexture(slotSize, slotSize, 0, USAGE_RENDERTARGET, FMT_A8R8G8B8,
                                                POOL_DEFAULT, &result, true);
        // Unlike a geometry slot, a failed texture slot does not stop the loop; it stays null and
        // its size is still recorded.
        if (!r.slotTextures[i])
            messages.Show("tex", std::to_string(result));
        else
            r.slotTextures[i]->SetDetailLevels(r.screen.SlotDetailLevels());
        r.textureSlots[i] = r.slotTextures[i].get();
        r.textureSlotSizes[i] = std::int32_t(slotSize);
    }
    r.desktopTexture = d.CreateTexture(1024, 1024, 0, USAGE_DYNAMIC, FMT_A8R8G8B8, POOL_DEFAULT);
    r.blankTexture = d.CreateTexture(32, 32, 0, USAGE_DYNAMIC, FMT_A8R8G8B8, POOL_DEFAULT);
    r.spotTexture = d.CreateTexture(512, 512, 0, USAGE_DYNAMIC, FMT_A8R8G8B8, POOL_DEFAULT);
    r.ringTexture = d.CreateTexture(512, 512, 0, USAGE_DYNAMIC, FMT_A8R8G8B8, POOL_DEFAULT);
    r.plasmaTexture = d.CreateTexture(256, 256, 0, USAGE_DYNAMIC, FMT_A8R8G8B8, POOL_DEFAULT);
    const std::vector<std::uint32_t> blank(32 * 32, 0x00FFFFFFu);
    UploadSquareImage(blank.data(), r.blankTexture.get(), 32);
    UploadSquareImage(SpotPixels().data(), r.spotTexture.get(), 512);
    UploadSquareImage(RingPixels().data(), r.ringTexture.get(), 512);
    UploadSquareImage(PlasmaPixels().data(), r.plasmaTexture.get(), 256);

    // 13. Render target 0 as created.
    r.backBufferSurface = d.GetRenderTarget(0);

    // 15. Read-back texture (system memory: its levels are allocated when first locked).
    r.readbackTexture = d.CreateTexture(2048, 2048, 0, USAGE_DYNAMIC, FMT_A8R8G8B8, POOL_SYSTEMMEM);
    return true;
}

// Must run again after copySet or the current target slot changes, or copyTextures keeps pointing
// at the former set.
void PointCopyTextures(Resources& r) {
    const std::size_t set = std::size_t(std::clamp(r.copySet, 0, 2));
    const bool slot = r.quad.currentTargetSlot >= 0 && r.slotCopySets[set][0];
    for (std::size_t k = 0; k < 3; ++k)
        r.copyTextures[k] = slot ? r.slotCopySets[set][k].get() : r.copySets[set][k].get();
    // A copy is as fine as the target it copies, so it is sampled as the target's texels are (the
    // screen's sets serve the slots too when their sizes are equal).
    const float detail = r.quad.currentTargetSlot >= 0 ? r.screen.SlotDetailLevels() : 0.0f;
    // Set on each call, because one texture may serve the screen and the slots in turn, with
    // different detail levels.
    for (gfx::Texture* t : r.copyTextures)
        if (t) t->SetDetailLevels(detail);
}

double CopyTexelScale(const Resources& r) {
    const gfx::Texture* c0 = r.copyTextures[0];
    if (!c0) return 1.0;
    // Real texels per nominal texel along an edge: a 1024 wide C0 in set 0 gives 1024 / 512 = 2.
    return double(c0->Width()) / double(NominalCopyEdge(r));
}

float NominalCopyEdge(const Resources& r) {
    // Gives 512, 1024 or 2048 for sets 0, 1 and 2; a copySet of 5 is clamped to 2 and gives 2048.
    return float(512 << std::clamp(r.copySet, 0, 2));
}

}  // namespace render
