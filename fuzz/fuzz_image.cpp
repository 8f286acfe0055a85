// Image files as LoadImage takes them: decoded from the file's bytes (every format the engine reads;
// in the web page, images baked by export-web) and scaled with the smooth filter to a texture
// slot's size.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_common.h"
#include "platform/gfx/image_file.h"

namespace {
void Check(const gfx::Image& img);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gfx::Image img;
    std::string why;
    // The page's reader first: images decoded on the host (export-web), as a server sends them.
    if (gfx::ReadBakedImage({data, size}, &img, &why))
        Check(img);
    else if (why.empty())
        fuzz::Fail("a refused baked image without a reason");
    why.clear();
    if (!gfx::DecodeImage({data, size}, &img, &why)) {
        if (why.empty()) fuzz::Fail("a refused image without a reason");
        return 0;
    }
    Check(img);
    return 0;
}

namespace {
void Check(const gfx::Image& img) {
    const std::size_t pixels = std::size_t(img.width) * std::size_t(img.height);
    if (img.width < 1 || img.height < 1 || img.rgba.size() != pixels * 4 ||
        (!img.rgbaFloat.empty() && img.rgbaFloat.size() != pixels * 4))
        fuzz::Fail("decoded " + std::to_string(img.width) + " x " + std::to_string(img.height) + " with " +
                   std::to_string(img.rgba.size()) + " bytes and " + std::to_string(img.rgbaFloat.size()) +
                   " floats");
    // Slots are 512 x 512; two small sizes, square and not, take the same filter paths faster. Large
    // images (a few hundred bytes of TGA or PNG can claim 16384 x 16384) are only decoded: scaling them
    // takes its time under the sanitizers without reaching other code. Above 256 x 256 pixels both
    // sizes are well below the image on each axis it is larger on, as they are from 1024 x 1024.
    if (pixels > (std::size_t(1) << 16)) return;
    for (const auto& [w, h] : {std::pair{32, 32}, std::pair{64, 16}}) {
        const gfx::Image scaled = gfx::ResizeImage(img, w, h);
        if (scaled.width != w || scaled.height != h || scaled.rgba.size() != std::size_t(w * h * 4))
            fuzz::Fail("resize to " + std::to_string(w) + " x " + std::to_string(h) + " gave " +
                       std::to_string(scaled.width) + " x " + std::to_string(scaled.height));
    }
}
}  // namespace
