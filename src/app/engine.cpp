// Construction and destruction of the Engine, where every subsystem's state type is complete.
#include "project/engine.h"
#include "sound/sound_state.h"

#include "mesh/grid.h"

Engine::Engine() : mesh(std::make_unique<mesh::State>()), sound(std::make_unique<sound::SoundState>()) {
    project::FillRegistry(registry);
}

Engine::~Engine() = default;
