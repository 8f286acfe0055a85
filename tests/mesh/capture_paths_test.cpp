// Paths and point tracks taken from staged geometry.
#include <gtest/gtest.h>

#include "../project/frame_fixture.h"
#include "project/handlers.h"
#include "project/interpreter.h"

using fixture::Hits;

namespace {

void StageLine(Engine& e, int n) {
    for (int i = 0; i < n; ++i) {
        render::Vertex& v = e.staging.vertex.vertices[std::size_t(i)];
        v.x = float(i), v.y = float(2 * i), v.z = -float(i);
        v.nx = 300, v.ny = 0, v.nz = -300;  // long normals make the gain show
    }
    e.staging.vertex.vertexCount = n;
}

}  // namespace

// d * m staged samples become the path; its usable length is (m - 3) * d; the chain after the record
// runs as a chain and the walk resumes after it.
TEST(PathCapture, StoresTheCurveSamplesAndRunsItsChain) {
    struct Case {
        int path, samples, counter;
        int stored, length;
    } cases[] = {
        {7, 4, 5, 20, 8},                // four control points
        {8, 6, 3, 18, 0},                // counter 3: length 0
        {9, 5, 2, 10, 0},                // fewer points: never a negative length
        {10, 11, 1024, 10'240, 10'240},  // more samples than a path holds: cut at its end
        {256, 4, 5, 0, 0},               // no such path: nothing stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto e = fixture::Make("ProjectHeader\nRootSceneBegin\nPathCapture " + std::to_string(c.path) +
                               "\nGridMove 1\nSpotRect 2\n");
        e->registry.entries[15].handler = &fixture::Probe;
        StageLine(*e, 11 * 1024);
        e->gridPoints.segmentSamples = c.samples;
        e->gridPoints.counter = c.counter;
        project::RunFrame(*e);

        ASSERT_EQ(fixture::FirstParams(),
                  (std::vector<int>{1, 2}));  // the modifier once, then the next action
        if (c.path > 255) continue;
        const project::PathTable& paths = e->interp.paths;
        EXPECT_EQ(paths.lengths[std::size_t(c.path)], c.length);
        const int last = c.stored - 1;
        EXPECT_EQ(paths.y[project::PathTable::At(c.path, last)], float(2 * last));
        EXPECT_EQ(paths.z[project::PathTable::At(c.path, last)], -float(last));
        if (c.stored < project::kPathPoints) {
            EXPECT_EQ(paths.x[project::PathTable::At(c.path, c.stored)], 0.0f);
        }
    }
}

// Points 100 * position + gain * normal of every step-th vertex from the first one up to the active
// slot's count minus the margin.
TEST(TrackFromStaging, TakesEveryStepthVertexPushedAlongItsNormal) {
    auto e = fixture::Make(
        "ProjectHeader\nTrackFromStaging 3 2 3 1\nTrackFromStaging 4 50 0 -1\n"
        "TrackFromStaging 15 0 0 0\n");
    const std::int32_t first = project::RecordSizeOf(e->registry, 0);
    const std::int32_t size = project::RecordSizeOf(e->registry, 213);
    StageLine(*e, 100);
    e->render.lastSlotIndex = 63;
    e->render.geometry[5].vertexCount = 10;

    e->cursor = first;
    OpTrackFromStaging(*e);  // no active slot: nothing
    EXPECT_EQ(e->tracks.x[project::PointTracks::At(3, 0)], 0);

    e->interp.activeCaptureSlot = 5;
    OpTrackFromStaging(*e);  // vertices 2, 4, 6 (limit 10 - 3), gain 0.02
    const int want[][3] = {{206, 400, -206}, {406, 800, -406}, {606, 1200, -606}, {0, 0, 0}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const std::size_t at = project::PointTracks::At(3, k);
        EXPECT_EQ(e->tracks.x[at], want[k][0]);
        EXPECT_EQ(e->tracks.y[at], want[k][1]);
        EXPECT_EQ(e->tracks.z[at], want[k][2]);
    }

    e->cursor = first + size;  // negative step field: step 1; first vertex 50 lies past the count
    e->render.geometry[5].vertexCount = 53;
    OpTrackFromStaging(*e);
    EXPECT_EQ(e->tracks.x[project::PointTracks::At(4, 2)], 5350);  // vertex 52, gain 0.5
    EXPECT_EQ(e->tracks.x[project::PointTracks::At(4, 3)], 0);

    e->cursor = first + 2 * size;  // track 15 does not exist
    OpTrackFromStaging(*e);
    EXPECT_TRUE(e->messages.shown.empty());
}
