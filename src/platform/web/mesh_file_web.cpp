// Mesh files in the page: the page has no mesh importer; `opdemo export-web` bakes each mesh file a
// project names into the engine's vertex format, and the page reads that in the file's place.
#include <fstream>
#include <iterator>
#include <string>

#include "platform/gfx/mesh_file.h"

namespace gfx {

bool LoadMeshFile(const std::string& assetDir, const std::string& path, MeshFileData* out, std::string* error,
                  const MeshReadLimits&) {
    (void)assetDir;
    *out = MeshFileData{};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "not in the page's data";
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ReadBakedMesh(bytes, out, error);
}

}  // namespace gfx
