// The 2D primitives: SpotRect, ColourRect, Ellipse, Curve (with the curve points of its chain),
// ShowSlot. Positions are thousandths of a world unit; x and y are multiplied by Scale2D, sizes are
// not. Each stages its geometry, lets its modifier chain edit it and draws it from geometry slot 0,
// and leaves behind the states later operators rely on (see each handler).
#include <cmath>
#include <cstring>
#include <numbers>

#include "mesh/modifier_chain.h"
#include "ops2d/ops2d_common.h"
#include "platform/gfx/device.h"
#include "project/engine.h"
#include "project/frame_device_steps.h"
#include "project/handlers.h"
#include "render/quad_drawing.h"
#include "render/state_helpers.h"

namespace {

using ops2d::MaskedColour;
using ops2d::SquareViewportMode;

// In SquareViewportMode 2D geometry is drawn with view = BaseMatrix.
void EnterSquareView(Engine& e) {
    if (SquareViewportMode(e)) e.render.device->SetTransform(gfx::TS_VIEW, render::BaseMatrix());
}
void LeaveSquareView(Engine& e) {
    if (SquareViewportMode(e)) render::SetViewMode(e.render, 0);
}

// Vertex colour drives the lit colour; the default material; the record's blend mode.
void VertexColourStates(Engine& e, int blendMode) {
    gfx::Device& d = *e.render.device;
    d.SetRenderState(gfx::RS_COLORVERTEX, 1);
    d.SetRenderState(gfx::RS_AMBIENTMATERIALSOURCE, gfx::MCS_COLOR1);
    render::SetBlendMode(e.render, blendMode);
}

// Copies the first `count` staged vertices into geometry slot 0 and makes it stream 0 (the
// non-indexed draws of the fan and strip operators).
void StreamStagedVertices(Engine& e, std::int32_t count) {
    render::GeometrySlot& g = e.render.geometry[0];
    if (count > 0) {
        void* p = nullptr;
        const std::uint32_t bytes = std::uint32_t(count) * render::kVertexSize;
        if (g.vertices->Lock(0, bytes, &p, 0) == gfx::D3D_OK) {
            std::memcpy(p, e.staging.vertex.vertices.data(), bytes);
            g.vertices->Unlock();
        }
    }
    e.render.device->SetStreamSource(0, g.vertices.get(), 0, render::kVertexSize);
}

// The rectangle of ColourRect and SpotRect; `spot` binds SpotTexture instead of no texture.
void Rect(Engine& e, bool spot) {
    if (!e.render.device) return;
    gfx::Device& d = *e.render.device;
    EnterSquareView(e);
    const float cx = float(P(e, 1)) * e.render.view.scale2D[0] / 1000.0f;
    const float cy = float(P(e, 2)) * e.render.view.scale2D[1] / 1000.0f;
    const float z = float(P(e, 3)) / 1000.0f;
    const float a = float(P(e, 4)) / 1000.0f * 0.5f, b = float(P(e, 5)) / 1000.0f * 0.5f;
    const std::uint32_t colour = MaskedColour(e, 6);
    render::VertexStaging& vs = e.staging.vertex;
    const float corner[4][4] = {
        {cx - a, cy - b, 0, 0}, {cx + a, cy - b, 1, 0}, {cx + a, cy + b, 1, 1}, {cx - a, cy + b, 0, 1}};
    for (int k = 0; k < 4; ++k) {
        render::Vertex& v = vs.vertices[std::size_t(k)];
        v.x = corner[k][0], v.y = corner[k][1], v.z = z;
        v.uv[0][0] = corner[k][2], v.uv[0][1] = corner[k][3];
        v.diffuse = colour;
    }
    const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(e.staging.index.indices.data(), idx, sizeof idx);
    VertexColourStates(e, P(e, 9));
    // Directly on the device: the binding lock does not apply.
    d.SetTexture(0, spot ? e.render.spotTexture.get() : nullptr);
    render::ApplyMaterial(e.render, e.render.defaultMaterial);
    vs.vertexCount = 4;
    vs.indexCount = 6;
    vs.primitiveCount = 2;
    mesh::RunModifierChain(e);
    render::EndStagedDraw(e.render, e.staging, e.messages);
    if (spot) d.SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    LeaveSquareView(e);
}

}  // namespace

void OpColourRect(Engine& e) {
    Rect(e, false);
}
void OpSpotRect(Engine& e) {
    Rect(e, true);
}

