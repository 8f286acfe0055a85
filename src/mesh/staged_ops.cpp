// MeshParticleQuads, a field of quads drifting on sine paths in front of a fixed view, and
// MeshSplitTriangles, which turns whatever indexed mesh is staged into separate triangles.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mesh/grid.h"
#include "mesh/mesh_frame.h"
#include "mesh/modifier_chain.h"
#include "platform/gfx/device.h"
#include "project/engine.h"
#include "project/handlers.h"
#include "render/quad_drawing.h"
#include "render/state_helpers.h"

namespace {

constexpr std::int64_t kMaxParticleQuads = render::kVertexCapacity / 4;  // 65,536

}  // namespace

// MeshParticleQuads (100): p1 count in tens of quads (at most 65,536 quads), p2 texture, p3 material,
// p4..p6 centre in whole units, p7..p9 drift amplitudes (thousandths), p10 blend, p11 and p12 the
// quads' largest width and height (thousandths). Quad i sits at a point moving on a sine path with
// time; its size varies with i. Drawn with view = BaseMatrix, the camera view restored afterwards;
// cull and blend states stay as set.
void OpMeshParticleQuads(Engine& e) {
    if (e.render.device) e.render.device->SetTransform(gfx::TS_VIEW, render::BaseMatrix());
    // Fewer than one quad draws nothing, but the states are set and the chain runs (counts 0).
    const std::int64_t n = std::max<std::int64_t>(
        0, std::min<std::int64_t>(10 * std::int64_t(P(e, 1)), kMaxParticleQuads));
    render::SetBlendMode(e.render, P(e, 10));

    const float t = float(e.interp.operatorTime) / 122.0f;
    const float p4 = P(e, 4), p5 = P(e, 5), p6 = P(e, 6), p7 = P(e, 7), p8 = P(e, 8), p9 = P(e, 9);
    const float p11 = P(e, 11), p12 = P(e, 12);
    render::Vertex* v = e.staging.vertex.vertices.data();
    std::uint32_t* idx = e.staging.index.indices.data();
    static constexpr float kCorner[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    static constexpr float kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (std::int64_t q = 0; q < n; ++q) {
        const float i = float(q);
        const float w = std::sin(1.223f * i) * p11 / 1000.0f, h = std::sin(1.123f * i) * p12 / 1000.0f;
        const float x = std::sin(0.001f * i) * p7 * std::sin(0.0012f * i + t) / 1000.0f + p4;
        const float y = std::sin(0.00111f * i) * p8 * std::sin(0.0013f * i + t) / 1000.0f + p5;
        const float z = std::sin(0.00123f * i) * p9 * std::sin(0.00105f * i + t) / 1000.0f + p6;
        for (int k = 0; k < 4; ++k) {
            render::Vertex& out = v[4 * q + k];
            out = render::Vertex{};
            out.x = x + kCorner[k][0] * w;
            out.y = y + kCorner[k][1] * h;
            out.z = z;
            out.diffuse = 0x00FFFFFFu;
            out.uv[0][0] = kUv[k][0];
            out.uv[0][1] = kUv[k][1];
        }
        const auto b = std::uint32_t(4 * q);
        const std::uint32_t quad[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
        std::memcpy(idx + 6 * q, quad, sizeof quad);
    }

    mesh::MaterialColourSources(e);
    render::BindTexture(e.render, e.messages, 0, P(e, 2), 0);
    mesh::ApplyMaterialNumber(e, P(e, 3));
    render::VertexStaging& vs = e.staging.vertex;
    vs.vertexCount = std::int32_t(4 * n);
    vs.primitiveCount = std::int32_t(2 * n);
    vs.indexCount = std::int32_t(6 * n);
    mesh::RunModifierChain(e);
    // Normals as if the quads' corners were a square grid closed like a sphere.
    const auto side = std::int32_t(std::sqrt(double(n)));
    e.mesh->grid = {side, side};
    mesh::ComputeGridNormals(e, mesh::GridTopology::kSphere);
    mesh::DrawStagedGrid(e);
    render::SetViewMode(e.render, 0);
}

// MeshSplitTriangles (242): vertex i becomes the staged vertex that index i names, so every triangle
// of the staged indexed mesh gets its own three vertices (in index order), each carrying its
// triangle's centroid in the binormal slot. Vertex count = W = index count, H = 1, primitive count =
// index count / 3. Nothing is drawn and no chain runs; a capture stores the result.
//
// The staged indices and their count are not rewritten: a stored copy redrawn indexed takes the
// split vertices by the old numbers (a split one-cell plane redraws as two degenerate triangles),
// while a non-indexed draw of it shows the separate triangles. At most the
// 87,381 whole triangles that fit the staging are split; an index naming a vertex outside it gives a
// zero vertex.
void OpMeshSplitTriangles(Engine& e) {
    render::VertexStaging& vs = e.staging.vertex;
    mesh::State& s = *e.mesh;
    const std::int64_t held = std::clamp<std::int64_t>(vs.vertexCount, 0, render::kVertexCapacity);
    std::copy_n(vs.vertices.data(), held, s.gridScratch.data());
    const std::int64_t fit = render::kVertexCapacity - render::kVertexCapacity % 3;
    const std::int64_t n = std::clamp<std::int64_t>(vs.indexCount, 0, fit);
    std::uint32_t* idx = e.staging.index.indices.data();
    for (std::int64_t i = 0; i < n; ++i) {
        const std::uint32_t from = idx[i];
        vs.vertices[std::size_t(i)] = from < render::kVertexCapacity ? s.gridScratch[from] : render::Vertex{};
    }
    for (std::int64_t t = 0; t + 2 < n; t += 3) {
        render::Vertex* tri = &vs.vertices[std::size_t(t)];
        const float cx = (tri[0].x + tri[1].x + tri[2].x) / 3;
        const float cy = (tri[0].y + tri[1].y + tri[2].y) / 3;
        const float cz = (tri[0].z + tri[1].z + tri[2].z) / 3;
        for (int k = 0; k < 3; ++k) render::SetBinormal(tri[k], cx, cy, cz);
    }
    // IndexStaging and the index count are left as they were: they still describe the mesh before
    // the split, so an indexed redraw of a stored copy picks split vertices by the old numbers.
    vs.vertexCount = std::int32_t(n);
    vs.primitiveCount = std::int32_t(n / 3);
    s.grid = {std::int32_t(n), 1};
}
