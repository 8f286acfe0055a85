// The engine's shared render resources: the device and everything operators share for the whole
// run (depth texture, geometry slots, quad and particle buffers, font, procedural textures, copy,
// scratch and slot targets, read-back texture), plus the view, world, projection and viewport state
// of the state helpers (state_helpers.h). One plain struct, held by the Engine.
//
// The large buffers (geometry slot storage, the particle corner buffer, the 4096 scratch target, the
// read-back texture) are created with the others but take their memory on first use, at full
// capacity, so start-up stays small without changing what any operator sees.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/gfx/device.h"
#include "render/image_programs.h"
#include "render/quad_state.h"

namespace os {
struct MessageLog;
}
namespace res {
class Resources;
}

namespace render {

// The screen the projects are written for: every position, size and step a project states in screen
// pixels is in pixels of this 1280 x 720 screen. The back buffer may be larger or smaller (offline
// rendering at another output size); ScreenSize says how those pixels map onto it.
inline constexpr double kScreenWidth = 1280.0;
inline constexpr int kScreenHeight = 720;

inline constexpr int kGeometrySlots = 64;
inline constexpr std::uint32_t kSlotVertices = 262'144;
inline constexpr std::uint32_t kVertexSize = 68;
inline constexpr std::uint32_t kSlotIndices = 1'572'864;
inline constexpr std::uint32_t kParticleCornerCount = 1'572'864;
inline constexpr int kTextureSlotCount = 59;   // slots 0..58 hold textures
inline constexpr int kTextureSlotTable = 256;  // slot numbers 0..255 are addressable
inline constexpr int kScratchCount = 8;        // 32 .. 4096
inline constexpr std::size_t kReadbackBufferSize = 16'777'216;
inline constexpr int kFontHeaderSize = 5;
inline constexpr int kGlyphWidthCount = 288;
inline constexpr std::size_t kTextBufferSize = 10'000;

// The back buffer's size and how the engine's screen and slot pixels map onto the device's.
struct ScreenSize {
    int width = 1280, height = 720;  // the back buffer in device pixels
    int slotScale = 1;               // texture slots are made this many times the size a project asks
    double ScaleX() const { return width / kScreenWidth; }
    double ScaleY() const { return height / double(kScreenHeight); }
    // The mip levels a texture made at the slot scale is finer than its size (0, 1 or 2).
    float SlotDetailLevels() const { return float(std::log2(double(std::max(1, slotScale)))); }
    bool Default() const { return width == 1280 && height == 720 && slotScale == 1; }
};

// The largest copy texture made: a copy set at a huge back buffer stops there.
inline constexpr std::uint32_t kMaxCopyEdge = 16384;


// A length of `pixels` project pixels in device pixels at `scale`, to the nearest pixel (exact at 1).
inline std::uint32_t ScaledPixels(std::int64_t pixels, double scale) {
    return std::uint32_t(scale == 1.0 ? pixels : std::int64_t(std::llround(double(pixels) * scale)));
}

// The copy textures are copies of the screen: a larger back buffer makes each set larger by the same
// factor, so a copy keeps its share of the screen's pixels (512, 1024, 2048 at 1280 x 720).
inline std::uint32_t CopySetEdge(const ScreenSize& screen, int set) {
    return std::min(kMaxCopyEdge, ScaledPixels(std::int64_t(512) << set, screen.ScaleY()));
}

struct GeometrySlot {
    std::unique_ptr<gfx::VertexBuffer> vertices;
    std::unique_ptr<gfx::IndexBuffer> indices;
    std::int32_t vertexCount = 0, indexCount = 0, primitiveCount = 0;
};

// View, world, projection and viewport state of the state helpers.
struct ViewState {
    gfx::Matrix cameraView;                         // CameraViewMatrix
    gfx::Matrix savedCameraView;                    // the camera view saved by the camera operators
    gfx::Matrix endFrameView;                       // the view set at the end of each frame
    gfx::Matrix sceneWorld;                         // SceneWorldMatrix
    gfx::Matrix projection;                         // ProjectionMatrix
    gfx::Matrix lightView;                          // LightViewMatrix (the last light camera's view)
    gfx::Matrix storedViewWorld{{}};                // StoredViewWorldMatrix (zero until stored)
    gfx::Viewport viewport{0, 0, 1280, 720, 0, 1};  // the last viewport asked for by SetViewportMode
    float scale2D[2] = {1, 1};                      // Scale2D: horizontal, vertical
    std::int32_t alphaWriteFlag = 1;                // AlphaWriteFlag
};

struct Resources {
    // The device first, so it is destroyed last.
    std::unique_ptr<gfx::Device> device;

    gfx::Surface* backBufferSurface = nullptr;   // BackBufferSurface
    std::unique_ptr<gfx::Texture> depthTexture;  // 2048 x 2048, the depth buffer of every target
    gfx::Material defaultMaterial;
    gfx::Light defaultLight;

    std::array<GeometrySlot, kGeometrySlots> geometry;
    std::int32_t lastSlotIndex = -1;  // LastSlotIndex
    std::unique_ptr<gfx::VertexBuffer> quadVertices;
    std::unique_ptr<gfx::IndexBuffer> quadIndices;
    std::unique_ptr<gfx::VertexBuffer> particleCorners;  // filled on first use (ParticleCornerBuffer)
    bool particleCornersFilled = false;

