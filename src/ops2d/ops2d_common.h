// Helpers shared by the 2D and image operators.
#pragma once

#include <string>
#include <cstdint>

#include "platform/gfx/device.h"
#include "render/image_programs.h"

struct Engine;

namespace ops2d {

// The device program of a built-in image program (made when the device was created); null when
// there is none.
gfx::Shader* ImageProgram(Engine& e, render::ImageProgramId id);

// CatmullRom(P0, P1, P2, P3, t): P1 + (t/2)((P2 − P0) + t(2P0 − 5P1 + 4P2 − P3 + t(3(P1 − P2) + P3 − P0))),
// in double precision, returned as a float; t = 0 gives P1.
float CatmullRom(double p0, double p1, double p2, double p3, double t);

// "file:line: TypeName" of the record at the cursor ("TypeName record at byte N" for a blob).
std::string RecordLabel(const Engine& e);
// The two Scale2D factors differ (viewport mode 1): 2D geometry is then drawn with view = BaseMatrix.
bool SquareViewportMode(const Engine& e);

// Red, green, blue parameters p[first], p[first + 1], p[first + 2], each masked to 8 bits, packed as
// 0x00RRGGBB (alpha 0).
std::uint32_t MaskedColour(const Engine& e, int first);

}  // namespace ops2d
