// The camera operators' shared pieces: the look-at ending every camera goes through, the path
// parameter of the path cameras and the key search of the key-framed camera.
#pragma once

#include <cstdint>

#include "platform/gfx/matrix.h"

struct Engine;

namespace scene {

// The view of a look-at camera: LookAtLH(eye, target, up) followed by a view-space shift of one unit
// along z, with up = (0, 1, 0) turned about z by `roll` radians.
gfx::Matrix LookAtView(const gfx::Vector3& eye, const gfx::Vector3& target, float roll);

// Makes LookAtView(eye, target, roll) the camera: the device world becomes identity (the scene world
// matrix is kept), CameraViewMatrix takes the view and the device view is loaded from it.
void CommitCamera(Engine& e, const gfx::Vector3& eye, const gfx::Vector3& target, float roll);

// Where a path camera is on its path: point index and the weight of the next point.
struct PathPosition {
    std::int32_t index = 0;
    float weight = 0;
};
// t = time * speed / 1000 (never below 0); mode 0 stops at the path's length, mode 1 loops over it,
// other modes leave t as it is. A position past the table's last point holds on that point, and a
// loop over an empty path stays at its start.
PathPosition PathParameter(double time, int speed, int mode, std::int32_t length);

// The key-framed camera's keys around time `time`: prev, next, before and after as record offsets,
// -1 for none. `forEachKey(f)` calls f(KeyTimes) for every key record in timeline order; it is walked
// twice, so nothing is stored. With `onlyFor` >= 0 the second walk (before and after) is skipped
// unless that record is prev, since only prev acts.
struct KeyTimes {
    std::int32_t offset;
    std::int32_t time;
};
struct KeySpan {
    std::int32_t prev = -1, next = -1, before = -1, after = -1;
    std::int32_t prevTime = 0, nextTime = 0;
};
inline constexpr std::int32_t kKeyTimeLimit = 32000;  // keys at or after this time are never next

template <class ForEachKey>
KeySpan FindKeys(ForEachKey&& forEachKey, double time, std::int32_t onlyFor = -1) {
    KeySpan s;
    forEachKey([&](KeyTimes k) {
        // prev: the latest time not after `time` (the later record on a tie); next: the earliest time
        // after it (the earlier record on a tie).
        if (k.time >= 0 && k.time <= time && (s.prev < 0 || k.time >= s.prevTime)) {
            s.prev = k.offset;
            s.prevTime = k.time;
        }
        if (k.time > time && k.time < kKeyTimeLimit && (s.next < 0 || k.time < s.nextTime)) {
            s.next = k.offset;
            s.nextTime = k.time;
        }
    });
    if (s.prev < 0 || (onlyFor >= 0 && s.prev != onlyFor)) return s;
    std::int32_t beforeTime = 0, afterTime = 0;
    forEachKey([&](KeyTimes k) {
        if (k.time > 0 && k.time < s.prevTime && (s.before < 0 || k.time > beforeTime)) {
            s.before = k.offset;
            beforeTime = k.time;
        }
        if (s.next >= 0 && k.time > s.nextTime && k.time < kKeyTimeLimit &&
            (s.after < 0 || k.time < afterTime)) {
            s.after = k.offset;
            afterTime = k.time;
        }
    });
    if (s.before < 0) s.before = s.prev;
    if (s.after < 0) s.after = s.next;
    return s;
}

}  // namespace scene
