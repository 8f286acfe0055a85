/*
 * Chooses the vertex and pixel programs the device draws with and fills their named constants from
 * record parameters and engine state. The operators share the binding state in Engine's shaders.
 * Fog and the pixel override are only stored there and reach the device at the next
 * BindProjectProgram, so they must run before it. OpShaderMaterial instead needs a slot bound
 * earlier. Bump programs take a path of their own: OpBumpProgram stores the settings, then
 * BindBumpProgram sends them. OpShaderQuad binds a project program and draws a quad textured with
 * a copy of the current target.
 */
#include "shaders/binding.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

#include "mesh/state.h"
#include "platform/gfx/matrix.h"
#include "project/engine.h"
#include "project/record_messages.h"
#include "render/quad_drawing.h"
#include "render/staging.h"
#include "render/state_helpers.h"
#include "shaders/shader_records.h"

namespace shaders {

namespace {

const ShaderSlot& SlotAt(const State& st, int n) {
    // Static, so the reference returned for a number outside the table stays valid after the call.
    // Callers can use the result without a null test.
    static const ShaderSlot kEmpty;
    return n >= 0 && n < kShaderSlotCount ? st.slots[std::size_t(n)] : kEmpty;
}

// The viewer's position in object space: (0, 0, 0, 1) through the inverse of world x view, which is
// the inverse's last row.
void ViewerInObjectSpace(const gfx::Matrix& worldView, float out[4]) {
    // With row vectors the last row holds the translation. If worldView only moves objects by (5,
    // 0, 0), the inverse's last row is (-5, 0, 0, 1): seen from the object, the viewer stands at x
    // = -5.
    gfx::Matrix inverse;
    gfx::Inverse(worldView, &inverse);
    for (int c = 0; c < 4; ++c) out[c] = inverse(3, c);
}

int Truncated(double v) {
    // Converting a double outside int's range is undefined in C++, so such values saturate: 3e9
    // gives INT_MAX and -3e9 gives INT_MIN. The test is negated so that NaN, which fails both
    // comparisons, also lands here and gives INT_MIN.
    if (!(v > double(INT_MIN) && v < double(INT_MAX))) return v > 0 ? INT_MAX : INT_MIN;
    return int(v);
}

// Sets a value by name in a vertex table and a pixel table.
struct Tables {
    // These are references, so a Tables must not outlive the device or the slots it was built
    // from; each use here makes one on the stack for a single call.
    gfx::ConstantSink& sink;
    const gfx::ConstantTable& vertex;
    const gfx::ConstantTable& pixel;

