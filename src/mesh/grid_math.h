// Small shared routines of the grid modifiers and the spline: fractional part, three-point gradient,
// Catmull-Rom interpolation and the vertex midpoints used by subdivision.
#pragma once

#include <cstdint>
#include <span>

#include "render/staging.h"

namespace mesh {

// x minus x truncated toward zero (negative for negative x).
float Frac(float x);
// a -> b over t in 0..0.5, b -> c over 0.5..1.
float Gradient3(float a, float b, float c, float t);
// Catmull-Rom between p1 (t = 0) and p2 (t = 1).
float CatmullRom(float p0, float p1, float p2, float p3, float t);

// Staging vertex dst gets the average position, normal and texture-coordinate sets 0 and 1 of source
// vertices a and b; its colour, tangent and binormal are left as they were. An index outside its
// array makes the call do nothing.
void MidpointVertex(render::VertexStaging& staging, std::int64_t dst, std::int64_t a, std::int64_t b,
                    std::span<const render::Vertex> source);
// Position: Catmull-Rom at t = 0.5 through the positions of i0..i3 (halfway between i1 and i2);
// normal and texture-coordinate sets 0 and 1: average of i1 and i2. Colour and tangent frame kept.
void CubicMidpointVertex(render::VertexStaging& staging, std::int64_t dst, std::int64_t i0, std::int64_t i1,
                         std::int64_t i2, std::int64_t i3, std::span<const render::Vertex> source);

}  // namespace mesh
