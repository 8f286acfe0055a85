// The replayer against libxmp: small modules that exercise one effect each and the real modules of
// tests/data are played by both, tick by tick. Per tick the song position, and per channel the
// frequency, final volume and final panning must agree; the rendered audio's loudness envelope (RMS
// over 20 ms windows) must correlate. Where our replay formulas differ from libxmp's by design, the
// case says which value it leaves out and why.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "project/text_format.h"
#include "sound/module_file.h"
#include "sound/module_song.h"
#include "sound/replayer.h"
#include "xm_builder.h"

#include "libxmp.h"

namespace {

// The callback hands the loader a view of the bytes, captured by reference, so the vector must
// live until LoadModule returns. EXPECT_TRUE records a failed load but carries on, and the song
// comes back null; callers therefore ASSERT on it before they dereference it.
std::unique_ptr<sound::ModuleSong> LoadBytes(const std::vector<std::uint8_t>& bytes) {
    std::string error;
    auto song = sound::LoadModule(sound::MemoryFileOps([&bytes](std::span<const std::uint8_t>* out) {
                                      *out = bytes;
                                      return true;
                                  }),
                                  "test.xm", {}, &error);
    EXPECT_TRUE(song) << error;
    return song;
}

// One tick of one player: the song position and, per channel, what it sounds like.
struct TickState {
    // CompareTraces wants these three to be equal in both players, with no tolerance.
    int order = 0, row = 0, tick = 0;
    struct Channel {
        // Filled from the replayer's view on our side and from volume > 0 on libxmp's. The
        // comparisons read our flag and judge libxmp by its volume instead.
        bool sounding = false;
        // In sample frames per second; 0 stands for a libxmp channel without a period.
        double frequency = 0;
        double volume = 0;  // 0..64
        int panning = 128;
    };
    std::vector<Channel> channels;
};

struct Trace {
    std::vector<TickState> ticks;
    // Interleaved left and right, so a frame is two entries and 20 ms at 44.1 kHz is 1764 entries.
    std::vector<std::int16_t> audio;  // stereo
};

// Plays the song tick by tick until it ends or maxTicks is reached. Each tick recorded adds one
// TickState and all of its frames to the audio, which keeps ticks and audio covering the same
// stretch of the song.
Trace OurTrace(const sound::ModuleSong& song, int maxTicks) {
    Trace trace;
    sound::Replayer replayer(song, {.stopAtEnd = true});
    std::vector<std::int16_t> buffer(2 * 8192);
    for (int t = 0; t < maxTicks; ++t) {
        // A tick lasts 2.5 / BPM seconds: 882 frames at 125 BPM. The buffer's 8192 frames are
        // exceeded only at about 13 BPM and below, where this call returns the tick's first piece.
        int frames = replayer.RenderTick(buffer.data(), 8192);
        // Checked before anything is stored, so the tick on which the end is noticed leaves
        // neither state nor audio. XmpTrace drops its first looped tick likewise, and the tick
        // counts can be compared directly.
        if (replayer.Ended()) break;
        TickState state{replayer.Order(), replayer.Row(), replayer.Tick(), {}};
        for (int c = 0; c < replayer.Channels(); ++c) {
            // Brings our volume scale of 0..127.5 to libxmp's 0..64: 95.625 becomes 48.
            const sound::ChannelView v = replayer.View(c);
            state.channels.push_back({v.sounding, v.frequency, v.volume * 64 / 127.5, v.panning});
        }
        trace.audio.insert(trace.audio.end(), buffer.begin(), buffer.begin() + 2 * frames);
        // The state above was read after the first piece and is not read again here; a long tick
        // still gives one TickState, while its remaining frames go to the audio.
        while (replayer.TickFramesLeft() > 0) {  // the rest of a long tick
            frames = replayer.RenderTick(buffer.data(), 8192);
            trace.audio.insert(trace.audio.end(), buffer.begin(), buffer.begin() + 2 * frames);
        }
        trace.ticks.push_back(std::move(state));
    }
    return trace;
}

#ifdef OPDEMO_HAVE_XMP_HEADER

// Plays the same bytes through libxmp and stores them in the units of OurTrace. The tests check
// Ready() before they come here. The load failure uses ADD_FAILURE because the fatal assertions
// return without a value, which a function returning a Trace cannot do; the caller gets an empty
// trace.
Trace XmpTrace(const Libxmp& xmp, const std::vector<std::uint8_t>& bytes, int maxTicks) {
    Trace trace;
    xmp_context ctx = xmp.create();
    if (xmp.loadMemory(ctx, bytes.data(), static_cast<long>(bytes.size())) != 0) {
        ADD_FAILURE() << "libxmp cannot load the module";
        // Nothing was loaded or started yet, so the context is all there is to give back.
        xmp.destroy(ctx);
        return trace;
    }
    xmp_module_info info{};
    xmp.info(ctx, &info);
    // channel_info is a fixed array larger than most modules need; the module's own channel count
    // limits how much of it is read.
    const int channels = info.mod->chn;
    // Format 0 is libxmp's default of signed 16-bit stereo, which the cast of fi.buffer below
    // relies on. The rate is the replayer's own, so that equal window numbers in the two envelopes
    // mean equal times.
    xmp.start(ctx, sound::kMixRate, 0);
    xmp_frame_info fi{};
    for (int t = 0; t < maxTicks && xmp.playFrame(ctx) == 0; ++t) {
        xmp.frameInfo(ctx, &fi);
        // A loop count above 0 means the song has begun again. Leaving here, before the push,
        // keeps the repeated tick out of the trace.
        if (fi.loop_count > 0) break;
        TickState state{fi.pos, fi.row, fi.frame, {}};
        for (int c = 0; c < channels; ++c) {
            const xmp_channel_info& ci = fi.channel_info[c];
            // libxmp gives the period in 1/4096 units, and period 428 stands for 8363 Hz. So 428 *
            // 4096 gives 8363, and half that period gives 16726. A period of 0 would divide by
            // zero and becomes frequency 0.
            const double frequency = ci.period ? 8363.0 * 428 * 4096 / ci.period : 0;
            state.channels.push_back({ci.volume > 0, frequency, double(ci.volume), ci.pan});
        }
        const auto* samples = static_cast<const std::int16_t*>(fi.buffer);
        // buffer_size counts bytes: a tick of 882 frames has 3528 bytes, which are 1764 samples of
        // 16 bits.
        trace.audio.insert(trace.audio.end(), samples, samples + fi.buffer_size / 2);
        trace.ticks.push_back(std::move(state));
    }
    // Taken down in the reverse order of setting up: the player, then the module, then the
    // context.
    xmp.end(ctx);
    xmp.release(ctx);
    xmp.destroy(ctx);
    return trace;
}

#endif

// Loudness envelopes (RMS over 20 ms windows of the two channels summed, since our panning gains
// are mirrored against libxmp's) and their likeness: the correlation where the loudness changes, and
// the mean difference relative to the mean loudness.
std::vector<double> RmsEnvelope(const std::vector<std::int16_t>& stereo) {
    // 882 frames are 20 ms at 44.1 kHz, the length of one tick at 125 BPM.
    constexpr int kWindow = 882;
    std::vector<double> out;
    // The index counts samples, two per frame, and a last window that is not full is dropped.
    // Audio shorter than 882 frames gives an empty envelope.
    for (std::size_t at = 0; at + 2 * kWindow <= stereo.size(); at += 2 * kWindow) {
        double sum = 0;
        for (int i = 0; i < kWindow; ++i) {
            // Summed as double, because the square of two added 16-bit samples can reach about
            // 4.29e9 and would not fit an int.
            const double m = double(stereo[at + 2 * i]) + stereo[at + 2 * i + 1];
            sum += m * m;
        }
        out.push_back(std::sqrt(sum / kWindow));
    }
    return out;
}

// Divides each window by its envelope's total before comparing, so an overall gain between the
// players does not count: {1, 3} against {2, 6} gives 0. For {1, 1} against {1, 3} the shares are
// 0.5, 0.5 and 0.25, 0.75, which gives 0.5. The result lies between 0 and 2, and windows beyond
// the shorter envelope are ignored.
double MeanDifference(const std::vector<double>& a, const std::vector<double>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0, d = 0;
    for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
    // Silence has no total to divide by. Two silent or empty envelopes count as equal, and one
    // silent against one heard gives 1, well over the limit of 0.1 in EachEffect.
    if (ma <= 0 || mb <= 0) return ma == mb ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) d += std::fabs(a[i] / ma - b[i] / mb);
    return d;
}

