// The numbered materials and lights that the light and material operators fill and that drawing
// operators, shaded drawing and the light camera read. Both tables start zeroed and keep their
// contents for the whole run.
#pragma once

#include <array>

#include "platform/gfx/d3d_types.h"

namespace render {

inline constexpr int kMaterialCount = 256;

struct LightingTables {
    std::array<gfx::Material, kMaterialCount> materials{};       // MaterialTable
    std::array<gfx::Light, gfx::kLights> lights = ZeroLights();  // LightTable; light k is device light k

    static std::array<gfx::Light, gfx::kLights> ZeroLights() {
        std::array<gfx::Light, gfx::kLights> zero{};
        for (gfx::Light& l : zero) l.Type = 0;
        return zero;
    }
};

}  // namespace render
