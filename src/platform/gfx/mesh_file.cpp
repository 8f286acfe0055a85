#include "platform/gfx/mesh_file.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/IOStream.hpp>
#include <assimp/Importer.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>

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

// The import library's PLY reader never finishes a header without an end_header line: it waits at
// the end of the file until the reader's time runs out. True for a file that its reader takes as PLY
// (its first characters after white space are "ply", in any case) and whose first MB holds no line
// starting with the word end_header; such a file is refused before the reader sees it.
bool PlyHeaderWithoutEnd(Assimp::IOSystem& io, const std::string& path) {
    constexpr std::size_t kLookedAt = 1u << 20;
    Assimp::IOStream* stream = io.Open(path.c_str(), "rb");
    if (!stream) return false;  // the reader says why
    std::string head(std::min(stream->FileSize(), kLookedAt), '\0');
    head.resize(stream->Read(head.data(), 1, head.size()));
    io.Close(stream);
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t i = 0;
    while (i < head.size() && space(head[i])) ++i;
    if (head.size() - i < 3 || std::tolower(static_cast<unsigned char>(head[i])) != 'p' ||
        std::tolower(static_cast<unsigned char>(head[i + 1])) != 'l' ||
        std::tolower(static_cast<unsigned char>(head[i + 2])) != 'y')
        return false;
    constexpr std::string_view kEnd = "end_header";
    for (std::size_t line = head.find_first_of("\r\n", i); line != std::string::npos;
         line = head.find_first_of("\r\n", line + 1)) {
        std::size_t word = line + 1;
        while (word < head.size() && (head[word] == ' ' || head[word] == '\t')) ++word;
        const std::size_t after = word + kEnd.size();
        if (head.compare(word, kEnd.size(), kEnd) == 0 && (after == head.size() || space(head[after])))
            return false;
    }
    return true;
}

bool ReadMeshFile(const std::string& assetDir, const std::string& path, MeshFileData* out,
                  std::string* error) {
    *out = MeshFileData{};
    Assimp::Importer importer;
    importer.SetIOHandler(new AssetIoSystem(assetDir));  // the importer owns it
    // Points and lines are removed; triangles only.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    if (PlyHeaderWithoutEnd(*importer.GetIOHandler(), path)) {
        *error = "the PLY header has no end_header line";
        return false;
    }
    // The file is read and checked first; the steps that rework it run once the faces are known to
    // have corners (a reader can leave a face of none, which the library's validation lets through
    // and its triangulation stops the program on).
    const aiScene* scene = importer.ReadFile(path, aiProcess_ValidateDataStructure);
    auto refused = [&]() {
        const char* why = importer.GetErrorString();
        *error = why && *why ? why : "not a mesh file this program reads";
        return false;
    };
    if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mMeshes) return refused();
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        for (unsigned f = 0; mesh && mesh->mFaces && f < mesh->mNumFaces; ++f) {
            if (mesh->mFaces[f].mNumIndices == 0) {
                *error = "face " + std::to_string(f) + " of mesh " + std::to_string(m) + " has no corners";
                return false;
            }
        }
    }
    scene = importer.ApplyPostProcessing(aiProcess_Triangulate | aiProcess_PreTransformVertices |
                                         aiProcess_SortByPType | aiProcess_ConvertToLeftHanded |
                                         aiProcess_ValidateDataStructure);
    if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mMeshes) return refused();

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
        // Left on purpose: a file without normals gets computed ones, which the drawing does not ask
        // for, so such a mesh lights like any other instead of with whatever its normals held.
        if (!mesh->mNormals) SmoothNormals(out, firstIndex);
    }
    if (out->indices.empty()) {
        *out = MeshFileData{};
        *error = "no triangles in the file";
        return false;
    }
    return true;
}

// The reader's result as the child process sends it: a status byte (1 loaded, 0 refused), then the
// vertices, indices and subsets, or the reason; each array as a 64-bit count and its bytes.
template <typename T>
void Put(std::string* wire, const std::vector<T>& items) {
    const std::uint64_t count = items.size();
    wire->append(reinterpret_cast<const char*>(&count), sizeof count);
    wire->append(reinterpret_cast<const char*>(items.data()), items.size() * sizeof(T));
}

template <typename T>
bool Take(const std::string& wire, std::size_t* at, std::vector<T>* items) {
    std::uint64_t count = 0;
    if (wire.size() - *at < sizeof count) return false;
    std::memcpy(&count, wire.data() + *at, sizeof count);
    *at += sizeof count;
    if (count > (wire.size() - *at) / sizeof(T)) return false;
    items->resize(count);
    std::memcpy(items->data(), wire.data() + *at, count * sizeof(T));
    *at += count * sizeof(T);
    return true;
}