// Pearson correlation over the windows both envelopes have: 1 for the same shape at any gain or
// offset, near 0 for unrelated ones. With fewer than two windows there is no shape to compare and
// the result is 0.
double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    if (n < 2) return 0;
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
    ma /= n, mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    // A flat envelope has no variance and would divide by zero. When both are flat the sums are
    // equal, both 0, and count as a perfect match; one flat against one changing counts as none.
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : (saa == sbb ? 1.0 : 0.0);
}

// ---- effect modules

struct Cell {
    // The values are the raw bytes of an XM pattern cell, with 0 for an empty field. Notes count
    // from 1, instruments from 1, and volume is the volume column's byte, command nibble included.
    // Effects above 9 are numbered on through the letters: A is 10, G is 16, K is 20, X is 33.
    int row, channel, note, instrument, volume, effect, param;
};

// Bits of a mask, so a case can leave one value out: kAll & ~kVolume is 31 - 4 = 27. A new bit has
// to be added to kAll too, or no case would compare it by default.
enum Compare : unsigned {
    kPosition = 1,
    kFrequency = 2,
    kVolume = 4,
    kPanning = 8,
    // CompareTraces does not look at this bit; EachEffect tests it before it compares the
    // envelopes.
    kLoudness = 16,
    kAll = 31,
};

