// The modifier chain: the category-2 records that follow a drawing record edit its staged geometry and
// draw state. A drawing operator stages its geometry, sets W and H, and calls RunModifierChain, which
// runs those records in order (each modulated first) and leaves the cursor on the first record after
// them; the interpreter continues from there.
#pragma once

struct Engine;

namespace mesh {

// 1. Sets the selection weights of the current grid (the part inside the 512 x 512 table) to 255.
// 2. Runs every following record of category 2, modulating it first, until a record of another
//    category. The cursor is left on that record. When the chain runs up to a type-0 record (the end
//    of the project), the cursor is left on that end record, so the walk ends there and the last
//    modifier does not run a second time.
void RunModifierChain(Engine& e);

}  // namespace mesh
