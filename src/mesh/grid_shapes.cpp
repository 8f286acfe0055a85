// The parametric grid shapes: MeshQuad, MeshPlane, MeshSphere, MeshCylinder, MeshTorus and MeshBox.
// Each writes a W x H cell grid into the staging (the box six of them, one after another), binds its
// texture and material, runs its modifier chain, computes normals for the way its grid closes on
// itself and draws the grid from geometry slot 0. Centres and sizes are thousandths; widths are
// multiplied by the horizontal Scale2D factor and heights by the vertical one, depths are not.
//
// Every shape needs at least one cell each way: segment parameters that give fewer draw nothing,
// after the blend, cull and colour-source states are set (the torus needs two each way and returns
// before the cull state).
#include <algorithm>
#include <cmath>

#include "mesh/grid.h"
#include "mesh/mesh_frame.h"
#include "mesh/modifier_chain.h"
#include "platform/gfx/device.h"
#include "project/engine.h"
#include "project/handlers.h"
#include "render/quad_drawing.h"

namespace {

constexpr float kPi = 3.14159265f;

float Thousandths(const Engine& e, int i) {
    return float(P(e, i)) / 1000.0f;
}

struct Centre {
    float x, y, z;
};
Centre ReadCentre(const Engine& e) {
    return {Thousandths(e, 1), Thousandths(e, 2), Thousandths(e, 3)};
}

// W and H from the segment parameters, each at most 511.
void SetGrid(Engine& e, int w, int h) {
    e.mesh->grid = {std::min(w, mesh::kMaxGridSide), std::min(h, mesh::kMaxGridSide)};
}
bool GridEmpty(const Engine& e) {
    return e.mesh->grid.w < 1 || e.mesh->grid.h < 1;
}

void BindTextureAndMaterial(Engine& e, int texture, int material);
void EndFrame(Engine& e);

// Steps before the geometry: square view, grid size, blend, cull (when `cullCcw`), colour sources.
// False when the grid has no cell. A grid of zero area (W·H = 0, or below 1 when `belowOne`) stops
// there, before the chain. A negative side with a non-zero area goes on in the shape's own steps
// with loops that write no cell and counts of no grid; here it stages nothing (all counts 0), binds
// texture p7 and material p8, runs the chain, so its records are consumed as on every drawing path,
// and closes the frame with nothing drawn.
bool BeginFrame(Engine& e, int w, int h, int blend, bool cullCcw, bool belowOne = false) {
    mesh::EnterSquareView(e);
    SetGrid(e, w, h);
    render::SetBlendMode(e.render, blend);
    if (cullCcw) mesh::SetCull(e, gfx::CULL_CCW);
    mesh::MaterialColourSources(e);
    if (!GridEmpty(e)) return true;
    const std::int64_t area = std::int64_t(e.mesh->grid.w) * e.mesh->grid.h;
    if (area == 0 || (belowOne && area < 1)) return false;
    render::VertexStaging& vs = e.staging.vertex;
    vs.vertexCount = vs.indexCount = vs.primitiveCount = 0;
    BindTextureAndMaterial(e, P(e, 7), P(e, 8));
    mesh::RunModifierChain(e);
    EndFrame(e);
    return false;
}

// Vertices row by row through `at(vertex, c, r)`, the grid's index pattern and its counts.
template <class VertexAt>
void WriteGrid(Engine& e, VertexAt&& at) {
    const std::int64_t w = e.mesh->grid.w, h = e.mesh->grid.h;
    render::Vertex* v = e.staging.vertex.vertices.data();
    for (std::int64_t r = 0; r <= h; ++r) {
        for (std::int64_t c = 0; c <= w; ++c) {
            render::Vertex& out = v[r * (w + 1) + c];
            out = render::Vertex{};
            out.diffuse = 0xFFFFFFFFu;
            at(out, int(c), int(r));
        }
    }
    mesh::BuildGridIndices(e);
    render::VertexStaging& vs = e.staging.vertex;
    vs.vertexCount = std::int32_t((w + 1) * (h + 1));
    vs.primitiveCount = std::int32_t(2 * w * h);
    vs.indexCount = std::int32_t(6 * w * h);
}

void BindTextureAndMaterial(Engine& e, int texture, int material) {
    render::BindTexture(e.render, e.messages, 0, texture, 0);
    mesh::ApplyMaterialNumber(e, material);
}

// Chain, normals, draw.
void ChainNormalsDraw(Engine& e, mesh::GridTopology topology) {
    mesh::RunModifierChain(e);
    mesh::ComputeGridNormals(e, topology);
    mesh::DrawStagedGrid(e);
}

// The closing step of every shape but the quad: cull none, blending off, the camera view back.
void EndFrame(Engine& e) {
    mesh::SetCull(e, gfx::CULL_NONE);
    render::SetBlendMode(e.render, 0);
    mesh::LeaveSquareView(e);
}

}  // namespace