struct EffectCase {
    const char* name;
    std::vector<Cell> cells;
    unsigned compare = kAll;
    // Printed in front of the mismatches when the case fails.
    const char* why = "";  // what the Part's formulas change against libxmp, when something is left out
    // Changes the finished module before it is built, for what cells cannot express: envelopes,
    // flags, sample data. Null leaves the module as EffectModule made it.
    std::function<void(XmBuilder&)> setup = nullptr;
};

// XM numbers its notes from 1 for C-0 with twelve to the octave, so C-4 is 4 * 12 + 1 = 49 and
// G-4, seven semitones up, is 56. 97 follows the last note, 96, and is the key off.
constexpr int C4 = 49, D4 = 51, E4 = 53, G4 = 56, C5 = 61, KeyOff = 97;

// Rises from -amplitude to one step below +amplitude. With length 64 and amplitude 16000 it starts
// at -16000, passes 0 at index 32 and ends at 15500; the next cycle then drops back to -16000.
std::vector<int> SawCycle(int length, int amplitude) {
    std::vector<int> v;
    for (int i = 0; i < length; ++i) v.push_back(amplitude * (2 * i - length) / length);
    return v;
}

// One or two channels, 16 rows at speed 6, one instrument: a 16-bit saw of 64 samples per cycle,
// looped forward, volume 48, panning 128, envelopes off.
XmBuilder EffectModule(const std::vector<Cell>& cells) {
    XmBuilder xm;
    xm.channels = 2;
    xm.orders = {0};
    // One order of 16 rows at 6 ticks is 96 ticks when no effect changes the course, far below the
    // 400 that EachEffect allows.
    xm.songLength = 1;
    // Indexed by row * 2 + channel, the order in which a pattern stores its cells. A cell fills
    // its whole slot, and of two cells given for one slot the later one stands.
    std::vector<std::array<int, 5>> grid(16 * 2, {0, 0, 0, 0, 0});
    for (const Cell& c : cells)
        grid[c.row * 2 + c.channel] = {c.note, c.instrument, c.volume, c.effect, c.param};
    XmBuilder::Pattern pattern;
    pattern.rows = 16;
    for (const auto& f : grid) {
        // The top bit marks a packed cell and the low five bits announce note, instrument, volume,
        // effect and parameter. With all five set, five bytes follow even for an empty cell, so
        // the 32 cells take 192 bytes.
        pattern.packed.push_back(0x80 | 0x1F);
        for (int v : f) pattern.packed.push_back(static_cast<std::uint8_t>(v));
    }
    xm.patterns = {pattern};
    XmBuilder::Instrument inst;
    inst.volumeType = 0;
    // Without auto-vibrato the pitch moves by nothing but the effect under test; the auto-vibrato
    // case switches it on again in its setup.
    std::fill(std::begin(inst.vibrato), std::end(inst.vibrato), 0);
    XmBuilder::Sample s;
    std::vector<int> pcm;
    // Eight cycles make 512 samples. As the count is whole, the loop's seam falls between two
    // cycles and adds no click of its own.
    for (int k = 0; k < 8; ++k) {
        const std::vector<int> cycle = SawCycle(64, 16000);
        pcm.insert(pcm.end(), cycle.begin(), cycle.end());
    }
    // Bit 0x10 means 16-bit data, and the low two bits give the loop: 0 none, 1 forward, 2
    // ping-pong.
    s.type = 0x10 | 1;
    // XM headers give lengths and loop bounds in bytes, so the 512 samples are entered as 1024.
    s.length = static_cast<std::uint32_t>(2 * pcm.size());
    s.loopStart = 0;
    s.loopLength = s.length;
    s.volume = 48;
    // XM stores the differences between neighbouring samples, and the loader adds them up again.
    s.data = Delta16(pcm);
    inst.samples = {s};
    xm.instruments = {inst};
    return xm;
}

