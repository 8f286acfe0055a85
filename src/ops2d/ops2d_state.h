// State of the 2D and image operators: the device programs of the built-in image programs they bind,
// created from the compiled texts the first time an operator asks for one.
#pragma once

#include <array>
#include <memory>

#include "platform/gfx/device.h"
#include "render/image_programs.h"

struct Engine;

namespace ops2d {

struct State {
    std::array<std::unique_ptr<gfx::Shader>, render::kImageProgramCount> programs;
    std::array<bool, render::kImageProgramCount> failed{};  // compile or creation failed once
};

// The device program of a built-in image program; null (and one log line, once) when it cannot be
// made. Every image operator binds its programs through this lookup.
gfx::Shader* ImageProgram(Engine& e, render::ImageProgramId id);

// CatmullRom(P0, P1, P2, P3, t): P1 + (t/2)((P2 − P0) + t(2P0 − 5P1 + 4P2 − P3 + t(3(P1 − P2) + P3 − P0))),
// in double precision, returned as a float; t = 0 gives P1.
float CatmullRom(double p0, double p1, double p2, double p3, double t);

}  // namespace ops2d
