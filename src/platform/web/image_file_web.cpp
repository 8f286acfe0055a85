// Image files in the page: the page has no image decoders; `opdemo export-web` decodes each image
// file a project names on the host and the page reads the texels in the file's place.
#include "platform/gfx/image_file.h"

namespace gfx {

bool DecodeImage(std::span<const std::uint8_t> bytes, Image* out, std::string* error) {
    if (!IsBakedImage(bytes)) {
        *out = Image{};
        *error = "not decoded on the host (the page reads images baked by opdemo export-web)";
        return false;
    }
    return ReadBakedImage(bytes, out, error);
}

}  // namespace gfx