// The table EachEffect walks through. Effect 0xE picks its command by the parameter's high nibble:
// 0xC3 cuts the note on tick 3. A parameter of 0 on a later row calls for the remembered value, in
// those effects that have one. Sample offsets count 256 samples per unit: 0x01 starts halfway into
// the 512 samples, while 0x08 and 0x20 point past their end.
std::vector<EffectCase> EffectCases() {
    const std::vector<Cell> base = {{0, 0, C4, 1, 0, 0, 0}};
    // Returns a new vector, so the cases keep no reference to base, which ends with this function.
    auto with = [&base](std::vector<Cell> more) {
        std::vector<Cell> cells = base;
        cells.insert(cells.end(), more.begin(), more.end());
        return cells;
    };
    return {
        {"note", base},
        {"0 arpeggio",
         with({{0, 0, 0, 0, 0, 0x0, 0x47}, {1, 0, 0, 0, 0, 0x0, 0x47}, {2, 0, 0, 0, 0, 0x0, 0x37}})},
        {"1 portamento up", with({{1, 0, 0, 0, 0, 0x1, 0x08}, {2, 0, 0, 0, 0, 0x1, 0x00}})},
        {"2 portamento down", with({{1, 0, 0, 0, 0, 0x2, 0x10}, {2, 0, 0, 0, 0, 0x2, 0x00}})},
        {"3 tone portamento",
         with({{2, 0, G4, 0, 0, 0x3, 0x10}, {3, 0, 0, 0, 0, 0x3, 0}, {4, 0, 0, 0, 0, 0x3, 0}})},
        {"4 vibrato",
         with({{1, 0, 0, 0, 0, 0x4, 0x48}, {2, 0, 0, 0, 0, 0x4, 0}, {3, 0, 0, 0, 0, 0x4, 0x2F}})},
        {"5 portamento and volume slide", with({{1, 0, E4, 0, 0, 0x3, 0x20}, {2, 0, 0, 0, 0, 0x5, 0x02}})},
        {"6 vibrato and volume slide", with({{1, 0, 0, 0, 0, 0x4, 0x46}, {2, 0, 0, 0, 0, 0x6, 0x20}})},
        {"7 tremolo", with({{1, 0, 0, 0, 0, 0x7, 0x48}, {2, 0, 0, 0, 0, 0x7, 0}}), kAll & ~kVolume,
         "tremolo delta (value x depth) / 32 is twice libxmp's (value x depth) / 64"},
        {"8 panning", with({{1, 0, 0, 0, 0, 0x8, 0x20}, {3, 0, 0, 0, 0, 0x8, 0xF0}})},
        {"9 sample offset",
         {{0, 0, C4, 1, 0, 0x9, 0x01},
          {2, 0, C4, 1, 0, 0x9, 0},
          {4, 0, C4, 1, 0, 0x9, 0x08},
          {6, 0, C4, 1, 0, 0x9, 0x20}}},
        {"A volume slide",
         with({{1, 0, 0, 0, 0, 0xA, 0x04}, {2, 0, 0, 0, 0, 0xA, 0}, {3, 0, 0, 0, 0, 0xA, 0x30}})},
        {"B position jump", with({{3, 0, 0, 0, 0, 0xB, 0x00}})},
        {"C set volume", with({{1, 0, 0, 0, 0, 0xC, 0x10}, {2, 0, 0, 0, 0, 0xC, 0x60}})},
        {"D pattern break", with({{2, 0, 0, 0, 0, 0xD, 0x12}})},
        {"E1 E2 fine portamento",
         with({{1, 0, 0, 0, 0, 0xE, 0x14}, {2, 0, 0, 0, 0, 0xE, 0x10}, {3, 0, 0, 0, 0, 0xE, 0x28}})},
        {"E3 glissando",
         with({{0, 0, 0, 0, 0, 0xE, 0x31}, {1, 0, G4, 0, 0, 0x3, 0x08}, {2, 0, 0, 0, 0, 0x3, 0}})},
        {"E4 vibrato waveform",
         with({{1, 0, 0, 0, 0, 0xE, 0x42}, {2, 0, 0, 0, 0, 0x4, 0x88}, {3, 0, 0, 0, 0, 0x4, 0}})},
        {"E5 finetune", {{0, 0, C4, 1, 0, 0xE, 0x5F}, {2, 0, C4, 1, 0, 0xE, 0x51}}},
        {"E6 pattern loop",
         with({{1, 0, 0, 0, 0, 0xE, 0x60}, {2, 0, 0, 0, 0, 0xA, 0x02}, {3, 0, 0, 0, 0, 0xE, 0x62}})},
        {"E7 tremolo waveform", with({{1, 0, 0, 0, 0, 0xE, 0x72}, {2, 0, 0, 0, 0, 0x7, 0x48}}),
         kAll & ~kVolume, "tremolo delta (value x depth) / 32 is twice libxmp's (value x depth) / 64"},
        {"E9 retrigger", with({{1, 0, 0, 0, 0, 0xE, 0x92}})},
        {"EA EB fine volume",
         with({{1, 0, 0, 0, 0, 0xE, 0xB8}, {2, 0, 0, 0, 0, 0xE, 0xA4}, {3, 0, 0, 0, 0, 0xE, 0xB0}})},
        {"EC note cut", with({{2, 0, C4, 1, 0, 0xE, 0xC3}})},
        {"ED note delay", with({{2, 0, G4, 1, 0, 0xE, 0xD3}})},
        {"EE pattern delay", with({{1, 0, 0, 0, 0, 0xE, 0xE2}, {2, 0, 0, 0, 0, 0xA, 0x04}})},
        {"F speed and tempo", with({{1, 0, 0, 0, 0, 0xF, 0x03}, {3, 0, 0, 0, 0, 0xF, 0x50}})},
        {"G global volume", with({{1, 0, 0, 0, 0, 16, 0x20}})},
        {"H global volume slide", with({{1, 0, 0, 0, 0, 17, 0x04}, {2, 0, 0, 0, 0, 17, 0x20}})},
        {"K key off", with({{2, 0, 0, 0, 0, 20, 0x03}})},
        {"P panning slide", with({{1, 0, 0, 0, 0, 25, 0x40}, {2, 0, 0, 0, 0, 25, 0x08}})},
        {"E8 (nothing in the format)", with({{1, 0, 0, 0, 0, 0xE, 0x84}})},
        {"R multi retrigger",
         with({{1, 0, 0, 0, 0, 27, 0x83}, {2, 0, C4, 1, 0, 27, 0xA2}, {3, 0, 0, 0, 0, 27, 0x63}}),
         kAll & ~kVolume,
         "the retrigger counts ticks from the note on across rows and changes the volume at every retrigger; "
         "libxmp counts per row and leaves the volume alone on rows without a note"},
        {"T tremor", with({{1, 0, 0, 0, 0, 29, 0x21}, {2, 0, 0, 0, 0, 29, 0}})},
        {"X extra fine portamento", with({{1, 0, 0, 0, 0, 33, 0x1F}, {2, 0, 0, 0, 0, 33, 0x24}})},
        {"volume column: set, slides, fine slides",
         {{0, 0, C4, 1, 0x30, 0, 0},
          {1, 0, 0, 0, 0x64, 0, 0},
          {2, 0, 0, 0, 0x73, 0, 0},
          {3, 0, 0, 0, 0x85, 0, 0},
          {4, 0, 0, 0, 0x92, 0, 0}}},
        {"volume column: vibrato",
         with({{1, 0, 0, 0, 0xA6, 0, 0}, {2, 0, 0, 0, 0xB8, 0, 0}, {3, 0, 0, 0, 0xB4, 0, 0}}),
         kAll & ~kFrequency,
         "volume-column vibrato runs on the later ticks of the row with the effect column's waveform; libxmp "
         "starts it on tick 0 with the opposite sign"},
        {"volume column: panning",
         with({{1, 0, 0, 0, 0xC4, 0, 0}, {2, 0, 0, 0, 0xD3, 0, 0}, {3, 0, 0, 0, 0xE6, 0, 0}})},
        {"volume column: tone portamento", with({{1, 0, G4, 0, 0xF4, 0, 0}, {2, 0, 0, 0, 0xF0, 0, 0}})},
        {"two channels",
         with({{0, 1, G4, 1, 0, 0x8, 0x00}, {4, 1, C5, 1, 0x20, 0, 0}, {6, 1, KeyOff, 0, 0, 0, 0}})},
        {"key off without envelope", with({{3, 0, KeyOff, 0, 0, 0, 0}, {5, 0, D4, 0, 0, 0, 0}})},
        {"volume envelope: sustain, loop, key off, fadeout", with({{6, 0, KeyOff, 0, 0, 0, 0}}), kAll, "",
         [](XmBuilder& xm) {
             auto& in = xm.instruments[0];
             // Bit 1 switches the envelope on, 2 its sustain and 4 its loop.
             in.volumeType = 1 | 2 | 4;
             in.volumePoints = {{0, 64}, {4, 20}, {8, 50}, {12, 30}, {20, 0}};
             // These are indexes of points, not ticks. The envelope holds at point 2, value 50 at
             // tick 8, until the key off on row 6, which is tick 36. It then runs on and loops
             // between ticks 4 and 12 while the fadeout lowers the volume.
             in.volumeSustain = 2, in.volumeLoopStart = 1, in.volumeLoopEnd = 3;
             in.fadeout = 2000;
         }},
        {"panning envelope", base, kAll, "",
         [](XmBuilder& xm) {
             auto& in = xm.instruments[0];
             in.panningType = 1 | 4;
             // Here 32 is the middle, 64 far right and 0 far left. The loop covers ticks 0 to 18
             // and has the same value at both ends, so it repeats without a jump, about five times
             // in the 96 ticks.
             in.panningPoints = {{0, 32}, {6, 64}, {12, 0}, {18, 32}};
             in.panningLoopStart = 0, in.panningLoopEnd = 3;
         }},
        {"auto-vibrato", base, kAll, "",
         [](XmBuilder& xm) {
             auto& v = xm.instruments[0].vibrato;
             v[0] = 0, v[1] = 0, v[2] = 8, v[3] = 12;  // sine, no sweep, depth 8, rate 12
         }},
        {"Amiga periods", with({{1, 0, 0, 0, 0, 0x1, 0x04}, {3, 0, E4, 1, 0, 0x4, 0x48}}), kAll, "",
         [](XmBuilder& xm) { xm.flags = 0; }},
        {"ping-pong loop, 8-bit sample", base, kAll, "",
         [](XmBuilder& xm) {
             XmBuilder::Sample& s = xm.instruments[0].samples[0];
             std::vector<std::uint8_t> bytes;
             int previous = 0;
             for (int i = 0; i < 300; ++i) {
                 const int v = (i * 7) % 200 - 100;
                 // Deltas are kept modulo 256, and the decoder's sum wraps back. At i = 29 the
                 // value falls from 96 to -97; the difference of -193 is stored as 63, and 96 + 63
                 // = 159 is -97 as a signed byte.
                 bytes.push_back(static_cast<std::uint8_t>((v - previous) & 0xFF));
                 previous = v;
             }
             // Without bit 0x10 the sample is 8-bit, so bytes and samples are the same number. The
             // loop turns round within samples 100 to 249, and the last 50 samples are never
             // reached.
             s.type = 2, s.length = 300, s.loopStart = 100, s.loopLength = 150, s.data = bytes;
         }},
        {"no loop: the sample ends", base, kAll, "",
         [](XmBuilder& xm) {
             XmBuilder::Sample& s = xm.instruments[0].samples[0];
             // Bit 0x10 stays because the data is still 16-bit; the loop bits are cleared, and the
             // 512 samples play once.
             s.type = 0x10, s.loopStart = 0, s.loopLength = 0;
         }},
    };
}

