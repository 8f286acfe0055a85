// Songs for listening: the song a sound project builds (its instruments synthesized into the
// sample bank, then its module loaded with them), and whole stretches of a song rendered as stereo.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sound/module_song.h"

namespace res {
class Resources;
}

namespace sound {

// Runs the sound project `blob` (project text or blob bytes as stored) headless in an engine of its
// own, with `resources` for its module, and hands over the song its module-load record left. nullptr
// with `error` set when the project does not load or loads no song. `recordsRun` counts the sound
// records run.
std::unique_ptr<ModuleSong> SongFromSoundProject(std::span<const std::uint8_t> blob,
                                                 const res::Resources* resources, const std::string& assetDir,
                                                 std::string* error, int* recordsRun = nullptr);

// The production's own music: the embedded sound project (resource 137) with the embedded song.
std::unique_ptr<ModuleSong> ProductionSong(const res::Resources& resources, std::string* error);

// Frames `from` .. `from` + `frames` - 1 of the song as interleaved stereo 16-bit frames, silence
// after the song's end (its first loop back).
std::vector<std::int16_t> RenderSong(const ModuleSong& song, std::int64_t from, std::int64_t frames);

}  // namespace sound
