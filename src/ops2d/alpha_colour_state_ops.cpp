// The state operators of the alpha and colour families: the colour write mask and the clear.
// (The blend-mode operator sits with the image passes.)
#include "platform/gfx/device.h"
#include "project/engine.h"
#include "project/handlers.h"
#include "render/state_helpers.h"

void OpWriteMask(Engine& e) {
    render::ColourWriteMask(e.render, P(e, 1));
}

// Colour only, over the current viewport; each parameter keeps its low 8 bits.
void OpClearColour(Engine& e) {
    if (!e.render.device) return;
    const std::uint32_t colour = std::uint32_t(P(e, 4) & 0xFF) << 24 | std::uint32_t(P(e, 1) & 0xFF) << 16 |
                                 std::uint32_t(P(e, 2) & 0xFF) << 8 | std::uint32_t(P(e, 3) & 0xFF);
    e.render.device->Clear(0, nullptr, gfx::CLEAR_TARGET, colour, 8.0f, 0);
}
