// The placement of one copy of an instance cloud (InstanceCloud, InstanceCloudOutlined,
// InstanceCloudTethered), apart from the object matrices of the chain and the track displacement.
#pragma once

#include "project/rng.h"

namespace mesh {

struct CloudParams {
    int count = 0;           // N
    float box[3] = {};       // box size x, y, z (units)
    float drift[3] = {};     // drift rates (units of the box per 10 frames)
    float spin[3] = {};      // yaw, pitch, roll rates
    int cycles = 0;          // the materials cycle cycles + 1 times over the copies
    bool cycleOnce = false;  // InstanceCloudTethered: they cycle once, whatever `cycles` says
};

struct CloudPlacement {
    float x, y, z;           // translation, inside the box centred on the origin
    float yaw, pitch, roll;  // radians (pi taken as 3.14)
    float material;          // position 0..1 on the material gradient A -> B -> C
};

// Copy i at time `frames`; takes four numbers from `rng` (reseeded with 0 before copy 0).
CloudPlacement PlaceCloudInstance(const CloudParams& p, project::Rng& rng, int i, float frames);

}  // namespace mesh
