// "RAW" resources: numbered byte spans. The program's own are embedded at build time from data/;
// tests build their own tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace res {

using Bytes = std::span<const std::uint8_t>;

class Resources {
public:
    // Registers (or replaces) resource `id`. The bytes must outlive the table.
    void Add(int id, Bytes bytes) { entries_[id] = bytes; }
    // Registers a copy of `bytes` owned by the table.
    void AddCopy(int id, std::vector<std::uint8_t> bytes);
    // The bytes of resource `id`, or an empty span when there is none.
    Bytes Find(int id) const;
    bool Has(int id) const { return entries_.count(id) != 0; }

private:
    std::map<int, Bytes> entries_;
    std::map<int, std::vector<std::uint8_t>> owned_;
};

struct EmbeddedEntry {
    int id;
    const std::uint8_t* begin;
    const std::uint8_t* end;
};

// The resources embedded in the executable (136, 137, 138, 139, 140, 145, 146, 147).
const Resources& EmbeddedResources();

// Resource numbers the engine uses.
inline constexpr int kFirstProject = 136;
inline constexpr int kSoundProject = 137;
inline constexpr int kTrackerModule = 138;
inline constexpr int kFontBitmap = 139;
inline constexpr int kTextPage = 140;
inline constexpr int kSecondProject = 145;
// The project texts the two parts were assembled from, for their scene labels and record lines.
inline constexpr int kFirstProjectText = 146;
inline constexpr int kSecondProjectText = 147;

}  // namespace res
