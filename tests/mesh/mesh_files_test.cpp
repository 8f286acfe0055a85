// Mesh files: loading into the numbered slots, the engine's coordinate convention, refused names,
// failed loads, and reading the disk again only when the file changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../scene/gl_engine.h"
#include "mesh/state.h"
#include "project/engine.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixture = fs::path(OPDEMO_SOURCE_DIR) / "tests" / "mesh" / "fixture";

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("opdemo_mesh_files_" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

void Write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}
std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<Engine> InDir(const fs::path& dir) {
    auto e = gl_engine::Make(false);
    e->assetDir = dir.string();
    return e;
}

// Runs `records` with the log captured; returns what was logged.
std::string RunLogged(Engine& e, const std::string& records) {
    e.messages.quiet = false;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(gl_engine::Run(e, records));
    e.messages.quiet = true;
    return testing::internal::GetCapturedStderr();
}

// The square of quad.x without frame or materials in the binary .x form: tokens of a 16-bit kind
// (1 name, 6 integer list, 7 float list, 10 and 11 braces) with 32-bit counts and values.
std::string BinaryQuadX() {
    std::string out = "xof 0303bin 0032";
    auto put = [&out](const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); };
    auto token = [&](std::uint16_t kind) { put(&kind, 2); };
    auto name = [&](const std::string& s) {
        token(1);
        const auto n = std::uint32_t(s.size());
        put(&n, 4);
        out += s;
    };
    auto ints = [&](std::vector<std::uint32_t> v) {
        token(6);
        const auto n = std::uint32_t(v.size());
        put(&n, 4);
        put(v.data(), 4 * v.size());
    };
    auto floats = [&](std::vector<float> v) {
        token(7);
        const auto n = std::uint32_t(v.size());
        put(&n, 4);
        put(v.data(), 4 * v.size());
    };
    name("Mesh");
    name("Square");
    token(10);
    ints({4});
    floats({-0.5f, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, -0.5f, 0, -0.5f, -0.5f, 0});
    ints({2, 3, 0, 1, 3, 3, 1, 2, 3});
    name("MeshNormals");
    token(10);
    ints({1});
    floats({0, 0, -1});
    ints({2, 3, 0, 0, 0, 3, 0, 0, 0});
    token(11);
    name("MeshTextureCoords");
    token(10);
    ints({4});
    floats({0, 0, 1, 0, 1, 1, 0, 1});
    token(11);
    token(11);
    return out;
}

int Lines(const std::string& s) {
    return int(std::count(s.begin(), s.end(), '\n'));
}

struct Corner {
    float x, y, z, u, v;
};

// Triangle `t` of the slot's first subset.
std::array<Corner, 3> Triangle(const mesh::MeshFileSlot& slot, std::uint32_t t) {
    std::array<Corner, 3> out{};
    for (std::uint32_t k = 0; k < 3; ++k) {
        const render::Vertex& v = slot.vertices[slot.indices[slot.subsetFirstIndex + 3 * t + k]];
        out[k] = {v.x, v.y, v.z, v.uv[0][0], v.uv[0][1]};
    }
    return out;
}

void ExpectCorner(const Corner& got, const Corner& want, int k) {
    EXPECT_NEAR(got.x, want.x, 1e-6) << k;
    EXPECT_NEAR(got.y, want.y, 1e-6) << k;
    EXPECT_NEAR(got.z, want.z, 1e-6) << k;
    EXPECT_NEAR(got.u, want.u, 1e-6) << k;
    EXPECT_NEAR(got.v, want.v, 1e-6) << k;
}

}  // namespace

TEST(MeshFiles, TextXFileLoadsAsWrittenWithItsFrameAndFirstMaterialAsSubsetZero) {
    auto e = InDir(kFixture);
    ASSERT_TRUE(gl_engine::Run(*e, "LoadMeshFile 7 \"quad.x\""));
    const mesh::MeshFileSlot& slot = e->mesh->meshFiles[7];
    ASSERT_TRUE(slot.loaded);
    // The first material holds face 0 = vertices 0, 1, 3, in that order; the frame moves it to z 0.5.
    ASSERT_EQ(slot.subsetTriangles, 1u);
    const auto tri = Triangle(slot, 0);
    ExpectCorner(tri[0], {-0.5f, 0.5f, 0.5f, 0, 0}, 0);
    ExpectCorner(tri[1], {0.5f, 0.5f, 0.5f, 1, 0}, 1);
    ExpectCorner(tri[2], {-0.5f, -0.5f, 0.5f, 0, 1}, 2);
    for (const render::Vertex& v : slot.vertices) {
        EXPECT_NEAR(v.nz, -1.0f, 1e-6);
        EXPECT_EQ(v.diffuse, 0xFFFFFFFFu);
    }
    EXPECT_EQ(slot.indices.size(), 6u) << "both materials' faces are kept";
}

