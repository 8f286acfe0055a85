// Where the mesh operators meet project program binding (shaded drawing): the instancing operators
// re-bind the bound program for every instance, so the program sees that instance's world matrix and
// number, and DrawGeometrySlot ends the shaded state after its draw.
//
// CALL POINTS ONLY: project program binding is not built yet. Until it is, no program can be
// active, these functions do nothing, and the instances are drawn with whatever program (normally
// none, the fixed-function pipeline) is bound. The binding code fills these bodies in; the callers
// already pass everything the binding needs.
#pragma once

#include "platform/gfx/matrix.h"

struct Engine;

namespace mesh {

enum class InstanceRebind {
    // InstanceCloud: when a project program is active, SceneWorldMatrix = `world` and
    // InstanceNumber = `instance` while the program of the current shader record is bound again
    // with that record's parameters; SceneWorldMatrix is put back afterwards.
    kProjectProgram,
    // InstanceCloudOutlined: the same re-binding, always (active or not), with InstanceNumber left
    // unchanged.
    kProjectProgramKeepNumber,
    // InstanceCloudTethered, InstanceTrackGroups: when a program is active, the bump program is bound
    // again while SceneWorldMatrix is `world`.
    kBumpProgram,
};

// Per instance, after its world transform and material are set and before it is drawn.
void RebindInstanceProgram(Engine& e, InstanceRebind kind, const gfx::Matrix& world, int instance);

// At the end of DrawGeometrySlot: the shaded state ends (ShaderActive is cleared).
void EndShadedDraw(Engine& e);

}  // namespace mesh