struct Mismatch {
    // A tick of -1 concerns the whole trace, and a channel of -1 the song position.
    int tick, channel;
    // Starts with the kind of value that differs. RealModules counts its mismatches by this first
    // word, so the texts in CompareTraces and the prefixes there have to change together.
    std::string what;
};

// Compares two traces; returns the mismatches, at most a few per kind.
std::vector<Mismatch> CompareTraces(const Trace& ours, const Trace& theirs, unsigned compare) {
    // All mismatches are kept: RealModules needs the full counts for its limits, and Describe
    // shortens the list for printing.
    std::vector<Mismatch> out;
    // Reported whatever the mask says. The loop below then compares the ticks both traces have,
    // paired by index, so a single extra tick in one player shifts everything after it.
    if (ours.ticks.size() != theirs.ticks.size())
        out.push_back({-1, -1,
                       "tick count " + std::to_string(ours.ticks.size()) + " vs " +
                           std::to_string(theirs.ticks.size())});
    const std::size_t n = std::min(ours.ticks.size(), theirs.ticks.size());
    for (std::size_t t = 0; t < n; ++t) {
        const TickState& a = ours.ticks[t];
        const TickState& b = theirs.ticks[t];
        if ((compare & kPosition) && (a.order != b.order || a.row != b.row || a.tick != b.tick)) {
            char text[96];
            std::snprintf(text, sizeof text, "position %d/%d/%d vs %d/%d/%d", a.order, a.row, a.tick, b.order,
                          b.row, b.tick);
            out.push_back({int(t), -1, text});
        }
        for (std::size_t c = 0; c < std::min(a.channels.size(), b.channels.size()); ++c) {
            const auto& x = a.channels[c];
            const auto& y = b.channels[c];
            // Pitch and panning mean nothing on a silent channel, so it is enough that either
            // player is silent to pass over it. A note that one player alone sounds is therefore
            // left to the loudness comparison.
            if (!x.sounding || x.volume < 0.5 || y.volume == 0) continue;
            char text[128];
            // 0.3 percent is about 5 cents, or 25 Hz at 8363 Hz. A semitone is nearly 6 percent,
            // so a wrong note cannot slip through.
            if ((compare & kFrequency) && std::fabs(x.frequency / y.frequency - 1) > 0.003) {
                std::snprintf(text, sizeof text, "frequency %.2f vs %.2f", x.frequency, y.frequency);
                out.push_back({int(t), int(c), text});
            }
            // libxmp reports whole steps while ours has fractions, so one step of rounding is
            // allowed; the extra 0.01 keeps a difference of exactly one from failing through
            // floating-point error.
            if ((compare & kVolume) && std::fabs(x.volume - y.volume) > 1.01) {
                std::snprintf(text, sizeof text, "volume %.2f vs %.0f", x.volume, y.volume);
                out.push_back({int(t), int(c), text});
            }
            // Two steps on a scale of 0 to 255, for rounding.
            if ((compare & kPanning) && std::abs(x.panning - y.panning) > 2) {
                std::snprintf(text, sizeof text, "panning %d vs %d", x.panning, y.panning);
                out.push_back({int(t), int(c), text});
            }
        }
    }
    return out;
}