    // The two programs are compiled separately and may hold the same name in different registers,
    // so each value goes through both tables.
    void Int(const char* name, int v) const {
        vertex.SetInt(sink, name, v);
        pixel.SetInt(sink, name, v);
    }
    void Float(const char* name, float v) const {
        vertex.SetFloat(sink, name, v);
        pixel.SetFloat(sink, name, v);
    }
    void Vector(const char* name, const float* v) const {
        vertex.SetVector(sink, name, v);
        pixel.SetVector(sink, name, v);
    }
    void Colour(const char* name, const gfx::ColorValue& c) const {
        const float v[4] = {c.r, c.g, c.b, c.a};
        Vector(name, v);
    }
    void Matrix(const char* name, const gfx::Matrix& m) const {
        vertex.SetMatrix(sink, name, m.m);
        pixel.SetMatrix(sink, name, m.m);
    }
    void MatrixTranspose(const char* name, const gfx::Matrix& m) const {
        vertex.SetMatrixTranspose(sink, name, m.m);
        pixel.SetMatrixTranspose(sink, name, m.m);
    }
};

// A number outside the table gives null, which clears the stage when passed to SetTexture.
gfx::Texture* SlotTexture(const Engine& e, int n) {
    return n >= 0 && n < render::kTextureSlotTable ? e.render.textureSlots[std::size_t(n)] : nullptr;
}

}  // namespace

gfx::Matrix ShadowLookupMatrix() {
    gfx::Matrix b;
    b(0, 0) = 0.25f;
    b(1, 1) = 0.25f;
    // The two bit patterns differ by one exponent step, so the offset in row 3 is exactly half the
    // z scale. With s for the scale, z becomes s * (z + 0.5); change both together to keep that
    // relation.
    b(2, 2) = std::bit_cast<float>(0xBAA3F145u);
    b(3, 2) = std::bit_cast<float>(0xBA23F145u);
    return b;
}

void BindProjectProgram(Engine& e, int slot, std::int32_t record) {
    State& st = *e.shaders;
    Binding& b = st.binding;
    gfx::Device* d = e.render.device.get();
    // The override replaces the pixel side only. With slot 3 bound, the flag set and override slot
    // 5, the vertex program comes from 3 and the pixel program from 5. An override slot below 1
    // counts as no override.
    const int q = b.pixelOverride != 0 && b.pixelOverrideSlot >= 1 ? b.pixelOverrideSlot : slot;
    if (slot <= 0) {
        if (d) {
            d->SetVertexShader(nullptr);
            d->SetPixelShader(nullptr);
        }
        // currentSlot keeps its last value here; shaderActive alone tells that nothing is bound.
        b.shaderActive = 0;
        return;
    }
    // Recorded before the device test below, so the binding state advances even without a device.
    b.shaderActive = 1;
    b.currentSlot = slot;
    const ShaderSlot& vs = SlotAt(st, slot);
    const ShaderSlot& ps = SlotAt(st, q);
    if (!d) return;

    // Integer variables, fed by the record's parameters in declaration order. The vertex side's
    // declarations decide which entries are set; the pixel side sets its own name at that entry.
    for (int k = 0; k < kBoundVariables; ++k) {
        const ShaderVariable& v = vs.variables[std::size_t(k)];
        if (v.name[0] == 0 || v.kind != kIntegerVariable) continue;
        // Entry k reads parameter k. The parser numbers declarations from 2, so the first declared
        // variable takes p2, which leaves p1 free for the slot number in OpUseShader.
        const int value = project::Param(e.project, record, k);
        vs.vertexTable.SetInt(*d, v.name, value);
        const ShaderVariable& pv = ps.variables[std::size_t(k)];
        if (pv.name[0] != 0) ps.pixelTable.SetInt(*d, pv.name, value);
    }

    // Engine values.
    const Tables t{*d, vs.vertexTable, ps.pixelTable};
    const render::ViewState& view = e.render.view;
    // The operator time is a double, while the program takes a whole number; Truncated drops the
    // fraction and keeps extreme values in range.
    t.Int("time", Truncated(e.interp.operatorTime));
    t.Int("sceneStart", e.interp.sceneWindowStart);
    t.Int("sceneFinish", e.interp.sceneWindowEnd);
    vs.vertexTable.SetInt(*d, "greedx", e.mesh->grid.w);
    vs.vertexTable.SetInt(*d, "greedy", e.mesh->grid.h);
    t.Int("instN", b.instanceNumber);
    t.Vector("FogColor", b.fogColour);
    t.Vector("VFogColor", b.vertexFogColour);
    t.Float("FogStart", b.fogStart);
    t.Float("FogEnd", b.fogEnd);
    t.Float("VFogStart", b.vertexFogStart);
    t.Float("VFogEnd", b.vertexFogEnd);
    t.Int("scrW", e.render.screen.width);  // the back buffer's pixels: programs step by them
    t.Int("scrH", e.render.screen.height);
    // Vectors are rows here, so products read left to right in the order applied: world, then
    // view, then projection. Swapping the operands would give a different transform.
    const gfx::Matrix worldView = gfx::Multiply(view.sceneWorld, view.cameraView);
    const gfx::Matrix worldViewProjection = gfx::Multiply(worldView, view.projection);
    t.Matrix("mW", view.sceneWorld);
    t.Matrix("mWV", worldView);
    t.Matrix("mWVP", worldViewProjection);
    t.MatrixTranspose("mWVPt", worldViewProjection);
    t.Matrix("mV", view.cameraView);
    t.Matrix("mP", view.projection);
    const gfx::Vector3& dir = e.lighting.lights[0].Direction;
    // The fourth component is 0 because this is a direction: a matrix translation must not move
    // it. The viewer's position below has w = 1 for the opposite reason.
    const float light[4] = {dir.x, dir.y, dir.z, 0};
    t.Vector("vL", light);
    float viewer[4];
    ViewerInObjectSpace(worldView, viewer);
    t.Vector("vVP", viewer);
    t.Matrix("mL", view.lightView);
    t.Matrix("mWLP", gfx::Multiply(gfx::Multiply(view.sceneWorld, view.lightView), ShadowLookupMatrix()));

    // Samplers on their declared registers, fed like the integer variables.
    for (int k = 0; k < kBoundVariables; ++k) {
        // For a sampler, kind is the register number. If "sampler tex:register (s3);" is the first
        // declaration, it sits at entry 2 with kind 3, so p2 selects the texture bound to stage 3.
        // The vertex slot's declarations are used even when the pixel program is overridden.
        const ShaderVariable& v = vs.variables[std::size_t(k)];
        if (v.name[0] == 0 || v.kind < 0) continue;
        render::BindTexture(e.render, e.messages, v.kind, project::Param(e.project, record, k), 0);
    }

    d->SetVertexShader(vs.vertexProgram.get());
    d->SetPixelShader(ps.pixelProgram.get());
}

void BindBumpProgram(Engine& e, int slot) {
    State& st = *e.shaders;
    if (slot < 0 || slot >= kShaderSlotCount) return;
    const ShaderSlot& s = st.slots[std::size_t(slot)];
    if (!s.vertexProgram || !s.pixelProgram) return;
    gfx::Device* d = e.render.device.get();
    if (!d) return;
    const BumpSettings& bump = st.binding.bump;
    const render::ViewState& view = e.render.view;
    // A material number outside the table falls back to a default Material instead of reading past
    // the array.
    const gfx::Material m = bump.material >= 0 && bump.material < render::kMaterialCount
                                ? e.lighting.materials[std::size_t(bump.material)]
                                : gfx::Material{};

    const Tables t{*d, s.vertexTable, s.pixelTable};
    const gfx::Matrix worldView = gfx::Multiply(view.sceneWorld, view.cameraView);
    t.Matrix("matWorldView", worldView);
    t.Matrix("matWorldViewProjection", gfx::Multiply(worldView, view.projection));
    t.Matrix("matView", view.cameraView);
    t.Colour("ambient", m.Ambient);
    t.Colour("diffuse", m.Diffuse);
    t.Colour("specular", m.Specular);
    // The program receives a tenth of the stored power: 200 is sent as 20. OpShaderMaterial scales
    // cSP the same way.
    t.Float("specularPower", m.Power / 10);
    const gfx::Vector3& dir = e.lighting.lights[0].Direction;
    const float light[4] = {dir.x, dir.y, dir.z, 0};
    t.Vector("vecLight", light);
    t.Float("height", bump.height);
    t.Float("bumpV", bump.bumpV);
    s.pixelTable.SetFloat(*d, "dUV", bump.dUV);
    s.pixelTable.SetFloat(*d, "nUV", bump.nUV);
    float viewer[4];
    ViewerInObjectSpace(worldView, viewer);
    t.Vector("vecViewPos", viewer);
    t.Matrix("matWorld", view.sceneWorld);

    // One texture serves both sides: it goes to the second vertex sampler and to pixel stage 1, so
    // the two programs read the same data.
    gfx::Texture* b = SlotTexture(e, bump.textureB);
    d->SetTexture(gfx::VERTEXTEXTURESAMPLER0, SlotTexture(e, bump.vertexTextureA));
    d->SetTexture(gfx::VERTEXTEXTURESAMPLER0 + 1, b);
    d->SetTexture(1, b);
    d->SetSamplerState(1, gfx::SAMP_MAGFILTER, gfx::TEXF_LINEAR);
    d->SetSamplerState(1, gfx::SAMP_MINFILTER, gfx::TEXF_LINEAR);
    d->SetSamplerState(gfx::VERTEXTEXTURESAMPLER0, gfx::SAMP_MAGFILTER, gfx::TEXF_LINEAR);
    d->SetSamplerState(gfx::VERTEXTEXTURESAMPLER0 + 1, gfx::SAMP_MINFILTER, gfx::TEXF_LINEAR);
    d->SetTexture(2, SlotTexture(e, bump.textureC));
    d->SetSamplerState(2, gfx::SAMP_MAGFILTER, gfx::TEXF_LINEAR);
    d->SetSamplerState(2, gfx::SAMP_MINFILTER, gfx::TEXF_LINEAR);
    render::BindTexture(e.render, e.messages, 6, bump.stage6Texture, 0);
    render::BindTexture(e.render, e.messages, 7, bump.stage7Texture, 0);
    d->SetVertexShader(s.vertexProgram.get());
    d->SetPixelShader(s.pixelProgram.get());
}

}  // namespace shaders

