// Wave files: LoadWave's work on a file's bytes (the canonical layout byte for byte, any other
// RIFF/WAVE layout decoded, mixed to mono and converted to 44.1 kHz, a wave converted so by
// export-web for the web page taken as it is), with a short and a full working
// sample, tiled and not; and the music's decoder, which keeps the file's rate and channels.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_common.h"
#include "sound/sound_ops.h"
#include "sound/sound_state.h"
#include "sound/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static sound::SoundState* s = new sound::SoundState();
    const std::span<const std::uint8_t> file(data, size);
    std::string why;
    for (const auto& [count, loop] : {std::pair{sound::kSampleRate, false}, std::pair{sound::kWorkCapacity, true}}) {
        s->sampleCount = count;
        why.clear();
        if (!sound::LoadWave(*s, file, loop, &why) && why.empty()) fuzz::Fail("a refused wave file without a reason");
    }
    sound::Pcm16 pcm;
    why.clear();
    if (sound::DecodeWav(file, &pcm, &why)) {
        if (pcm.channels < 1 || pcm.sampleRate < 1 || pcm.samples.size() % std::size_t(pcm.channels) != 0)
            fuzz::Fail("decoded " + std::to_string(pcm.samples.size()) + " samples in " +
                       std::to_string(pcm.channels) + " channels at " + std::to_string(pcm.sampleRate) + " Hz");
    } else if (why.empty()) {
        fuzz::Fail("a refused wave file without a reason");
    }
    return 0;
}
