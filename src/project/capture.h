// Geometry capture: appending the staged geometry to a numbered geometry slot, so a whole scene's
// worth of drawn pieces can be collected into one buffer pair and redrawn later. The interpreter
// appends after every action record while a capture slot is active (slot 0 never captures).
//
// An append writes the staged indices into the slot already offset by the slot's vertex count, but
// leaves IndexStaging itself as it was. Appending the same staging twice (the automatic append and a
// CaptureNow, or an action record after the drawing record that does not restage) therefore adds a
// second, correctly numbered copy instead of indices offset twice.
#pragma once

struct Engine;

namespace project {

// Appends the staging to geometry slot `slot` (0..LastSlotIndex; other values do nothing). An append
// that would take the slot past its 262,144 vertices or 1,572,864 indices is dropped. A failed lock
// skips that copy; the counts still advance.
void CaptureAppend(Engine& e, int slot);

}  // namespace project