// MeshQuad (46): p1..p3 centre, p4 width, p5 height, p6 texture, p7 material, p9 blend. One cell,
// top row first (v = 1 at the top). The cull mode is left as found; at the end only alpha
// blending is switched off.
void OpMeshQuad(Engine& e) {
    const Centre o = ReadCentre(e);
    const float w = Thousandths(e, 4) * mesh::HorizontalScale(e),
                h = Thousandths(e, 5) * mesh::VerticalScale(e);
    mesh::EnterSquareView(e);
    e.mesh->grid = {1, 1};
    render::SetBlendMode(e.render, P(e, 9));
    mesh::MaterialColourSources(e);
    WriteGrid(e, [&](render::Vertex& v, int c, int r) {
        v.x = o.x - w / 2 + w * float(c);
        v.y = o.y + h / 2 - h * float(r);
        v.z = o.z;
        v.uv[0][0] = float(c);
        v.uv[0][1] = float(1 - r);
    });
    BindTextureAndMaterial(e, P(e, 6), P(e, 7));
    ChainNormalsDraw(e, mesh::GridTopology::kSheet);
    if (e.render.device) e.render.device->SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    mesh::LeaveSquareView(e);
}

// MeshPlane (106): p1..p3 centre, p4 width, p5 height, p7 texture, p8 material, p9 W, p10 H, p11
// blend. Row 0 is the top edge (v = 1).
void OpMeshPlane(Engine& e) {
    const Centre o = ReadCentre(e);
    const float w = Thousandths(e, 4) * mesh::HorizontalScale(e),
                h = Thousandths(e, 5) * mesh::VerticalScale(e);
    if (!BeginFrame(e, P(e, 9), P(e, 10), P(e, 11), true, true)) return;
    const int gw = e.mesh->grid.w, gh = e.mesh->grid.h;
    WriteGrid(e, [&](render::Vertex& v, int c, int r) {
        const int n = gh - r;
        v.x = o.x + w * float(c) / float(gw) - w / 2;
        v.y = o.y + h * float(n) / float(gh) - h / 2;
        v.z = o.z;
        v.uv[0][0] = float(c) / float(gw);
        v.uv[0][1] = float(n) / float(gh);
    });
    BindTextureAndMaterial(e, P(e, 7), P(e, 8));
    ChainNormalsDraw(e, mesh::GridTopology::kSheet);
    EndFrame(e);
}

