/*
 * Reads a module out of bytes that belong to someone else, through the same five routines as any
 * other source. MemoryFileOps builds the set: its open allocates a handle at position 0, read,
 * seek and tell share that handle's position, and close deletes the handle but not the bytes.
 */
#include "sound/module_file.h"

#include <algorithm>
#include <cstring>

namespace sound {

void InstallFileOps(ModuleFileOps& installed, ModuleFileOps set) {
    installed = set.Complete() ? std::move(set) : ModuleFileOps{};
}

std::int64_t MemoryRead(void* buffer, std::int64_t length, ModuleFile* file) {
    if (!file || length <= 0) return 0;
    const std::int64_t left = file->size - file->position;
    // With size 10 and position 8, a request for 5 copies 2 bytes and leaves the position at 10,
    // so the next read returns 0.
    const std::int64_t n = std::clamp<std::int64_t>(length, 0, std::max<std::int64_t>(left, 0));
    if (n > 0) std::memcpy(buffer, file->data + file->position, static_cast<std::size_t>(n));
    file->position += n;
    return n;
}

void MemorySeek(ModuleFile* file, std::int64_t offset, int mode) {
    if (!file) return;
    std::int64_t position = file->position;
    switch (mode) {
        case kSeekSet:
            position = offset;
            break;
        case kSeekCurrent:
            position += offset;
            break;
        case kSeekEnd:
            // Offsets from the end are normally negative: size 100 and offset -10 give 90.
            position = file->size + offset;
            break;
        default:
            break;
    }
    // A position before the start would make the next read copy from outside the data.
    file->position = std::clamp<std::int64_t>(position, 0, file->size);
}

std::int64_t MemoryTell(ModuleFile* file) {
    return file ? file->position : 0;
}

void MemoryClose(ModuleFile* file) {
    delete file;
}

ModuleFileOps MemoryFileOps(std::function<bool(std::span<const std::uint8_t>*)> source) {
    ModuleFileOps ops;
    ops.open = [source = std::move(source)](const std::string&) -> ModuleFile* {
        std::span<const std::uint8_t> bytes;
        // An empty source function fails the open just like one that returns false.
        if (!source || !source(&bytes)) return nullptr;
        auto* file = new ModuleFile;
        file->size = static_cast<std::int64_t>(bytes.size());
        file->data = bytes.data();
        return file;
    };
    ops.close = MemoryClose;
    ops.read = MemoryRead;
    ops.seek = MemorySeek;
    ops.tell = MemoryTell;
    return ops;
}

}  // namespace sound