// In the child: read the file, send the result, end without the parent's exit-time work.
[[noreturn]] void ReadInChild(const std::string& assetDir, const std::string& path, int fd) {
    // A crash or an abort in the import library ends this process only, silently.
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) std::signal(sig, SIG_DFL);
    MeshFileData data;
    std::string why;
    std::string wire(1, '\0');
    if (ReadMeshFile(assetDir, path, &data, &why)) {
        wire[0] = 1;
        Put(&wire, data.vertices);
        Put(&wire, data.indices);
        Put(&wire, data.subsets);
    } else {
        Put(&wire, std::vector<char>(why.begin(), why.end()));
    }
    for (std::size_t at = 0; at < wire.size();) {
        const ssize_t n = ::write(fd, wire.data() + at, wire.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(2);
        at += std::size_t(n);
    }
    _exit(0);
}

// Resident bytes of the process `pid` (this one for 0), 0 when they cannot be read.
std::uint64_t ResidentBytes(pid_t pid) {
    const std::string file = pid ? "/proc/" + std::to_string(pid) + "/statm" : "/proc/self/statm";
    std::FILE* f = std::fopen(file.c_str(), "r");
    if (!f) return 0;
    unsigned long long size = 0, resident = 0;
    const int fields = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    return fields == 2 ? resident * std::uint64_t(::sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

// The import library is read in a child process: its readers are not hardened against damaged files
// (fuzzing found crashes and aborts in them), and a damaged file must cost the demo its mesh, not
// its life. A reader that crashes, aborts, takes longer than kReadSeconds or needs more than
// kReadBytes of memory (a few bytes can claim billions of vertices, which some readers go on to read)
// refuses the file.
bool LoadMeshFile(const std::string& assetDir, const std::string& path, MeshFileData* out,
                  std::string* error, const MeshReadLimits& limits) {
    const int kReadSeconds = limits.seconds;
    const std::uint64_t kReadBytes = limits.bytes;
    const int kWatchMs = limits.watchMs;
    *out = MeshFileData{};
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("cannot start the mesh reader: ") + std::strerror(errno);
        return false;
    }
    // The child starts with this process's pages: its own use is what it adds to them.
    const std::uint64_t memoryLimit = ResidentBytes(0) + kReadBytes;
    const pid_t child = ::fork();
    if (child < 0) {
        *error = std::string("cannot start the mesh reader: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        ::close(fds[0]);
        ReadInChild(assetDir, path, fds[1]);
    }
    ::close(fds[1]);
    std::string wire;
    bool timedOut = false, tooLarge = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kReadSeconds);
    auto nextWatch = std::chrono::steady_clock::now();
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        if (now >= nextWatch) {
            if (ResidentBytes(child) > memoryLimit) {
                tooLarge = true;
                break;
            }
            nextWatch = now + std::chrono::milliseconds(kWatchMs);
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::min<long long>(left.count(), kWatchMs)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[65536];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        wire.append(buffer, std::size_t(n));
    }
    ::close(fds[0]);
    if (timedOut || tooLarge) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        *error = "the mesh reader took longer than " + std::to_string(kReadSeconds) + " s";
        return false;
    }
    if (tooLarge) {
        *error = "the mesh reader needed more than " +
                 (kReadBytes >= (std::uint64_t(1) << 30) ? std::to_string(kReadBytes >> 30) + " GB"
                                                         : std::to_string(kReadBytes >> 20) + " MB") +
                 " of memory";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || wire.empty()) {
        *error = WIFSIGNALED(status)
                     ? "the mesh reader crashed on the file (signal " + std::to_string(WTERMSIG(status)) + ")"
                     : "the mesh reader failed on the file";
        return false;
    }
    std::size_t at = 1;
    if (wire[0] == 1) {
        if (Take(wire, &at, &out->vertices) && Take(wire, &at, &out->indices) &&
            Take(wire, &at, &out->subsets) && at == wire.size())
            return true;
        *out = MeshFileData{};
    } else {
        std::vector<char> why;
        if (Take(wire, &at, &why) && at == wire.size()) {
            error->assign(why.begin(), why.end());
            return false;
        }
    }
    *error = "the mesh reader sent a damaged result";
    return false;
}

}  // namespace gfx
