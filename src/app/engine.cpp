// Construction and destruction of the Engine, where every subsystem's state type is complete.
#include "project/engine.h"
#include "shaders/shader_records.h"

Engine::Engine() : shaders(std::make_unique<shaders::State>()) { project::FillRegistry(registry); }

Engine::~Engine() = default;
