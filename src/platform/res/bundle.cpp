/*
 * Packs named byte strings into one file and reads them back. After the magic line comes the entry
 * count, then each name and its bytes, each behind an 8-byte length in the machine's own byte
 * order. The reader moves one offset through the file and, on failure, leaves the bundle empty.
 */
#include "platform/res/bundle.h"

#include <cstdint>
#include <cstring>

namespace res {

namespace {

constexpr char kMagic[] = "opdemo-page-data-1\n";

void PutNumber(std::string* out, std::uint64_t v) {
    out->append(reinterpret_cast<const char*>(&v), sizeof v);
}

bool TakeNumber(const std::string& in, std::size_t* at, std::uint64_t* v) {
    // The offset never passes the end, so the subtraction cannot wrap.
    if (in.size() - *at < sizeof *v) return false;
    std::memcpy(v, in.data() + *at, sizeof *v);
    *at += sizeof *v;
    return true;
}

bool TakeText(const std::string& in, std::size_t* at, std::string* text) {
    std::uint64_t n = 0;
    // Comparing n with what is left, not adding it to the offset, keeps a huge length from
    // overflowing.
    if (!TakeNumber(in, at, &n) || n > in.size() - *at) return false;
    *text = in.substr(*at, std::size_t(n));
    *at += std::size_t(n);
    return true;
}

}  // namespace

const std::string* Bundle::Find(const std::string& name) const {
    // The first entry wins when a name occurs twice.
    for (const auto& [n, bytes] : entries)
        if (n == name) return &bytes;
    return nullptr;
}

std::string WriteBundle(const Bundle& bundle) {
    std::string out = kMagic;
    PutNumber(&out, bundle.entries.size());
    // A one-letter name with 3 bytes of data takes 8 + 1 + 8 + 3 = 20 bytes.
    for (const auto& [name, bytes] : bundle.entries) {
        PutNumber(&out, name.size());
        out += name;
        PutNumber(&out, bytes.size());
        out += bytes;
    }
    return out;
}

bool ReadBundle(const std::string& bytes, Bundle* bundle, std::string* error) {
    bundle->entries.clear();
    const std::size_t magic = sizeof kMagic - 1;
    if (bytes.compare(0, magic, kMagic) != 0) {
        *error = "not a page data file";
        return false;
    }
    std::size_t at = magic;
    std::uint64_t count = 0;
    // Each entry takes at least 16 bytes for its two lengths, so a count above the file size is
    // refused at once.
    if (!TakeNumber(bytes, &at, &count) || count > bytes.size()) {
        *error = "damaged page data file (count)";
        return false;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string name, data;
        if (!TakeText(bytes, &at, &name) || !TakeText(bytes, &at, &data)) {
            *error = "damaged page data file (entry " + std::to_string(i) + ")";
            bundle->entries.clear();
            return false;
        }
        bundle->entries.emplace_back(std::move(name), std::move(data));
    }
    if (at != bytes.size()) {
        *error = "damaged page data file (bytes after the last entry)";
        bundle->entries.clear();
        return false;
    }
    return true;
}

}  // namespace res
