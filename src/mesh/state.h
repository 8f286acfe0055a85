// The state of the 3D mesh family: the shared grid the procedural shapes are built on, and the draw
// state that the mesh operators own and that the modifiers in their chains edit (object matrices,
// primitive range, instance track selector, tail mesh), plus the loaded mesh files.
//
// Who writes what:
// - A building operator (quad, plane, sphere, cylinder, torus, box, tree, ...) sets `grid` before
//   its chain runs; `selectionWeights` is reset by RunModifierChain and edited by the selection
//   modifiers.
// - The operators that draw stored geometry (DrawGeometrySlot, DrawVertexTextureGrid and the
//   instancing operators) reset `objectMatrix`, `instancePreMatrix`, `instancePostMatrix` and
//   `primitiveRange` before their chain, let the transform and draw-range modifiers edit them, and
//   read them afterwards. Nothing else reads them, so their values never leak from one drawing
//   record to the next.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/gfx/d3d_types.h"
#include "platform/gfx/device.h"
#include "platform/gfx/matrix.h"
#include "platform/os/zeroed_array.h"
#include "render/staging.h"

namespace mesh {

inline constexpr int kWeightSide = 512;   // SelectionWeights is 512 rows of 512 entries
inline constexpr int kMaxGridSide = 511;  // building operators clamp W and H to this
inline constexpr int kMeshFileSlots = 100;

struct MeshGrid {
    std::int32_t w = 1;  // cells per row (W + 1 vertices per row)
    std::int32_t h = 1;  // cell rows (H + 1 vertex rows)
};

// The primitives of a stored mesh to draw: first .. end - 1. Reset to (0, primitive count) before the
// chain of the operator that draws; a draw-range modifier may set any values; the operator clamps
// both into 0 .. primitive count after the chain, so end <= first draws nothing.
struct PrimitiveRange {
    std::int32_t first = 0;
    std::int32_t end = 0;
};

// Which point track displaces the instances of InstanceCloud (set by the track-offset modifier).
// Instance k moves by (1 + gain/100) * track[k] / 100 along each axis when track >= 0.
struct InstanceTrackSelector {
    std::int32_t track = -1;             // -1: off; reset to -1 before every InstanceCloud chain
    std::array<std::int16_t, 3> gain{};  // x, y, z, in percent
};

// What InstanceTailMesh asks of the last group of InstanceTrackGroups: draw another geometry slot
// with its own texture and material, optionally placed by translation only.
struct TailMesh {
    bool active = false;  // cleared by InstanceTrackGroups before its chain
    std::int32_t slot = 0;
    std::int32_t texture = 0;
    std::int32_t material = 0;
    std::int32_t translationOnly = 0;  // 1: the tail copies keep only the translation of their matrix
};

// One loaded mesh file, already in the 68-byte vertex format, and what it was loaded from.
struct MeshFileSlot {
    bool loaded = false;
    std::vector<render::Vertex> vertices;
    std::vector<std::uint32_t> indices;
    std::uint32_t subsetFirstIndex = 0;  // subset 0 (the file's first material): its index range
    std::uint32_t subsetTriangles = 0;
    // Device copies, made when the file is loaded with a device present (or on first draw).
    std::unique_ptr<gfx::VertexBuffer> vertexBuffer;
    std::unique_ptr<gfx::IndexBuffer> indexBuffer;

    // The file as it was last looked at (loaded or failed), so an unchanged file is not read again.
    std::string name;  // the record's name field
    bool seen = false;
    bool exists = false;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // modification time, nanoseconds of the file clock
};

struct State {
    // ---- the shared grid (every procedural shape)
    MeshGrid grid;
    // Per-vertex selection weights (normally 0..255), entry [r * 512 + c] for grid vertex (c, r).
    os::ZeroedArray<std::int32_t> selectionWeights{kWeightSide * kWeightSide};
    // Box face lists, written by the box operator: first vertex and one past the last of each face.
    std::array<std::int32_t, 6> boxFaceStart{};
    std::array<std::int32_t, 6> boxFaceEnd{};
    // One horizontal offset per octave of FractalNoise, written by the noise modifier.
    std::array<float, 8> noiseOctaveOffsets{};
    // GridScratch: a copy of the staged vertices for operators that must read unchanged vertices
    // while they rewrite the staging (split triangles, subdivision, smoothing, pinch).
    os::ZeroedArray<render::Vertex> gridScratch{render::kVertexCapacity};

    // ---- the mesh frame: what the modifiers of a stored-geometry draw edit (row-vector matrices)
    // ObjectMatrix: a single stored mesh is drawn with ObjectMatrix x scene world; instance i of an
    // instanced draw gets ObjectMatrix applied i + 1 times. Transform modifiers multiply into it on
    // the right, so a chain's transforms act in record order.
    gfx::Matrix objectMatrix;
    // InstancePreMatrix / InstancePostMatrix: applied to every instance before / after its own
    // rotation and translation: world = ObjectMatrix^(i+1) x Pre x R x T x Post x scene world.
    gfx::Matrix instancePreMatrix;
    gfx::Matrix instancePostMatrix;
    PrimitiveRange primitiveRange;
    InstanceTrackSelector trackSelector;
    TailMesh tailMesh;
    // The material of the instance being drawn: its diffuse, ambient and specular colours and power
    // are blended per instance from three table materials; its other fields keep what they held.
    gfx::Material blendedMaterial{};

    // ---- the light camera (scene family): whether the render view's savedCameraView holds a
    // camera for CameraRestore to bring back (its view is the render view's lightView).
    std::int32_t lightCameraActive = 0;

    // ---- mesh files (XMeshSlots): 0..99, each empty or holding one loaded file
    std::array<MeshFileSlot, kMeshFileSlots> meshFiles;

    // Tree records (by offset) whose overflow of the staging has been reported, so the log says it
    // once and not every frame.
    std::unordered_set<std::int32_t> treeOverflowReported;
};

}  // namespace mesh