// ---- operators

void OpUseShader(Engine& e) {
    // The cursor is the byte offset of the running record, so this record's own parameters feed
    // the program's variables.
    shaders::BindProjectProgram(e, P(e, 1), e.cursor);
    e.shaders->binding.currentRecord = e.cursor;
}

void OpShaderMaterial(Engine& e) {
    shaders::Binding& b = e.shaders->binding;
    const int index = P(e, 1);
    gfx::Device* d = e.render.device.get();
    // currentSlot stays 0 until a project program has been bound, so without an earlier bind there
    // are no tables to set names through and nothing happens.
    if (b.currentSlot < 1 || !d || index < 0 || index >= render::kMaterialCount) return;
    const shaders::ShaderSlot& s = shaders::SlotAt(*e.shaders, b.currentSlot);
    const gfx::Material& m = e.lighting.materials[std::size_t(index)];
    const shaders::Tables t{*d, s.vertexTable, s.pixelTable};
    t.Colour("cA", m.Ambient);
    t.Colour("cD", m.Diffuse);
    t.Colour("cS", m.Specular);
    t.Float("cSP", m.Power / 10);
}

void OpShaderFog(Engine& e) {
    shaders::Binding& b = e.shaders->binding;
    // Parameters are whole numbers, converted to float before the division so the fraction
    // survives: 16384 gives 0.5. Colour components use 255 as full scale, with p3 to p6 for the
    // first colour and p9 to p12 for the vertex fog colour.
    b.fogStart = float(P(e, 1)) / 32768;
    b.fogEnd = float(P(e, 2)) / 32768;
    for (int c = 0; c < 4; ++c) b.fogColour[c] = float(P(e, 3 + c)) / 255;
    b.vertexFogStart = float(P(e, 7)) / 32768;
    b.vertexFogEnd = float(P(e, 8)) / 32768;
    for (int c = 0; c < 4; ++c) b.vertexFogColour[c] = float(P(e, 9 + c)) / 255;
}

