// Instanced drawing of captured geometry slots: one record draws a slot many times, each copy with its
// own place, turn and blended material.
//
// - InstanceCloud: N copies drifting through a box, spinning, their material cycling through three;
//   optionally displaced by the points of a point track.
// - InstanceCloudOutlined: the same from the slot's vertices without indices, solid and again as a
//   line strip.
// - InstanceCloudTethered: the cloud plus one line from an anchor point to every copy.
// - InstanceTrackGroups: groups of copies at the points of a track, with random jitter; the
//   InstanceTailMesh modifier gives the last group another slot.
//
// Copy i is drawn with world = ObjectMatrix^(i+1) x InstancePreMatrix x R x T x InstancePostMatrix x
// scene world, where R and T are its own rotation and translation and the three matrices come from
// the record's chain. The random generator is reseeded with 0 for every record, so the random part
// of every copy is the same each frame.
#include <algorithm>
#include <array>
#include <cmath>

#include "mesh/instancing.h"

#include "mesh/grid_math.h"
#include "mesh/mesh_frame.h"
#include "mesh/modifier_chain.h"
#include "mesh/program_hooks.h"
#include "mesh/state.h"
#include "platform/gfx/device.h"
#include "project/engine.h"
#include "project/handlers.h"
#include "render/quad_drawing.h"

namespace {

enum class Cloud { kPlain, kOutlined, kTethered, kTrackGroups };

constexpr float kDegrees = 3.14f / 180.0f;  // the instance angles take pi as 3.14

// The record's parameters p1..p20 (index 0 unused), read before the chain moves the cursor on.
using Params = std::array<int, 21>;

// Material `m` of the table; a number outside it reads as an all-zero material.
const gfx::Material& MaterialOrZero(const Engine& e, int m) {
    static const gfx::Material kZero{};
    const gfx::Material* mat = mesh::MaterialEntry(e, m);
    return mat ? *mat : kZero;
}

// The blended material at position u of the gradient MA -> MB -> MC (diffuse, ambient and specular
// colours and power; the rest keeps what it held), applied.
void ApplyBlendedMaterial(Engine& e, int ma, int mb, int mc, float u) {
    const gfx::Material &a = MaterialOrZero(e, ma), &b = MaterialOrZero(e, mb), &c = MaterialOrZero(e, mc);
    gfx::Material& out = e.mesh->blendedMaterial;
    auto colour = [u](gfx::ColorValue& o, const gfx::ColorValue& x, const gfx::ColorValue& y,
                      const gfx::ColorValue& z) {
        o.r = mesh::Gradient3(x.r, y.r, z.r, u);
        o.g = mesh::Gradient3(x.g, y.g, z.g, u);
        o.b = mesh::Gradient3(x.b, y.b, z.b, u);
    };
    colour(out.Diffuse, a.Diffuse, b.Diffuse, c.Diffuse);
    colour(out.Ambient, a.Ambient, b.Ambient, c.Ambient);
    colour(out.Specular, a.Specular, b.Specular, c.Specular);
    out.Power = mesh::Gradient3(a.Power, b.Power, c.Power, u);
    render::ApplyMaterial(e.render, out);
}

void SetWorld(Engine& e, const gfx::Matrix& m) {
    if (e.render.device) e.render.device->SetTransform(gfx::TS_WORLD, m);
}

// Point `i` of track `k` (x, y, z); 0 outside the tracks.
float TrackValue(const os::ZeroedArray<std::int32_t>& table, int k, std::int64_t i) {
    return project::PointTracks::Valid(k, i) ? float(table[project::PointTracks::At(k, i)]) : 0.0f;
}

}  // namespace

