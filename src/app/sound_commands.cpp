// Commands of the sound subsystem: `module-info` prints a tracker module as the loader sees it,
// `sound` runs a sound project headless and writes the result as a WAVE file, `music` renders a song
// (a module file, or the one a sound project loads with its bank samples) to a stereo WAVE file.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "app/commands.h"
#include "platform/res/resources.h"
#include "project/engine.h"
#include "project/record_messages.h"
#include "project/text_format.h"
#include "sound/module_song.h"
#include "sound/music.h"
#include "sound/replayer.h"
#include "sound/sound_runner.h"
#include "sound/sound_state.h"
#include "sound/wav.h"

namespace app {

namespace {

// Table-driven, reflected CRC-32 as used by zlib and PNG, so the printed values can be checked
// with ordinary tools: the ASCII text "123456789" gives cbf43926. Empty input gives 0, because the
// starting value and the final XOR cancel.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    // Built once, on the first call, and kept for later ones.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Handles one bit per round, lowest first. For i = 128 seven rounds only shift, down
            // to 1, and the eighth gives 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    // The low byte of the running value, mixed with the next data byte, picks the table entry; the
    // other 24 bits move down by eight.
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Hashes the samples as 16-bit little-endian bytes, written out by hand so that the result is the
// same on any host. A value of -2 becomes 0xFFFE and is fed in as FE, FF.
std::uint32_t SampleCrc(const sound::ModuleSample& s) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t(s.length) * 2);
    // Stops at the shorter of the declared length and the stored data, so a sample that declares
    // more than it holds is hashed only as far as its data goes.
    for (std::uint32_t i = 0; i < s.length && i < s.data.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(s.data[i]);
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return Crc32(bytes.data(), bytes.size());
}

// Works for any range of numbers; `std::to_string` prints even byte-sized elements as numbers
// rather than characters. The values 1 and 2 give `[1, 2]`, and an empty range gives `[]`.
template <typename Range>
std::string List(const Range& values) {
    std::string out = "[";
    bool first = true;
    for (const auto& v : values) {
        out += (first ? "" : ", ") + std::to_string(v);
        first = false;
    }
    return out + "]";
}

// Emits just the first `count` points, so `count` must not exceed the size of `points`. Two points
// (0, 64) and (10, 0) come out as `[[0, 64], [10, 0]]`.
std::string EnvelopeJson(const sound::Envelope& env) {
    std::string points = "[";
    for (int i = 0; i < env.count; ++i) {
        points += (i ? ", [" : "[") + std::to_string(env.points[i][0]) + ", " +
                  std::to_string(env.points[i][1]) + "]";
    }
    points += "]";
    return "{\"points\": " + points + ", \"type\": " + std::to_string(env.type) +
           ", \"sustain\": " + std::to_string(env.sustain) +
           ", \"loop_start\": " + std::to_string(env.loopStart) +
           ", \"loop_end\": " + std::to_string(env.loopEnd) + "}";
}

// Assembles the JSON by hand. This works without any escaping because every value is a number, a
// list of numbers or a hex checksum; adding a free-text value such as a name would need escaping
// first.
std::string SongJson(const sound::ModuleSong& song) {
    std::string out = "{\n";
    // Ends each entry with a comma, so something must always follow the last call. The
    // "instruments" array, written even when it is empty, does that.
    auto field = [&out](const char* name, const std::string& value) {
        out += std::string("  \"") + name + "\": " + value + ",\n";
    };
    field("song_length", std::to_string(song.songLength));
    field("restart", std::to_string(song.restart));
    field("channels", std::to_string(song.channels));
    field("flags", std::to_string(song.flags));
    field("tempo", std::to_string(song.tempo));
    field("bpm", std::to_string(song.bpm));
    // Only the orders in use are listed, capped at 256 entries. Copying them to `int` leaves the
    // list code with plain numbers.
    field("orders",
          List(std::vector<int>(song.orders.begin(), song.orders.begin() + std::min(song.songLength, 256))));
    std::vector<int> rows;
    // A pattern is represented by its row count alone; its position in the list is its number.
    for (const sound::ModulePattern& p : song.patterns) rows.push_back(p.rows);
    field("patterns", List(rows));
    out += "  \"instruments\": [";
    for (std::size_t i = 0; i < song.instruments.size(); ++i) {
        const sound::ModuleInstrument& inst = song.instruments[i];
        // The separator goes before each object except the first, which avoids a trailing comma
        // that JSON would reject. The samples below use the same scheme.
        out += i ? ",\n    {" : "\n    {";
        out += "\"note_map\": " + List(inst.noteMap) +
               ",\n     \"volume_envelope\": " + EnvelopeJson(inst.volume) +
               ",\n     \"panning_envelope\": " + EnvelopeJson(inst.panning) +
               ",\n     \"fadeout\": " + std::to_string(inst.fadeout) +
               ",\n     \"vibrato\": {\"type\": " + std::to_string(inst.vibratoType) +
               ", \"sweep\": " + std::to_string(inst.vibratoSweep) +
               ", \"depth\": " + std::to_string(inst.vibratoDepth) +
               ", \"rate\": " + std::to_string(inst.vibratoRate) + "},\n     \"samples\": [";
        for (int j = 0; j < inst.sampleCount; ++j) {
            const sound::ModuleSample& s = inst.Sample(j);
            char crc[16];
            // The checksum is a quoted string because JSON has no hex numbers. Eight zero-padded
            // digits, two quotes and the terminator take 11 of the 16 bytes.
            std::snprintf(crc, sizeof crc, "\"%08x\"", SampleCrc(s));
            out += std::string(j ? ",\n       {" : "\n       {") + "\"length\": " + std::to_string(s.length) +
                   ", \"loop_start\": " + std::to_string(s.loopStart) +
                   ", \"loop_length\": " + std::to_string(s.loopLength) +
                   ", \"volume\": " + std::to_string(s.volume) +
                   ", \"finetune\": " + std::to_string(s.finetune) +
                   ", \"panning\": " + std::to_string(s.panning) +
                   ", \"relative_note\": " + std::to_string(s.relativeNote) +
                   ", \"loop_mode\": " + std::to_string(s.loopMode) + ", \"crc32\": " + crc + "}";
        }
        out += inst.sampleCount ? "]}" : "]}";
    }
    // With no instruments the bracket closes on the same line as `[]`; otherwise it goes on a line
    // of its own.
    out += song.instruments.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

// One instance is shared by the three sound commands: `module-info` and `music` use `module`,
// `sound` uses `project`, and the defaults of the rest mean "not given".
struct SoundOptions {
    std::string module;
    std::string project;
    std::string output;
    std::string assets;  // empty: the project file's folder
    // Any negative value selects the working sample instead of a bank slot.
    int slot = -1;
    // Negative means no limit was asked for; 0 is a real limit and yields no frames.
    double seconds = -1;
};

// Reads the whole file first and then lets the loader work from memory. JSON goes to stdout and
// errors to stderr, so the output can be piped safely into another program.
int ModuleInfo(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!project::ReadWholeFile(path, &bytes, &error)) {
        std::fprintf(stderr, "opdemo module-info: %s\n", error.c_str());
        return 1;
    }
    // The callback hands out a view of `bytes` rather than a copy, so `bytes` must stay alive and
    // unchanged while the loader uses `ops`.
    const sound::ModuleFileOps ops = sound::MemoryFileOps([&bytes](std::span<const std::uint8_t>* out) {
        *out = bytes;
        return true;
    });
    const std::unique_ptr<sound::ModuleSong> song = sound::LoadModule(ops, path, {}, &error);
    if (!song) {
        std::fprintf(stderr, "opdemo module-info: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    std::fputs(SongJson(*song).c_str(), stdout);
    return 0;
}

// Loads the project, runs its sound records, then writes either the working sample or one bank
// slot. The records are run before the slot number is checked, so a slot that is out of range is
// reported only after the run.
int RunSound(const SoundOptions& o) {
    std::vector<std::uint8_t> blob;
    std::string error;
    project::SourceMap map;  // so that the records' messages name their lines
    if (!project::LoadProjectFile(o.project, &blob, &error, nullptr, &map)) {
        std::fprintf(stderr, "opdemo sound: %s\n", error.c_str());
        return 1;
    }
    auto engine = std::make_unique<Engine>();
    engine->resources = &res::EmbeddedResources();
    // With no `--assets` the folder is derived from the project's path, so files named by the
    // records are found beside the project.
    engine->assetDir = AssetDirFor(o.assets, o.project);
    if (!engine->project.Load(blob, &error)) {
        std::fprintf(stderr, "opdemo sound: %s: %s\n", o.project.c_str(), error.c_str());
        return 1;
    }
    // Must come before the run, since the records' messages need the map while they are produced.
    // The map is moved out and is empty for practical purposes afterwards.
    project::SetProjectSource(*engine, std::move(map));
    const int ran = sound::RunSoundProject(*engine);
    // Taken only after the run; nothing earlier in this function sets up `engine->sound`.
    sound::SoundState& s = *engine->sound;
    // A view into the engine's sound state, not a copy, so `engine` has to live until the file is
    // written and the peak is found.
    std::span<const std::int16_t> samples;
    if (o.slot >= 0) {
        // Checked before the slot is used as an index into the bank and its length table; negative
        // values never get here.
        if (o.slot >= sound::kSlotCount) {
            std::fprintf(stderr, "opdemo sound: --slot %d: slots are 0..63\n", o.slot);
            return 1;
        }
        samples = {s.SampleBankSlot(o.slot), static_cast<std::size_t>(s.sampleBankLengths[o.slot])};
        // A stored length of 0 counts as an unused slot and is an error. An empty working sample
        // is not: it goes on to the writer like any other.
        if (samples.empty()) {
            std::fprintf(stderr, "opdemo sound: %s stores no sample in slot %d\n", o.project.c_str(), o.slot);
            return 1;
        }
    } else {
        samples = {s.Work(), static_cast<std::size_t>(s.sampleCount)};
    }
    if (!sound::WriteWav(o.output, samples, &error)) {
        std::fprintf(stderr, "opdemo sound: %s\n", error.c_str());
        return 1;
    }
    int peak = 0;
    // Widening to `int` before `abs` matters for -32768, whose magnitude, 32768, does not fit in
    // 16 bits.
    for (std::int16_t v : samples) peak = std::max(peak, std::abs(int(v)));
    // The duration assumes one channel at 44100 samples a second, so 22050 samples print as 0.50
    // s.
    std::printf("%s: %d sound records run; wrote %zu samples (%.2f s, peak %d) to %s\n", o.project.c_str(),
                ran, samples.size(), samples.size() / 44100.0, peak, o.output.c_str());
    return 0;
}

// Renders the song to `output` until its end (first loop back) or `seconds`, whichever comes first.
int RenderMusic(const sound::ModuleSong& song, const SoundOptions& o) {
    // The limit counts frames, one left and right pair each, not single samples. Without
    // `--seconds` an hour is the cap, so a song that never reports its end still stops.
    const std::int64_t limit = o.seconds >= 0 ? static_cast<std::int64_t>(o.seconds * sound::kMixRate)
                                              : std::int64_t(3600) * sound::kMixRate;
    sound::Replayer replayer(song, {.stopAtEnd = true});
    std::vector<std::int16_t> frames;
    // Room for 4096 frames of two interleaved samples. It is reused for every round, and the
    // finished part is copied to `frames`.
    std::vector<std::int16_t> block(2 * 4096);
    std::int64_t done = 0;
    while (done < limit && !replayer.Finished()) {
        // The last block is cut to fit the limit. At 44100 Hz, 2.5 seconds is 110250 frames: 26
        // full blocks make 106496, and the final one has 3754.
        const int n = static_cast<int>(std::min<std::int64_t>(4096, limit - done));
        replayer.Render(block.data(), n);
        // Only 2 * n samples are taken, as a short block leaves old data behind them. The end is
        // tested between blocks, so the result keeps the whole block in which the song finishes.
        frames.insert(frames.end(), block.begin(), block.begin() + 2 * n);
        done += n;
    }
    std::string error;
    // Rate and channel count are given explicitly here because the data is stereo; the `sound`
    // command relies on the writer's defaults.
    if (!sound::WriteWav(o.output, frames, &error, sound::kMixRate, 2)) {
        std::fprintf(stderr, "opdemo music: %s\n", error.c_str());
        return 1;
    }
    int peak = 0;
    for (std::int16_t v : frames) peak = std::max(peak, std::abs(int(v)));
    // `frames` holds two samples per frame, hence the halving for both count and duration. The
    // text about the song's end appears only if `Ended()` says so, not when the limit stopped the
    // loop.
    std::printf("%s: %d channels, %zu frames (%.2f s, peak %d%s) to %s\n", o.module.c_str(), song.channels,
                frames.size() / 2, frames.size() / 2 / double(sound::kMixRate), peak,
                replayer.Ended() ? ", to the song's end" : "", o.output.c_str());
    return 0;
}

// Decides by content, not by file extension: a file that begins with the module signature is
// loaded directly, and anything else is treated as a sound project. Both ways give a `ModuleSong`
// for the same renderer.
int Music(const SoundOptions& o) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!project::ReadWholeFile(o.module, &bytes, &error)) {
        std::fprintf(stderr, "opdemo music: %s\n", error.c_str());
        return 1;
    }
    static constexpr char kMagic[] = "Extended Module: ";
    std::unique_ptr<sound::ModuleSong> song;
    // The signature is 17 characters long; the array has an 18th element, the terminating zero,
    // which must stay out of the comparison. The size test comes first so that a shorter file is
    // not read past its end.
    if (bytes.size() >= 17 && std::equal(kMagic, kMagic + 17, bytes.begin())) {
        const sound::ModuleFileOps ops = sound::MemoryFileOps([&bytes](std::span<const std::uint8_t>* out) {
            *out = bytes;
            return true;
        });
        song = sound::LoadModule(ops, o.module, {}, &error);
    } else {
        std::vector<std::uint8_t> blob;
        // Reads the file again by its path, as this loader accepts a project as text or blob and
        // produces the blob itself.
        if (!project::LoadProjectFile(o.module, &blob, &error)) {
            std::fprintf(stderr, "opdemo music: %s\n", error.c_str());
            return 1;
        }
        song = sound::SongFromSoundProject(blob, &res::EmbeddedResources(), AssetDirFor(o.assets, o.module), &error);
    }
    // Catches a failure of either branch, since both report one through a null song and the text
    // in `error`.
    if (!song) {
        std::fprintf(stderr, "opdemo music: %s: %s\n", o.module.c_str(), error.c_str());
        return 1;
    }
    return RenderMusic(*song, o);
}

}  // namespace

