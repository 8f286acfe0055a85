// The cameras: the key-framed look-at camera, the two path cameras, the light camera and its
// restore, the stored view-world for shadows, the mirror in the floor plane and the orbit. Each
// camera that runs replaces the camera; within a frame the last one wins.
#include "scene/cameras.h"

#include <algorithm>
#include <cmath>

#include "mesh/grid_math.h"
#include "mesh/state.h"
#include "platform/gfx/device.h"
#include "project/engine.h"
#include "project/handlers.h"
#include "render/state_helpers.h"

namespace scene {

namespace {

constexpr int kKeyCameraType = 129;
constexpr double kPi = 3.141592653589793;

float Lerp(float a, float b, float u) {
    return (1.0f - u) * a + u * b;
}

// Point of path `path` at a position; the caller has checked the path number.
gfx::Vector3 PathPoint(const project::PathTable& paths, int path, PathPosition at) {
    const std::size_t i = project::PathTable::At(path, at.index);
    return {Lerp(paths.x[i], paths.x[i + 1], at.weight), Lerp(paths.y[i], paths.y[i + 1], at.weight),
            Lerp(paths.z[i], paths.z[i + 1], at.weight)};
}

// Roll of a path camera: the y coordinate of the roll path, in degrees with pi taken as 3.14.
float PathRoll(const project::PathTable& paths, int path, PathPosition at) {
    const std::size_t i = project::PathTable::At(path, at.index);
    return Lerp(paths.y[i], paths.y[i + 1], at.weight) * 3.14f / 180.0f;
}

bool ValidPath(int path) {
    return path >= 0 && path < project::kPathCount;
}

// A position on the path table from a parameter t: the last point holds past the table's end (also
// for NaN and huge t), so point index + 1 is always inside the path.
PathPosition AtParameter(float t) {
    constexpr float kLast = float(project::kPathPoints - 1);
    if (!(t < kLast)) return {project::kPathPoints - 2, 1.0f};
    return {std::int32_t(t), mesh::Frac(t)};
}

// The seven camera values of a key: eye, target, roll.
struct KeyValues {
    float v[7];
};
KeyValues ReadKey(const Engine& e, std::int32_t offset) {
    KeyValues k{};
    for (int i = 0; i < 6; ++i) k.v[i] = float(project::Param(e.project, offset, i + 1)) / 1000.0f;
    k.v[6] = float(project::Param(e.project, offset, 7)) * 3.14f / 1800.0f;
    return k;
}

// Calls f(KeyTimes) for every key: the KeyCamera records between the ResumePoint record and
// ProjectEnd.
template <class F>
void ForEachTimelineKey(const Engine& e, F&& f) {
    std::int64_t offset = 0;
    bool inTimeline = false;
    while (project::InImage(offset, 2)) {
        const int type = project::RecordType(e.project, std::int32_t(offset));
        if (type == 0) break;
        const project::OperatorHandler h = project::HandlerOf(e.registry, type);
        if (!inTimeline) {
            inTimeline = h == &OpResumePoint;
        } else {
            if (h == &OpProjectEnd) break;
            if (type == kKeyCameraType && project::InImage(offset, project::kRecordSize))
                f(KeyTimes{std::int32_t(offset), project::Param(e.project, std::int32_t(offset), 9)});
        }
        offset += project::RecordSizeOf(e.registry, type);
    }
}

void KeyFramed(Engine& e) {
    const KeySpan span =
        FindKeys([&](auto&& f) { ForEachTimelineKey(e, f); }, e.interp.operatorTime, e.cursor);
    if (span.prev != e.cursor) return;

    KeyValues prev = ReadKey(e, e.cursor);
    KeyValues before = span.before == e.cursor ? prev : ReadKey(e, span.before);
    // No key after the time: the camera holds the last key's view (no next to move towards).
    const bool hasNext = span.next >= 0;
    KeyValues next = hasNext ? ReadKey(e, span.next) : prev;
    KeyValues after = hasNext ? ReadKey(e, span.after) : prev;
    float u = 0.0f;
    if (hasNext) u = float((e.interp.operatorTime - span.prevTime) / double(span.nextTime - span.prevTime));
    if (P(e, 13) == 1) before = prev;
    if (hasNext && project::Param(e.project, span.next, 13) == 1) next = after = prev;

    float out[7];
    for (int i = 0; i < 7; ++i) out[i] = mesh::CatmullRom(before.v[i], prev.v[i], next.v[i], after.v[i], u);
    CommitCamera(e, {out[0], out[1], out[2]}, {out[3], out[4], out[5]}, out[6]);
}

// D3DXPlaneTransform: the plane (a, b, c, d) as a row times m.
void TransformPlane(const float p[4], const gfx::Matrix& m, float out[4]) {
    for (int c = 0; c < 4; ++c) out[c] = p[0] * m(0, c) + p[1] * m(1, c) + p[2] * m(2, c) + p[3] * m(3, c);
}

// D3DXMatrixReflect: reflection in the plane, normalised first.
gfx::Matrix Reflection(const float plane[4]) {
    const float len = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
    const float k = len > 0 ? 1.0f / len : 0.0f;
    const float a = plane[0] * k, b = plane[1] * k, c = plane[2] * k, d = plane[3] * k;
    gfx::Matrix r;
    const float n[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r(i, j) = (i == j ? 1.0f : 0.0f) - 2.0f * n[j] * n[i];
        r(3, i) = -2.0f * d * n[i];
    }
    return r;
}

}  // namespace

gfx::Matrix LookAtView(const gfx::Vector3& eye, const gfx::Vector3& target, float roll) {
    const gfx::Vector3 up{-std::sin(roll), std::cos(roll), 0.0f};
    return gfx::Multiply(gfx::LookAtLH(eye, target, up), gfx::Translation(0, 0, 1));
}

void CommitCamera(Engine& e, const gfx::Vector3& eye, const gfx::Vector3& target, float roll) {
    const gfx::Matrix v = LookAtView(eye, target, roll);
    if (e.render.device) e.render.device->SetTransform(gfx::TS_WORLD, gfx::Identity());
    e.render.view.cameraView = v;
    render::SetViewMode(e.render, 0);
}

PathPosition PathParameter(double time, int speed, int mode, std::int32_t length) {
    float t = float(time) * float(speed) / 1000.0f;  // in single precision throughout
    if (!(t >= 0.0f)) t = 0.0f;
    if (mode == 0) t = std::min(t, float(length));
    if (mode == 1) t = length > 0 ? mesh::Frac(t / float(length)) * float(length) : 0.0f;
    return AtParameter(t);
}

}  // namespace scene

