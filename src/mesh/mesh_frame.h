// The steps every mesh operator shares: the square-viewport view switch, the lighting colour sources,
// texture, material and blend by number, the draw of the staged grid from geometry slot 0, the reset
// and clamp of the draw state that modifiers edit, and draws from a stored geometry slot.
//
// Without a device (CPU-only runs and tests) the geometry is still staged and the chains still run;
// only the device calls are skipped.
#pragma once

#include <cstdint>

#include "platform/gfx/d3d_types.h"
#include "platform/gfx/matrix.h"
#include "render/resources.h"

struct Engine;

namespace mesh {

struct State;

// The two Scale2D factors differ (the 512 x 512 viewport mode): widths are multiplied by the
// horizontal factor, heights by the vertical one, and shapes are drawn with view = BaseMatrix.
bool SquareViewportMode(const Engine& e);
float HorizontalScale(const Engine& e);
float VerticalScale(const Engine& e);
// In SquareViewportMode: view = BaseMatrix / view = CameraViewMatrix. Otherwise nothing.
void EnterSquareView(Engine& e);
void LeaveSquareView(Engine& e);

void SetCull(Engine& e, std::uint32_t mode);
// Lit colour from the material, not the vertex colour: COLORVERTEX off, ambient from the material.
void MaterialColourSources(Engine& e);
// Material `m` of the material table through ApplyMaterial; a number outside 0..255 names no
// material and changes nothing.
void ApplyMaterialNumber(Engine& e, int m);
const gfx::Material* MaterialEntry(const Engine& e, int m);

// The staged geometry into geometry slot 0 and drawn from it as an indexed triangle list of the
// staged vertex and primitive counts (never more triangles than the staged indices hold).
void DrawStagedGrid(Engine& e);

// Before the chain of an operator that draws stored geometry: the three object matrices become
// identity and the primitive range (0, primitiveCount).
void ResetDrawState(State& s, std::int32_t primitiveCount);
// After the chain: first and end each clamped into 0..primitiveCount.
void ClampPrimitiveRange(State& s, std::int32_t primitiveCount);

// The geometry slot `slot` (0..LastSlotIndex) with its buffers, or null.
render::GeometrySlot* StoredSlot(Engine& e, int slot);
// Stream 0 and (unless `indexed` is false) the indices on the slot's buffers.
void UseSlotBuffers(Engine& e, const render::GeometrySlot& g, bool indexed);
// Triangles first .. end - 1 of the slot: indexed from index 3·first, or non-indexed from vertex
// 3·first. Nothing when end <= first; never past the indices (vertices) the slot holds.
void DrawSlotTriangles(Engine& e, const render::GeometrySlot& g, std::int32_t first, std::int32_t end,
                       bool indexed);

}  // namespace mesh
