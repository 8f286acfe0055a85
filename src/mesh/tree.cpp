// MeshTree: a tree of tapering, bending tubes. A trunk splits level by level into a random number of
// branches, each a ring-and-row tube grid like the cylinder's; all branches go into the staging one
// after another and are drawn in one call. The random generator is reseeded with 0 for every build,
// so the tree is the same every frame unless its parameters change.
//
// The level fraction f is one value shared by the whole build: every call of the builder sets it on
// entry and never restores it. The first branch of a call therefore uses that call's own f, while
// the later branches (built after the first branch's sub-tree) see the value the deepest call left.
//
// A tree that would not fit the staging (262,144 vertices, 1,572,864 indices) stops adding branches
// at the first one that does not fit; the log says so once per record.
#include <algorithm>
#include <cmath>
#include <string>

#include "mesh/grid.h"
#include "mesh/mesh_frame.h"
#include "mesh/modifier_chain.h"
#include "platform/gfx/device.h"
#include "project/engine.h"
#include "project/record_messages.h"
#include "project/handlers.h"
#include "render/quad_drawing.h"

namespace {

constexpr float kPi = 3.14159265f;

struct TreeBuild {
    Engine& e;
    // Parameters.
    int levels;             // L
    int w, h;               // segments around, rows along each branch
    float sx, sz, length;   // ring width (x hf), ring depth, branch length (x vf)
    float branchFactor;     // p13
    float wobbleAmplitude;  // p14 / 1000
    float lengthRandom;     // p15 / 100000
    float bendAmount;       // p16 / 1000
    float spreadAngle;      // p17 / 1000
    float spreadGrowth;     // p18
    float lengthOffset;     // p19 / 1000
    float tipLength;        // p20 / 1000
    float tipWidth;         // p20 / 100
    // Builder state shared by all levels.
    std::int64_t v = 0, i = 0;
    double f = 1.0;
    bool full = false;  // a branch did not fit: no more are added
};

float Sign(double x) {
    return x > 0 ? 1.0f : (x < 0 ? -1.0f : 0.0f);
}

void GrowBranches(TreeBuild& t, float ox, float oy, float oz, int d, float incoming) {
    if (d < 1) return;
    t.f = double(d) / double(t.levels);
    const double g = double(d - 1) / double(t.levels);
    int n = 1;
    if (d != t.levels) {
        const int q = t.e.rng.Next() / 10000;
        n = int(double(q) * t.branchFactor + 1 + (1 - t.f) * 5);
        n = std::max(n, 1);
    }
    const double spread = t.spreadGrowth * (1 - double(d - 1) / double(t.levels)) + 1;
    const std::int64_t cols = t.w + 1;
    const std::int64_t branchVertices = cols * (t.h + 1), branchIndices = 6 * std::int64_t(t.w) * t.h;
    render::Vertex* vert = t.e.staging.vertex.vertices.data();
    std::uint32_t* idx = t.e.staging.index.indices.data();

    for (int b = 0; b < n; ++b) {
        const double r = t.e.rng.Next();
        double theta;
        if (b == 0)
            theta = (r / 10000) * (-double(n) / 2) * 3.14 / 180 * t.spreadAngle * spread / 100 + incoming;
        else
            theta = (r / 10000) * (double(b) - double(n) / 2) * 3.14 / 180 * t.spreadAngle + incoming;
        double k = double(t.e.rng.Next()) * t.lengthRandom + 1;
        if (b == 0) k = 1;
        if (t.full || t.v + branchVertices > render::kVertexCapacity ||
            t.i + branchIndices > render::kDrawableIndices) {
            t.full = true;
            return;
        }
        const std::int64_t s = t.v;
        double alpha = 0;
        for (int j = 0; j <= t.h; ++j) {
            double len = double(t.length) * (double(t.lengthOffset) + t.f) * k;
            if (d == 1) len *= 1 - double(t.tipLength);
            const double tj = 1 - double(j) / double(t.h + 1);
            double wj = tj * (t.f * t.sx) + (1 - tj) * (g * t.sx);
            const double dj = tj * (t.f * t.sz) + (1 - tj) * (g * t.sz);
            if (d == 1 && j == t.h - 1) wj *= 1 + double(t.tipWidth);
            const double rho = std::sqrt(double(j) / double(t.h + 1));
            const double bend = Sign(theta) * rho * t.bendAmount;
            const double wob = std::sin(2 * 3.14 * double(j) / double(t.h + 1) + t.f);
            alpha = b == 0 ? bend * spread / 100 + t.wobbleAmplitude * wob : bend;
            const double beta =
                b == 0 ? 0 : rho + 4 * theta + 8 * t.wobbleAmplitude * wob + alpha * spread / 100;
            const double ct = std::cos(theta), st = std::sin(theta), ca = std::cos(alpha),
                         sa = std::sin(alpha);
            const double cb = std::cos(beta), sb = std::sin(beta);
            for (int c = 0; c <= t.w; ++c) {
                const double phi = double(c) * 360 / t.w * kPi / 180;
                const double x0 = std::sin(phi) * wj / 2, y0 = double(j) * len / t.h,
                             z0 = std::cos(phi) * dj / 2;
                const double p = x0 * ct + y0 * st, q = y0 * ct - x0 * st;
                const double p2 = p * ca + q * sa, y = q * ca - p * sa;
                const double x = p2 * cb + z0 * sb, z = z0 * cb - p2 * sb;
                render::Vertex& out = vert[t.v++];
                out = render::Vertex{};
                out.x = ox + float(x), out.y = oy + float(y), out.z = oz + float(z);
                out.diffuse = 0xFFFFFFFFu;
                out.uv[0][0] = float(c) / float(t.w);
                out.uv[0][1] = float(j) / float(t.h);
            }
        }
        for (int a = 0; a < t.h; ++a) {
            for (int c = 0; c < t.w; ++c) {
                const auto e0 = std::uint32_t(s + a * cols + c), f0 = std::uint32_t(s + (a + 1) * cols + c);
                for (std::uint32_t x : {e0, e0 + 1, f0 + 1, e0, f0 + 1, f0}) idx[t.i++] = x;
            }
        }
        const render::Vertex& top = vert[t.v - 1];
        const render::Vertex& across = vert[t.v - 1 - t.w / 2];
        GrowBranches(t, (top.x + across.x) / 2, (top.y + across.y) / 2, (top.z + across.z) / 2, d - 1,
                     float(alpha + theta));
    }
}

}  // namespace