// All three callbacks share the same options object and keep it alive through their `shared_ptr`
// copies. `exit` is held by reference and must still exist when the command line is parsed.
void AddSoundCommands(CLI::App& cli, ExitCode& exit) {
    auto options = std::make_shared<SoundOptions>();
    CLI::App* info =
        cli.add_subcommand("module-info", "Load an Extended Module (XM) file and print the song as JSON");
    info->add_option("file", options->module, "module file (.xm)")->required();
    info->callback([&exit, options] { exit.value = ModuleInfo(options->module); });

    CLI::App* sound =
        cli.add_subcommand("sound", "Run a sound project headless and write the result as a WAVE file");
    sound->add_option("project", options->project, "sound project (text or blob)")->required();
    sound->add_option("-o,--output", options->output, "WAVE file to write (44.1 kHz, 16-bit, mono)")
        ->required();
    // Not range-checked by the parser; `RunSound` rejects numbers that are too high and treats
    // negative ones as if the option were absent.
    sound->add_option("--slot", options->slot, "write sample-bank slot N instead of the working sample");
    sound->add_option("--assets", options->assets, "directory files named by records are read from");
    sound->callback([&exit, options] { exit.value = RunSound(*options); });

    CLI::App* music = cli.add_subcommand(
        "music", "Render a song to a stereo WAVE file: an XM module, or the module a sound project loads");
    // Stored in `module` even when it names a project, which is why the `music` code loads
    // projects from that field and leaves `project` unused.
    music->add_option("input", options->module, "module file (.xm) or sound project (text or blob)")
        ->required();
    music->add_option("-o,--output", options->output, "WAVE file to write (44.1 kHz, 16-bit, stereo)")
        ->required();
    music->add_option("--seconds", options->seconds, "stop after N seconds (default: at the song's end)");
    music->add_option("--assets", options->assets, "directory files named by records are read from");
    music->callback([&exit, options] { exit.value = Music(*options); });
}

}  // namespace app
