/*
 * Stateless helpers through which the 2D and image operators fetch built-in shaders, interpolate
 * curves, label records, compare the 2D scales and pack colours.
 */
#include "ops2d/ops2d_common.h"
#include "project/engine.h"
#include "project/record_messages.h"
#include "project/registry.h"

namespace ops2d {

gfx::Shader* ImageProgram(Engine& e, render::ImageProgramId id) {
    return e.render.imagePrograms.Shader(id);
}

float CatmullRom(double p0, double p1, double p2, double p3, double t) {
    // At t = 1 the sum reduces to p2, so consecutive segments join.
    return float(p1 +
                 (t / 2) * ((p2 - p0) + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0))));
}

std::string RecordLabel(const Engine& e) {
    return project::RecordPlace(e, e.cursor);
}

bool SquareViewportMode(const Engine& e) {
    return e.render.view.scale2D[0] != e.render.view.scale2D[1];
}

std::uint32_t MaskedColour(const Engine& e, int first) {
    // Masking wraps rather than clamps: 256 becomes 0 and -1 becomes 255.
    return std::uint32_t(P(e, first) & 0xFF) << 16 | std::uint32_t(P(e, first + 1) & 0xFF) << 8 |
           std::uint32_t(P(e, first + 2) & 0xFF);
}

}  // namespace ops2d
