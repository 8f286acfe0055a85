// Generated GLSL for the fixed-function pipeline. The device reduces its state to two keys (what
// changes the program's shape) and a uniform block (what only changes values); each key maps to one
// generated stage, built once.
//
// Vertex stage: transforms, per-vertex lighting with point and directional lights (global ambient,
// per-light ambient, diffuse, specular with the half vector, range and attenuation 1/(a0 + a1·d +
// a2·d²)), material colour sources, texture-coordinate index and generation (camera-space normal,
// position, reflection vector, sphere map), texture transforms. Pixel stage: the texture-stage
// operations, specular add, linear table fog, alpha test.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/shader_types.h"

namespace gfx {

// Interface locations shared with compiled programs (shader_types.h): TEXCOORDn = n, COLORn = 16 + n.
inline constexpr int kFixedBlockBinding = 2;

struct FixedVertexKey {
    std::uint8_t hasNormal = 0, hasDiffuse = 0, hasSpecular = 0, texSets = 0;
    std::uint8_t lighting = 0, specular = 0, normalize = 0, localViewer = 1;
    std::uint8_t colorVertex = 0, diffuseSource = 0, ambientSource = 0, specularSource = 0,
                 emissiveSource = 0;
    std::uint8_t flat = 0;
    std::uint8_t lightType[8] = {};     // 0 off, 1 point, 3 directional
    std::uint8_t texGen[8] = {};        // 0 set index, 1 normal, 2 position, 3 reflection, 4 sphere map
    std::uint8_t texIndex[8] = {};      // coordinate set
    std::uint8_t texTransform[8] = {};  // count 0..4
    std::uint8_t texProjected[8] = {};
};

struct FixedStageKey {
    std::uint8_t colorOp = 0, colorArg1 = 0, colorArg2 = 0;
    std::uint8_t alphaOp = 0, alphaArg1 = 0, alphaArg2 = 0;
    std::uint8_t hasTexture = 0;
};

struct FixedPixelKey {
    FixedStageKey stage[8];
    std::uint8_t stageCount = 0;  // stages before the first disabled colour operation
    std::uint8_t fog = 0;         // linear table fog
    std::uint8_t specular = 0;
    std::uint8_t flat = 0;
    std::uint8_t alphaTest = 0;  // the test's function and reference are values in the block
    // The render target stores normalised integers, so writing clamps to 0..1 anyway: the last
    // stage's clamp is left out when nothing (specular, fog, alpha test) comes after it.
    std::uint8_t normalisedTarget = 0;
    // Varying locations the vertex stage writes (bit n: location n); inputs it does not write read
    // as white (COLOR0), black (COLOR1) or (0, 0, 0, 1) (texture coordinates).
    std::uint8_t written[4] = {0xFF, 0xFF, 0xFF, 0xFF};
};

// The uniform block "OpdFixed" (std140), shared by the generated stages and by the alpha-test
// wrapper the device puts around compiled pixel programs. Matrices are stored as the
// engine keeps them (row-vector, row-major); GLSL reads them as column-major, so `M * v` is v·M.
struct FixedBlock {
    float worldView[16];
    float worldViewProj[16];
    float normalMatrix[16];  // inverse transpose of worldView
    float textureMatrix[8][16];
    float matDiffuse[4], matAmbient[4], matSpecular[4], matEmissive[4];
    float matPower[4];
    float globalAmbient[4];
    float lightDiffuse[8][4], lightSpecular[8][4], lightAmbient[8][4];
    float lightPosition[8][4];   // camera space; w = range
    float lightDirection[8][4];  // camera space, unit, pointing towards the light
    float lightAttenuation[8][4];
    float fogColor[4];
    float fogParams[4];  // start, end, 1 / (end − start), 1 = fog on eye distance w (else depth z)
    float textureFactor[4];
    float bumpMatrix[8][4];     // 00, 01, 10, 11
    std::int32_t alphaTest[4];  // compare function (0: off), reference 0..255
    // OpenGL ES only (zero on OpenGL 4.5): clip x and y offsets per unit of w that move the
    // picture by the half pixel the integer ES viewport cannot; z = 1 maps clip depth 0..1 to
    // ES's -1..1 where the context has no clip control.
    float pixelShift[4];
};
static_assert(sizeof(FixedBlock) % 16 == 0);

// GLSL declaration of the block, instance name `opd`.
const char* FixedBlockGlsl();

std::string FixedVertexGlsl(const FixedVertexKey& key);
std::string FixedPixelGlsl(const FixedPixelKey& key);
// The same stages written as GLSL ES 3.00 for the OpenGL ES device (the forms glsl_es.h describes,
// made here directly, so a build without the GLSL rewrite has them); the vertex stage ends with
// kEsVertexEnd.
EsStage FixedVertexEs(const FixedVertexKey& key);
EsStage FixedPixelEs(const FixedPixelKey& key);

// The start of every GLSL ES 3.00 stage the device compiles.
inline constexpr const char* kEsPrologue =
    "#version 300 es\n"
    "precision highp float;\n"
    "precision highp int;\n"
    "precision highp sampler2D;\n"
    "precision highp sampler3D;\n"
    "precision highp samplerCube;\n"
    "precision highp sampler2DShadow;\n"
    "precision highp sampler2DArray;\n";

// The statements every vertex stage ends with on OpenGL ES, after its own: the half-pixel move
// of the pixel-centre rule in clip space (ES viewports are whole pixels), and clip depth 0..1
// mapped to -1..1 where the context has no clip control (FixedBlock::pixelShift).
inline constexpr const char* kEsVertexEnd =
    "    gl_Position.xy += opd.pixelShift.xy * gl_Position.w;\n"
    "    if (opd.pixelShift.z != 0.0) gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n";

// The statement every vertex stage ends with: clip y negated, so that the lower-left clip origin
// stores the top row first (device.h explains why not the upper-left origin).
inline constexpr const char* kFlipClipY = "    gl_Position.y = -gl_Position.y;\n";

// GLSL of the alpha test on `colour` against opd.alphaTest (a statement list).
std::string AlphaTestGlsl(const std::string& colour);

}  // namespace gfx
