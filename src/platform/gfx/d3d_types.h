// The device layer's vocabulary: state names, values, formats and records with the numeric values of
// Direct3D 9, because project parameters carry those numbers. Plain integers on purpose, so a
// parameter can be passed through unchanged (and a value the device does not know is ignored).
#pragma once

#include <bit>
#include <cstdint>

namespace gfx {

using Color = std::uint32_t;  // 0xAARRGGBB

// ---- results
inline constexpr int D3D_OK = 0;
// The cast keeps the HRESULT bit pattern. The top bit is set, so the int is negative and a caller
// can tell a failure by testing for a value below zero, while D3D_OK is 0.
inline constexpr int D3DERR_INVALIDCALL = static_cast<int>(0x8876086Cu);
inline constexpr int D3DERR_OUTOFVIDEOMEMORY = static_cast<int>(0x8876017Cu);
inline constexpr int D3DERR_NOTAVAILABLE = static_cast<int>(0x8876086Au);
inline constexpr int E_OUTOFMEMORY = static_cast<int>(0x8007000Eu);

// ---- render states
enum RenderStateType : std::uint32_t {
    RS_ZENABLE = 7,
    RS_FILLMODE = 8,
    RS_SHADEMODE = 9,
    RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_ALPHABLENDENABLE = 27,
    RS_FOGENABLE = 28,
    RS_SPECULARENABLE = 29,
    RS_FOGCOLOR = 34,
    RS_FOGTABLEMODE = 35,
    RS_FOGSTART = 36,
    RS_FOGEND = 37,
    RS_FOGDENSITY = 38,
    RS_TEXTUREFACTOR = 60,
    RS_LIGHTING = 137,
    RS_AMBIENT = 139,
    RS_FOGVERTEXMODE = 140,
    RS_COLORVERTEX = 141,
    RS_LOCALVIEWER = 142,
    RS_NORMALIZENORMALS = 143,
    RS_DIFFUSEMATERIALSOURCE = 145,
    RS_SPECULARMATERIALSOURCE = 146,
    RS_AMBIENTMATERIALSOURCE = 147,
    RS_EMISSIVEMATERIALSOURCE = 148,
    RS_COLORWRITEENABLE = 168,
    RS_BLENDOP = 171,
    RS_ANTIALIASEDLINEENABLE = 176,
};
inline constexpr int kRenderStateCount = 256;  // states are stored by number 0..255

// Enumerations without a name let the values convert to the plain 32-bit integers the setters
// take, with no cast at the call.
enum : std::uint32_t { ZB_FALSE = 0, ZB_TRUE = 1 };
enum : std::uint32_t { FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum : std::uint32_t { SHADE_FLAT = 1, SHADE_GOURAUD = 2, SHADE_PHONG = 3 };
enum : std::uint32_t {
    BLEND_ZERO = 1,
    BLEND_ONE = 2,
    BLEND_SRCCOLOR = 3,
    BLEND_INVSRCCOLOR = 4,
    BLEND_SRCALPHA = 5,
    BLEND_INVSRCALPHA = 6,
    BLEND_DESTALPHA = 7,
    BLEND_INVDESTALPHA = 8,
    BLEND_DESTCOLOR = 9,
    BLEND_INVDESTCOLOR = 10,
    BLEND_SRCALPHASAT = 11,
};
enum : std::uint32_t {
    BLENDOP_ADD = 1,
    BLENDOP_SUBTRACT = 2,
    BLENDOP_REVSUBTRACT = 3,
    BLENDOP_MIN = 4,
    BLENDOP_MAX = 5
};
// The eight tests run in the same order as GL_NEVER to GL_ALWAYS, but start at 1, so 0 is not a
// valid comparison.
enum : std::uint32_t {
    CMP_NEVER = 1,
    CMP_LESS = 2,
    CMP_EQUAL = 3,
    CMP_LESSEQUAL = 4,
    CMP_GREATER = 5,
    CMP_NOTEQUAL = 6,
    CMP_GREATEREQUAL = 7,
    CMP_ALWAYS = 8
};
enum : std::uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
enum : std::uint32_t { FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3 };
enum : std::uint32_t { MCS_MATERIAL = 0, MCS_COLOR1 = 1, MCS_COLOR2 = 2 };
// Bit flags, combined with OR. Device::Init starts with 0xF, which is 1 + 2 + 4 + 8, all four
// channels writable.
enum : std::uint32_t { COLORWRITE_RED = 1, COLORWRITE_GREEN = 2, COLORWRITE_BLUE = 4, COLORWRITE_ALPHA = 8 };

// ---- sampler states; samplers 0..15 are pixel samplers, VERTEXTEXTURESAMPLER0..3 the vertex ones
enum SamplerStateType : std::uint32_t {
    SAMP_ADDRESSU = 1,
    SAMP_ADDRESSV = 2,
    SAMP_ADDRESSW = 3,
    SAMP_BORDERCOLOR = 4,
    SAMP_MAGFILTER = 5,
    SAMP_MINFILTER = 6,
    SAMP_MIPFILTER = 7,
};
// Vertex samplers are numbered far above the pixel ones, so a sampler number cannot index an array
// directly. The device first maps it to a unit: 257 becomes 16 and 260 becomes 19.
inline constexpr std::uint32_t VERTEXTEXTURESAMPLER0 = 257;
inline constexpr int kPixelSamplers = 16;
inline constexpr int kVertexSamplers = 4;
enum : std::uint32_t {
    TADDRESS_WRAP = 1,
    TADDRESS_MIRROR = 2,
    TADDRESS_CLAMP = 3,
    TADDRESS_BORDER = 4,
    TADDRESS_MIRRORONCE = 5
};
enum TextureFilter : std::uint32_t { TEXF_NONE = 0, TEXF_POINT = 1, TEXF_LINEAR = 2, TEXF_ANISOTROPIC = 3 };

// ---- texture-stage states (stages 0..7)
enum TextureStageStateType : std::uint32_t {
    TSS_COLOROP = 1,
    TSS_COLORARG1 = 2,
    TSS_COLORARG2 = 3,
    TSS_ALPHAOP = 4,
    TSS_ALPHAARG1 = 5,
    TSS_ALPHAARG2 = 6,
    TSS_BUMPENVMAT00 = 7,
    TSS_BUMPENVMAT01 = 8,
    TSS_BUMPENVMAT10 = 9,
    TSS_BUMPENVMAT11 = 10,
    TSS_TEXCOORDINDEX = 11,
    TSS_TEXTURETRANSFORMFLAGS = 24,
};
inline constexpr int kTextureStages = 8;
// The numbering has gaps (15, 17, 19 to 21 and 23 are absent here), so a table indexed by
// operation needs a case for the holes.
enum TextureOp : std::uint32_t {
    TOP_DISABLE = 1,
    TOP_SELECTARG1 = 2,
    TOP_SELECTARG2 = 3,
    TOP_MODULATE = 4,
    TOP_MODULATE2X = 5,
    TOP_MODULATE4X = 6,
    TOP_ADD = 7,
    TOP_ADDSIGNED = 8,
    TOP_ADDSIGNED2X = 9,
    TOP_SUBTRACT = 10,
    TOP_ADDSMOOTH = 11,
    TOP_BLENDDIFFUSEALPHA = 12,
    TOP_BLENDTEXTUREALPHA = 13,
    TOP_BLENDFACTORALPHA = 14,
    TOP_BLENDCURRENTALPHA = 16,
    TOP_MODULATEALPHA_ADDCOLOR = 18,
    TOP_BUMPENVMAP = 22,
    TOP_DOTPRODUCT3 = 24,
};
// The low four bits choose the source and the two higher bits modify it. TA_TEXTURE |
// TA_COMPLEMENT is 0x12: masking with TA_SELECTMASK gives 2, the texture, and bit 0x10 asks for
// one minus its value.
enum : std::uint32_t {
    TA_DIFFUSE = 0,
    TA_CURRENT = 1,
    TA_TEXTURE = 2,
    TA_TFACTOR = 3,
    TA_SPECULAR = 4,
    TA_TEMP = 5,
    TA_SELECTMASK = 0xF,
    TA_COMPLEMENT = 0x10,
    TA_ALPHAREPLICATE = 0x20,
};
// The generation mode sits in the upper 16 bits and the coordinate set in the lower 16. A plain
// stage number such as 3 therefore means pass-through of set 3, which is how Device::Init fills
// the state.
enum : std::uint32_t {
    TSS_TCI_PASSTHRU = 0,
    TSS_TCI_CAMERASPACENORMAL = 0x10000,
    TSS_TCI_CAMERASPACEPOSITION = 0x20000,
    TSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000,
    TSS_TCI_SPHEREMAP = 0x40000,
};
// The count is a small number and TTFF_PROJECTED a flag added to it: 259 is three coordinates with
// projection. Compare the count after removing the flag.
enum : std::uint32_t {
    TTFF_DISABLE = 0,
    TTFF_COUNT1 = 1,
    TTFF_COUNT2 = 2,
    TTFF_COUNT3 = 3,
    TTFF_COUNT4 = 4,
    TTFF_PROJECTED = 256
};

// ---- transforms
enum TransformType : std::uint32_t {
    TS_VIEW = 2,
    TS_PROJECTION = 3,
    TS_TEXTURE0 = 16,
    TS_TEXTURE1 = 17,
    TS_WORLD = 256,
};
// There is no range check. Stages 0 to 7 give 16 to 23; Device::SetTransform refuses 24 and above
// unless the number is TS_WORLD.
inline constexpr TransformType TS_TEXTURE(int stage) {
    return TransformType(TS_TEXTURE0 + stage);
}

// ---- primitives, vertex formats
enum PrimitiveType : std::uint32_t {
    PT_POINTLIST = 1,
    PT_LINELIST = 2,
    PT_LINESTRIP = 3,
    PT_TRIANGLELIST = 4,
    PT_TRIANGLESTRIP = 5,
    PT_TRIANGLEFAN = 6
};
// These bits say which components a vertex has, not where they are. Offsets follow from the fixed
// order position, normal, colours, texture sets. The texture set count is a number in bits 8 to
// 11, not a flag.
enum : std::uint32_t {
    FVF_XYZ = 0x002,
    FVF_NORMAL = 0x010,
    FVF_DIFFUSE = 0x040,
    FVF_TEXCOUNT_MASK = 0xF00,
    FVF_TEXCOUNT_SHIFT = 8,
};
// The engine's two vertex layouts: 68 bytes (position, normal, diffuse, five texture sets) and
// 20 bytes (position, one texture set).
inline constexpr std::uint32_t kFvfVertex68 = 0x552;
// 0x102 is FVF_XYZ plus 1 << 8, so 12 bytes of position and 8 of texture coordinates. Likewise
// 0x552 is 0x002 + 0x010 + 0x040 + 0x500, giving 12 + 12 + 4 + 5 * 8 = 68.
inline constexpr std::uint32_t kFvfVertex20 = 0x102;

// ---- resources
enum Format : std::uint32_t {
    FMT_UNKNOWN = 0,
    FMT_A8R8G8B8 = 21,
    FMT_X8R8G8B8 = 22,
    FMT_A16B16G16R16 = 36,
    FMT_D24S8 = 75,
    FMT_D24X8 = 77,
    FMT_INDEX16 = 101,
    FMT_INDEX32 = 102,
    FMT_A16B16G16R16F = 113,
    FMT_A32B32G32R32F = 116,
    // A four-character code with the first letter in the lowest byte, 0x49 being 'I'.
    FMT_INTZ = 0x5A544E49,  // 'I','N','T','Z'
};
// Device::CreateTexture accepts depth formats and render targets in POOL_DEFAULT alone.
enum Pool : std::uint32_t { POOL_DEFAULT = 0, POOL_MANAGED = 1, POOL_SYSTEMMEM = 2, POOL_SCRATCH = 3 };
enum : std::uint32_t {
    USAGE_RENDERTARGET = 0x1,
    USAGE_DEPTHSTENCIL = 0x2,
    USAGE_WRITEONLY = 0x8,
    USAGE_DYNAMIC = 0x200,
};
enum : std::uint32_t { LOCK_READONLY = 0x10, LOCK_NOOVERWRITE = 0x1000, LOCK_DISCARD = 0x2000 };
enum : std::uint32_t { CLEAR_TARGET = 1, CLEAR_ZBUFFER = 2, CLEAR_STENCIL = 4 };

// ---- records (Direct3D 9 layouts)
struct ColorValue {
    float r = 0, g = 0, b = 0, a = 0;
};
struct Vector3 {
    float x = 0, y = 0, z = 0;
};
// Four colours of 16 bytes and one float make the 68 bytes asserted below. Ambient comes before
// Specular here but after it in Light, so keep both orders when editing.
struct Material {
    ColorValue Diffuse, Ambient, Specular, Emissive;
    float Power = 0;
};
static_assert(sizeof(Material) == 68);

enum : std::uint32_t { LIGHT_POINT = 1, LIGHT_SPOT = 2, LIGHT_DIRECTIONAL = 3 };
// 4 bytes of type, 48 of colours, 24 of vectors and 28 for seven floats make 104. Reordering the
// fields would still pass the size assertion but break the binary layout.
struct Light {
    std::uint32_t Type = LIGHT_POINT;
    ColorValue Diffuse, Specular, Ambient;
    Vector3 Position, Direction;
    float Range = 0, Falloff = 0, Attenuation0 = 0, Attenuation1 = 0, Attenuation2 = 0, Theta = 0, Phi = 0;
};
static_assert(sizeof(Light) == 104);
inline constexpr int kLights = 8;

struct Viewport {
    std::uint32_t X = 0, Y = 0, Width = 0, Height = 0;
    float MinZ = 0, MaxZ = 1;
};

// Right and bottom are exclusive: the width is right - left, and a rectangle with right equal to
// left is empty.
struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct LockedRect {
    int Pitch = 0;
    void* pBits = nullptr;
};

// Float-valued states (FOGSTART, FOGEND, BUMPENVMAT..) travel as their bit patterns.
inline std::uint32_t FloatBits(float f) {
    // Copies the bits instead of converting the number: 1.0f becomes 0x3F800000, not 1. BitsFloat
    // undoes it exactly.
    return std::bit_cast<std::uint32_t>(f);
}
inline float BitsFloat(std::uint32_t v) {
    return std::bit_cast<float>(v);
}

// Bytes per texel of a colour format (0 for formats without CPU-visible texels).
int BytesPerPixel(Format format);

}  // namespace gfx
