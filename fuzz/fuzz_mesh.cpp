// Mesh files: LoadMeshFile as LoadMeshFile records call it, on a file in a scratch asset folder. The
// input's first byte picks the file's name extension (the import library picks its reader by it,
// and by the content where the extension names none); the rest is the file. Every loaded mesh is
// checked: indices inside the vertices, subsets covering the indices in order.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_common.h"
#include "platform/gfx/mesh_file.h"

namespace {

// The extensions of the formats records name most, and one no reader claims (found by content).
constexpr const char* kExtensions[] = {"x", "obj", "ply", "gltf", "glb", "stl", "off", "3ds", "dae", "bin"};

std::string g_dir;  // the scratch asset folder, removed at exit

// The reader's limits: a file of at most 64 kB that the reader turns into more than 64 MB, or reads
// for more than 5 s, is refused on the path the player's 2 GB and 30 s take, and costs a fraction of
// it (most of an execution went to zeroing the gigabytes such files claim, in the reader's child).
constexpr gfx::MeshReadLimits kLimits{.seconds = 5, .bytes = std::uint64_t(64) << 20, .watchMs = 2};

void RemoveDir() {
    for (const char* ext : kExtensions) std::remove((g_dir + "/mesh." + ext).c_str());
    rmdir(g_dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietForkedChildren();
    char dir[] = "/tmp/opdemo-fuzz-mesh-XXXXXX";
    if (!mkdtemp(dir)) fuzz::Fail("no scratch folder");
    g_dir = dir;
    std::atexit(RemoveDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string name =
        std::string("mesh.") + kExtensions[data[0] % (sizeof kExtensions / sizeof *kExtensions)];
    const std::string path = g_dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fuzz::Fail("cannot write " + path);
    const bool written = std::fwrite(data + 1, 1, size - 1, f) == size - 1;
    if (std::fclose(f) != 0 || !written) fuzz::Fail("cannot write " + path);

    gfx::MeshFileData mesh;
    std::string why;
    if (!gfx::LoadMeshFile(g_dir, path, &mesh, &why, kLimits)) {
        if (why.empty()) fuzz::Fail("a refused mesh file without a reason");
    } else {
        std::uint32_t next = 0;
        for (const gfx::MeshFileData::Subset& s : mesh.subsets) {
            if (s.firstIndex != next) fuzz::Fail("subsets out of order");
            next += 3 * s.triangles;
        }
        if (next != mesh.indices.size() || mesh.indices.empty())
            fuzz::Fail("subsets do not cover the indices");
        for (std::uint32_t i : mesh.indices)
            if (i >= mesh.vertices.size()) fuzz::Fail("an index past the vertices");
    }
    std::remove(path.c_str());
    return 0;
}
