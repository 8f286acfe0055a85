/*
 * Keeps a project as two byte images of equal size and reads and writes little-endian numbers in
 * them. Load fills the master; BeginFrame copies it to the other image, which stays current until
 * EndFrame, so writes to the current image during a frame do not reach the master. The number
 * accessors test the range with InImage before touching a byte.
 */
#include "project/record_store.h"

#include <cstring>

namespace project {

ProjectBuffer::ProjectBuffer() {
    images_[0].assign(kImageSize, 0);
    images_[1].assign(kImageSize, 0);
    WriteInt16(Master(), 0, 1);
}

bool ProjectBuffer::Load(std::span<const std::uint8_t> blob, std::string* error) {
    if (blob.size() > static_cast<size_t>(kImageSize)) {
        if (error) {
            *error = "project of " + std::to_string(blob.size()) + " bytes does not fit the " +
                     std::to_string(kImageSize) + "-byte project image";
        }
        return false;
    }
    if (!blob.empty()) std::memcpy(Master(), blob.data(), blob.size());
    ++loads_;
    return true;
}

void ProjectBuffer::BeginFrame() {
    // A second call within a frame would copy the master over values the frame has already
    // written.
    if (InFrame()) return;
    const int frame = 1 - master_;
    std::memcpy(images_[frame].data(), images_[master_].data(), kImageSize);
    current_ = frame;
}

void ProjectBuffer::EndFrame() { current_ = master_; }

std::int16_t ReadInt16(const std::uint8_t* image, std::int64_t offset) {
    if (!InImage(offset, 2)) return 0;
    return static_cast<std::int16_t>(image[offset] | (image[offset + 1] << 8));
}

void WriteInt16(std::uint8_t* image, std::int64_t offset, int value) {
    if (!InImage(offset, 2)) return;
    image[offset] = static_cast<std::uint8_t>(value & 0xFF);
    image[offset + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

std::uint32_t ReadUint32(const std::uint8_t* image, std::int64_t offset) {
    if (!InImage(offset, 4)) return 0;
    // The casts come before the shifts, as a byte of 0x80 or more shifted left by 24 would not fit
    // an int.
    return std::uint32_t(image[offset]) | std::uint32_t(image[offset + 1]) << 8 |
           std::uint32_t(image[offset + 2]) << 16 | std::uint32_t(image[offset + 3]) << 24;
}

std::string RecordName(const std::uint8_t* image, std::int32_t offset) {
    const std::int64_t at = std::int64_t(offset) + kNameOffset;
    if (!InImage(at, kNameSize)) return {};
    const char* p = reinterpret_cast<const char*>(image + at);
    return std::string(p, strnlen(p, kNameSize));
}

}  // namespace project
