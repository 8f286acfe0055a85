// Mesh files named by records: DirectX .x (text, binary and compressed) and whatever else the
// import library reads (.obj, .ply, .gltf/.glb, ...), flattened into one indexed triangle list in
// the engine's left-handed convention (x right, y up, z into the screen; texture v = 0 at the top;
// front faces clockwise). A .x file comes back exactly as written; right-handed formats are mirrored
// in z with their winding and texture v flipped to match.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

struct MeshFileVertex {
    float position[3];
    float normal[3];       // from the file; made smooth from the faces when the file has none
    std::uint32_t colour;  // 0xAARRGGBB; opaque white when the file has no vertex colours
    float uv[2];           // texture-coordinate set 0; 0 when the file has none
};

struct MeshFileData {
    std::vector<MeshFileVertex> vertices;
    std::vector<std::uint32_t> indices;  // triangle list, grouped by subset
    // Subset k: the faces of the k-th material the file uses (in the file's material order), as a
    // range of `indices`. Node transforms are applied and points and lines are dropped.
    struct Subset {
        std::uint32_t firstIndex = 0;
        std::uint32_t triangles = 0;
    };
    std::vector<Subset> subsets;
};

// What the reader may take before the file is refused (the fuzz target lowers them: a file that
// asks for gigabytes is then refused after megabytes, on the same path).
struct MeshReadLimits {
    int seconds = 30;                              // wall time
    std::uint64_t bytes = std::uint64_t(2) << 30;  // memory it adds to this process's
    int watchMs = 100;                             // how often its memory is looked at
};

// Loads the mesh file at `path` (a name already resolved against `assetDir`). Files that the format
// itself refers to (material libraries, external buffers) are opened only when they resolve inside
// `assetDir` as record names do (no absolute paths, no ".."). False with a reason in `error` for a
// missing, truncated or corrupt file, or one without triangles. The file is read in a child process,
// so a file that crashes or hangs the import library is refused like any other damaged file.
bool LoadMeshFile(const std::string& assetDir, const std::string& path, MeshFileData* out,
                  std::string* error, const MeshReadLimits& limits = {});

// The data as a baked mesh (the web page reads these instead of mesh files), and back; false with
// `error` set for bytes that are not a whole baked mesh or whose indices leave their tables.
std::string BakeMesh(const MeshFileData& data);
bool ReadBakedMesh(const std::string& bytes, MeshFileData* out, std::string* error);

}  // namespace gfx
