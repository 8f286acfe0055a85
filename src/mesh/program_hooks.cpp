#include "mesh/program_hooks.h"

namespace mesh {

// Project program binding is not built: there is no active program to re-bind (see the header).
void RebindInstanceProgram(Engine&, InstanceRebind, const gfx::Matrix&, int) {}

// Project program binding is not built: there is no shaded state to end (see the header).
void EndShadedDraw(Engine&) {}

}  // namespace mesh