// MeshSphere (50): p1..p3 centre, p4..p6 diameters x, y, z, p7 texture, p8 material, p9 segments
// around, p10 rows pole to pole, p11 blend. Row 0 is the +y pole; texture set 1 u holds the vertex's
// serial number.
void OpMeshSphere(Engine& e) {
    const Centre o = ReadCentre(e);
    const float sx = Thousandths(e, 4) * mesh::HorizontalScale(e),
                sy = Thousandths(e, 5) * mesh::VerticalScale(e);
    const float sz = Thousandths(e, 6);
    if (!BeginFrame(e, P(e, 9), P(e, 10), P(e, 11), true)) return;
    const int gw = e.mesh->grid.w, gh = e.mesh->grid.h;
    WriteGrid(e, [&](render::Vertex& v, int c, int r) {
        const float theta = float(r) * 360.0f / float(gh) * kPi / 180.0f * 0.5f;
        const float phi = float(c) * 360.0f / float(gw) * kPi / 180.0f;
        v.x = o.x + std::cos(phi) * std::sin(theta) * sx / 2;
        v.y = o.y + std::cos(theta) * sy / 2;
        v.z = o.z + std::sin(phi) * std::sin(theta) * sz / 2;
        v.uv[0][0] = float(c) / float(gw);
        v.uv[0][1] = float(r) / float(gh);
        v.uv[1][0] = float(r * (gw + 1) + c);
    });
    BindTextureAndMaterial(e, P(e, 7), P(e, 8));
    ChainNormalsDraw(e, mesh::GridTopology::kSphere);
    EndFrame(e);
}

// MeshCylinder (56): p1..p3 centre, p4..p6 diameters x, length y, depth z, p7 texture, p8 material,
// p9 segments around, p10 rows along y, p11 blend. Open at both ends; the cull mode is not set
// before drawing.
void OpMeshCylinder(Engine& e) {
    const Centre o = ReadCentre(e);
    const float sx = Thousandths(e, 4) * mesh::HorizontalScale(e),
                sy = Thousandths(e, 5) * mesh::VerticalScale(e);
    const float sz = Thousandths(e, 6);
    if (!BeginFrame(e, P(e, 9), P(e, 10), P(e, 11), false)) return;
    const int gw = e.mesh->grid.w, gh = e.mesh->grid.h;
    WriteGrid(e, [&](render::Vertex& v, int c, int r) {
        const float phi = float(c) * 360.0f / float(gw) * kPi / 180.0f;
        v.x = o.x + std::sin(phi) * sx / 2;
        v.y = o.y + sy * float(r) / float(gh) - sy / 2;
        v.z = o.z + std::cos(phi) * sz / 2;
        v.uv[0][0] = float(c) / float(gw);
        v.uv[0][1] = float(r) / float(gh);
    });
    BindTextureAndMaterial(e, P(e, 7), P(e, 8));
    ChainNormalsDraw(e, mesh::GridTopology::kCylinder);
    EndFrame(e);
}

// MeshTorus (167): p1..p3 centre, p4 tube width, p5 tube height, p6 ring radius, p7 texture, p8
// material, p9 segments around the tube, p10 around the ring, p11 blend, p12 tube phase in degrees.
// Needs at least two segments each way.
void OpMeshTorus(Engine& e) {
    const Centre o = ReadCentre(e);
    const float sx = Thousandths(e, 4) * mesh::HorizontalScale(e),
                sz = Thousandths(e, 5) * mesh::VerticalScale(e);
    const float ring = Thousandths(e, 6);
    const float phase = float(P(e, 12));
    mesh::EnterSquareView(e);
    SetGrid(e, P(e, 9), P(e, 10));
    render::SetBlendMode(e.render, P(e, 11));
    if (e.mesh->grid.w <= 1 || e.mesh->grid.h <= 1) return;
    mesh::SetCull(e, gfx::CULL_CCW);
    mesh::MaterialColourSources(e);
    const int gw = e.mesh->grid.w, gh = e.mesh->grid.h;
    WriteGrid(e, [&](render::Vertex& v, int c, int r) {
        const float theta = 2.0f * kPi * float(r) / float(gh);
        const float phi = (phase + float(c) * 360.0f / float(gw)) * kPi / 180.0f;
        const float rho = ring + sx * std::sin(phi) / 2;
        v.x = o.x + rho * std::cos(theta);
        v.y = o.y + rho * std::sin(theta);
        v.z = o.z + sz * std::cos(phi) / 2;
        v.uv[0][0] = float(c) / float(gw);
        v.uv[0][1] = float(r) / float(gh);
    });
    BindTextureAndMaterial(e, P(e, 7), P(e, 8));
    ChainNormalsDraw(e, mesh::GridTopology::kTorus);
    EndFrame(e);
}

