// Mesh files in the page: the page has no mesh importer (the host bakes meshes into the engine's
// vertex format for it); a record that names a file gets a clear refusal.
#include <string>

#include "platform/gfx/mesh_file.h"

namespace gfx {

bool LoadMeshFile(const std::string& assetDir, const std::string& path, MeshFileData* out, std::string* error) {
    (void)assetDir;
    *out = MeshFileData{};
    *error = path + ": mesh files are not read in the web page";
    return false;
}

}  // namespace gfx
