// Module-file operations: the five routines a tracker module is read through (open, close, read,
// seek, tell), installed as a set, and the memory file that reads a module from bytes in memory
// (the embedded song, or a file's contents).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace sound {

// An open memory file: size, position and the bytes it reads.
struct ModuleFile {
    std::int64_t size = 0;
    std::int64_t position = 0;
    const std::uint8_t* data = nullptr;
};

enum SeekMode { kSeekSet = 0, kSeekCurrent = 1, kSeekEnd = 2 };

struct ModuleFileOps {
    std::function<ModuleFile*(const std::string& name)> open;  // nullptr when it cannot open
    std::function<void(ModuleFile*)> close;
    std::function<std::int64_t(void* buffer, std::int64_t length, ModuleFile*)> read;  // bytes read
    std::function<void(ModuleFile*, std::int64_t offset, int mode)> seek;
    std::function<std::int64_t(ModuleFile*)> tell;

    bool Complete() const { return open && close && read && seek && tell; }
};

// Installs a set of operations; a set with any operation missing clears all five.
void InstallFileOps(ModuleFileOps& installed, ModuleFileOps set);

// Memory-file operations. read copies at most the bytes left (a read at or past the end copies
// none); seek sets the position from the start, the current position or the end and keeps it
// within 0..size; close frees the handle.
std::int64_t MemoryRead(void* buffer, std::int64_t length, ModuleFile* file);
void MemorySeek(ModuleFile* file, std::int64_t offset, int mode);
std::int64_t MemoryTell(ModuleFile* file);
void MemoryClose(ModuleFile* file);

// Operations whose open ignores the name and opens the bytes `source` gives at that moment; open
// fails when `source` returns false. The bytes must outlive the open handle.
ModuleFileOps MemoryFileOps(std::function<bool(std::span<const std::uint8_t>*)> source);

}  // namespace sound
