// The grid deformers: modifiers that move the vertices of the current grid, most of them weighted by
// the selection (a fully selected vertex moves 255/256 of the nominal amount).
#include <cmath>

#include "mesh/grid.h"
#include "mesh/noise.h"
#include "project/engine.h"
#include "project/handlers.h"
#include "scene/grid_walk.h"

namespace {

using render::Vertex;
using scene::Blend;
using scene::ForEachGridVertex;
using scene::ForEachWeighted;

float Thousandths(const Engine& e, int i) {
    return float(P(e, i)) / 1000.0f;
}

// c / W as a float; 0 for an empty span, so a one-column grid has no division by zero.
float Ratio(std::int64_t c, std::int64_t w) {
    return w != 0 ? float(c) / float(w) : 0.0f;
}

}  // namespace

// GridMove: p1..p3 offset (thousandths), weighted.
void OpGridMove(Engine& e) {
    const float dx = Thousandths(e, 1), dy = Thousandths(e, 2), dz = Thousandths(e, 3);
    ForEachWeighted(e, [&](Vertex& v, float s) {
        v.x += s * dx;
        v.y += s * dy;
        v.z += s * dz;
    });
}

// GridScale: p1..p3 scale increments (thousandths) about the origin, weighted.
void OpGridScale(Engine& e) {
    const float sx = Thousandths(e, 1), sy = Thousandths(e, 2), sz = Thousandths(e, 3);
    ForEachWeighted(e, [&](Vertex& v, float s) {
        v.x *= 1.0f + s * sx;
        v.y *= 1.0f + s * sy;
        v.z *= 1.0f + s * sz;
    });
}

// GridRotate: p1 angle (tenths of a degree), p2 axis, p3..p5 centre; each plane coordinate blends
// towards its rotated value by the weight.
void OpGridRotate(Engine& e) {
    scene::PlaneAxes axes;
    if (!scene::AxesOf(P(e, 2), &axes)) return;
    const float phi = float(double(P(e, 1)) * scene::kPi / 1800.0);
    const float co = std::cos(phi), si = std::sin(phi);
    const float centre[3] = {Thousandths(e, 3), Thousandths(e, 4), Thousandths(e, 5)};
    const float ca = centre[axes.centreA], cb = centre[axes.centreB];
    ForEachWeighted(e, [&](Vertex& v, float s) {
        float ra, rb;
        scene::RotatePlane(v.*axes.a, v.*axes.b, ca, cb, co, si, &ra, &rb);
        v.*axes.a = Blend(v.*axes.a, ra, s);
        v.*axes.b = Blend(v.*axes.b, rb, s);
    });
}

// GridTaper: each coordinate scaled by the (just written) coordinate of another axis, weighted.
void OpGridTaper(Engine& e) {
    const float a = Thousandths(e, 1), b = Thousandths(e, 2), c = Thousandths(e, 3);
    ForEachWeighted(e, [&](Vertex& v, float s) {
        v.x = v.x * (1.0f + s * a * v.y);
        v.y = v.y * (1.0f + s * b * v.x);
        v.z = v.z * (1.0f + s * c * v.y);
    });
}

// GridShear: as the taper, adding instead of scaling.
void OpGridShear(Engine& e) {
    const float a = Thousandths(e, 1), b = Thousandths(e, 2), c = Thousandths(e, 3);
    ForEachWeighted(e, [&](Vertex& v, float s) {
        v.x = v.x + s * a * v.y;
        v.y = v.y + s * b * v.x;
        v.z = v.z + s * c * v.y;
    });
}

// GridClampBox: p1..p3 box centre, p4..p6 half extents; vertices outside are pulled towards the
// box faces by their weight.
void OpGridClampBox(Engine& e) {
    const float centre[3] = {Thousandths(e, 1), Thousandths(e, 2), Thousandths(e, 3)};
    const float half[3] = {Thousandths(e, 4), Thousandths(e, 5), Thousandths(e, 6)};
    ForEachWeighted(e, [&](Vertex& v, float s) {
        float* coord[3] = {&v.x, &v.y, &v.z};
        for (int k = 0; k < 3; ++k) {
            float& x = *coord[k];
            if (x > centre[k] + half[k]) x = Blend(x, centre[k] + half[k], s);
            if (x < centre[k] - half[k]) x = Blend(x, centre[k] - half[k], s);
        }
    });
}

// GridHeightWave: y scaled by waves across columns and rows (mode 0) or by a radial ripple about a
// point of the x-z plane (mode 1); p7 != 0 uses |sin|. Unweighted.
void OpGridHeightWave(Engine& e) {
    const int mode = P(e, 5);
    if (mode != 0 && mode != 1) return;
    const float a = Thousandths(e, 1), f = float(P(e, 2));
    const float deg = float(scene::kPi / 180.0);
    const float p3 = float(P(e, 3)) * deg, p4 = float(P(e, 4)) * deg, q = float(P(e, 6)) / 100.0f;
    const bool absolute = P(e, 7) != 0;
    const auto wave = [&](float t) { return absolute ? std::fabs(std::sin(t)) : std::sin(t); };
    const float pi = float(scene::kPi);
    const std::int64_t w = e.mesh->grid.w, h = e.mesh->grid.h;
    ForEachGridVertex(e, [&](Vertex& v, std::int64_t c, std::int64_t r) {
        if (mode == 0) {
            v.y = v.y * (1.0f + a * wave(Ratio(c, w) * pi * f + p3)) *
                  (1.0f + a * wave(Ratio(r, h) * pi * f + p4));
        } else {
            const float dx = v.x - p3, dz = v.z - p4;
            const float g = 1.0f + a * wave(std::sqrt(dx * dx + dz * dz) * pi * f + q);
            v.y = v.y * g * g;
        }
    });
}