TEST(MeshFiles, BinaryXFileLoadsLikeTheText) {
    TempDir dir;
    Write(dir.path / "quad.x", BinaryQuadX());
    auto e = InDir(dir.path);
    ASSERT_TRUE(gl_engine::Run(*e, "LoadMeshFile 99 \"quad.x\""));
    const mesh::MeshFileSlot& slot = e->mesh->meshFiles[99];
    ASSERT_TRUE(slot.loaded);
    ASSERT_EQ(slot.subsetTriangles, 2u) << "no materials: one subset";
    const auto first = Triangle(slot, 0), second = Triangle(slot, 1);
    ExpectCorner(first[0], {-0.5f, 0.5f, 0, 0, 0}, 0);
    ExpectCorner(first[1], {0.5f, 0.5f, 0, 1, 0}, 1);
    ExpectCorner(first[2], {-0.5f, -0.5f, 0, 0, 1}, 2);
    ExpectCorner(second[1], {0.5f, -0.5f, 0, 1, 1}, 4);
    for (const render::Vertex& v : slot.vertices) EXPECT_NEAR(v.nz, -1.0f, 1e-6);
}

TEST(MeshFiles, RightHandedFormatsAreMirroredIntoTheEngineConvention) {
    TempDir dir;
    // One counter-clockwise triangle in a right-handed file at z = 0.25, texture v = 0 at the bottom.
    Write(dir.path / "tri.obj",
          "v 0 0 0.25\nv 1 0 0.25\nv 0 1 0.25\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n");
    auto e = InDir(dir.path);
    ASSERT_TRUE(gl_engine::Run(*e, "LoadMeshFile 0 \"tri.obj\""));
    const mesh::MeshFileSlot& slot = e->mesh->meshFiles[0];
    ASSERT_TRUE(slot.loaded);
    ASSERT_EQ(slot.subsetTriangles, 1u);
    // z mirrored, winding reversed (clockwise seen from -z), v measured from the top.
    const auto tri = Triangle(slot, 0);
    ExpectCorner(tri[0], {0, 1, -0.25f, 0, 0}, 0);
    ExpectCorner(tri[1], {1, 0, -0.25f, 1, 1}, 1);
    ExpectCorner(tri[2], {0, 0, -0.25f, 0, 1}, 2);
    // No normals in the file: made from the face, facing the viewer at -z.
    for (const render::Vertex& v : slot.vertices) EXPECT_NEAR(v.nz, -1.0f, 1e-6);
}

