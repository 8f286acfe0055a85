// The page's data file and its baked meshes are read in the browser from what a server sent: a
// short or altered file is refused whole, and a baked mesh never indexes outside its tables.
#include <gtest/gtest.h>

#include <string>

#include "platform/gfx/mesh_file.h"
#include "platform/res/bundle.h"

namespace {

TEST(PageData, BundleRoundTripsAndRefusesDamage) {
    res::Bundle b;
    // The explicit length 3 keeps the entry whose first byte is NUL, since a plain literal would
    // end there; the last entry covers a name with no data.
    b.entries = {{"project1", std::string("\0\1\2", 3)}, {"assets/data/sky.png", "png bytes"}, {"empty", ""}};
    const std::string bytes = res::WriteBundle(b);
    res::Bundle back;
    std::string error;
    ASSERT_TRUE(res::ReadBundle(bytes, &back, &error)) << error;
    EXPECT_EQ(back.entries, b.entries);
    ASSERT_NE(back.Find("assets/data/sky.png"), nullptr);
    EXPECT_EQ(*back.Find("assets/data/sky.png"), "png bytes");
    EXPECT_EQ(back.Find("project2"), nullptr);
    // Every cut short, one byte too many, and another file's bytes.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        // `back` still holds the three entries read above when n is 0, so the emptiness check also
        // proves that a refused read clears its output.
        EXPECT_FALSE(res::ReadBundle(bytes.substr(0, n), &back, &error)) << n;
        EXPECT_TRUE(back.entries.empty());
    }
    EXPECT_FALSE(res::ReadBundle(bytes + "x", &back, &error));
    EXPECT_NE(error.find("bytes after"), std::string::npos) << error;
    EXPECT_FALSE(res::ReadBundle("\x89PNG\r\n", &back, &error));
}

// The smallest valid mesh: one triangle whose vertices have x = 0, 1 and 2, so a reordered or
// misread vertex shows up.
gfx::MeshFileData Triangle() {
    gfx::MeshFileData d;
    d.vertices.resize(3);
    for (int i = 0; i < 3; ++i) d.vertices[i].position[0] = float(i);
    d.indices = {0, 1, 2};
    d.subsets = {{0, 1}};
    return d;
}

TEST(PageData, BakedMeshRoundTripsAndStaysInsideItsTables) {
    gfx::MeshFileData back;
    std::string error;
    const std::string baked = gfx::BakeMesh(Triangle());
    ASSERT_TRUE(gfx::ReadBakedMesh(baked, &back, &error)) << error;
    EXPECT_EQ(back.vertices.size(), 3u);
    EXPECT_EQ(back.vertices[2].position[0], 2.0f);
    EXPECT_EQ(back.indices, Triangle().indices);

    struct Bad {
        const char* what;
        gfx::MeshFileData data;
    };
    Bad index{"index past the vertices", Triangle()};
    // Three vertices allow indices 0 to 2, so 3 is the first value out of range.
    index.data.indices[1] = 3;
    Bad subset{"subset past the indices", Triangle()};
    // The three indices make one triangle, so a subset of one triangle starting at 1 runs off the
    // end.
    subset.data.subsets[0] = {1, 1};
    Bad count{"subset with too many triangles", Triangle()};
    // 0x60000000 triangles need 0x120000000 indices, more than 32 bits hold; a 32-bit product
    // would wrap to 0x20000000.
    count.data.subsets[0] = {0, 0x60000000u};
    for (const Bad& b : {index, subset, count}) {
        EXPECT_FALSE(gfx::ReadBakedMesh(gfx::BakeMesh(b.data), &back, &error)) << b.what;
        EXPECT_TRUE(back.vertices.empty() && back.indices.empty()) << b.what;
    }
    // Steps of 7 sample the possible cuts, starting with the empty string.
    for (std::size_t n = 0; n < baked.size(); n += 7) EXPECT_FALSE(gfx::ReadBakedMesh(baked.substr(0, n), &back, &error));
    EXPECT_FALSE(gfx::ReadBakedMesh("xof 0303txt 0032", &back, &error));
    EXPECT_NE(error.find("not a baked mesh"), std::string::npos);
}

}  // namespace
