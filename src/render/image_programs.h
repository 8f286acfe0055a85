// The built-in image programs: the pixel programs of the image operators and the pass-through vertex
// program of the full-screen pass, as HLSL texts compiled once when the device is created.
//
// Callers fill fixed registers (c0, c1, ... and s0, s1, s2 as each text declares them), except
// DepthToPositionProgram and ShadowProgram, whose constants are set by name through the constant
// tables kept here. DepthViewProgram's rx and ry take c0 and c1 (allocated in declaration order).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gfx/constant_table.h"
#include "platform/gfx/device.h"
#include "platform/gfx/shader_types.h"

namespace render {

// In compilation order.
enum class ImageProgramId {
    PosterizeProgram,
    HslAdjustProgram,
    AddScaledProgram,
    EmbossProgram,
    SharpenProgram,
    SineChannelsProgram,
    ChannelLookupProgram,
    FractalProgram,
    PassThroughVertexProgram,
    DesaturateProgram,
    AlphaFromAverageProgram,
    AlphaFromSecondProgram,
    AlphaMultiplyProgram,
    AlphaCutProgram,
    LevelProgram,
    DisplaceProgram,
    SwirlDisplaceProgram,
    ChromaDisplaceProgram,
    ChromaZoomProgram,
    TrailBlurPlusVProgram,
    TrailBlurMinusVProgram,
    TrailBlurPlusUProgram,
    TrailBlurMinusUProgram,
    BlackKeepAlphaProgram,
    WhiteKeepAlphaProgram,
    CopyProgram,
    InvertProgram,
    InvertAlphaProgram,
    SetColourProgram,
    AlphaToGreyProgram,
    SetAlphaProgram,
    ScaleChannelsProgram,
    MirrorBlendProgram,
    MipBlurProgram,
    ZoomBlurProgram,
    MaskedMipBlurProgram,
    FbmNoiseProgram,
    NormalMapProgram,
    HalftoneProgram,
    DepthToPositionProgram,
    ShadowProgram,
    DepthViewProgram,
};

inline constexpr int kImageProgramCount = 42;

struct ImageProgramText {
    const char* name;
    const char* source;
    std::size_t length;  // of the text, without its terminator
    bool vertex;         // vs_main with vs_3_0; otherwise ps_main with ps_3_0
};

// The texts in compilation order.
const std::array<ImageProgramText, kImageProgramCount>& ImageProgramTexts();
const ImageProgramText& ImageProgramTextOf(ImageProgramId id);

// One compiled program and the device program made from it (null until a device creates it, or when
// the text did not compile).
struct ImageProgram {
    gfx::ShaderCode code;
    std::unique_ptr<gfx::Shader> shader;
};

struct ImagePrograms {
    std::array<ImageProgram, kImageProgramCount> programs;
    gfx::ConstantTable depthToPositionTable;  // by-name constants of DepthToPositionProgram
    gfx::ConstantTable shadowTable;           // by-name constants of ShadowProgram

    ImageProgram& operator[](ImageProgramId id) { return programs[std::size_t(id)]; }
    const ImageProgram& operator[](ImageProgramId id) const { return programs[std::size_t(id)]; }
    // The device program to bind, null when there is none.
    gfx::Shader* Shader(ImageProgramId id) const { return programs[std::size_t(id)].shader.get(); }
};

// Compiles every text in order, each with its exact text and length (through the process-wide
// compile cache) and keeps the two constant tables. False when a program does not compile; `errors`
// then names each failing program with its messages.
bool CompileImagePrograms(ImagePrograms* programs, std::string* errors);

// CompileImagePrograms, then the device program of each, in the same order. False when a program does
// not compile or the device refuses one; `errors` names each with its messages and the others are
// still made.
bool CreateImagePrograms(gfx::Device& device, ImagePrograms* programs, std::string* errors);

// The program of that name ("CopyProgram"), or -1 when there is none.
int FindImageProgram(std::string_view name);

}  // namespace render
