// Value noise for the grid modifiers: an integer hash, its smoothed form, cosine interpolation and an
// eight-octave fractal sum.
#pragma once

#include <array>

namespace mesh {

// Hash of a lattice point in (-1, 1], in wrapping 32-bit integer arithmetic.
float HashNoise(int i, int j);
// The hash weighted over the point (1/4), its four side neighbours (1/8) and four diagonals (1/16).
float SmoothNoise(int i, int j);
// a to b with the weight (1 - cos(t * pi)) / 2.
float CosineLerp(float a, float b, float t);
// Smoothed lattice noise interpolated at (x, y); the lattice cell is found by truncation toward zero.
float ValueNoise2(float x, float y);
// |sum over octaves k = 0..7 of 0.5^(k+1) * ValueNoise2(g x' + offsets[k], g y')| with g = 0.125 * 2^k,
// x' = (x - 0.5) * scale, y' = (y - 0.5) * scale.
float FractalNoise(float x, float y, float scale, const std::array<float, 8>& offsets);

}  // namespace mesh
