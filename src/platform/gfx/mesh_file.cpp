#include "platform/gfx/mesh_file.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "platform/os/asset_path.h"

namespace gfx {

namespace {

// Opens only files that resolve inside the asset directory: the mesh file itself and whatever it
// refers to, named relative to it.
class AssetIoSystem : public Assimp::DefaultIOSystem {
  public:
    explicit AssetIoSystem(const std::string& assetDir) : assetDir_(assetDir.empty() ? "." : assetDir) {}

    bool Exists(const char* file) const override {
        std::string path;
        return Resolve(file, &path) && DefaultIOSystem::Exists(path.c_str());
    }
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        std::string path;
        if (std::string(mode).find_first_of("wa+") != std::string::npos) return nullptr;
        return Resolve(file, &path) ? DefaultIOSystem::Open(path.c_str(), mode) : nullptr;
    }

  private:
    bool Resolve(const char* file, std::string* path) const {
        if (!file) return false;
        std::string name(file);
        const std::string prefix = assetDir_ + "/";
        if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
        while (name.compare(0, 2, "./") == 0) name.erase(0, 2);
        std::string why;
        return os::ResolveAssetPath(assetDir_, name, path, &why);
    }

    std::string assetDir_;
};

float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

std::uint8_t ColourByte(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return std::uint8_t(std::lround(v * 255.0f));
}

// Normals for the vertices of the triangles from index `first` on, when the file has none: the sum of
// the normals of the faces around each vertex, weighted by their areas. A front face runs clockwise
// as seen, so (b - a) x (c - a) points towards the viewer.
void SmoothNormals(MeshFileData* out, std::size_t first) {
    for (std::size_t i = first; i + 2 < out->indices.size(); i += 3) {
        MeshFileVertex* v[3] = {&out->vertices[out->indices[i]], &out->vertices[out->indices[i + 1]],
                                &out->vertices[out->indices[i + 2]]};
        float e1[3], e2[3];
        for (int k = 0; k < 3; ++k) {
            e1[k] = v[1]->position[k] - v[0]->position[k];
            e2[k] = v[2]->position[k] - v[0]->position[k];
        }
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        for (MeshFileVertex* corner : v)
            for (int k = 0; k < 3; ++k) corner->normal[k] += n[k];
    }
    for (std::size_t i = first; i < out->indices.size(); ++i) {
        float* n = out->vertices[out->indices[i]].normal;
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len > 0 && len != 1.0f)
            for (int k = 0; k < 3; ++k) n[k] /= len;
    }
}

}  // namespace

bool LoadMeshFile(const std::string& assetDir, const std::string& path, MeshFileData* out,
                  std::string* error) {
    *out = MeshFileData{};
    Assimp::Importer importer;
    importer.SetIOHandler(new AssetIoSystem(assetDir));  // the importer owns it
    // Points and lines are removed; triangles only.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const unsigned flags = aiProcess_Triangulate | aiProcess_PreTransformVertices | aiProcess_SortByPType |
                           aiProcess_ConvertToLeftHanded | aiProcess_ValidateDataStructure;
    const aiScene* scene = importer.ReadFile(path, flags);
    if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mMeshes) {
        const char* why = importer.GetErrorString();
        *error = why && *why ? why : "not a mesh file this program reads";
        return false;
    }

    // Meshes ordered by material, so each material's faces form one subset.
    std::vector<unsigned> order(scene->mNumMeshes);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [scene](unsigned a, unsigned b) {
        return scene->mMeshes[a]->mMaterialIndex < scene->mMeshes[b]->mMaterialIndex;
    });
    constexpr std::uint64_t kMaxVertices = std::numeric_limits<std::uint32_t>::max();
    unsigned subsetMaterial = std::numeric_limits<unsigned>::max();
    for (unsigned m : order) {
        const aiMesh* mesh = scene->mMeshes[m];
        if (!mesh || !mesh->mVertices || !(mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
        if (out->vertices.size() + mesh->mNumVertices > kMaxVertices) {
            *error = "too many vertices";
            return false;
        }
        const auto base = std::uint32_t(out->vertices.size());
        for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
            MeshFileVertex v{};
            v.position[0] = Finite(mesh->mVertices[i].x);
            v.position[1] = Finite(mesh->mVertices[i].y);
            v.position[2] = Finite(mesh->mVertices[i].z);
            if (mesh->mNormals) {
                v.normal[0] = Finite(mesh->mNormals[i].x);
                v.normal[1] = Finite(mesh->mNormals[i].y);
                v.normal[2] = Finite(mesh->mNormals[i].z);
            }
            v.colour = 0xFFFFFFFFu;
            if (mesh->mColors[0]) {
                const aiColor4D& c = mesh->mColors[0][i];
                v.colour = std::uint32_t(ColourByte(c.a)) << 24 | std::uint32_t(ColourByte(c.r)) << 16 |
                           std::uint32_t(ColourByte(c.g)) << 8 | ColourByte(c.b);
            }
            if (mesh->mTextureCoords[0]) {
                v.uv[0] = Finite(mesh->mTextureCoords[0][i].x);
                v.uv[1] = Finite(mesh->mTextureCoords[0][i].y);
            }
            out->vertices.push_back(v);
        }
        if (mesh->mMaterialIndex != subsetMaterial || out->subsets.empty()) {
            subsetMaterial = mesh->mMaterialIndex;
            out->subsets.push_back({std::uint32_t(out->indices.size()), 0});
        }
        const std::size_t firstIndex = out->indices.size();
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices != 3) continue;
            bool inside = true;
            for (int k = 0; k < 3; ++k) inside = inside && face.mIndices[k] < mesh->mNumVertices;
            if (!inside) continue;
            for (int k = 0; k < 3; ++k) out->indices.push_back(base + face.mIndices[k]);
            ++out->subsets.back().triangles;
        }
        if (!mesh->mNormals) SmoothNormals(out, firstIndex);
    }
    if (out->indices.empty()) {
        *out = MeshFileData{};
        *error = "no triangles in the file";
        return false;
    }
    return true;
}

}  // namespace gfx
