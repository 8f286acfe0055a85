// The CPU-side staging area every drawing operator builds its geometry in: VertexStaging (vertices
// in format 0x552 plus the three counts) and IndexStaging (32-bit indices, drawn as a triangle list).
// Producers write from vertex 0 and index 0 and set the counts; modifiers edit the staged data; the
// buffer fill copies it into a geometry slot.
#pragma once

#include <cstdint>

#include "platform/os/zeroed_array.h"

namespace render {

// One staged vertex, 68 bytes, vertex format 0x552: position, normal, diffuse colour 0xAARRGGBB and
// five texture-coordinate pairs. Mesh builders keep the tangent in tu2, tv2, tu3 and the binormal in
// tv3, tu4, tv4 (see SetTangent/SetBinormal).
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    std::uint32_t diffuse;
    float uv[5][2];  // texture-coordinate sets 0..4: uv[k][0] = tu_k, uv[k][1] = tv_k
};
static_assert(sizeof(Vertex) == 68, "vertex format 0x552 is 68 bytes");

inline constexpr std::uint32_t kVertexFormat = 0x552;
inline constexpr std::int32_t kVertexCapacity = 262'144;     // vertices; one geometry slot's buffer
inline constexpr std::int32_t kIndexCapacity = 3'145'728;    // entries of IndexStaging
inline constexpr std::int32_t kDrawableIndices = 1'572'864;  // what fits one slot's index buffer

inline void SetTangent(Vertex& v, float x, float y, float z) {
    v.uv[2][0] = x;
    v.uv[2][1] = y;
    v.uv[3][0] = z;
}
inline void SetBinormal(Vertex& v, float x, float y, float z) {
    v.uv[3][1] = x;
    v.uv[4][0] = y;
    v.uv[4][1] = z;
}

struct VertexStaging {
    std::int32_t vertexCount = 0;
    std::int32_t indexCount = 0;
    std::int32_t primitiveCount = 0;
    os::ZeroedArray<Vertex> vertices{kVertexCapacity};
};

struct IndexStaging {
    os::ZeroedArray<std::uint32_t> indices{kIndexCapacity};
};

struct Staging {
    VertexStaging vertex;
    IndexStaging index;
};

}  // namespace render
