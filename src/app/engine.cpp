// Construction and destruction of the Engine, where every subsystem's state type is complete.
#include "project/engine.h"

Engine::Engine() { project::FillRegistry(registry); }

Engine::~Engine() = default;
