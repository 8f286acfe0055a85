#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gl_engine.h"
#include "mesh/state.h"
#include "platform/gfx/device.h"
#include "platform/gfx/matrix.h"
#include "project/handlers.h"
#include "scene/cameras.h"

namespace {

void ExpectMatrixNear(const gfx::Matrix& a, const gfx::Matrix& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

gfx::Matrix KeyView(float ex, float ey, float ez, float tx, float ty, float tz, float roll10 = 0) {
    return scene::LookAtView({ex, ey, ez}, {tx, ty, tz}, roll10 * 3.14f / 1800.0f);
}

// Runs `timeline` between ResumePoint and ProjectEnd at operator time `t`, without a device.
std::unique_ptr<Engine> RunTimeline(const std::string& timeline, double t) {
    auto e = gl_engine::Make(false);
    e->interp.operatorTime = t;
    e->render.view.cameraView = gfx::Scaling(7, 7, 7);  // a marker: "no camera ran"
    gl_engine::Run(*e, "RootSceneBegin\nResumePoint\n" + timeline + "ProjectEnd\n");
    return e;
}

}  // namespace

TEST(Cameras, LookAtPutsTheTargetStraightAheadOneUnitFurther) {
    // Eye at (0, 0, -5) looking at the origin: the origin lands at view-space (0, 0, 5 + 1).
    const gfx::Matrix v = scene::LookAtView({0, 0, -5}, {0, 0, 0}, 0);
    const gfx::Vector3 o = gfx::TransformCoord({0, 0, 0}, v);
    EXPECT_NEAR(o.x, 0, 1e-6);
    EXPECT_NEAR(o.y, 0, 1e-6);
    EXPECT_NEAR(o.z, 6, 1e-6);
    // A roll of 90 degrees turns the up vector to -x: world +y then points along view +x.
    const gfx::Matrix r = scene::LookAtView({0, 0, -5}, {0, 0, 0}, 3.14159265f / 2);
    const gfx::Vector3 up = gfx::TransformCoord({0, 1, 0}, r);
    EXPECT_NEAR(up.x, 1, 1e-5);
    EXPECT_NEAR(up.y, 0, 1e-5);
}

TEST(Cameras, FixedKeyCameraInAnySceneUsesItsOwnParameters) {
    auto e = gl_engine::Make(false);
    gl_engine::Run(*e, "KeyCamera 1000 2000 -3000 0 500 0 450 0\n");
    ExpectMatrixNear(e->render.view.cameraView, KeyView(1, 2, -3, 0, 0.5f, 0, 450));
}

TEST(Cameras, KeySearchPicksPrevNextBeforeAndAfter) {
    using scene::KeyTimes;
    // Offsets stand for records in timeline order.
    const std::vector<KeyTimes> keys = {{10, 0},   {20, 0},   {30, 100},   {40, 200},
                                        {50, 200}, {60, 300}, {70, 32000}, {80, -5}};
    struct Case {
        double t;
        std::int32_t prev, next, before, after;
    } cases[] = {
        {0, 20, 30, 20, 40},    // equal times: the later record is prev; no key with 0 < p9 < 0
        {150, 30, 40, 30, 60},  // before: none with 0 < p9 < 100, so prev itself
        {200, 50, 60, 30, 60},  // at a key's time it is prev; after: none beyond 300 below 32000
        {250, 50, 60, 30, 60},  // before: greatest below 200 is 100
        {400, 60, -1, 40, -1},  // nothing after: no next (32000 is never next)
        {-1, -1, 10, -1, -1},   // before every key: no prev
    };
    for (const Case& c : cases) {
        const scene::KeySpan s = scene::FindKeys(
            [&](auto&& f) {
                for (const KeyTimes& k : keys) f(k);
            },
            c.t);
        EXPECT_EQ(s.prev, c.prev) << c.t;
        EXPECT_EQ(s.next, c.next) << c.t;
        if (s.prev < 0) continue;
        EXPECT_EQ(s.before, c.before) << c.t;
        EXPECT_EQ(s.after, c.after) << c.t;
    }
}

TEST(Cameras, KeyFramedCameraInterpolatesAndOnlyPrevActs) {
    const std::string keys =
        "KeyCamera 0 0 -1000 0 0 0 0 1 100\n"
        "KeyCamera 0 0 -2000 0 0 0 0 1 200\n"
        "KeyCamera 0 0 -3000 0 0 0 0 1 300\n"
        "KeyCamera 0 0 -4000 0 0 0 0 1 400\n";
    // At a key's time the camera is exactly that key.
    ExpectMatrixNear(RunTimeline(keys, 200)->render.view.cameraView, KeyView(0, 0, -2, 0, 0, 0));
    // Halfway between evenly spaced collinear keys Catmull-Rom gives the midpoint.
    ExpectMatrixNear(RunTimeline(keys, 250)->render.view.cameraView, KeyView(0, 0, -2.5f, 0, 0, 0));
    // Before the first key nothing acts: the camera is kept.
    auto early = RunTimeline("KeyCamera 0 0 -1000 0 0 0 0 1 10\nKeyCamera 0 0 -2000 0 0 0 0 1 20\n", 5);
    EXPECT_EQ(early->render.view.cameraView, gfx::Scaling(7, 7, 7));
    // Past the last key there is no next: the camera holds the last key, finite.
    ExpectMatrixNear(RunTimeline(keys, 5000)->render.view.cameraView, KeyView(0, 0, -4, 0, 0, 0));
}

TEST(Cameras, HoldFlagOnNextKeyCutsAtItsTime) {
    const std::string keys =
        "KeyCamera 0 0 -1000 0 0 0 0 1 0\n"
        "KeyCamera 0 0 -5000 1000 0 0 0 1 100 0 0 0 1\n"
        "KeyCamera 0 0 -9000 0 0 0 0 1 200\n";
    ExpectMatrixNear(RunTimeline(keys, 99)->render.view.cameraView, KeyView(0, 0, -1, 0, 0, 0));
    ExpectMatrixNear(RunTimeline(keys, 100)->render.view.cameraView, KeyView(0, 0, -5, 1, 0, 0));
}

TEST(Cameras, KeysInSceneBlocksAreNotKeys) {
    // The key after ProjectEnd is no key: at t = 50 the camera moves from the key at 0 towards the
    // one at 100, not towards the scene block's key at 50.
    auto e = gl_engine::Make(false);
    e->interp.operatorTime = 50;
    gl_engine::Run(*e,
                   "RootSceneBegin\nResumePoint\n"
                   "KeyCamera 0 0 -1000 0 0 0 0 1 0\nKeyCamera 0 0 -3000 0 0 0 0 1 100\n"
                   "ProjectEnd\nKeyCamera 0 0 -9000 0 0 0 0 1 50\n");
    ExpectMatrixNear(e->render.view.cameraView, KeyView(0, 0, -2, 0, 0, 0));
}

TEST(Cameras, PathParameterStopsLoopsAndClamps) {
    struct Case {
        double time;
        int speed, mode, length;
        std::int32_t index;
        float weight;
    } cases[] = {
        {150, 1000, 1, 100, 50, 0},       // loops: frame 150 on 100 points is point 50
        {150, 1000, 0, 100, 100, 0},      // stops at the end
        {20, -1000, 0, 100, 0, 0},        // negative speed stays at the start
        {10, 250, 2, 100, 2, 0.5f},       // other modes: t unchanged
        {10, 1000, 1, 0, 0, 0},           // loop over an empty path: no division by zero
        {1e9, 32767, 2, 0, 10238, 1.0f},  // far past the table: holds on its last point
    };
    for (const Case& c : cases) {
        const scene::PathPosition p = scene::PathParameter(c.time, c.speed, c.mode, c.length);
        EXPECT_EQ(p.index, c.index) << c.time << " " << c.mode;
        EXPECT_FLOAT_EQ(p.weight, c.weight) << c.time << " " << c.mode;
    }
    // t = time x speed / 1000 in single precision: at time 0.01, speed 15 the float product differs
    // in its last bits from the exact value rounded once.
    const float single = float(0.01) * 15.0f / 1000.0f;
    ASSERT_NE(single, float(0.01 * 15 / 1000.0));
    EXPECT_EQ(scene::PathParameter(0.01, 15, 2, 100).weight, single);
}

TEST(Cameras, PathCameraPartWayAlongACapturedPath) {
    auto e = gl_engine::Make(false);
    project::PathTable& paths = e->interp.paths;
    // Path 3: points along x at 0, 1, 2, ...; path 4 (roll) has y = 90 degrees everywhere.
    for (int i = 0; i < 100; ++i) {
        paths.x[project::PathTable::At(3, i)] = float(i);
        paths.y[project::PathTable::At(4, i)] = 90.0f;
    }
    paths.lengths[3] = 100;
    e->interp.operatorTime = 25;  // speed 500: t = 12.5
    gl_engine::Run(*e, "PathCamera 3 4 500 0\n");
    ExpectMatrixNear(e->render.view.cameraView,
                     scene::LookAtView({12.5f, 0, 0}, {13.5f, 0, 0}, 90 * 3.14f / 180));
    // The eye on path 3, the target on path 5 (x = 0, z = 2 everywhere) at the same parameter.
    for (int i = 0; i < 100; ++i) paths.z[project::PathTable::At(5, i)] = 2.0f;
    gl_engine::Run(*e, "TwoPathCamera 3 5 4 500 0\n");
    ExpectMatrixNear(e->render.view.cameraView,
                     scene::LookAtView({12.5f, 0, 0}, {0, 0, 2}, 90 * 3.14f / 180));
    // Path numbers outside the table leave the camera alone.
    const gfx::Matrix before = e->render.view.cameraView;
    gl_engine::Run(*e, "PathCamera 256 4 500 0\nPathCamera 3 -1 500 0\nTwoPathCamera 3 5 300 500 0\n");
    EXPECT_EQ(e->render.view.cameraView, before);
}

TEST(Cameras, LightCameraThenRestoreLeavesTheViewUnchanged) {
    auto e = gl_engine::Make(false);
    gl_engine::Run(*e, "KeyCamera 1000 2000 -3000 0 0 0 0 0\n");
    const gfx::Matrix camera = e->render.view.cameraView;
    e->lighting.lights[2].Direction = {0.5f, -0.25f, 0.125f};
    gl_engine::Run(*e, "LightCamera 2\n");
    const gfx::Matrix light = scene::LookAtView({-0.5f, 0.25f, 0.875f}, {0, 0, 0}, 0);
    EXPECT_EQ(e->render.view.cameraView, light);
    EXPECT_EQ(e->render.view.lightView, light);
    gl_engine::Run(*e, "CameraRestore\n");
    EXPECT_EQ(e->render.view.cameraView, camera);
    EXPECT_EQ(e->mesh->lightCameraActive, 0);
    // Restore alone changes nothing; a light number outside 0..7 does nothing.
    gl_engine::Run(*e, "CameraRestore\nLightCamera 8\nLightCamera -1\n");
    EXPECT_EQ(e->render.view.cameraView, camera);
    EXPECT_EQ(e->mesh->lightCameraActive, 0);
}

TEST(Cameras, StoreViewWorldAndOrbit) {
    auto e = gl_engine::Make(false);
    e->render.view.cameraView = gfx::Translation(1, 2, 3);
    e->render.view.sceneWorld = gfx::Scaling(2, 2, 2);
    gl_engine::Run(*e, "StoreViewWorld\n");
    EXPECT_EQ(e->render.view.storedViewWorld,
              gfx::Multiply(gfx::Translation(1, 2, 3), gfx::Scaling(2, 2, 2)));
    // Orbit with no angles: BaseMatrix x T(row 3) x T(0, 0, -2) x T(row 4) of the old camera.
    gl_engine::Run(*e, "CameraOrbit 0 0 0\n");
    ExpectMatrixNear(e->render.view.cameraView, gfx::Translation(1, 2, 3 + 1 - 2 + 1));
}

TEST(Cameras, MirrorTwiceIsTheIdentityAndReflectsTheFloor) {
    auto e = gl_engine::Make(true);
    gl_engine::Run(*e, "KeyCamera 1000 3000 -4000 0 0 0 0 0\n");
    gfx::Device& d = *e->render.device;
    const gfx::Matrix v = d.GetTransform(gfx::TS_VIEW);
    EXPECT_EQ(v, e->render.view.cameraView);
    gl_engine::Run(*e, "MirrorCamera\n");
    const gfx::Matrix mirrored = d.GetTransform(gfx::TS_VIEW);
    // The mirrored view sees a point above the floor where the plain view sees its image below it.
    const gfx::Vector3 a = gfx::TransformCoord({0.3f, 0.7f, 0.2f}, mirrored);
    const gfx::Vector3 b = gfx::TransformCoord({0.3f, -0.7f, 0.2f}, v);
    EXPECT_NEAR(a.x, b.x, 1e-4);
    EXPECT_NEAR(a.y, b.y, 1e-4);
    EXPECT_NEAR(a.z, b.z, 1e-4);
    EXPECT_EQ(e->render.view.cameraView, v);  // the camera itself is kept
    gl_engine::Run(*e, "MirrorCamera\n");
    ExpectMatrixNear(d.GetTransform(gfx::TS_VIEW), v, 1e-4f);
}
