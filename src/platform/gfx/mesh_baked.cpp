// Mesh files baked into the engine's vertex format on the host, for the web page, which has no
// mesh importer: a tag, then the vertices, indices and subsets, each as a 64-bit count and its bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/mesh_file.h"

namespace gfx {

namespace {

// Written without its terminating NUL, so a baked mesh starts with exactly 20 tag bytes, and the
// reader skips the same 20.
constexpr char kTag[] = "opdemo-baked-mesh-1\n";

template <typename T>
void Put(std::string* out, const std::vector<T>& items) {
    // Fixed at 64 bits so the count has the same width on the host and in the page, whatever their
    // size_t is.
    const std::uint64_t count = items.size();
    out->append(reinterpret_cast<const char*>(&count), sizeof count);
    out->append(reinterpret_cast<const char*>(items.data()), items.size() * sizeof(T));
}

template <typename T>
bool Take(const std::string& in, std::size_t* at, std::vector<T>* items) {
    std::uint64_t count = 0;
    // `*at` never passes the end of `in`, so this subtraction cannot wrap.
    if (in.size() - *at < sizeof count) return false;
    std::memcpy(&count, in.data() + *at, sizeof count);
    *at += sizeof count;
    // Dividing the bytes left, instead of multiplying the count, cannot overflow, and it bounds
    // the resize below: with 100 bytes left and 36-byte vertices, a count above 2 is refused.
    if (count > (in.size() - *at) / sizeof(T)) return false;
    items->resize(std::size_t(count));
    std::memcpy(items->data(), in.data() + *at, std::size_t(count) * sizeof(T));
    *at += std::size_t(count) * sizeof(T);
    return true;
}

}  // namespace

std::string BakeMesh(const MeshFileData& data) {
    std::string out = kTag;
    Put(&out, data.vertices);
    Put(&out, data.indices);
    Put(&out, data.subsets);
    return out;
}

bool ReadBakedMesh(const std::string& bytes, MeshFileData* out, std::string* error) {
    *out = MeshFileData{};
    const std::size_t tag = sizeof kTag - 1;
    if (bytes.compare(0, tag, kTag) != 0) {
        *error = "not a baked mesh (export the page again)";
        return false;
    }
    std::size_t at = tag;
    // The arrays must be taken in the order BakeMesh puts them, and bytes left over after the
    // third refuse the mesh.
    if (Take(bytes, &at, &out->vertices) && Take(bytes, &at, &out->indices) && Take(bytes, &at, &out->subsets) &&
        at == bytes.size()) {
        // Testing firstIndex first keeps the subtraction from wrapping. With 12 indices, a subset
        // starting at 6 may hold at most 2 triangles.
        for (const MeshFileData::Subset& s : out->subsets)
            if (s.firstIndex > out->indices.size() || s.triangles > (out->indices.size() - s.firstIndex) / 3) {
                *out = MeshFileData{};
                *error = "damaged baked mesh (a subset lies outside the indices)";
                return false;
            }
        for (std::uint32_t i : out->indices)
            if (i >= out->vertices.size()) {
                *out = MeshFileData{};
                *error = "damaged baked mesh (an index lies outside the vertices)";
                return false;
            }
        return true;
    }
    *out = MeshFileData{};
    *error = "damaged baked mesh";
    return false;
}

}  // namespace gfx
