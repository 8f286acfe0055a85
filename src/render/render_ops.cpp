// Operators that expose the state helpers to projects.
#include "project/engine.h"
#include "project/handlers.h"
#include "render/state_helpers.h"

// SamplerFilters (134): sampler p1 gets magnification p2, minification p3, mip filter p4.
void OpSamplerFilters(Engine& e) {
    render::SamplerFilters(e.render, P(e, 1), P(e, 2), P(e, 3), P(e, 4));
}

// SetProjection (236): p1 = 0 orthographic, otherwise the screen-aspect perspective.
void OpSetProjection(Engine& e) {
    render::SetProjection(e.render, P(e, 1));
}