void OpVertexTexture(Engine& e) {
    // The conversion to unsigned lets one upper-bound test also catch negatives: -1 becomes
    // 4294967295 and is rejected. Samplers 0 to 3 and slots 0 to 59 pass.
    const auto sampler = std::uint32_t(P(e, 1));
    const auto slot = std::uint32_t(P(e, 2));
    if (sampler > 3 || slot > 59 || !e.render.device) return;
    e.render.device->SetTexture(gfx::VERTEXTEXTURESAMPLER0 + sampler, e.render.textureSlots[slot]);
}

void OpShaderQuad(Engine& e) {
    render::Resources& r = e.render;
    gfx::Device* d = r.device.get();
    if (d) d->SetTransform(gfx::TS_VIEW, render::BaseMatrix());
    // The copy must come before the draw, because the program reads the picture from the scratch
    // texture while the quad is written to the target. The returned index selects that texture
    // below.
    const int scratch = render::CopyTargetToScratch(r);
    const int program = P(e, 1);
    if (program >= 1) {
        const shaders::ShaderSlot& slot = shaders::SlotAt(*e.shaders, program);
        // The device keeps the programs it has (none after a frame's end): the quad is drawn without
        // the project's, which mostly gives a black picture.
        if (!slot.hasVertex || !slot.hasPixel)
            project::ReportRecord(e, "shader slot " + std::to_string(program) + " has no " +
                                         (slot.hasVertex ? "pixel" : slot.hasPixel ? "vertex" : "") +
                                         (slot.hasVertex || slot.hasPixel ? " program" : "programs") +
                                         " (a ShaderSource that did not compile, or none ran): the quad is "
                                         "drawn without them");
    }
    // A program number of 0 or less unbinds both programs here, and the quad is still drawn.
    shaders::BindProjectProgram(e, program, e.cursor);
    e.shaders->binding.currentRecord = e.cursor;
    if (!d || !r.quadVertices || !r.quadIndices) return;
    // Set after the bind, because a sampler declared on register 0 would otherwise replace the
    // copied picture at stage 0.
    d->SetTexture(0, r.scratch[std::size_t(scratch)].get());

    // Corners half a texel past the clip square; the back buffer (or a slot without a size) uses the
    // screen's width and height.
    const int slot = r.quad.currentTargetSlot;
    const int size =
        slot >= 0 && slot < render::kTextureSlotCount ? r.textureSlotSizes[std::size_t(slot)] : 0;
    // A slot has one size, used for both axes: 512 gives 1.0009765625 for bx and by. On a 1280 by
    // 720 screen the two differ, about 1.00039 and 1.00069.
    const float bx = 1 + 0.5f / float(size > 0 ? size : r.screen.width);
    const float by = 1 + 0.5f / float(size > 0 ? size : r.screen.height);
    render::Vertex* v = nullptr;
    if (r.quadVertices->Lock(0, 0, reinterpret_cast<void**>(&v), gfx::LOCK_DISCARD) != gfx::D3D_OK) return;
    // Each row holds x, y, u, v; v is 0 on the edge at -by and 1 at +by.
    const float corners[4][4] = {{-bx, -by, 0, 0}, {bx, -by, 1, 0}, {-bx, by, 0, 1}, {bx, by, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        // A discarding lock returns memory with undefined contents, so each vertex is reset in
        // full before its position and first coordinate set are written.
        v[i] = render::Vertex{};
        v[i].x = corners[i][0];
        v[i].y = corners[i][1];
        v[i].uv[0][0] = corners[i][2];
        v[i].uv[0][1] = corners[i][3];
    }
    r.quadVertices->Unlock();
    std::uint32_t* index = nullptr;
    if (r.quadIndices->Lock(0, 0, reinterpret_cast<void**>(&index), gfx::LOCK_DISCARD) != gfx::D3D_OK) return;
    // The triangles share the diagonal from 1 to 2 and have the same winding, so culling treats
    // both alike. The indices are 32 bits wide and must match the buffer's format.
    const std::uint32_t order[6] = {0, 1, 2, 1, 3, 2};
    std::copy(order, order + 6, index);
    r.quadIndices->Unlock();

    d->SetFVF(gfx::kFvfVertex68);
    d->SetStreamSource(0, r.quadVertices.get(), 0, render::kVertexSize);
    d->SetIndices(r.quadIndices.get());
    d->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 0, 4, 0, 2);
    render::SetViewMode(r, 0);
}

