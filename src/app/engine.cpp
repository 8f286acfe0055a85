// Construction and destruction of the Engine, where every subsystem's state type is complete.
#include "project/engine.h"
#include "project/capture.h"
#include "mesh/grid.h"
#include "shaders/shader_records.h"
#include "sound/sound_state.h"

Engine::Engine()
    : mesh(std::make_unique<mesh::State>()),
      sound(std::make_unique<sound::SoundState>()),
      shaders(std::make_unique<shaders::State>()) {
    project::FillRegistry(registry);
    interp.captureAppend = &project::CaptureAppend;
}

Engine::~Engine() = default;