std::string Describe(const std::vector<Mismatch>& mismatches) {
    std::string text;
    // Twelve lines show where the players part. In a long module one early slip can bring
    // thousands more, which are given as a number.
    for (std::size_t i = 0; i < mismatches.size() && i < 12; ++i) {
        const Mismatch& m = mismatches[i];
        text +=
            "\n  tick " + std::to_string(m.tick) + " channel " + std::to_string(m.channel) + ": " + m.what;
    }
    if (mismatches.size() > 12) text += "\n  ... " + std::to_string(mismatches.size() - 12) + " more";
    return text;
}

// Channel 0 of both traces side by side, for a failing case.
std::string SideBySide(const Trace& ours, const Trace& theirs, int ticks) {
    // A "-" after our panning marks a channel the replayer reports as not sounding. Channel 0 is
    // read without a check, so both traces need at least one channel.
    std::string text = "\n  tick  ours: row.tick frequency volume panning | libxmp";
    for (int t = 0; t < ticks && t < int(std::min(ours.ticks.size(), theirs.ticks.size())); ++t) {
        const auto& a = ours.ticks[t];
        const auto& b = theirs.ticks[t];
        char line[160];
        std::snprintf(line, sizeof line, "\n  %3d  %2d.%d %8.1f %5.1f %3d%s | %2d.%d %8.1f %3.0f %3d", t,
                      a.row, a.tick, a.channels[0].frequency, a.channels[0].volume, a.channels[0].panning,
                      a.channels[0].sounding ? "" : "-", b.row, b.tick, b.channels[0].frequency,
                      b.channels[0].volume, b.channels[0].panning);
        text += line;
    }
    return text;
}