using scene::CommitCamera;

// KeyCamera: p1..p3 eye, p4..p6 target (thousandths), p7 roll (tenths of a degree), p8 = 1 key-framed,
// p9 key time in frames, p13 = 1 hold.
void OpKeyCamera(Engine& e) {
    if (P(e, 8) == 1) {
        scene::KeyFramed(e);
        return;
    }
    const float k = 1.0f / 1000.0f;
    CommitCamera(e, {P(e, 1) * k, P(e, 2) * k, P(e, 3) * k}, {P(e, 4) * k, P(e, 5) * k, P(e, 6) * k},
                 float(P(e, 7)) * 3.14f / 1800.0f);
}

// TwoPathCamera: p1 eye path, p2 target path, p3 roll path, p4 speed, p5 mode.
void OpTwoPathCamera(Engine& e) {
    const int eye = P(e, 1), target = P(e, 2), roll = P(e, 3);
    if (!scene::ValidPath(eye) || !scene::ValidPath(target) || !scene::ValidPath(roll)) return;
    const project::PathTable& paths = e.interp.paths;
    const scene::PathPosition at =
        scene::PathParameter(e.interp.operatorTime, P(e, 4), P(e, 5), paths.lengths[std::size_t(eye)]);
    CommitCamera(e, scene::PathPoint(paths, eye, at), scene::PathPoint(paths, target, at),
                 scene::PathRoll(paths, roll, at));
}

