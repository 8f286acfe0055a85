#include "mesh/program_hooks.h"

#include "project/engine.h"
#include "shaders/shader_records.h"

namespace mesh {

void RebindInstanceProgram(Engine& e, InstanceRebind kind, const gfx::Matrix& world, int instance) {
    shaders::Binding& b = e.shaders->binding;
    if (kind != InstanceRebind::kProjectProgramKeepNumber && b.shaderActive == 0) return;
    gfx::Matrix& sceneWorld = e.render.view.sceneWorld;
    const gfx::Matrix saved = sceneWorld;
    sceneWorld = world;
    if (kind == InstanceRebind::kBumpProgram) {
        shaders::BindBumpProgram(e, b.bumpSlot);
    } else {
        if (kind == InstanceRebind::kProjectProgram) b.instanceNumber = instance;
        shaders::BindProjectProgram(e, b.currentSlot, b.currentRecord);
    }
    sceneWorld = saved;
}

void EndShadedDraw(Engine& e) {
    e.shaders->binding.shaderActive = 0;
}

}  // namespace mesh
