// Runs a sound project without a frame loop: every record of the sound families (generators,
// dynamics, filters, tracker) in project order, scene after scene, once. Each scene of a sound
// project builds one sample, so one pass builds them all.
#pragma once

#include "project/engine.h"

namespace sound {

// Walks the project in the current image from record 0 by the registry's record sizes until a
// type-0 record or the end of the image, running each sound record's handler with the cursor on it.
// Returns the number of records run.
int RunSoundProject(Engine& e);

// True for the editor groups of the sound operators.
bool IsSoundGroup(int group);

}  // namespace sound
