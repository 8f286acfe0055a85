// The embedded parts' scene labels and record lines, from the project texts they were assembled from
// (embedded beside them), so reports and messages about the embedded production name scenes by label
// and records by line, as they do for a project file.
#pragma once

#include <string>
#include <vector>

#include "platform/res/resources.h"
#include "project/text_format.h"

namespace app {

// Labels and source map of embedded part 1 or 2, named "data/part1.proj" or "data/part2.proj".
// False, with both left empty, when the text is not embedded or does not assemble to the embedded
// blob (a build that embeds other blobs).
bool EmbeddedPartSource(const res::Resources& embedded, int part, std::vector<std::string>* labels,
                        project::SourceMap* map);

}  // namespace app