namespace mesh {

CloudPlacement PlaceCloudInstance(const CloudParams& p, project::Rng& rng, int i, float frames) {
    const float r1 = float(rng.Next()), r2 = float(rng.Next()), r3 = float(rng.Next()),
                r4 = float(rng.Next());
    const float a = std::sin(r1 / 100) / 2 + 0.5f;
    const float s = std::sin(r2 / 100) / 2;
    const float b = std::sin(r3 / 100) * s + 0.5f;
    const float c = std::sin(r4 / 100) / 2 + 0.5f;
    // The drift wraps into 0..1 whatever its sign (x - floor x, not Frac, which goes negative below
    // 0), so a copy drifting either way stays in the box, as copies placed with an identity object
    // matrix must. Left this way on purpose: with Frac a negative drift would leave the box.
    auto wrap = [](float x) { return x - std::floor(x); };
    CloudPlacement out;
    out.x = (wrap(p.drift[0] * frames / 10 + a) - 0.5f) * p.box[0];
    out.y = (wrap(p.drift[1] * frames / 10 + b) - 0.5f) * p.box[1];
    out.z = (wrap(p.drift[2] * frames / 10 + c) - 0.5f) * p.box[2];
    const float tau = frames / 1000 + 10000;
    const float fi = float(i);
    out.yaw = tau * fi * p.spin[0] * kDegrees;
    out.pitch = tau * fi * p.spin[1] * kDegrees;
    out.roll = tau * fi * p.spin[2] * kDegrees;
    out.material = p.cycleOnce ? Frac(fi / float(p.count)) : Frac(fi * float(p.cycles + 1) / float(p.count));
    return out;
}

}  // namespace mesh

