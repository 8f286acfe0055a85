/*
 * Compresses one tightly packed RGBA frame per call, keeping no state between calls, and replaces
 * the caller's vector with the encoded bytes only when the encoder succeeds.
 */
#include "studio/encode.h"

#include <turbojpeg.h>
#include <webp/encode.h>

namespace studio {

bool EncodeJpeg(const std::uint8_t* rgba, int width, int height, int quality,
                std::vector<std::uint8_t>* out) {
    tjhandle handle = tjInitCompress();
    if (!handle) return false;
    // Starting from null with size 0 makes tjCompress2 allocate the buffer itself, so tjFree has
    // to release it below.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(handle, rgba, width, width * 4, height, TJPF_RGBA, &jpeg, &size,
                                   TJSAMP_420, quality, TJFLAG_FASTDCT);
    if (status == 0) out->assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return status == 0;
}

bool EncodeLosslessWebp(const std::uint8_t* rgba, int width, int height, std::vector<std::uint8_t>* out) {
    WebPConfig config;
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, 0)) return false;
    config.exact = 1;  // keep the colour under transparent pixels too
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return false;
    // Set before the import, which would otherwise convert the pixels to YUV and lose their exact
    // values.
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    if (!WebPPictureImportRGBA(&picture, rgba, width * 4)) return false;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool ok = WebPEncode(&config, &picture) != 0;
    // Copied out before the clear below, which frees the writer's memory.
    if (ok) out->assign(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    WebPPictureFree(&picture);
    return ok;
}

}  // namespace studio