// MeshTree (219): p1..p3 root (thousandths), p4 ring width, p5 branch length, p6 ring depth, p7
// texture, p8 material, p9 segments around a branch, p10 rows along it (both at most 511), p11 blend,
// p12 levels, p13 branch-count factor, p14 wobble, p15 length randomness (hundred-thousandths per
// random unit), p16 bend, p17 spread angle, p18 spread growth, p19 length offset, p20 tip shaping
// (the last level's length shrinks by p20/1000 and its second-to-last ring widens by p20/100). The
// chain sees the branches as one grid p9 wide and V/(p9 + 1) rows tall; normals are those of a
// cylinder grid. The cull mode is left as found.
void OpMeshTree(Engine& e) {
    e.rng.Seed(0);
    mesh::MaterialColourSources(e);
    mesh::EnterSquareView(e);
    TreeBuild t{.e = e,
                .levels = P(e, 12),
                .w = std::min<int>(P(e, 9), mesh::kMaxGridSide),
                .h = std::min<int>(P(e, 10), mesh::kMaxGridSide),
                .sx = float(P(e, 4)) * mesh::HorizontalScale(e) / 1000,
                .sz = float(P(e, 6)) / 1000,
                .length = float(P(e, 5)) * mesh::VerticalScale(e) / 1000,
                .branchFactor = float(P(e, 13)),
                .wobbleAmplitude = float(P(e, 14)) / 1000,
                .lengthRandom = float(P(e, 15)) / 100000,
                .bendAmount = float(P(e, 16)) / 1000,
                .spreadAngle = float(P(e, 17)) / 1000,
                .spreadGrowth = float(P(e, 18)),
                .lengthOffset = float(P(e, 19)) / 1000,
                .tipLength = float(P(e, 20)) / 1000,
                .tipWidth = float(P(e, 20)) / 100};
    e.mesh->grid = {t.w, t.h};
    render::SetBlendMode(e.render, P(e, 11));
    if (t.w == 0 || t.h == 0) return;  // W·H = 0: stop, the states set so far stay
    // A negative side grows no tree here (its rings would have no vertices): nothing is staged, but
    // the chain runs, so its records are consumed as on every drawing path.
    const bool grow = t.w > 0 && t.h > 0;
    if (grow)
        GrowBranches(t, float(P(e, 1)) / 1000, float(P(e, 2)) / 1000, float(P(e, 3)) / 1000, t.levels, 0);
    if (t.full && e.mesh->treeOverflowReported.insert(e.cursor).second)
        project::ReportRecord(e, "the tree does not fit (" +
                       std::to_string(t.v) + " vertices staged); further branches left out");

    render::VertexStaging& vs = e.staging.vertex;
    vs.vertexCount = std::int32_t(t.v);
    vs.indexCount = std::int32_t(t.i);
    vs.primitiveCount = std::int32_t(t.i / 3);
    render::BindTexture(e.render, e.messages, 0, P(e, 7), 0);
    mesh::ApplyMaterialNumber(e, P(e, 8));
    if (grow) e.mesh->grid.h = std::int32_t(t.v / (t.w + 1));
    mesh::RunModifierChain(e);
    if (grow) {
        mesh::ComputeGridNormals(e, mesh::GridTopology::kCylinder);
        mesh::DrawStagedGrid(e);
    }
    mesh::SetCull(e, gfx::CULL_NONE);
    render::SetBlendMode(e.render, 0);
    mesh::LeaveSquareView(e);
}