void OpPixelShaderOverride(Engine& e) {
    shaders::Binding& b = e.shaders->binding;
    // Both values are plain state read when q is chosen in BindProjectProgram; the pair already on
    // the device does not change. A flag of 0 turns the override off whatever the slot.
    b.pixelOverride = P(e, 1);
    b.pixelOverrideSlot = P(e, 2);
}

void OpBumpProgram(Engine& e) {
    shaders::Binding& b = e.shaders->binding;
    const int slot = P(e, 1);
    if (slot == 0) {
        if (gfx::Device* d = e.render.device.get()) {
            d->SetPixelShader(nullptr);
            d->SetVertexShader(nullptr);
        }
        b.shaderActive = 0;
        return;
    }
    // A negative slot leaves both the device and the stored settings as they were.
    if (slot < 0) return;
    b.bumpSlot = slot;
    b.shaderActive = 1;
    // The settings must be complete before the bind at the end, which reads them from the binding
    // state and not from the record.
    shaders::BumpSettings& s = b.bump;
    s.vertexTextureA = P(e, 2);
    s.textureB = P(e, 3);
    s.material = P(e, 4);
    // Scales turn whole parameters into fractions: p5 = 255 gives height 1 and p7 = 25 gives bumpV
    // 2.5. dUV and nUV are offsets from 1, so p10 = 0 gives 1, 5 gives 1.5 and -10 gives 0.
    s.height = float(P(e, 5)) / 255;
    s.textureC = P(e, 6);
    s.bumpV = float(P(e, 7)) / 10;
    s.stage6Texture = P(e, 8);
    s.stage7Texture = P(e, 9);
    s.dUV = float(P(e, 10)) / 10 + 1;
    s.nUV = float(P(e, 11)) / 10 + 1;
    shaders::BindBumpProgram(e, slot);
}
