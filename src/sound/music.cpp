/*
 * Obtains a song by running a sound project and renders songs to PCM. The project runs in a
 * temporary engine, and the finished song is moved out before that engine is destroyed; rendering
 * fills a buffer sized in advance through a Replayer.
 */
#include "sound/music.h"

#include <algorithm>

#include "platform/res/resources.h"
#include "project/engine.h"
#include "sound/replayer.h"
#include "sound/sound_runner.h"
#include "sound/sound_state.h"

namespace sound {

std::unique_ptr<ModuleSong> SongFromSoundProject(std::span<const std::uint8_t> blob,
                                                 const res::Resources* resources, const std::string& assetDir,
                                                 std::string* error, int* recordsRun) {
    auto engine = std::make_unique<Engine>();
    engine->resources = resources;
    engine->assetDir = assetDir;
    std::string why;
    if (!engine->project.Load(blob, &why)) {
        if (error) *error = why;
        return nullptr;
    }
    const int ran = RunSoundProject(*engine);
    if (recordsRun) *recordsRun = ran;
    // The engine may have no sound state, which counts as no song.
    std::unique_ptr<ModuleSong> song = engine->sound ? std::move(engine->sound->song) : nullptr;
    if (!song && error) {
        *error = "the project loads no song";
        // Messages the run recorded are appended, since they may explain the missing song.
        for (const os::Message& m : engine->messages.shown) *error += " (" + m.caption + ": " + m.text + ")";
    }
    return song;
}

std::unique_ptr<ModuleSong> ProductionSong(const res::Resources& resources, std::string* error) {
    return SongFromSoundProject(resources.Find(res::kSoundProject), &resources, ".", error);
}

std::vector<std::int16_t> RenderSong(const ModuleSong& song, std::int64_t from, std::int64_t frames) {
    // Zero-filled, so frames after an early end stay silent; a negative count gives an empty
    // result.
    std::vector<std::int16_t> out(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0)) * 2, 0);
    Replayer replayer(song, {.stopAtEnd = true});
    replayer.Seek(from);
    std::int64_t done = 0;
    while (done < frames && !replayer.Finished()) {
        // Blocks keep the count within int: 100000 frames render as 65536 and 34464.
        const int n = static_cast<int>(std::min<std::int64_t>(frames - done, 1 << 16));
        replayer.Render(out.data() + 2 * done, n);
        done += n;
    }
    return out;
}

}  // namespace sound