namespace {

// Instances of the three clouds (after the common set-up), with the saved scene world.
void DrawCloud(Engine& e, Cloud kind, const Params& rec, const render::GeometrySlot& g,
               const gfx::Matrix& sceneWorld) {
    mesh::State& st = *e.mesh;
    mesh::CloudParams p;
    p.count = rec[5];
    for (int k = 0; k < 3; ++k) {
        p.box[k] = float(rec[6 + k]) / 1000;
        p.drift[k] = float(rec[9 + k]) / 1000;
        p.spin[k] = float(rec[12 + k]) / 1000;
    }
    p.cycles = rec[17];
    p.cycleOnce = kind == Cloud::kTethered;
    const int n = p.count;
    const int ma = rec[3], mb = rec[15], mc = rec[16];
    const auto t = float(e.interp.operatorTime);
    const mesh::InstanceTrackSelector track = st.trackSelector;
    gfx::Matrix accumulated;  // ObjectMatrix applied i + 1 times
    render::Vertex* lines = e.staging.vertex.vertices.data();

    for (int i = 0; i < n; ++i) {
        const mesh::CloudPlacement at = mesh::PlaceCloudInstance(p, e.rng, i, t);
        float x = at.x, y = at.y, z = at.z;
        if (kind == Cloud::kPlain && track.track >= 0) {
            x += (1 + float(track.gain[0]) / 100) * TrackValue(e.tracks.x, track.track, i) / 100;
            y += (1 + float(track.gain[1]) / 100) * TrackValue(e.tracks.y, track.track, i) / 100;
            z += (1 + float(track.gain[2]) / 100) * TrackValue(e.tracks.z, track.track, i) / 100;
        }
        const gfx::Matrix r = gfx::RotationYawPitchRoll(at.yaw, at.pitch, at.roll);
        accumulated = gfx::Multiply(accumulated, st.objectMatrix);
        gfx::Matrix m = gfx::Multiply(accumulated, st.instancePreMatrix);
        m = gfx::Multiply(gfx::Multiply(m, r), gfx::Translation(x, y, z));
        m = gfx::Multiply(gfx::Multiply(m, st.instancePostMatrix), sceneWorld);
        SetWorld(e, m);

        ApplyBlendedMaterial(e, ma, mb, mc, at.material);
        switch (kind) {
            case Cloud::kPlain:
                mesh::RebindInstanceProgram(e, mesh::InstanceRebind::kProjectProgram, m, i);
                break;
            case Cloud::kOutlined:
                mesh::RebindInstanceProgram(e, mesh::InstanceRebind::kProjectProgramKeepNumber, m, i);
                break;
            default:
                mesh::RebindInstanceProgram(e, mesh::InstanceRebind::kBumpProgram, m, i);
                break;
        }

        const std::int32_t first = st.primitiveRange.first, end = st.primitiveRange.end;
        if (kind == Cloud::kOutlined) {
            mesh::DrawSlotTriangles(e, g, first, end, false);
            const std::int64_t start = 3 * std::int64_t(first);
            const std::int64_t segments = std::min<std::int64_t>(end - first, g.vertexCount - start - 1);
            if (e.render.device && segments > 0)
                e.render.device->DrawPrimitive(gfx::PT_LINESTRIP, std::uint32_t(start),
                                               std::uint32_t(segments));
        } else {
            mesh::DrawSlotTriangles(e, g, first, end, true);
        }

        if (kind == Cloud::kTethered) {
            render::Vertex& from = lines[2 * i];
            render::Vertex& to = lines[2 * i + 1];
            from = render::Vertex{};
            from.x = float(rec[17]) / 1000, from.y = float(rec[18]) / 1000, from.z = float(rec[19]) / 1000;
            from.diffuse = 0x00FF0000u;
            to = render::Vertex{};
            to.x = m(3, 0), to.y = m(3, 1), to.z = m(3, 2) - 1;
            to.diffuse = 0x00FF0000u;
        }
    }

    if (kind == Cloud::kTethered) {
        // Kept on purpose: the lines are drawn with the scene world S, not with the world the last
        // instance left (its M). The line ends are already world positions (the copies' M translations
        // less S's unit shift in z), so only S puts them where the copies and the anchor are; with the
        // last copy's M every line would be moved by that copy's position and meet neither its copy
        // nor the anchor, and no record can cancel that, since the copies' own worlds come from the
        // same matrices. The production's finale draws its tethers this way.
        SetWorld(e, sceneWorld);
        mesh::ApplyMaterialNumber(e, ma);
        if (gfx::Device* d = e.render.device.get()) {
            d->SetTexture(0, nullptr);
            d->SetRenderState(gfx::RS_ANTIALIASEDLINEENABLE, 1);
            if (n > 0) d->DrawPrimitiveUP(gfx::PT_LINELIST, std::uint32_t(n), lines, render::kVertexSize);
        }
    }
}

// Groups of InstanceTrackGroups (after the common set-up).
void DrawTrackGroups(Engine& e, const Params& rec, const render::GeometrySlot& slot,
                     const gfx::Matrix& sceneWorld) {
    mesh::State& st = *e.mesh;
    const int groups = rec[5], perGroup = rec[18], k = rec[19];
    const float ax = float(rec[6]) / 1000, ay = float(rec[7]) / 1000, az = float(rec[8]) / 1000;
    const float ry = float(rec[9]) / 1000, rp = float(rec[10]) / 1000, rr = float(rec[11]) / 1000;
    const float jx = float(rec[12]) / 1000, jy = float(rec[13]) / 1000, jz = float(rec[14]) / 1000;
    const int ma = rec[3], mb = rec[15], mc = rec[16];
    const int cycles = rec[17];
    render::GeometrySlot* tail = st.tailMesh.active ? mesh::StoredSlot(e, st.tailMesh.slot) : nullptr;
    gfx::Matrix accumulated;

    for (int grp = 0; grp < groups; ++grp) {
        for (int d = 0; d < 4; ++d) e.rng.Next();
        if (perGroup <= 0) continue;
        const float u = mesh::Frac(float(grp) * float(cycles + 1) / float(groups));
        const float px = TrackValue(e.tracks.x, k, grp), py = TrackValue(e.tracks.y, k, grp),
                    pz = TrackValue(e.tracks.z, k, grp);
        const render::GeometrySlot* drawn = &slot;
        for (int j = grp; j < grp + perGroup; ++j) {
            const float x = float(e.rng.Next()) * jx / 1000 + px * ax;
            const float y = float(e.rng.Next()) * jy / 1000 + py * ay;
            const float z = float(e.rng.Next()) * jz / 1000 + pz * az;
            const float fj = float(j);
            const gfx::Matrix r =
                gfx::RotationYawPitchRoll(fj * ry * kDegrees, fj * rp * kDegrees, fj * rr * kDegrees);
            accumulated = gfx::Multiply(accumulated, st.objectMatrix);
            gfx::Matrix l = gfx::Multiply(accumulated, st.instancePreMatrix);
            l = gfx::Multiply(gfx::Multiply(gfx::Multiply(l, r), gfx::Translation(x, y, z)),
                              st.instancePostMatrix);
            const gfx::Matrix m = gfx::Multiply(l, sceneWorld);
            SetWorld(e, m);
            ApplyBlendedMaterial(e, ma, mb, mc, u);
            mesh::RebindInstanceProgram(e, mesh::InstanceRebind::kBumpProgram, m, j);
            if (grp == groups - 1 && tail) {
                drawn = tail;
                mesh::UseSlotBuffers(e, *tail, true);
                st.primitiveRange = {0, tail->primitiveCount};
                render::BindTexture(e.render, e.messages, 0, st.tailMesh.texture, 0);
                mesh::ApplyMaterialNumber(e, st.tailMesh.material);
                if (st.tailMesh.translationOnly == 1)
                    SetWorld(e, gfx::Multiply(gfx::Translation(l(3, 0), l(3, 1), l(3, 2)), sceneWorld));
            }
            mesh::DrawSlotTriangles(e, *drawn, st.primitiveRange.first, st.primitiveRange.end, true);
        }
    }
}

// The common frame of the four drawing types: set-up, chain, instances, restore.
void InstancedDraw(Engine& e, Cloud kind) {
    render::GeometrySlot* g = mesh::StoredSlot(e, P(e, 1));
    if (!g) return;
    mesh::State& st = *e.mesh;
    mesh::EnterSquareView(e);
    mesh::SetCull(e, gfx::CULL_CCW);
    mesh::MaterialColourSources(e);
    render::BindTexture(e.render, e.messages, 0, P(e, 2), 0);
    render::SetBlendMode(e.render, P(e, 4));
    mesh::UseSlotBuffers(e, *g, kind != Cloud::kOutlined);
    mesh::SetCull(e, gfx::CULL_NONE);

    const std::int32_t primitives = g->primitiveCount;
    mesh::ResetDrawState(st, primitives);
    const gfx::Matrix sceneWorld = e.render.view.sceneWorld;
    if (kind == Cloud::kPlain) st.trackSelector.track = -1;
    if (kind == Cloud::kTrackGroups) st.tailMesh.active = false;
    Params params{};
    for (int i = 1; i <= 20; ++i) params[std::size_t(i)] = P(e, i);
    mesh::RunModifierChain(e);
    mesh::ClampPrimitiveRange(st, primitives);

    e.rng.Seed(0);
    if (kind == Cloud::kTrackGroups)
        DrawTrackGroups(e, params, *g, sceneWorld);
    else
        DrawCloud(e, kind, params, *g, sceneWorld);

    mesh::LeaveSquareView(e);
    SetWorld(e, sceneWorld);
    mesh::SetCull(e, gfx::CULL_NONE);
}

}  // namespace

