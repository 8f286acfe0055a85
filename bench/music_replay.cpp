// Song replay speed: the production's 16-channel song (its instruments synthesized by the embedded
// sound project) rendered to its end by our replayer and, in the same run, by libxmp from the same
// song written back out as an XM file with its bank samples. The counter x_realtime is seconds of
// music rendered per second of CPU time on one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../tests/sound/libxmp.h"
#include "platform/res/resources.h"
#include "sound/music.h"
#include "sound/replayer.h"

namespace {

// Measures playback of one song by two players. Song() loads it once, outside the timed loops, and
// hands the same instance to each benchmark. OurReplayer plays it directly, while LibxmpReplay
// first turns it into file bytes with EncodeModule, which appends through this little-endian
// writer, and loads those bytes anew in every pass. Both turn the frames they produce into seconds
// through sound::kMixRate, so their rates compare; Seek times only a jump into the song.
struct Bytes {
    std::vector<std::uint8_t> b;
    void U8(int v) { b.push_back(static_cast<std::uint8_t>(v)); }
    void U16(int v) { U8(v & 0xFF), U8((v >> 8) & 0xFF); }
    void U32(std::uint32_t v) { U16(static_cast<int>(v & 0xFFFF)), U16(static_cast<int>(v >> 16)); }
};

// The loaded song as an XM file: every cell in full, samples as 16-bit deltas.
std::vector<std::uint8_t> EncodeModule(const sound::ModuleSong& song) {
    Bytes w;
    const std::string magic = "Extended Module: ";
    for (char c : magic) w.U8(c);
    while (w.b.size() < 37) w.U8(0);
    w.U8(0x1A);
    while (w.b.size() < 58) w.U8(0);
    w.U16(0x0104);
    // The size counts from its own field: 4 bytes, eight 16-bit words and 256 orders make 276, so
    // song.orders must supply 256 bytes for the patterns to start where a reader looks.
    w.U32(276);
    w.U16(song.songLength), w.U16(song.restart), w.U16(song.channels), w.U16(song.patternCount);
    w.U16(song.instrumentCount), w.U16(song.flags), w.U16(song.tempo), w.U16(song.bpm);
    for (std::uint8_t o : song.orders) w.U8(o);
    for (const sound::ModulePattern& p : song.patterns) {
        // Nine is this header's own length, 4 + 1 + 2 + 2. Each five-byte cell grows to six with
        // its mask byte, so 64 rows of 16 channels go from 5120 bytes to 6144.
        w.U32(9), w.U8(0), w.U16(p.rows), w.U16(static_cast<int>(p.notes.size() / 5 * 6));
        for (std::size_t i = 0; i < p.notes.size(); i += 5) {
            // Bit 7 marks a packed cell and the low five bits announce all five fields, so zeros
            // are written too.
            w.U8(0x9F);
            for (int k = 0; k < 5; ++k) w.U8(k == 0 && p.notes[i] == sound::kKeyOff ? 97 : p.notes[i + k]);
        }
    }
    for (const sound::ModuleInstrument& in : song.instruments) {
        const std::size_t start = w.b.size();
        // The size spans the whole instrument header, which is why both paddings are measured from
        // start; the first skips the 22-byte name and the type byte.
        w.U32(263);
        while (w.b.size() < start + 27) w.U8(0);
        w.U16(in.sampleCount);
        w.U32(40);
        for (std::uint8_t m : in.noteMap) w.U8(m);
        for (const sound::Envelope* e : {&in.volume, &in.panning})
            for (const auto& point : e->points) w.U16(point[0]), w.U16(point[1]);
        w.U8(in.volume.count), w.U8(in.panning.count);
        w.U8(in.volume.sustain), w.U8(in.volume.loopStart), w.U8(in.volume.loopEnd);
        w.U8(in.panning.sustain), w.U8(in.panning.loopStart), w.U8(in.panning.loopEnd);
        w.U8(in.volume.type), w.U8(in.panning.type);
        w.U8(in.vibratoType), w.U8(in.vibratoSweep), w.U8(in.vibratoDepth), w.U8(in.vibratoRate);
        w.U16(static_cast<int>(in.fadeout / 2));
        while (w.b.size() < start + 263) w.U8(0);
        for (const sound::ModuleSample& s : in.samples) {
            const bool loops = s.loopMode != sound::kLoopNone;
            // XM counts these in bytes, so 1000 16-bit samples are written as 2000.
            w.U32(2 * s.length), w.U32(loops ? 2 * s.loopStart : 0), w.U32(loops ? 2 * s.loopLength : 0);
            w.U8(s.volume), w.U8(static_cast<std::uint8_t>(s.finetune));
            w.U8(0x10 | (s.loopMode == sound::kLoopPingPong ? 2 : loops ? 1 : 0));
            w.U8(s.panning), w.U8(static_cast<std::uint8_t>(s.relativeNote));
            for (int i = 0; i < 23; ++i) w.U8(0);
        }
        // Sample data starts only after all of the instrument's sample headers.
        for (const sound::ModuleSample& s : in.samples) {
            std::int16_t previous = 0;
            for (std::uint32_t i = 0; i < s.length; ++i) {
                // The difference wraps modulo 65536: from -30000 to 30000 it stores 60000, and a
                // reader's 16-bit addition wraps back to 30000.
                w.U16(static_cast<std::uint16_t>(s.data[i] - previous));
                previous = s.data[i];
            }
        }
    }
    return w.b;
}

const sound::ModuleSong& Song() {
    static const std::unique_ptr<sound::ModuleSong> song = [] {
        std::string error;
        auto s = sound::ProductionSong(res::EmbeddedResources(), &error);
        if (!s) std::fprintf(stderr, "no song: %s\n", error.c_str());
        return s;
    }();
    return *song;
}

void OurReplayer(benchmark::State& state) {
    const sound::ModuleSong& song = Song();
    std::vector<std::int16_t> buffer(2 * 4096);
    double seconds = 0;
    for (auto _ : state) {
        sound::Replayer replayer(song, {.stopAtEnd = true});
        std::int64_t frames = 0;
        while (!replayer.Finished()) {
            replayer.Render(buffer.data(), 4096);
            // The last block counts in full even if the song ends inside it, an excess of at most
            // 4095 frames.
            frames += 4096;
        }
        benchmark::DoNotOptimize(buffer.data());
        seconds += double(frames) / sound::kMixRate;
    }
    state.counters["channels"] = song.channels;
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(OurReplayer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void Seek(benchmark::State& state) {
    const sound::ModuleSong& song = Song();
    for (auto _ : state) {
        sound::Replayer replayer(song);
        // The target is a frame position, 151 seconds in. A new replayer per pass keeps one seek
        // from starting where the previous one landed.
        replayer.Seek(std::int64_t(151) * sound::kMixRate);  // the start of part two
        benchmark::DoNotOptimize(replayer.Order());
    }
}
BENCHMARK(Seek)->Unit(benchmark::kMillisecond);

#ifdef OPDEMO_HAVE_XMP_HEADER
void LibxmpReplay(benchmark::State& state) {
    static const Libxmp xmp;
    if (!xmp.Ready()) {
        state.SkipWithError("libxmp is not installed");
        return;
    }
    const std::vector<std::uint8_t> bytes = EncodeModule(Song());
    double seconds = 0;
    for (auto _ : state) {
        xmp_context ctx = xmp.create();
        if (xmp.loadMemory(ctx, bytes.data(), static_cast<long>(bytes.size())) != 0) {
            state.SkipWithError("libxmp cannot load the song");
            xmp.destroy(ctx);
            return;
        }
        xmp.start(ctx, sound::kMixRate, 0);
        xmp_frame_info info{};
        std::int64_t frames = 0;
        while (xmp.playFrame(ctx) == 0) {
            xmp.frameInfo(ctx, &info);
            // libxmp starts the song over instead of failing at its end, so the loop count is what
            // stops playback, before the repeated frame is counted.
            if (info.loop_count > 0) break;
            // buffer_size is in bytes and a 16-bit stereo frame takes four, so 3528 bytes are 882
            // frames.
            frames += info.buffer_size / 4;
        }
        xmp.end(ctx);
        xmp.release(ctx);
        xmp.destroy(ctx);
        seconds += double(frames) / sound::kMixRate;
    }
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(LibxmpReplay)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
#endif

}  // namespace

BENCHMARK_MAIN();