#ifdef OPDEMO_HAVE_XMP_HEADER
// A macro and not a function, since GTEST_FAIL has to return from the test that uses it. It ends
// in an open if, so an else written right after it would attach to that if.
#define FAIL_WITHOUT_LIBXMP(xmp) \
    if (!(xmp).Ready())          \
    GTEST_FAIL() << "libxmp is not installed (libxmp.so.4 missing; scripts/setup installs libxmp-dev)"
#endif

// Builds each case's module once and gives the same bytes to both players. A mismatch is recorded
// and the loop goes on to the next case, but a module that does not load ends the whole test
// through its ASSERT.
TEST(ReplayerVsLibxmp, EachEffect) {
#ifndef OPDEMO_HAVE_XMP_HEADER
    // Without the header the test fails instead of being skipped, so a build that compared nothing
    // does not look like a passing one.
    GTEST_FAIL() << "libxmp is not installed (xmp.h missing; scripts/setup installs libxmp-dev)";
#else
    const Libxmp xmp;
    FAIL_WITHOUT_LIBXMP(xmp);
    for (const EffectCase& c : EffectCases()) {
        SCOPED_TRACE(c.name);
        XmBuilder xm = EffectModule(c.cells);
        // After the cells and before Build, so that the setup's changes are in the bytes both
        // players get.
        if (c.setup) c.setup(xm);
        const std::vector<std::uint8_t> bytes = xm.Build();
        const auto song = LoadBytes(bytes);
        ASSERT_TRUE(song);
        const Trace ours = OurTrace(*song, 400);
        const Trace theirs = XmpTrace(xmp, bytes, 400);
        // Two empty traces would agree on everything, and even their envelopes would differ by 0.
        ASSERT_FALSE(ours.ticks.empty());
        const std::vector<Mismatch> mismatches = CompareTraces(ours, theirs, c.compare);
        EXPECT_TRUE(mismatches.empty())
            << c.why << Describe(mismatches) << (getenv("OPDEMO_TRACE") ? SideBySide(ours, theirs, 60) : "");
        if (c.compare & kLoudness) {
            const std::vector<double> a = RmsEnvelope(ours.audio), b = RmsEnvelope(theirs.audio);
            const double r = Correlation(a, b), d = MeanDifference(a, b);
            std::printf("%-50s correlation %.3f difference %.3f\n", c.name, r, d);
            // Either measure is enough. A steady note has a nearly flat envelope whose correlation
            // rests on tiny ripples, so there the small difference decides; where the loudness
            // changes, the correlation does.
            EXPECT_TRUE(r > 0.9 || d < 0.1) << "loudness envelopes correlate by " << r << ", differ by " << d
                                            << (getenv("OPDEMO_TRACE") ? SideBySide(ours, theirs, 60) : "");
        }
    }
#endif
}

