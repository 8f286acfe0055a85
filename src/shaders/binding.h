// Binding shader slots for drawing: a project program pair with its record's parameters, its
// textures and the engine's values (time, scene window, grid size, fog, screen size, matrices,
// light), and the fixed constant family of the bump programs.
//
// Every constant is set by name through the programs' constant tables; a name a program does not
// declare is skipped. A slot number past the slot table acts as an empty slot: its programs and
// tables are none, so nothing reaches the device.
#pragma once

#include <cstdint>

struct Engine;

namespace gfx {
struct Matrix;
}

namespace shaders {

inline constexpr int kBoundVariables = 21;  // entries 0..20 take p0..p20 of the binding record

// The bump program's settings (BumpProgram, read by BindBumpProgram).
struct BumpSettings {
    std::int32_t vertexTextureA = 0, textureB = 0, material = 0, textureC = 0;
    std::int32_t stage6Texture = 0, stage7Texture = 0;
    float height = 0, bumpV = 0, dUV = 1, nUV = 1;
};

struct Binding {
    std::int32_t shaderActive = 0;       // ShaderActive
    std::int32_t currentSlot = 0;        // CurrentShaderSlot
    std::int32_t currentRecord = 0;      // CurrentShaderRecord (record offset)
    std::int32_t pixelOverride = 0;      // pixel override flag
    std::int32_t pixelOverrideSlot = 0;  // pixel override slot
    std::int32_t instanceNumber = 0;     // InstanceNumber
    float fogColour[4] = {}, vertexFogColour[4] = {};
    float fogStart = 0, fogEnd = 0, vertexFogStart = 0, vertexFogEnd = 0;
    std::int32_t bumpSlot = 0;
    BumpSettings bump;
};

// The fixed matrix that takes light-view coordinates to the shadow lookup ("mWLP" = world x light
// view x this).
gfx::Matrix ShadowLookupMatrix();

// Binds `slot`'s vertex program (and the pixel program of the override slot when the override is on)
// and sets its constants from the parameters of the record at byte offset `record`. A slot <= 0
// unbinds both programs and clears ShaderActive.
void BindProjectProgram(Engine& e, int slot, std::int32_t record);

// Binds the bump program pair of `slot` with the bump settings; nothing when the slot is negative,
// past the table or lacks either program.
void BindBumpProgram(Engine& e, int slot);

}  // namespace shaders
