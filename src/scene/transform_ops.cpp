// The modifiers that are not grid deformers: the two vertex deformers that act on every staged vertex,
// the object-matrix operators, the draw range and instance track selector of the stored-geometry
// draws, and the render states a chain may set for its draw (texture stages, cull mode, depth write).
#include <cmath>
#include <cstring>

#include "mesh/state.h"
#include "platform/gfx/device.h"
#include "project/engine.h"
#include "project/handlers.h"
#include "render/quad_drawing.h"
#include "scene/grid_walk.h"

namespace {

using render::Vertex;

// Rotates the plane `axes` of vertex v by (co, si) about the centre coordinates (ca, cb).
void Rotate(Vertex& v, const scene::PlaneAxes& axes, float ca, float cb, float co, float si) {
    float a, b;
    scene::RotatePlane(v.*axes.a, v.*axes.b, ca, cb, co, si, &a, &b);
    v.*axes.a = a;
    v.*axes.b = b;
}

// ObjectMatrix (0), InstancePreMatrix (1) or InstancePostMatrix (2) times t, on the right.
void MultiplyObjectMatrix(Engine& e, int which, const gfx::Matrix& t) {
    mesh::State& s = *e.mesh;
    gfx::Matrix* m = which == 0   ? &s.objectMatrix
                     : which == 1 ? &s.instancePreMatrix
                     : which == 2 ? &s.instancePostMatrix
                                  : nullptr;
    if (m) *m = gfx::Multiply(*m, t);
}

float Thousandths(const Engine& e, int i) {
    return float(P(e, i)) / 1000.0f;
}

// TextureStage's combine modes 0..9.
constexpr std::uint32_t kStageOps[10] = {
    gfx::TOP_MODULATE,   gfx::TOP_MODULATE2X, gfx::TOP_MODULATE4X,
    gfx::TOP_ADD,        gfx::TOP_ADDSIGNED,  gfx::TOP_ADDSIGNED2X,
    gfx::TOP_SUBTRACT,   gfx::TOP_ADDSMOOTH,  gfx::TOP_MODULATEALPHA_ADDCOLOR,
    gfx::TOP_DOTPRODUCT3};

}  // namespace

// QuadSpin: each group of four staged vertices turns about its own centre by p1 degrees plus a swing
// of p3 degrees x sin(g / 30), g the group's first vertex; p2 axis.
void OpQuadSpin(Engine& e) {
    scene::PlaneAxes axes;
    if (!scene::AxesOf(P(e, 2), &axes)) return;
    const double deg = scene::kPi / 180.0;
    const float base = float(P(e, 1) * deg), swing = float(P(e, 3) * deg);
    const std::int64_t count = scene::StagedVertexCount(e);
    Vertex* v = e.staging.vertex.vertices.data();
    // The capacity is a multiple of four, so the last group is whole inside the staging.
    for (std::int64_t g = 0; g < count; g += 4) {
        const float centre[3] = {(v[g].x + v[g + 1].x) / 2, (v[g].y + v[g + 3].y) / 2,
                                 (v[g].z + v[g + 2].z) / 2};
        const float phi = base + std::sin(float(g) / 30.0f) * swing;
        const float co = std::cos(phi), si = std::sin(phi);
        for (int k = 0; k < 4; ++k)
            Rotate(v[g + k], axes, centre[axes.centreA], centre[axes.centreB], co, si);
    }
}
static_assert(render::kVertexCapacity % 4 == 0);

// VertexTwist: every staged vertex turns by p1 degrees plus p6/1000 radians per unit along the axis
// the rotation is about; p2 axis, p3..p5 centre.
void OpVertexTwist(Engine& e) {
    scene::PlaneAxes axes;
    const int k = P(e, 2);
    if (!scene::AxesOf(k, &axes)) return;
    const float base = float(P(e, 1) * scene::kPi / 180.0), rate = Thousandths(e, 6);
    const float centre[3] = {Thousandths(e, 3), Thousandths(e, 4), Thousandths(e, 5)};
    const float ca = centre[axes.centreA], cb = centre[axes.centreB];
    float Vertex::*along = k == 0 ? &Vertex::z : k == 1 ? &Vertex::y : &Vertex::x;
    const std::int64_t count = scene::StagedVertexCount(e);
    Vertex* v = e.staging.vertex.vertices.data();
    for (std::int64_t i = 0; i < count; ++i) {
        const float phi = base + rate * (v[i].*along);
        Rotate(v[i], axes, ca, cb, std::cos(phi), std::sin(phi));
    }
}

// ObjectRotate: yaw, pitch, roll p1..p3 in tenths of a degree (pi taken as 3.14); p4 matrix.
void OpObjectRotate(Engine& e) {
    const auto angle = [&](int i) { return float(P(e, i)) * 3.14f / 180.0f / 10.0f; };
    MultiplyObjectMatrix(e, P(e, 4), gfx::RotationYawPitchRoll(angle(1), angle(2), angle(3)));
}

