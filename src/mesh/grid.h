// The shared mesh grid: every procedural 3D shape is a regular W x H cell grid staged in
// VertexStaging, vertex (c, r) (column c in 0..W, row r in 0..H) being element r * (W + 1) + c, with
// its triangle list in IndexStaging. A building operator sets W and H, writes positions and texture
// coordinates, writes the indices (BuildGridIndices), runs its modifier chain, then computes normals
// and tangent frames for its topology (ComputeGridNormals).
//
// The vertex, index and primitive counts of the grid are those of VertexStaging.
//
// Grids are bounded by their arrays, whatever W and H say: only the whole vertex rows that fit the
// staging are indexed or get normals, only whole cells that fit IndexStaging are indexed, and only the
// part of the grid inside the 512 x 512 selection table has weights.
#pragma once

#include <cstdint>
#include <optional>

#include "mesh/state.h"

struct Engine;

namespace mesh {

// How a grid closes on itself, which decides how normal neighbours are found.
enum class GridTopology {
    kSheet,     // columns and rows clamp at the edges
    kCylinder,  // columns wrap with period W (column W repeats column 0); rows clamp
    kSphere,    // columns wrap; rows fold over the poles (rows 0 and H are poles)
    kTorus,     // columns wrap with period W, rows with period H
    kBox,       // as kSheet, then WeldBoxSeams
};

// The topology a grid modifier recomputes normals with, from the type of the drawing record whose
// chain is running (the interpreter's current type): 50 sphere, 56 cylinder, 46 and 106 sheet, 167
// torus; none for any other drawing record.
std::optional<GridTopology> TopologyOfDrawingType(int type);

// Weight of grid vertex (c, r); a vertex outside the 512 x 512 table reads as fully selected (255),
// the value every chain starts with.
std::int32_t SelectionWeight(const State& s, std::int64_t c, std::int64_t r);

// Writes the index pattern of the current grid into IndexStaging from entry 0: for each cell row a
// and column c, with e = a(W+1)+c and f = (a+1)(W+1): e, e+1, f+c+1, e, f+c+1, f+c. Does not touch the
// counts; returns the number of indices written (0 when W or H is 0 or less).
std::int64_t BuildGridIndices(Engine& e);

// Normal, tangent and binormal of every vertex of the current grid.
//
// The tangent frame uses texture-coordinate set 0 of the vertex, of the next vertex along its row
// and of the vertex one row further. On the last column and the last row, which have no such
// neighbour, the previous vertex (row) is used with the difference reversed, so edges get a
// one-sided tangent frame and nothing is read outside the grid. A grid of one column or one row
// has no neighbour in that direction: its differences are 0 and the tangent frame is not finite,
// as for any zero determinant.
void ComputeGridNormals(Engine& e, GridTopology topology);

// After kSheet normals over the stacked box grid: each face's first row takes the normals of its
// second row and its last row those of its second-to-last row (normals only).
void WeldBoxSeams(Engine& e);

}  // namespace mesh