// GridSineScale: all coordinates scaled by a column factor times a row factor. Unweighted.
void OpGridSineScale(Engine& e) {
    const int mode = P(e, 7);
    if (mode != 0 && mode != 1) return;
    const float a = Thousandths(e, 1), b = Thousandths(e, 2), fc = float(P(e, 3)), fr = float(P(e, 4));
    const float deg = float(scene::kPi / 180.0), pi = float(scene::kPi);
    const float pc = float(P(e, 5)) * deg, pr = float(P(e, 6)) * deg;
    const std::int64_t w = e.mesh->grid.w, h = e.mesh->grid.h;
    ForEachGridVertex(e, [&](Vertex& v, std::int64_t c, std::int64_t r) {
        float rowFactor, colFactor;
        if (mode == 0) {
            rowFactor = 1.0f + b * std::sin(Ratio(r, h) * pi * fr + pr);
            colFactor = 1.0f + a * std::sin(Ratio(c, w) * pi * fc + pc);
        } else {
            rowFactor = 1.0f - b * std::fabs(std::sin(pr + fr * (Ratio(r, h) * pi)));
            colFactor = 1.0f - a * std::fabs(std::sin(pc + fc * (Ratio(c, w) * pi)));
        }
        const float k = colFactor * rowFactor;
        v.x *= k;
        v.y *= k;
        v.z *= k;
    });
}

// GridNoiseDisplace: p5..p12 octave offsets; normals recomputed for the drawing record's shape;
// every vertex moved along its normal by (p4/100) x fractal noise at (r + p1/1000, c + p2/1000).
void OpGridNoiseDisplace(Engine& e) {
    mesh::State& st = *e.mesh;
    for (int k = 0; k < 8; ++k) st.noiseOctaveOffsets[std::size_t(k)] = float(P(e, 5 + k)) / 100.0f;
    if (const auto topology = mesh::TopologyOfDrawingType(e.interp.currentType))
        mesh::ComputeGridNormals(e, *topology);
    const float ox = Thousandths(e, 1), oy = Thousandths(e, 2);
    const float scale = float(P(e, 3)) / 100.0f, amplitude = float(P(e, 4)) / 100.0f;
    ForEachGridVertex(e, [&](Vertex& v, std::int64_t c, std::int64_t r) {
        const float n =
            amplitude * mesh::FractalNoise(float(r) + ox, float(c) + oy, scale, st.noiseOctaveOffsets);
        v.x += n * v.nx;
        v.y += n * v.ny;
        v.z += n * v.nz;
    });
}

// GridPinch: p1/10 = k; inner columns' x and inner rows' y drawn towards (k < 2) or pushed from
// (k > 2) the grid's centre lines, in proportion to their distance. An axis along which the grid has
// no extent is left as it is.
void OpGridPinch(Engine& e) {
    std::int64_t w = 0, h = 0;
    if (!scene::WalkableGrid(e, &w, &h)) return;
    mesh::State& st = *e.mesh;
    const std::int64_t count = (w + 1) * (h + 1);
    const Vertex* staged = e.staging.vertex.vertices.data();
    std::copy_n(staged, count, st.gridScratch.begin());
    const Vertex* copy = st.gridScratch.data();
    const float k = float(P(e, 1)) / 10.0f;
    const float xl = copy[0].x, xr = copy[w].x, yt = copy[0].y, yb = copy[h * (w + 1)].y;
    const float cx = (xr + xl) / 2.0f, cy = (yt + yb) / 2.0f;
    const float ex = std::fabs(xl - xr), ey = std::fabs(yt - yb);
    Vertex* out = e.staging.vertex.vertices.data();
    for (std::int64_t r = 0; r <= h; ++r) {
        for (std::int64_t c = 0; c <= w; ++c) {
            const std::int64_t i = r * (w + 1) + c;
            const float x = copy[i].x, y = copy[i].y;
            if (c > 0 && c < w && ex != 0.0f) out[i].x = cx + k * std::fabs(x - cx) / ex * (x - cx);
            if (r > 0 && r < h && ey != 0.0f) out[i].y = cy + k * std::fabs(y - cy) / ey * (y - cy);
        }
    }
}

// GridPathDisplace: row r moves by point r of path p1. Rows past the path table do not move; a path
// number outside 0..255 moves nothing.
void OpGridPathDisplace(Engine& e) {
    const int path = P(e, 1);
    if (path < 0 || path >= project::kPathCount) return;
    const project::PathTable& paths = e.interp.paths;
    ForEachGridVertex(e, [&](Vertex& v, std::int64_t, std::int64_t r) {
        if (r >= project::kPathPoints) return;
        const std::size_t i = project::PathTable::At(path, int(r));
        v.x += paths.x[i];
        v.y += paths.y[i];
        v.z += paths.z[i];
    });
}

// GridRowScale: rows 0..16 have x and z scaled by 1 + p(r+1)/100.
void OpGridRowScale(Engine& e) {
    ForEachGridVertex(e, [&](Vertex& v, std::int64_t, std::int64_t r) {
        if (r > 16) return;
        const float f = 1.0f + float(P(e, int(r) + 1)) / 100.0f;
        v.x *= f;
        v.z *= f;
    });
}

// GridRowLift: rows 0..16 lifted by p(r+1)/1000.
void OpGridRowLift(Engine& e) {
    ForEachGridVertex(e, [&](Vertex& v, std::int64_t, std::int64_t r) {
        if (r > 16) return;
        v.y += Thousandths(e, int(r) + 1);
    });
}