// PathCamera: p1 path, p2 roll path, p3 speed, p4 mode; looks one point ahead along its path.
void OpPathCamera(Engine& e) {
    const int path = P(e, 1), roll = P(e, 2);
    if (!scene::ValidPath(path) || !scene::ValidPath(roll)) return;
    const project::PathTable& paths = e.interp.paths;
    const scene::PathPosition at =
        scene::PathParameter(e.interp.operatorTime, P(e, 3), P(e, 4), paths.lengths[std::size_t(path)]);
    const scene::PathPosition ahead = scene::AtParameter(float(at.index) + at.weight + 1.0f);
    CommitCamera(e, scene::PathPoint(paths, path, at), scene::PathPoint(paths, path, ahead),
                 scene::PathRoll(paths, roll, ahead));
}

// CameraRestore: undoes a light camera; reloads the camera view in every case.
void OpCameraRestore(Engine& e) {
    render::ViewState& v = e.render.view;
    if (e.mesh->lightCameraActive == 1) {
        v.cameraView = v.savedCameraView;
        e.mesh->lightCameraActive = 0;
    }
    render::SetViewMode(e.render, 0);
}

// StoreViewWorld (modifier): camera view x scene world, for the shadow operator.
void OpStoreViewWorld(Engine& e) {
    e.render.view.storedViewWorld = gfx::Multiply(e.render.view.cameraView, e.render.view.sceneWorld);
}

// MirrorCamera: the device view mirrored in the plane y = 0; the camera itself is kept.
void OpMirrorCamera(Engine& e) {
    gfx::Device* d = e.render.device.get();
    if (!d) return;
    const gfx::Matrix v = d->GetTransform(gfx::TS_VIEW);
    gfx::Matrix inverse;
    gfx::Inverse(v, &inverse);
    const float plane[4] = {0, 1, 0, 0};
    float viewPlane[4];
    scene::TransformPlane(plane, gfx::Transpose(inverse), viewPlane);
    d->SetTransform(gfx::TS_VIEW, gfx::Multiply(v, scene::Reflection(viewPlane)));
}

// CameraOrbit: p1..p3 yaw, pitch, roll in tenths of a degree about a point taken from the camera.
void OpCameraOrbit(Engine& e) {
    const gfx::Matrix& v = e.render.view.cameraView;
    const auto angle = [&](int i) { return float(double(P(e, i)) * scene::kPi / 1800.0); };
    gfx::Matrix m = gfx::Multiply(render::BaseMatrix(), gfx::Translation(v(2, 0), v(2, 1), v(2, 2)));
    m = gfx::Multiply(m, gfx::RotationYawPitchRoll(angle(1), angle(2), angle(3)));
    m = gfx::Multiply(m, gfx::Translation(0, 0, -2));
    m = gfx::Multiply(m, gfx::Translation(v(3, 0), v(3, 1), v(3, 2)));
    e.render.view.cameraView = m;
}

// LightCamera: p1 light; looks from the light towards the origin and saves the camera it replaces.
void OpLightCamera(Engine& e) {
    const int light = P(e, 1);
    if (light < 0 || light >= gfx::kLights) return;
    const gfx::Vector3 d = e.lighting.lights[std::size_t(light)].Direction;
    const gfx::Matrix v = scene::LookAtView({-d.x, -d.y, 1.0f - d.z}, {0, 0, 0}, 0.0f);
    if (e.render.device) e.render.device->SetTransform(gfx::TS_WORLD, gfx::Identity());
    render::ViewState& view = e.render.view;
    view.savedCameraView = view.cameraView;
    view.cameraView = v;
    e.mesh->lightCameraActive = 1;
    view.lightView = v;  // read by the shaded drawing's light matrices
    render::SetViewMode(e.render, 0);
}