// InstanceCloud (104): p1 geometry slot, p2 texture, p3 material A, p4 blend, p5 instances N, p6..p8
// box size, p9..p11 drift rates, p12..p14 spin rates (thousandths), p15 and p16 materials B and C,
// p17 material cycles. The track-offset modifier in its chain may displace copy i by point i of a
// point track.
void OpInstanceCloud(Engine& e) {
    InstancedDraw(e, Cloud::kPlain);
}

// InstanceCloudOutlined (240): as InstanceCloud, drawn from the slot's vertices as a plain triangle
// list and again as a line strip over the same vertices.
void OpInstanceCloudOutlined(Engine& e) {
    InstancedDraw(e, Cloud::kOutlined);
}

// InstanceCloudTethered (241): as InstanceCloud (materials cycle once over the copies) plus a red line
// from the anchor p17..p19 (thousandths) to every copy, drawn antialiased with material A after the
// copies (antialiased lines stay on). The lines are staged at the start of the vertex staging.
void OpInstanceCloudTethered(Engine& e) {
    InstancedDraw(e, Cloud::kTethered);
}

// InstanceTrackGroups (212): p1 geometry slot, p2 texture, p3 material A, p4 blend, p5 groups G,
// p6..p8 scales of the track's points, p9..p11 turn per copy (yaw, pitch, roll, thousandths of a
// degree), p12..p14 jitter, p15 and p16 materials B and C, p17 material cycles, p18 copies per group
// K, p19 point track. Group g's copies sit at point g of the track, jittered.
void OpInstanceTrackGroups(Engine& e) {
    InstancedDraw(e, Cloud::kTrackGroups);
}

// InstanceTailMesh (215, modifier of InstanceTrackGroups): p1 geometry slot, p2 texture, p3 material,
// p4 1 = translation only. The last group draws this slot instead.
void OpInstanceTailMesh(Engine& e) {
    mesh::TailMesh& t = e.mesh->tailMesh;
    t.active = true;
    t.slot = P(e, 1);
    t.texture = P(e, 2);
    t.material = P(e, 3);
    t.translationOnly = P(e, 4);
}
