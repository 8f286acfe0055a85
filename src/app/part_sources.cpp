/*
 * Reassembles an embedded project text and releases its labels and source map only if the bytes
 * equal the embedded blob, so they describe the records actually played.
 */
#include "app/part_sources.h"

#include <algorithm>

namespace app {

bool EmbeddedPartSource(const res::Resources& embedded, int part, std::vector<std::string>* labels,
                        project::SourceMap* map) {
    labels->clear();
    *map = project::SourceMap{};
    // Any part other than 1 selects the second project.
    const res::Bytes text = embedded.Find(part == 1 ? res::kFirstProjectText : res::kSecondProjectText);
    const res::Bytes blob = embedded.Find(part == 1 ? res::kFirstProject : res::kSecondProject);
    if (text.empty() || blob.empty()) return false;
    std::vector<std::uint8_t> again;
    project::TextError error;
    // Filled locally, so a failed or mismatched assembly leaves the caller's outputs empty.
    std::vector<std::string> l;
    project::SourceMap m;
    const std::string name = part == 1 ? "data/part1.proj" : "data/part2.proj";
    // The four-iterator equal also rejects blobs of different lengths.
    if (!project::Assemble({reinterpret_cast<const char*>(text.data()), text.size()}, name, &again, &error, &l,
                           &m) ||
        !std::equal(again.begin(), again.end(), blob.begin(), blob.end())) {
        return false;
    }
    *labels = std::move(l);
    *map = std::move(m);
    return true;
}

}  // namespace app
