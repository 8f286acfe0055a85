// Tracker modules: the Extended Module loader reading the input through the memory-file operations,
// once with the samples from the file (delta-decoded) and once with the samples from the sample
// bank, as the tracker operator loads them; then every note and sample reference of the first song
// is walked and the song is played by the replayer (of the second, the edges and samples).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "fuzz_common.h"
#include "sound/module_file.h"
#include "sound/module_song.h"
#include "sound/replayer.h"
#include "sound/sound_state.h"
#include "sound/tracker.h"

namespace {

sound::SoundState* g_sound = nullptr;  // the sample bank the bank loader reads (zeros)

// `notes`: every note of every pattern as well.
void WalkSong(const sound::ModuleSong& song, bool notes) {
    if (song.patterns.size() != std::size_t(song.patternCount))
        fuzz::Fail("pattern count " + std::to_string(song.patternCount) + " with " +
                   std::to_string(song.patterns.size()) + " patterns");
    unsigned sum = 0;
    // Every note of every pattern (their number is bounded by the loader's memory budget), and the
    // edges around each pattern: a walk over all rows and channels of the edges would be
    // patterns x rows x channels, billions for a file of empty patterns claiming 65,535 of either.
    for (int p = -1; p <= song.patternCount; ++p) {
        const bool inside = p >= 0 && p < song.patternCount;
        const int rows = inside ? song.patterns[std::size_t(p)].rows : 1;
        if (notes && inside && song.channels > 0)
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < song.channels; ++c) {
                    const std::uint8_t* note = song.Note(p, r, c);
                    if (!note) fuzz::Fail("no note at a row and channel inside the pattern");
                    sum += note[0] + note[4];
                }
        for (int r : {-1, 0, rows - 1, rows})
            for (int c : {-1, 0, song.channels - 1, song.channels}) {
                const std::uint8_t* note = song.Note(p, r, c);
                const bool within = inside && r >= 0 && r < rows && c >= 0 && c < song.channels;
                if (bool(note) != within) fuzz::Fail("a note outside the pattern, or none inside it");
                if (note) sum += note[0] + note[4];
            }
    }
    for (const sound::ModuleInstrument& inst : song.instruments) {
        for (int i = 0; i < sound::kMaxSamplesPerInstrument; ++i) {
            const sound::ModuleSample& s = inst.Sample(i);
            if (s.length > 0 && s.data.size() < std::size_t(s.length))
                fuzz::Fail("sample of " + std::to_string(s.length) + " samples holds " +
                           std::to_string(s.data.size()));
            if (s.length > 0) sum += unsigned(s.data[s.length - 1]);
        }
        for (const sound::Envelope* env : {&inst.volume, &inst.panning})
            if (env->count > sound::kEnvelopePoints) fuzz::Fail("envelope of " + std::to_string(env->count) + " points");
    }
    volatile unsigned sink = sum;
    (void)sink;
}

// Plays the start of the song, a minute into it, and from its restart position.
void ReplaySong(const sound::ModuleSong& song) {
    static std::int16_t out[2 * 4096];
    sound::Replayer replayer(song, sound::ReplayOptions{.stopAtEnd = false});
    for (int k = 0; k < 8; ++k) replayer.Render(out, 4096);
    replayer.Seek(std::int64_t(sound::kMixRate) * 60);
    replayer.Render(out, 4096);
    replayer.StartAt(song.restart, 0);
    while (replayer.RenderTick(out, 4096) > 0 && replayer.FramesPlayed() < 4 * 4096) {
    }
}

// `full`: every note walked and the song played. The bank loader reads the patterns and sample
// headers as the file loader does and only the samples' values differ (the bank's are zeros, which
// the replayer plays as it plays any other), so its song is walked at its edges and not played.
void Load(std::span<const std::uint8_t> bytes, const sound::SampleLoader& loader, bool full) {
    const sound::ModuleFileOps ops = sound::MemoryFileOps([bytes](std::span<const std::uint8_t>* out) {
        *out = bytes;
        return true;
    });
    std::string why;
    const std::unique_ptr<sound::ModuleSong> song = sound::LoadModule(ops, "fuzz.xm", loader, &why);
    if (!song) {
        if (why.empty()) fuzz::Fail("a refused module without a reason");
        return;
    }
    WalkSong(*song, full);
    if (full) ReplaySong(*song);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!g_sound) g_sound = new sound::SoundState();
    Load({data, size}, {}, true);
    Load({data, size}, sound::BankSampleLoader(*g_sound), false);
    return 0;
}