// ObjectScale: p1..p3 (thousandths); p4 matrix.
void OpObjectScale(Engine& e) {
    MultiplyObjectMatrix(e, P(e, 4), gfx::Scaling(Thousandths(e, 1), Thousandths(e, 2), Thousandths(e, 3)));
}

// ObjectTranslate: p1..p3 (thousandths); p4 matrix.
void OpObjectTranslate(Engine& e) {
    MultiplyObjectMatrix(e, P(e, 4),
                         gfx::Translation(Thousandths(e, 1), Thousandths(e, 2), Thousandths(e, 3)));
}

// DrawRange: p1 first primitive, p2 end (the drawing operator clamps both).
void OpDrawRange(Engine& e) {
    e.mesh->primitiveRange = {P(e, 1), P(e, 2)};
}

// InstanceTrackOffsets: p1 point track, p2..p4 gains in percent.
void OpInstanceTrackOffsets(Engine& e) {
    mesh::InstanceTrackSelector& s = e.mesh->trackSelector;
    s.track = P(e, 1);
    s.gain = {P(e, 2), P(e, 3), P(e, 4)};
}

// TextureStage: p1 stage, p2 texture, p3 coordinate source (0 set p5, 1 reflection vector, 2 sphere
// map), p4 combine mode (0..9 a stage operation, 10 bump environment map on the stage before, 11
// modulate texture and diffuse).
void OpTextureStage(Engine& e) {
    const int stage = P(e, 1), source = P(e, 3), mode = P(e, 4);
    render::BindTexture(e.render, e.messages, stage, P(e, 2), 2);
    gfx::Device* d = e.render.device.get();
    // Stages outside 0..7 do not exist on the device.
    if (!d || stage < 0 || stage >= 8) return;
    const auto t = std::uint32_t(stage);
    d->SetTextureStageState(t, gfx::TSS_TEXTURETRANSFORMFLAGS, gfx::TTFF_COUNT2);
    if (source == 0) d->SetTextureStageState(t, gfx::TSS_TEXCOORDINDEX, 0);
    if (source == 1)
        d->SetTextureStageState(t, gfx::TSS_TEXCOORDINDEX, gfx::TSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    if (source == 2) d->SetTextureStageState(t, gfx::TSS_TEXCOORDINDEX, gfx::TSS_TCI_SPHEREMAP);
    if (mode >= 0 && mode <= 9) {
        d->SetTextureStageState(t, gfx::TSS_COLOROP, kStageOps[mode]);
        d->SetTextureStageState(t, gfx::TSS_ALPHAOP, kStageOps[mode]);
    }
    if (mode == 10 && t > 0) {
        d->SetTextureStageState(t - 1, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
        d->SetTextureStageState(t - 1, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
        d->SetTextureStageState(t - 1, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
        d->SetTextureStageState(t - 1, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG1);
        d->SetTextureStageState(t - 1, gfx::TSS_ALPHAARG1, gfx::TA_TEXTURE);
        d->SetTextureStageState(t, gfx::TSS_COLOROP, gfx::TOP_BUMPENVMAP);
        d->SetTextureStageState(t, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
        d->SetTextureStageState(t, gfx::TSS_COLORARG2, gfx::TA_CURRENT);
        const float bump[4] = {1, 0, 0, 1};
        const std::uint32_t states[4] = {gfx::TSS_BUMPENVMAT00, gfx::TSS_BUMPENVMAT01, gfx::TSS_BUMPENVMAT10,
                                         gfx::TSS_BUMPENVMAT11};
        for (int i = 0; i < 4; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, &bump[i], 4);
            d->SetTextureStageState(t, states[i], bits);
        }
    }
    if (mode == 11 && t > 0) {
        d->SetTextureStageState(t, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
        d->SetTextureStageState(t, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
        d->SetTextureStageState(t, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
    }
    if (source == 0) d->SetTextureStageState(t, gfx::TSS_TEXCOORDINDEX, std::uint32_t(P(e, 5)));
}

// CullMode: p1 0 none, 1 clockwise, 2 counter-clockwise; other values leave the cull mode.
void OpCullMode(Engine& e) {
    const int mode = P(e, 1);
    if (mode < 0 || mode > 2) return;
    if (e.render.device) e.render.device->SetRenderState(gfx::RS_CULLMODE, std::uint32_t(mode + 1));
}

// DepthWrite: p1 0 off, 1 on; other values leave it.
void OpDepthWrite(Engine& e) {
    const int on = P(e, 1);
    if (on != 0 && on != 1) return;
    if (e.render.device) e.render.device->SetRenderState(gfx::RS_ZWRITEENABLE, std::uint32_t(on));
}