// MeshBox (170): p1..p3 centre, p4..p6 sizes x, y, z, p7 texture, p8 material, p9 W and p10 H cells
// per face, p11 blend. Six faces of (W+1)(H+1) vertices one after another, their first and end vertex
// in the box face lists. The modifier chain and the normal pass see the faces as one grid W wide and
// 6H + 6 cells tall; the normals are those of a sheet with each face's edge rows welded to the next
// row in, so the faces stay flat up to the box edges. Faces that would not fit the staging together
// get fewer rows: H is lowered until 6(W+1)(H+1) vertices fit.
void OpMeshBox(Engine& e) {
    const Centre o = ReadCentre(e);
    const float sx = Thousandths(e, 4) * mesh::HorizontalScale(e),
                sy = Thousandths(e, 5) * mesh::VerticalScale(e);
    const float sz = Thousandths(e, 6);
    if (!BeginFrame(e, P(e, 9), P(e, 10), P(e, 11), true)) return;
    mesh::State& s = *e.mesh;
    const std::int64_t w = s.grid.w;
    const std::int64_t h = std::min<std::int64_t>(s.grid.h, render::kVertexCapacity / (6 * (w + 1)) - 1);
    s.grid.h = std::int32_t(h);
    const std::int64_t faceVertices = (w + 1) * (h + 1);
    const float a = sx / 2, b = sy / 2, d = sz / 2;
    render::Vertex* v = e.staging.vertex.vertices.data();
    std::uint32_t* idx = e.staging.index.indices.data();
    std::int64_t k = 0;
    for (int f = 0; f < 6; ++f) {
        const std::int64_t start = f * faceVertices;
        s.boxFaceStart[std::size_t(f)] = std::int32_t(start);
        s.boxFaceEnd[std::size_t(f)] = std::int32_t(start + faceVertices);
        for (std::int64_t row = 0; row <= h; ++row) {
            const std::int64_t n = h - row;
            const float fn = float(n) / float(h);
            for (std::int64_t c = 0; c <= w; ++c) {
                const float fc = float(c) / float(w);
                const float xPlus = o.x - a + sx * fc, xMinus = o.x + a - sx * fc;
                const float y = o.y + sy * fn - b, z = o.z + sz * fn - d;
                render::Vertex& out = v[start + row * (w + 1) + c];
                out = render::Vertex{};
                out.diffuse = 0xFFFFFFFFu;
                out.uv[0][0] = fc;
                out.uv[0][1] = fn;
                switch (f) {
                    case 0:
                        out.x = xPlus, out.y = y, out.z = o.z - d;
                        break;
                    case 1:
                        out.x = xMinus, out.y = y, out.z = o.z + d;
                        break;
                    case 2:
                        out.x = xPlus, out.y = o.y + b, out.z = z;
                        break;
                    case 3:
                        out.x = xMinus, out.y = o.y - b, out.z = z;
                        break;
                    case 4:
                        out.x = o.x + a, out.y = y, out.z = o.z + sz * fc - d;
                        break;
                    default:
                        out.x = o.x - a, out.y = y, out.z = o.z - sz * fc + d;
                        break;
                }
            }
        }
        for (std::int64_t row = 0; row < h; ++row) {
            for (std::int64_t c = 0; c < w; ++c) {
                const auto e0 = std::uint32_t(start + row * (w + 1) + c);
                const auto f0 = std::uint32_t(start + (row + 1) * (w + 1) + c);
                for (std::uint32_t i : {e0, e0 + 1, f0 + 1, e0, f0 + 1, f0}) idx[k++] = i;
            }
        }
    }
    render::VertexStaging& vs = e.staging.vertex;
    vs.vertexCount = std::int32_t(6 * faceVertices);
    vs.primitiveCount = std::int32_t(12 * w * h);
    vs.indexCount = std::int32_t(36 * w * h);
    BindTextureAndMaterial(e, P(e, 7), P(e, 8));
    s.grid.h = std::int32_t(6 * h + 6);
    ChainNormalsDraw(e, mesh::GridTopology::kBox);
    EndFrame(e);
}
