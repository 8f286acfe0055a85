// Turning staged geometry into animation data: PathCapture keeps a curve's samples as a path (an
// animation curve or a motion path), TrackFromStaging keeps a mesh's vertices, pushed along their
// normals, as a point track for instanced drawing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "mesh/modifier_chain.h"
#include "project/engine.h"
#include "project/handlers.h"

namespace {

// Truncation toward zero into int32; NaN gives 0 and values beyond the range saturate.
std::int32_t TruncToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(v);
}

}  // namespace

// PathCapture (125): p1 path (0..255). Copies the samples the last curve staged into the path: with
// d = CurveSegmentSamples and m = the curve's point counter, points 0 .. d*m - 1 come from staged
// vertices 0 .. d*m - 1 and the path's usable length becomes (m - 3) * d. Then runs the modifier chain
// that follows. A path holds at most 10,240 points, so longer curves are cut there; a curve of fewer
// than three points gives length 0; a path number outside 0..255 stores nothing (the chain still runs).
void OpPathCapture(Engine& e) {
    const int path = P(e, 1);
    if (path >= 0 && path < project::kPathCount) {
        const std::int64_t d = e.gridPoints.segmentSamples, m = e.gridPoints.counter;
        const std::int64_t points = std::clamp<std::int64_t>(d * m, 0, project::kPathPoints);
        project::PathTable& paths = e.interp.paths;
        const render::Vertex* staged = e.staging.vertex.vertices.data();
        for (std::int64_t i = 0; i < points; ++i) {
            const std::size_t at = project::PathTable::At(path, int(i));
            paths.x[at] = staged[i].x;
            paths.y[at] = staged[i].y;
            paths.z[at] = staged[i].z;
        }
        paths.lengths[std::size_t(path)] = std::int32_t(std::clamp<std::int64_t>((m - 3) * d, 0, points));
    }
    mesh::RunModifierChain(e);
}

// TrackFromStaging (213): p1 track (0..14), p2 first vertex and normal gain in hundredths, p3 end
// margin, p4 step - 1 (negative: step 1). Point k of the track becomes 100 * position + (p2 / 100) *
// normal of staged vertex p2 + k * step, truncated, for every such vertex below the active capture
// slot's vertex count minus p3. Without an active capture slot there is no count to go by and nothing
// is written; a negative first vertex writes nothing either.
void OpTrackFromStaging(Engine& e) {
    const int track = P(e, 1), first = P(e, 2), margin = P(e, 3);
    const int step = P(e, 4) < 0 ? 1 : P(e, 4) + 1;
    const int slot = e.interp.activeCaptureSlot;
    if (track < 0 || track >= project::kTrackCount || first < 0 || slot < 0 ||
        slot > e.render.lastSlotIndex || slot >= render::kGeometrySlots)
        return;
    const std::int64_t limit = std::min<std::int64_t>(
        std::int64_t(e.render.geometry[std::size_t(slot)].vertexCount) - margin, render::kVertexCapacity);
    const double gain = first / 100.0;
    const render::Vertex* staged = e.staging.vertex.vertices.data();
    project::PointTracks& tracks = e.tracks;
    std::int64_t k = 0;
    for (std::int64_t v = first; v < limit && project::PointTracks::Valid(track, k); v += step, ++k) {
        const render::Vertex& s = staged[v];
        const std::size_t at = project::PointTracks::At(track, k);
        tracks.x[at] = TruncToInt32(100.0 * s.x + gain * s.nx);
        tracks.y[at] = TruncToInt32(100.0 * s.y + gain * s.ny);
        tracks.z[at] = TruncToInt32(100.0 * s.z + gain * s.nz);
    }
}
