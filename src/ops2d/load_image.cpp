// LoadImage: fills a texture slot from an image file named by the record (PNG, JPEG, BMP/DIB with or
// without run-length encoding, TGA, PPM, DDS, HDR or PFM), scaled to the slot's size with a smooth
// filter. A file that cannot be found, read or decoded
// leaves the slot unchanged and is reported in one log line naming it.
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/image_file.h"
#include "platform/os/asset_path.h"
#include "project/engine.h"
#include "project/record_messages.h"
#include "project/handlers.h"
#include "project/text_format.h"

namespace {

// The slot's level 0 receives `img` (already at the level's size), through a lock for A8R8G8B8
// slots (8-bit texels, float images clamped) and through a copy from a staging texture for slots of
// other formats: A32B32G32R32F for float images, so values outside 0..1 survive in float slots, else
// A8R8G8B8.
void WriteLevel0(gfx::Device& d, gfx::Texture& slot, const gfx::Image& img) {
    const bool floats = !img.rgbaFloat.empty() && slot.GetFormat() != gfx::FMT_A8R8G8B8;
    auto fill = [&](gfx::Texture& t) {
        gfx::LockedRect l;
        if (t.LockRect(0, &l, nullptr, 0) != gfx::D3D_OK) return false;
        for (int y = 0; y < img.height; ++y) {
            auto* row = static_cast<std::uint8_t*>(l.pBits) + std::size_t(y) * std::size_t(l.Pitch);
            const std::size_t first = std::size_t(y) * std::size_t(img.width) * 4;
            if (floats) {  // A32B32G32R32F holds R, G, B, A floats
                std::memcpy(row, img.rgbaFloat.data() + first, std::size_t(img.width) * 16);
                continue;
            }
            const std::uint8_t* src = img.rgba.data() + first;
            for (int x = 0; x < img.width; ++x) {  // RGBA → the B, G, R, A bytes of A8R8G8B8
                row[4 * x + 0] = src[4 * x + 2];
                row[4 * x + 1] = src[4 * x + 1];
                row[4 * x + 2] = src[4 * x + 0];
                row[4 * x + 3] = src[4 * x + 3];
            }
        }
        t.UnlockRect(0);
        return true;
    };
    if (slot.GetFormat() == gfx::FMT_A8R8G8B8) {
        fill(slot);
        return;
    }
    std::unique_ptr<gfx::Texture> staging =
        d.CreateTexture(std::uint32_t(img.width), std::uint32_t(img.height), 1, gfx::USAGE_RENDERTARGET,
                        floats ? gfx::FMT_A32B32G32R32F : gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT);
    if (staging && fill(*staging))
        d.StretchRect(staging->GetSurfaceLevel(0), nullptr, slot.GetSurfaceLevel(0), nullptr, gfx::TEXF_NONE);
}

}  // namespace

void OpLoadImage(Engine& e) {
    const int slot = P(e, 1);
    if (slot < 0 || slot > 255) return;
    const std::string name = project::RecordName(e.project.Current(), e.cursor);
    std::string path, why;
    if (!os::ResolveAssetPath(e.assetDir, name, &path, &why)) {
        project::ReportRecord(e, "\"" + name + "\": " + why);
        return;
    }
    std::vector<std::uint8_t> bytes;
    gfx::Image img;
    // The slot keeps what it holds.
    if (!project::ReadWholeFile(path, &bytes, &why)) {
        project::ReportRecord(e, why + "; the slot keeps its picture");  // `why` names the file
        return;
    }
    if (!gfx::DecodeImage(bytes, &img, &why)) {
        project::ReportRecord(e, "\"" + path + "\": " + why + "; the slot keeps its picture");
        return;
    }
    gfx::Texture* target = e.render.textureSlots[std::size_t(slot)];
    if (!target || !e.render.device) return;  // slots 59..255 hold no texture
    gfx::Surface* level0 = target->GetSurfaceLevel(0);
    if (!level0) return;
    gfx::Device& d = *e.render.device;
    WriteLevel0(d, *target, gfx::ResizeImage(img, level0->Width(), level0->Height()));
}