void OpEllipse(Engine& e) {
    if (!e.render.device) return;
    gfx::Device& d = *e.render.device;
    EnterSquareView(e);
    const float cx = float(P(e, 1)) * e.render.view.scale2D[0] / 1000.0f;
    const float cy = float(P(e, 2)) * e.render.view.scale2D[1] / 1000.0f;
    const float rx = float(P(e, 3)) / 1000.0f * 0.5f, ry = float(P(e, 4)) / 1000.0f * 0.5f;
    const int n = P(e, 5);
    const std::uint32_t colour = MaskedColour(e, 6);
    render::VertexStaging& vs = e.staging.vertex;
    render::Vertex& centre = vs.vertices[0];
    centre.x = cx, centre.y = cy, centre.z = 0, centre.diffuse = colour;
    if (n < 2) {
        LeaveSquareView(e);
        return;
    }
    const float step = 360.0f / float(n);
    for (int k = 0; k < n; ++k) {
        const float angle = float(k) * step * std::numbers::pi_v<float> / 180.0f;
        render::Vertex& v = vs.vertices[std::size_t(k) + 1];
        v.x = cx + std::sin(angle) * rx;
        v.y = cy + std::cos(angle) * ry;
        v.z = 0;
        v.diffuse = colour;
    }
    // The fan starts on the first rim point: its first triangle is degenerate and the others cover
    // the inscribed n-gon exactly.
    centre.y = cy + ry;
    VertexColourStates(e, P(e, 9));
    d.SetTexture(0, nullptr);
    render::ApplyMaterial(e.render, e.render.defaultMaterial);
    vs.vertexCount = n + 1;
    mesh::RunModifierChain(e);
    StreamStagedVertices(e, vs.vertexCount);
    if (vs.vertexCount > 2) d.DrawPrimitive(gfx::PT_TRIANGLEFAN, 0, std::uint32_t(vs.vertexCount - 2));
    LeaveSquareView(e);
}

void OpCurve(Engine& e) {
    if (!e.render.device) return;
    gfx::Device& d = *e.render.device;
    if (e.interp.scrollViewFlag) project::device_steps::ScrollView(e);
    render::GridPoints& g = e.gridPoints;
    g.counter = 1;
    const int d1 = P(e, 1) + 1;  // samples per segment
    render::SetBlendMode(e.render, P(e, 2));
    const int shape = P(e, 3);
    const std::uint32_t colour =
        (std::uint32_t(P(e, 4)) << 8 | std::uint32_t(P(e, 5))) << 8 | std::uint32_t(P(e, 6));
    mesh::RunModifierChain(e);
    const int n = g.counter - 1;
    if (n < 1) return;
    // No samples, or more vertices than the staging area holds: nothing to draw.
    if (d1 < 1 || std::int64_t(n + 1) * d1 > render::kVertexCapacity) return;
    using S = render::GridPoints;
    for (std::array<double, render::kGridPointEntries>* c : {&g.x, &g.y, &g.z}) {
        auto& a = *c;
        if (shape == 0) {  // open: the end points repeat
            a[S::Slot(-1)] = a[S::Slot(0)];
            a[S::Slot(n)] = a[S::Slot(n - 1)];
            a[S::Slot(n + 1)] = a[S::Slot(n - 1)];
        } else {  // closed: the loop wraps round
            a[S::Slot(n)] = a[S::Slot(0)];
            a[S::Slot(n + 1)] = a[S::Slot(1)];
            a[S::Slot(-1)] = a[S::Slot(n - 1)];
        }
    }
    render::VertexStaging& vs = e.staging.vertex;
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i < d1; ++i) {
            const double t = double(i) / double(d1);
            render::Vertex& v = vs.vertices[std::size_t(j * d1 + i)];
            auto at = [&](const std::array<double, render::kGridPointEntries>& a) {
                // The last segment (j = n, computed but never drawn) reads entry n + 2; with the
                // list full that entry lies past the end, and the last entry stands in for it.
                return ops2d::CatmullRom(a[S::Slot(j - 1)], a[S::Slot(j)], a[S::Slot(j + 1)],
                                         a[S::Slot(std::min(j + 2, render::kGridPointEntries - 2))], t);
            };
            v.x = at(g.x), v.y = at(g.y), v.z = at(g.z);
            v.diffuse = colour;
        }
    }
    g.segmentSamples = d1;
    d.SetRenderState(gfx::RS_COLORVERTEX, 1);
    d.SetRenderState(gfx::RS_AMBIENTMATERIALSOURCE, gfx::MCS_COLOR1);
    render::ApplyMaterial(e.render, e.render.defaultMaterial);
    d.SetTexture(0, nullptr);
    vs.vertexCount = n * d1 - 1;
    StreamStagedVertices(e, n * d1);
    if (shape == 0 && vs.vertexCount >= 2)
        d.DrawPrimitive(gfx::PT_LINESTRIP, 0, std::uint32_t(vs.vertexCount - 1));
    if (shape == 1 && vs.vertexCount >= 3)
        d.DrawPrimitive(gfx::PT_TRIANGLEFAN, 0, std::uint32_t(vs.vertexCount - 2));
}

void OpShowSlot(Engine& e) {
    if (!e.render.device) return;
    gfx::Device& d = *e.render.device;
    d.SetRenderState(gfx::RS_COLORVERTEX, 0);
    d.SetRenderState(gfx::RS_AMBIENTMATERIALSOURCE, gfx::MCS_MATERIAL);
    render::SetBlendMode(e.render, 6);
    const int slot = P(e, 1);
    // Directly on the device; an empty slot or a number outside the table binds no texture.
    d.SetTexture(0, slot >= 0 && slot < render::kTextureSlotTable ? e.render.textureSlots[std::size_t(slot)]
                                                                  : nullptr);
    d.SetVertexShader(ops2d::ImageProgram(e, render::ImageProgramId::PassThroughVertexProgram));
    d.SetPixelShader(ops2d::ImageProgram(e, render::ImageProgramId::CopyProgram));
    // The program reads the slot only, but the pass still copies the target into C0 first: a stage
    // other than 0 may hold C0 and a later draw may sample it.
    render::FullScreenPass(e.render, e.staging, e.messages);
    d.SetPixelShader(nullptr);
    d.SetVertexShader(nullptr);
}