TEST(MeshFiles, UnusableFilesEmptyTheSlotAndAreLoggedOnceNamingTheFile) {
    TempDir dir;
    const std::string quad = Read(kFixture / "quad.x");
    Write(dir.path / "truncated.x", quad.substr(0, quad.size() / 2));
    Write(dir.path / "corrupt.x", "xof 0303txt 0032\nMesh { 4; garbage ;;;; }}}\n");
    Write(dir.path / "noise.bin", std::string("\x01\x02\x03\x04\xFF\xFE", 6));
    // A binary PLY with an unknown property type among its vertices' properties: read as a face of no
    // corners (the import library's triangulation would stop the program on it).
    {
        std::string ply =
            "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty jloat y\n"
            "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";
        const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        const std::int32_t face[3] = {0, 1, 2};
        ply.append(reinterpret_cast<const char*>(corners), sizeof corners);
        ply += '\x03';
        ply.append(reinterpret_cast<const char*>(face), sizeof face);
        Write(dir.path / "cornerless.ply", ply);
    }
    // Files on which the import library's readers crash, wait or use memory without end (found by
    // fuzzing; the corpus inputs start with a byte that picks the extension). The PLY reader runs past
    // the end of a header without its end_header line, crashing or waiting until its time runs out:
    // such headers are refused before it reads them (the last one is taken as PLY by its content).
    // The OFF file claims billions of vertices in a few bytes, which its reader sets out to read.
    const fs::path corpus = fs::path(OPDEMO_SOURCE_DIR) / "fuzz/corpus/mesh";
    Write(dir.path / "crashing.ply", Read(corpus / "regression-ply-reader-crash").substr(1));
    Write(dir.path / "unended.ply", Read(corpus / "regression-ply-header-without-end").substr(1));
    Write(dir.path / "unended.bin", "\r\nPLY\r\nformat ascii 1.0\r\ncomment end_header\r\n  end_headers\r\n");
    Write(dir.path / "hungry.off", Read(corpus / "regression-off-billions-of-vertices").substr(1));
    fs::create_directories(dir.path / "sub");
    Write(dir.path / "sub" / "quad.x", quad);
    struct Case {
        const char* name;
        const char* logged;  // part of the log line
    } cases[] = {
        {"missing.x", "missing.x\": no such file"},
        {"truncated.x", "truncated.x\""},
        {"corrupt.x", "corrupt.x\""},
        {"noise.bin", "noise.bin\""},
        {"cornerless.ply", "has no corners"},
        {"crashing.ply", "crashing.ply\": the PLY header has no end_header line"},
        {"hungry.off", "hungry.off\": the mesh reader needed more than 2 GB of memory"},
        {"unended.ply", "unended.ply\": the PLY header has no end_header line"},
        {"unended.bin", "unended.bin\": the PLY header has no end_header line"},
        {"../quad.x", "'..' refused"},
        {"/etc/passwd", "absolute path refused"},
        {"sub", "sub\": no such file"},  // a directory
    };
    for (const Case& c : cases) {
        auto e = InDir(dir.path);
        const std::string load = std::string("LoadMeshFile 3 \"") + c.name + "\"\n";
        // A good load first, so the failure is seen to empty the slot.
        ASSERT_TRUE(gl_engine::Run(*e, "LoadMeshFile 3 \"sub/quad.x\""));
        ASSERT_TRUE(e->mesh->meshFiles[3].loaded);
        const std::string log = RunLogged(*e, load + load);
        EXPECT_FALSE(e->mesh->meshFiles[3].loaded) << c.name;
        EXPECT_TRUE(e->mesh->meshFiles[3].vertices.empty()) << c.name;
        EXPECT_EQ(Lines(log), 1) << c.name << ": " << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << ": " << log;
    }
    // Slots outside 0..99 do nothing.
    auto e = InDir(dir.path);
    EXPECT_EQ(Lines(RunLogged(*e, "LoadMeshFile 100 \"missing.x\"\nLoadMeshFile -1 \"missing.x\"\n")), 0);
}

TEST(MeshFiles, TheDiskIsReadAgainOnlyWhenTheNameOrTheFileChanges) {
    TempDir dir;
    const fs::path file = dir.path / "mesh.x";
    const std::string quad = Read(kFixture / "quad.x");
    Write(file, quad);
    auto e = InDir(dir.path);
    ASSERT_TRUE(gl_engine::Run(*e, "LoadMeshFile 5 \"mesh.x\""));
    ASSERT_TRUE(e->mesh->meshFiles[5].loaded);

    // Same name, same size and time: the slot keeps its mesh although the bytes are now garbage.
    const auto stamp = fs::last_write_time(file);
    Write(file, std::string(quad.size(), '#'));
    fs::last_write_time(file, stamp);
    ASSERT_TRUE(gl_engine::Run(*e, "LoadMeshFile 5 \"mesh.x\""));
    EXPECT_TRUE(e->mesh->meshFiles[5].loaded);

    // A new time: read again, and now it fails.
    fs::last_write_time(file, stamp + std::chrono::seconds(5));
    EXPECT_EQ(Lines(RunLogged(*e, "LoadMeshFile 5 \"mesh.x\"")), 1);
    EXPECT_FALSE(e->mesh->meshFiles[5].loaded);

    // The missing file appears: it loads without the record changing.
    ASSERT_TRUE(gl_engine::Run(*e, "LoadMeshFile 6 \"later.x\""));
    EXPECT_FALSE(e->mesh->meshFiles[6].loaded);
    Write(dir.path / "later.x", quad);
    ASSERT_TRUE(gl_engine::Run(*e, "LoadMeshFile 6 \"later.x\""));
    EXPECT_TRUE(e->mesh->meshFiles[6].loaded);

    // Another name in the record: that file is loaded into the slot.
    Write(dir.path / "tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_TRUE(gl_engine::Run(*e, "LoadMeshFile 6 \"tri.obj\""));
    EXPECT_EQ(e->mesh->meshFiles[6].indices.size(), 3u);
}
