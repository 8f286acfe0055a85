#include "mesh/modifier_chain.h"

#include <algorithm>

#include "mesh/grid.h"
#include "project/handlers.h"
#include "project/engine.h"

namespace mesh {

void RunModifierChain(Engine& e) {
    State& s = *e.mesh;
    const std::int64_t rows = std::min<std::int64_t>(std::int64_t(s.grid.h) + 1, kWeightSide);
    const std::int64_t cols = std::min<std::int64_t>(std::int64_t(s.grid.w) + 1, kWeightSide);
    for (std::int64_t r = 0; r < rows; ++r) {
        std::fill_n(s.selectionWeights.begin() + r * kWeightSide, std::max<std::int64_t>(cols, 0), 255);
    }

    for (;;) {
        const int type = project::RecordType(e.project, e.cursor);
        const std::int32_t next = e.cursor + project::RecordSizeOf(e.registry, type);
        const int nextType = project::RecordType(e.project, next);
        // A record outside the image reads as type 0: the cursor goes there and the interpreter
        // reports the walk leaving the image.
        if (nextType == 0 || project::CategoryOf(e.registry, nextType) != project::kModifier) {
            e.cursor = next;
            return;
        }
        e.cursor = next;
        project::ApplyModulators(e);
        if (project::OperatorHandler handler = project::HandlerOf(e.registry, nextType)) handler(e);
    }
}

}  // namespace mesh

// A tracker chain record runs the records that follow it as a modifier chain.
void OpTrackerChain(Engine& e) { mesh::RunModifierChain(e); }
