#include "sound/sound_runner.h"

namespace sound {

bool IsSoundGroup(int group) {
    return group == 1045 || group == 1052 || group == 1053 || group == 1054;
}

int RunSoundProject(Engine& e) {
    int ran = 0;
    std::int64_t offset = 0;
    while (project::InImage(offset, 2)) {
        const int type = project::RecordType(e.project, static_cast<std::int32_t>(offset));
        if (type == 0) break;
        const project::OperatorHandler handler = project::HandlerOf(e.registry, type);
        if (handler && project::ValidType(type) && IsSoundGroup(e.registry.entries[type].group)) {
            e.cursor = static_cast<std::int32_t>(offset);
            handler(e);
            ++ran;
        }
        // A handler may resize the records after it (the pattern header); the walk goes on from the
        // record after this one as it now stands.
        offset += project::RecordSizeOf(e.registry, type);
    }
    return ran;
}

}  // namespace sound