    std::unique_ptr<gfx::Texture> fontTexture;
    std::array<std::int8_t, kGlyphWidthCount> glyphWidths{};               // GlyphWidths
    std::array<std::unique_ptr<gfx::Texture>, kScratchCount> scratch;      // ScratchTextures 32..4096
    std::array<std::array<std::unique_ptr<gfx::Texture>, 3>, 3> copySets;  // 512, 1024, 2048
    std::array<gfx::Texture*, 3> copyTextures{};                           // C0, C1, C2
    // The sets at the texture slots' scale (--slot-scale) where that differs from the screen's:
    // while a slot is the target, C0..C2 are these, so a slot's copy keeps its size relation.
    std::array<std::array<std::unique_ptr<gfx::Texture>, 3>, 3> slotCopySets;
    int copySet = 0;  // the active set: 0 (512), 1 (1024), 2 (2048)
    std::array<std::unique_ptr<gfx::Texture>, kTextureSlotCount> slotTextures;
    // A slot texture released by RecreateSlot while it was the render target: drawing goes on into
    // it (no slot shows it) until the target changes; kept alive here so the device never draws
    // into a freed surface, and never handed to the back buffer.
    std::unique_ptr<gfx::Texture> orphanedTarget;
    std::array<gfx::Texture*, kTextureSlotTable> textureSlots{};  // TextureSlots; 59..255 empty
    std::array<std::int32_t, kTextureSlotCount> textureSlotSizes{};
    std::unique_ptr<gfx::Texture> desktopTexture, blankTexture, spotTexture, ringTexture, plasmaTexture;
    std::unique_ptr<gfx::Texture> readbackTexture;  // system memory; its levels exist once locked
    std::vector<std::uint8_t> readbackBuffer;       // ReadbackBuffer; sized on first use (ReadbackBytes)
    std::int32_t readbackSize = 0;                  // edge of the image in ReadbackBuffer (0: none yet)
    std::array<std::uint8_t, kTextBufferSize> textBuffer{};  // the text operators' page, zero-terminated

    ScreenSize screen;  // from CreateOptions: the back buffer and the slot scale
    ViewState view;
    QuadState quad;  // current target slot, binding lock, copy filter and mip flag

    // The built-in image programs with their device programs, made at device creation.
    ImagePrograms imagePrograms;
};

struct CreateOptions {
    gfx::DeviceOptions device;  // back buffer 1280 x 720; headless unless device.context.window
    int slotScale = 1;          // texture slots (and their read-back) at this many times their size
    // Test seam: returns true to make the creation of `what` ("vertex", "index", "font", "slot")
    // number `index` fail as the device would.
    std::function<bool(std::string_view what, int index)> refuse;
};

// Creates the device and every shared resource in their fixed order. False when the device cannot
// be created (the caller shows "Direct3D9 init error"); `error` then says why. Failures of single
// resources are shown through `messages` as they happen and creation goes on.
bool CreateDeviceAndResources(Resources& r, const CreateOptions& options, os::MessageLog& messages,
                              const res::Resources* raw, std::string* error = nullptr);

// Writes an n x n image of 32-bit pixels (rows without gaps) into level 0 of `texture`.
void UploadSquareImage(const std::uint32_t* pixels, gfx::Texture* texture, int n);
// 512 x 512 1-bit image (rows of 64 bytes, most significant bit leftmost) → 32-bit pixels,
// 0xFFFFFFFF for a set bit, 0 for a clear one. `bits` holds 32,768 bytes; a shorter span reads as 0.
void ExpandBitmap1(const std::uint8_t* bits, std::size_t size, std::uint32_t* out);
// GlyphWidths from the expanded 512 x 512 font pixels.
void MeasureGlyphWidths(const std::uint32_t* pixels, std::array<std::int8_t, kGlyphWidthCount>& widths);

// The procedural textures' level-0 pixels.
std::vector<std::uint32_t> SpotPixels();
std::vector<std::uint32_t> RingPixels();
std::vector<std::uint32_t> PlasmaPixels();

// The particle corner buffer, filled on the first call: vertex n has position (0, 0, 0),
// u = n div 6, v = n mod 6.
gfx::VertexBuffer* ParticleCornerBuffer(Resources& r);
// The 16 MB read-back buffer, allocated on the first call.
std::uint8_t* ReadbackBytes(Resources& r);

// Points C0, C1, C2 at the active set made for the current target (the screen or a slot); call it
// whenever the set or the target changes.
void PointCopyTextures(Resources& r);
// How many texels of the active copy set stand for one texel of its 1280 x 720 size (512, 1024 or
// 2048): 1 at that size, 3 at 3840 x 2160. Filter amounts stated in copy texels or copy mip levels
// are scaled by it.
double CopyTexelScale(const Resources& r);
// The active copy set's edge at the 1280 x 720 size: 512, 1024 or 2048.
float NominalCopyEdge(const Resources& r);

}  // namespace render
