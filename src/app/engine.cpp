// Construction and destruction of the Engine, where every subsystem's state type is complete.
#include "project/engine.h"
#include "sound/sound_state.h"

Engine::Engine() {
    project::FillRegistry(registry);
    sound = std::make_unique<sound::SoundState>();
}

Engine::~Engine() = default;
