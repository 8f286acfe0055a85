// The project record store: two images of fixed-size operator records and the accessors that read
// and write them. Records are addressed by byte offset from the start of the image.
//
// Record layout (little-endian): bytes 0-1 type; p1..p110 at byte 2*i; byte 222 reserved; bytes
// 223-254 the name (NUL-terminated 8-bit text); byte 255 reserved. Type 225 records are 65,792 bytes
// with their text from byte 4.
//
// Project data is outside input, so every accessor is bounds-checked: a read outside the image
// yields zero and a write outside it is dropped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace project {

inline constexpr int kRecordSize = 256;
inline constexpr int kRecordCapacity = 10'000;
inline constexpr int kImageSize = kRecordSize * kRecordCapacity;  // 2,560,000 bytes
inline constexpr int kShaderRecordSize = 65'792;
inline constexpr int kShaderTextOffset = 4;
inline constexpr int kNameOffset = 223;
inline constexpr int kNameSize = 32;
inline constexpr int kParamCount = 110;

class ProjectBuffer {
public:
    // Both images zero-filled; record 0 of the master is a header (type 1): an empty project.
    ProjectBuffer();

    // Copies a blob byte for byte to offset 0 of the master image; bytes past its end keep their
    // previous contents. A blob larger than the image is refused: `error` says why and nothing
    // changes.
    bool Load(std::span<const std::uint8_t> blob, std::string* error = nullptr);

    // Frame image cycle: copy the whole master into the frame image and make it current.
    void BeginFrame();
    // Make the master current again; the frame image keeps the frame's values until the next copy.
    void EndFrame();
    bool InFrame() const { return current_ != master_; }
    // Counts the loads, so that what is kept about a loaded project can tell it is out of date.
    std::uint64_t Loads() const { return loads_; }

    std::uint8_t* Current() { return images_[current_].data(); }
    const std::uint8_t* Current() const { return images_[current_].data(); }
    std::uint8_t* Master() { return images_[master_].data(); }
    const std::uint8_t* Master() const { return images_[master_].data(); }
    // The image that is not current (the master while a frame runs).
    std::uint8_t* Other() { return images_[1 - current_].data(); }

private:
    std::vector<std::uint8_t> images_[2];
    int master_ = 0;
    int current_ = 0;
    std::uint64_t loads_ = 0;
};

// True when `size` bytes from `offset` lie inside an image.
inline bool InImage(std::int64_t offset, std::int64_t size) {
    return offset >= 0 && size >= 0 && offset + size <= kImageSize;
}

std::int16_t ReadInt16(const std::uint8_t* image, std::int64_t offset);
void WriteInt16(std::uint8_t* image, std::int64_t offset, int value);
std::uint32_t ReadUint32(const std::uint8_t* image, std::int64_t offset);

// Accessors on the current image.
inline std::int16_t RecordType(const ProjectBuffer& b, std::int32_t offset) {
    return ReadInt16(b.Current(), offset);
}
inline std::int16_t Param(const ProjectBuffer& b, std::int32_t offset, int i) {
    return ReadInt16(b.Current(), std::int64_t(offset) + 2 * std::int64_t(i));
}
// Stores the low 16 bits of `value`.
inline void SetParam(ProjectBuffer& b, std::int32_t offset, int i, int value) {
    WriteInt16(b.Current(), std::int64_t(offset) + 2 * std::int64_t(i), value);
}
inline std::uint32_t RecordWord32(const ProjectBuffer& b, std::int32_t offset, int k) {
    return ReadUint32(b.Current(), std::int64_t(offset) + 4 * std::int64_t(k));
}
// The record's name field as text (up to the first NUL, at most 32 bytes); empty outside the image.
std::string RecordName(const std::uint8_t* image, std::int32_t offset);

}  // namespace project