// Whole songs add up small differences, so frequency and volume may disagree on a small share of
// the ticks, while the song position and the tick count must match exactly.
TEST(ReplayerVsLibxmp, RealModules) {
#ifndef OPDEMO_HAVE_XMP_HEADER
    GTEST_FAIL() << "libxmp is not installed (xmp.h missing; scripts/setup installs libxmp-dev)";
#else
    const Libxmp xmp;
    FAIL_WITHOUT_LIBXMP(xmp);
    for (const char* name : {"njam-dali.xm", "heroes-heroes08.xm"}) {
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(
            project::ReadWholeFile(std::string(OPDEMO_SOURCE_DIR) + "/tests/data/" + name, &bytes, &error));
        const auto song = LoadBytes(bytes);
        ASSERT_TRUE(song);
        // About a million ticks, or nearly six hours at 125 BPM: the song's own end stops both
        // traces, and the number only bounds a song whose end is not found.
        const Trace ours = OurTrace(*song, 1 << 20);
        const Trace theirs = XmpTrace(xmp, bytes, 1 << 20);
        const std::vector<Mismatch> all = CompareTraces(ours, theirs, kAll);
        std::size_t position = 0, frequency = 0, volume = 0, panning = 0, sounding = 0;
        for (const Mismatch& m : all) {
            // Adds 0 or 1. The tick count entry matches none of the four words, which is why the
            // sizes are compared separately below.
            position += m.what.starts_with("position");
            frequency += m.what.starts_with("frequency");
            volume += m.what.starts_with("volume");
            panning += m.what.starts_with("panning");
        }
        // Channel-ticks on which our replayer sounds, the base for the shares allowed below.
        for (const TickState& t : ours.ticks)
            for (const auto& ch : t.channels) sounding += ch.sounding;
        EXPECT_EQ(ours.ticks.size(), theirs.ticks.size());
        EXPECT_EQ(position, 0u) << Describe(all);
        if (getenv("OPDEMO_TRACE")) std::printf("%s\n", Describe(all).c_str());
        const double r = Correlation(RmsEnvelope(ours.audio), RmsEnvelope(theirs.audio));
        std::printf(
            "%s: %zu ticks, %zu sounding channel-ticks; mismatches: frequency %zu, volume %zu, panning %zu; "
            "loudness correlation %.4f\n",
            name, ours.ticks.size(), sounding, frequency, volume, panning, r);
        // Whole-number division: with 25000 sounding channel-ticks fewer than 250 frequencies and
        // fewer than 1250 volumes may differ. Panning mismatches are printed but have no limit
        // here.
        EXPECT_LT(frequency, sounding / 100) << Describe(all);
        EXPECT_LT(volume, sounding / 20) << Describe(all);
        // Real songs change their loudness all the time, so the correlation alone decides here,
        // with a stricter limit than the single effects have.
        EXPECT_GT(r, 0.95);
    }
#endif
}

}  // namespace
