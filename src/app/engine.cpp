// Construction and destruction of the Engine, where every subsystem's state type is complete.
#include "project/engine.h"
#include "project/capture.h"
#include "mesh/grid.h"
#include "mesh/state.h"
#include "shaders/shader_records.h"
#include "sound/sound_state.h"

namespace {

// What the mesh and program families keep from frame to frame outside their one-time tables (the
// grid's shape, box faces, noise offsets, the mesh frame's matrices and selectors, the light camera,
// the program binding); the rehearsal of the cuts puts it back after its frames.
std::function<void()> SaveFamilyState(Engine& e) {
    struct Saved {
        mesh::MeshGrid grid;
        std::array<std::int32_t, 6> boxFaceStart, boxFaceEnd;
        std::array<float, 8> noiseOctaveOffsets;
        gfx::Matrix objectMatrix, instancePreMatrix, instancePostMatrix;
        mesh::PrimitiveRange primitiveRange;
        mesh::InstanceTrackSelector trackSelector;
        mesh::TailMesh tailMesh;
        gfx::Material blendedMaterial;
        std::int32_t lightCameraActive;
        shaders::Binding binding;
    };
    const mesh::State& m = *e.mesh;
    const Saved saved{m.grid,          m.boxFaceStart,   m.boxFaceEnd,      m.noiseOctaveOffsets,
                      m.objectMatrix,  m.instancePreMatrix, m.instancePostMatrix, m.primitiveRange,
                      m.trackSelector, m.tailMesh,       m.blendedMaterial, m.lightCameraActive,
                      e.shaders->binding};
    return [&e, saved] {
        mesh::State& n = *e.mesh;
        n.grid = saved.grid;
        n.boxFaceStart = saved.boxFaceStart;
        n.boxFaceEnd = saved.boxFaceEnd;
        n.noiseOctaveOffsets = saved.noiseOctaveOffsets;
        n.objectMatrix = saved.objectMatrix;
        n.instancePreMatrix = saved.instancePreMatrix;
        n.instancePostMatrix = saved.instancePostMatrix;
        n.primitiveRange = saved.primitiveRange;
        n.trackSelector = saved.trackSelector;
        n.tailMesh = saved.tailMesh;
        n.blendedMaterial = saved.blendedMaterial;
        n.lightCameraActive = saved.lightCameraActive;
        e.shaders->binding = saved.binding;
    };
}

}  // namespace

Engine::Engine()
    : mesh(std::make_unique<mesh::State>()),
      sound(std::make_unique<sound::SoundState>()),
      shaders(std::make_unique<shaders::State>()) {
    project::FillRegistry(registry);
    interp.captureAppend = &project::CaptureAppend;
    interp.saveFamilyState = &SaveFamilyState;
}

Engine::~Engine() = default;
