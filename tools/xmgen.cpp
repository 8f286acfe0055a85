// Writes the production's song, embedded as resource 138: an Extended Module (XM) of 16 channels at
// 125 BPM, speed 6 (a row is 0.12 s), in A minor. Part one (20 order entries, the last a 46-row
// bridge) lasts 151.44 s, so part two's section starts as part two does (part-one frame 9084);
// part two (15 entries) runs to 266.64 s. Its seven instruments take their samples from the sample
// bank that data/sound.proj fills (instrument n from slot n); the file carries the sample headers
// (lengths, loops, tuning) that match them and silent placeholder data.
//
// Channels: 0 kick, 1 snare, 2 hat, 3 bass, 4 lead, 5-6 lead echoes, 7 pluck, 8 pluck echo, 9-11
// pad chord, 12 counter-melody, 13 open hat and ghost snare, 14 sub bass, 15 riser.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Writer {
    std::vector<std::uint8_t> bytes;
    void U8(int v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
    void U16(int v) { U8(v & 0xFF), U8((v >> 8) & 0xFF); }
    void U32(std::uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }
    void Text(const std::string& s, size_t n) {
        for (size_t i = 0; i < n; ++i) U8(i < s.size() ? s[i] : 0);
    }
    void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
};

constexpr int kChannels = 16;
constexpr int kKeyOff = 97;

enum Channel {
    kKick,
    kSnare,
    kHat,
    kBass,
    kLead,
    kEcho1,
    kEcho2,
    kPluck,
    kPluckEcho,
    kPad1,
    kPad2,
    kPad3,
    kCounter,
    kPerc,
    kSub,
    kRiser
};
enum Instrument { kKickIns = 1, kSnareIns, kHatIns, kBassIns, kLeadIns, kPadIns, kPluckIns };

struct Cell {
    int note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
};

struct Pattern {
    int rows = 64;
    std::vector<Cell> cells;
    explicit Pattern(int r = 64) : rows(r), cells(static_cast<size_t>(r) * kChannels) {}
    Cell& At(int row, int channel) { return cells[static_cast<size_t>(row) * kChannels + channel]; }
    void Note(int row, int channel, int note, int instrument, int volume = 0, int effect = 0, int param = 0) {
        if (row < 0 || row >= rows) return;
        Cell& c = At(row, channel);
        c.note = note, c.instrument = instrument, c.volume = volume ? 0x10 + volume : 0;
        c.effect = effect, c.param = param;
    }
    void Effect(int row, int channel, int effect, int param) {
        if (row < 0 || row >= rows) return;
        At(row, channel).effect = effect, At(row, channel).param = param;
    }
};

// "C-4", "G#5": note numbers (C-0 = 1).
int N(const std::string& s) {
    static const std::map<std::string, int> kNames = {{"C-", 0}, {"C#", 1}, {"D-", 2},  {"D#", 3},
                                                      {"E-", 4}, {"F-", 5}, {"F#", 6},  {"G-", 7},
                                                      {"G#", 8}, {"A-", 9}, {"A#", 10}, {"B-", 11}};
    return 12 * (s[2] - '0') + kNames.at(s.substr(0, 2)) + 1;
}

// A melody of 64 rows: a note name starts a note, "." holds it, "==" releases it.
struct Melody {
    std::vector<int> rows;  // note, 0 hold, kKeyOff
};

Melody Parse(const std::string& text) {
    Melody m;
    std::istringstream in(text);
    std::string token;
    while (in >> token) m.rows.push_back(token == "." ? 0 : token == "==" ? kKeyOff : N(token));
    m.rows.resize(64, 0);
    return m;
}

const Melody kMelodyA = Parse(
    "E-5 . . . D-5 . C-5 . . . B-4 . C-5 . . .  A-4 . . . . . C-5 . . . A-4 . F-4 . . . "
    "G-4 . . . C-5 . . . E-5 . . . D-5 . C-5 .  D-5 . . . . . . . B-4 . . . == . . .");
const Melody kMelodyB = Parse(
    "A-4 . C-5 . E-5 . . . A-5 . . . G-5 . E-5 .  F-5 . . . E-5 . C-5 . . . A-4 . . . C-5 . "
    "E-5 . . . G-5 . . . C-6 . . . B-5 . G-5 .  D-5 . . . . . . . . . . . == . . .");
const Melody kMelodyC = Parse(
    "A-5 . . . . . G-5 . A-5 . . . C-6 . B-5 .  A-5 . . . F-5 . . . . . . . E-5 . F-5 . "
    "G-5 . . . . . E-5 . G-5 . . . C-6 . . .  B-5 . . . . . . . D-6 . . . B-5 . G-5 .");
const Melody kMelodyC2 = Parse(
    "C-6 . . . B-5 . A-5 . . . E-5 . A-5 . B-5 .  C-6 . . . . . A-5 . F-5 . . . A-5 . . . "
    "G-5 . . . E-5 . G-5 . C-6 . . . E-6 . . .  D-6 . . . . . . . B-5 . . . == . . .");
const Melody kMelodyD = Parse(
    "D-5 . . . F-5 . A-5 . . . G-5 . F-5 . E-5 .  E-5 . . . C-5 . . . A-4 . . . C-5 . E-5 . "
    "F-5 . . . A-5 . . . C-6 . . . A-5 . F-5 .  G#5 . . . . . . . E-5 . . . B-4 . . .");
const Melody kMelodyE = Parse(
    "A-5 . . . . . F-5 . D-5 . . . F-5 . A-5 .  C-6 . . . . . B-5 . A-5 . . . E-5 . . . "
    "F-5 . A-5 . C-6 . A-5 . F-5 . . . C-6 . . .  B-5 . . . G#5 . . . E-5 . . . == . . .");
const Melody kMelodyF = Parse(
    "D-6 . . . C-6 . A-5 . . . F-5 . A-5 . D-6 .  E-6 . . . . . C-6 . A-5 . . . C-6 . . . "
    "F-6 . . . E-6 . C-6 . A-5 . . . C-6 . F-6 .  E-6 . . . . . . . G#5 . . . B-5 . E-6 .");
const Melody kMelodyF2 = Parse(
    "F-6 . . . E-6 . D-6 . . . A-5 . D-6 . F-6 .  E-6 . . . C-6 . . . A-5 . C-6 . E-6 . . . "
    "C-6 . . . A-5 . F-5 . A-5 . C-6 . F-6 . . .  E-6 . . . . . . . . . . . == . . .");

// Chords of a four-bar pattern (root position triads from the root's note number).
struct Chord {
    int root;          // note number in octave 3
    int third, fifth;  // semitones above the root
};
const Chord kPartOne[4] = {{N("A-3"), 3, 7}, {N("F-3"), 4, 7}, {N("C-3"), 4, 7}, {N("G-3"), 4, 7}};
const Chord kPartTwo[4] = {{N("D-3"), 3, 7}, {N("A-3"), 3, 7}, {N("F-3"), 4, 7}, {N("E-3"), 4, 7}};

// What a section plays.
struct Section {
    const Chord* chords = kPartOne;
    int drums = 0;  // 0 none, 1 kick only, 2 full, 3 half time, 4 full with fills
    int bass = 0;   // 0 none, 1 long notes, 2 eighths, 3 syncopated
    const Melody* lead = nullptr;
    bool pluck = false;  // arpeggio
    bool pad = true;
    bool counter = false;
    bool build = false;  // snare roll and riser
    bool leadPortamento = false;
    int fade = 0;  // global volume slide down in the last rows
};

void Drums(Pattern& p, const Section& s) {
    for (int row = 0; row < p.rows; ++row) {
        const int beat = row % 16;
        const bool last = row >= 48;
        if (s.drums == 1 && beat % 8 == 0) p.Note(row, kKick, N("C-4"), kKickIns, 56);
        if (s.drums == 2 || s.drums == 4) {
            if (beat % 4 == 0) p.Note(row, kKick, N("C-4"), kKickIns, 64);
            if (beat == 4 || beat == 12) p.Note(row, kSnare, N("C-4"), kSnareIns, 52);
            if (beat % 2 == 0) p.Note(row, kHat, N("C-4"), kHatIns, beat % 4 == 2 ? 40 : 24);
            if (beat == 14) p.Note(row, kPerc, N("A#3"), kHatIns, 30);  // open hat, pitched down
            if (beat == 7 || beat == 15) p.Note(row, kPerc, N("C-4"), kSnareIns, 12);  // ghost
            if (s.drums == 4 && last && beat >= 8 && beat % 2 == 0)
                p.Note(row, kSnare, N("C-4"), kSnareIns, 30 + beat * 2);
        }
        if (s.drums == 3) {
            if (beat == 0 || beat == 10) p.Note(row, kKick, N("C-4"), kKickIns, 64);
            if (beat == 8) p.Note(row, kSnare, N("C-4"), kSnareIns, 54);
            if (beat % 4 == 2) p.Note(row, kHat, N("C-4"), kHatIns, 36);
            if (beat % 4 == 0) p.Note(row, kHat, N("C-4"), kHatIns, 20);
        }
    }
    if (s.build) {
        // A snare roll growing from eighths to retriggered sixteenths, and a riser on the pad.
        for (int row = 32; row < 64; row += (row < 48 ? 2 : 1)) {
            p.Note(row, kSnare, N("C-4"), kSnareIns, 16 + (row - 32) * 3 / 2);
            if (row >= 56) p.Effect(row, kSnare, 0xE, 0x93);  // retrigger every 3 ticks
        }
        p.Note(0, kRiser, s.chords[0].root + 12, kPadIns, 10);
        p.Effect(2, kRiser, 0xA, 0x10);  // swell
        for (int row = 16; row < 64; ++row)
            p.Effect(row, kRiser, row < 40 ? 0x1 : 0x6, row < 40 ? 0x02 : 0x10);
        p.Note(62, kRiser, kKeyOff, 0);
    }
}

void Bass(Pattern& p, const Section& s) {
    for (int bar = 0; bar < p.rows / 16; ++bar) {
        const int root = s.chords[bar].root - 24;  // octave 1
        for (int beat = 0; beat < 16; ++beat) {
            const int row = bar * 16 + beat;
            if (s.bass == 1 && beat % 8 == 0) p.Note(row, kBass, root, kBassIns, 52);
            if (s.bass == 2 && beat % 2 == 0)
                p.Note(row, kBass, beat % 4 == 2 ? root + 12 : root, kBassIns, 48);
            if (s.bass == 3 &&
                (beat == 0 || beat == 3 || beat == 6 || beat == 8 || beat == 11 || beat == 14)) {
                const int note = beat == 6 || beat == 14 ? root + 12 : beat == 11 ? root + 7 : root;
                p.Note(row, kBass, note, kBassIns, beat == 0 ? 56 : 44);
            }
            if (s.bass && beat == 0) p.Note(row, kSub, root, kBassIns, 20, 0x8, 0x80);
        }
    }
}

void Lead(Pattern& p, const Section& s) {
    const Melody& m = *s.lead;
    for (int row = 0; row < p.rows && row < 64; ++row) {
        const int note = m.rows[static_cast<size_t>(row)];
        if (!note) continue;
        if (note == kKeyOff) {
            p.Note(row, kLead, kKeyOff, 0);
        } else if (s.leadPortamento && row % 16 == 8) {
            p.Note(row, kLead, note, 0, 0, 0x3, 0x30);  // glide into the bar's second half
        } else {
            p.Note(row, kLead, note, kLeadIns, 40);
        }
        // Echoes: three rows later on the left, six rows later on the right, quieter each time.
        if (note != kKeyOff) {
            p.Note(row + 3, kEcho1, note, kLeadIns, 16, 0x8, 0x30);
            p.Note(row + 6, kEcho2, note, kLeadIns, 8, 0x8, 0xD0);
        }
    }
    // A held note gets vibrato after a beat.
    for (int row = 0; row < p.rows; ++row) {
        int held = 0;
        while (row - held - 1 >= 0 && m.rows[static_cast<size_t>(row - held)] == 0) ++held;
        if (held >= 4 && m.rows[static_cast<size_t>(row)] == 0 && !p.At(row, kLead).effect)
            p.Effect(row, kLead, 0x4, 0x34);
    }
}

void Pluck(Pattern& p, const Section& s) {
    static const int kSteps[8] = {0, 1, 2, 3, 2, 1, 3, 1};  // root, third, fifth, octave
    for (int bar = 0; bar < p.rows / 16; ++bar) {
        const Chord& c = s.chords[bar];
        const int tones[4] = {c.root + 12, c.root + 12 + c.third, c.root + 12 + c.fifth, c.root + 24};
        for (int step = 0; step < 8; ++step) {
            const int row = bar * 16 + 2 * step;
            const int note = tones[kSteps[(step + bar) % 8]];
            p.Note(row, kPluck, note, kPluckIns, step % 4 == 0 ? 44 : 32);
            p.Note(row + 3, kPluckEcho, note, kPluckIns, 14, 0x8, 0xC0);
        }
    }
}

void Pad(Pattern& p, const Section& s) {
    for (int bar = 0; bar < p.rows / 16; ++bar) {
        const Chord& c = s.chords[bar];
        const int row = bar * 16;
        p.Note(row, kPad1, c.root, kPadIns, 26, 0x8, 0x60);
        p.Note(row, kPad2, c.root + c.third, kPadIns, 22, 0x8, 0x80);
        p.Note(row, kPad3, c.root + c.fifth, kPadIns, 22, 0x8, 0xA0);
    }
}

void Counter(Pattern& p, const Section& s) {
    // Long answering notes an octave above the pad's fifth, with a slow tremolo.
    for (int bar = 0; bar < p.rows / 16; ++bar) {
        const Chord& c = s.chords[bar];
        p.Note(bar * 16 + 4, kCounter, c.root + 12 + c.fifth, kPluckIns, 20, 0x8, 0x40);
        p.Note(bar * 16 + 10, kCounter, c.root + 24 + c.third, kPluckIns, 16, 0x8, 0xB0);
    }
}

Pattern Make(const Section& s, int rows = 64) {
    Pattern p(rows);
    Drums(p, s);
    if (s.bass) Bass(p, s);
    if (s.lead) Lead(p, s);
    if (s.pluck) Pluck(p, s);
    if (s.pad) Pad(p, s);
    if (s.counter) Counter(p, s);
    if (s.fade) {
        // H01 every fifth row: the global volume falls by 1 on each later tick of those rows.
        for (int row = p.rows - s.fade; row < p.rows; row += 5) p.Effect(row, kRiser, 17, 0x01);
    }
    return p;
}

// Packed pattern data: each cell in the shortest form (a mask byte and the fields present).
std::vector<std::uint8_t> Pack(const Pattern& p) {
    std::vector<std::uint8_t> data;
    for (const Cell& c : p.cells) {
        const int fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
        int mask = 0;
        for (int i = 0; i < 5; ++i)
            if (fields[i]) mask |= 1 << i;
        if (mask == 0x1F) {
            for (int f : fields) data.push_back(static_cast<std::uint8_t>(f));
            continue;
        }
        data.push_back(static_cast<std::uint8_t>(0x80 | mask));
        for (int i = 0; i < 5; ++i)
            if (fields[i]) data.push_back(static_cast<std::uint8_t>(fields[i]));
    }
    return data;
}

struct Envelope {
    std::vector<std::pair<int, int>> points;
    int sustain = -1, loopStart = -1, loopEnd = -1;
};

struct InstrumentSpec {
    std::string name;
    int samples;                // length in samples (16-bit), as data/sound.proj stores it
    int loopStart, loopLength;  // 0 length: no loop
    double baseHz;              // pitch of the sample at 44.1 kHz; 0: a drum, natural at C-4
    Envelope volume;
    int fadeout;
    int vibratoDepth = 0, vibratoSweep = 0, vibratoRate = 0;
    int defaultVolume = 64;
};

// Relative note and finetune that make the sample sound at its own pitch for the note of that pitch.
void Tuning(double baseHz, int* relative, int* finetune) {
    // Playback rate at note n (C-4 = 49): 8363 x 2^((n - 49 + relative + finetune / 128) / 12).
    double semis = 12.0 * std::log2(44100.0 / 8363.0);
    if (baseHz > 0) semis -= 9.0 + 12.0 * std::log2(baseHz / 440.0);  // the note of baseHz, from C-4
    *relative = static_cast<int>(std::lround(semis));
    *finetune = static_cast<int>(std::lround((semis - *relative) * 128));
}

void WriteInstrument(Writer& w, const InstrumentSpec& spec) {
    const size_t start = w.bytes.size();
    w.U32(263);
    w.Text(spec.name, 22);
    w.U8(0);
    w.U16(1);     // one sample
    w.U32(40);    // sample header size
    w.Zeros(96);  // every note plays sample 0
    for (int i = 0; i < 12; ++i) {
        const bool has = i < static_cast<int>(spec.volume.points.size());
        w.U16(has ? spec.volume.points[i].first : 0), w.U16(has ? spec.volume.points[i].second : 0);
    }
    for (int i = 0; i < 12; ++i) w.U16(0), w.U16(32);  // panning envelope (off)
    w.U8(static_cast<int>(spec.volume.points.size()));
    w.U8(2);
    w.U8(std::max(spec.volume.sustain, 0));
    w.U8(std::max(spec.volume.loopStart, 0)), w.U8(std::max(spec.volume.loopEnd, 0));
    w.U8(0), w.U8(0), w.U8(0);
    w.U8(1 | (spec.volume.sustain >= 0 ? 2 : 0) | (spec.volume.loopStart >= 0 ? 4 : 0));
    w.U8(0);
    w.U8(0), w.U8(spec.vibratoSweep), w.U8(spec.vibratoDepth), w.U8(spec.vibratoRate);
    w.U16(spec.fadeout);
    w.Zeros(start + 263 - w.bytes.size());

    int relative = 0, finetune = 0;
    Tuning(spec.baseHz, &relative, &finetune);
    w.U32(2u * spec.samples);
    w.U32(2u * spec.loopStart);
    w.U32(2u * spec.loopLength);
    w.U8(spec.defaultVolume);
    w.U8(finetune & 0xFF);
    w.U8(0x10 | (spec.loopLength > 0 ? 1 : 0));  // 16-bit, forward loop
    w.U8(128);
    w.U8(relative & 0xFF);
    w.U8(0);
    w.Text(spec.name, 22);
    w.Zeros(2u * spec.samples);  // the sample bank supplies the data
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "-o") {
        std::fprintf(stderr, "usage: %s -o OUT.xm\n", argv[0]);
        return 2;
    }
    // The sections, then the order in which they play.
    Section intro;
    intro.drums = 0;
    Section introBeat = intro;
    introBeat.drums = 1, introBeat.bass = 1;
    Section verse = introBeat;
    verse.drums = 2, verse.bass = 2, verse.pluck = true, verse.pad = false;
    Section verseA = verse, verseB = verse;
    verseA.lead = &kMelodyA;
    verseB.lead = &kMelodyB;
    Section breakdown;
    breakdown.pluck = true, breakdown.lead = &kMelodyB, breakdown.counter = true;
    Section build = verse;
    build.build = true, build.drums = 1, build.pluck = true, build.pad = true;
    Section chorus = verse;
    chorus.drums = 4, chorus.bass = 3, chorus.pad = true, chorus.lead = &kMelodyC, chorus.counter = true;
    Section chorus2 = chorus;
    chorus2.lead = &kMelodyC2;
    Section outroOne = verse;
    outroOne.drums = 3, outroOne.bass = 1, outroOne.pad = true;
    Section outroTwo;
    outroTwo.pluck = true, outroTwo.fade = 0;
    Section bridge;
    bridge.counter = true;

    Section two;
    two.chords = kPartTwo;
    Section twoGroove = two;
    twoGroove.drums = 3, twoGroove.bass = 3, twoGroove.pad = false, twoGroove.pluck = true;
    Section twoD = twoGroove, twoE = twoGroove;
    twoD.lead = &kMelodyD, twoD.leadPortamento = true;
    twoE.lead = &kMelodyE, twoE.pad = true;
    Section twoBreak = two;
    twoBreak.pluck = true, twoBreak.counter = true, twoBreak.lead = &kMelodyE;
    Section twoBuild = twoGroove;
    twoBuild.build = true, twoBuild.pad = true;
    Section twoClimax = twoGroove;
    twoClimax.drums = 4, twoClimax.pad = true, twoClimax.counter = true, twoClimax.lead = &kMelodyF;
    Section twoClimax2 = twoClimax;
    twoClimax2.lead = &kMelodyF2;
    Section twoOutro = two;
    twoOutro.drums = 3, twoOutro.bass = 1, twoOutro.counter = true;
    Section twoEnd = two;
    twoEnd.pluck = true, twoEnd.fade = 64;

    std::vector<Pattern> patterns;
    std::vector<int> orders;
    std::map<const Section*, int> index;
    auto play = [&](const Section& s, int rows = 64) {
        if (!index.count(&s)) {
            index[&s] = static_cast<int>(patterns.size());
            patterns.push_back(Make(s, rows));
        }
        orders.push_back(index[&s]);
    };
    for (const Section* s :
         {&intro, &introBeat, &verse, &verseA, &verseB, &verseA, &breakdown, &build, &chorus, &chorus2,
          &verseB, &verseA, &breakdown, &build, &chorus, &chorus2, &chorus, &outroOne, &outroTwo})
        play(*s);
    play(bridge, 46);
    for (const Section* s : {&two, &twoGroove, &twoD, &twoE, &twoD, &twoBreak, &twoBuild, &twoClimax,
                             &twoClimax2, &twoE, &twoClimax, &twoClimax2, &twoOutro, &twoOutro, &twoEnd})
        play(*s);
    // Opening pans and the song's end: the last pattern stops the song.
    patterns[0].Effect(0, kKick, 0x8, 0x80);
    patterns[static_cast<size_t>(orders.back())].Effect(63, kKick, 0xF, 0x00);

    const std::vector<InstrumentSpec> instruments = {
        {"kick", 13230, 0, 0, 0, {{{0, 64}, {2, 60}, {8, 28}, {16, 0}}}, 2000},
        {"snare", 11025, 0, 0, 0, {{{0, 64}, {3, 36}, {10, 0}}}, 2000},
        {"hat", 5292, 0, 0, 0, {{{0, 56}, {2, 24}, {6, 0}}}, 2000},
        {"bass", 44100, 8820, 35280, 55.0, {{{0, 64}, {3, 52}, {24, 36}}, 2}, 600},
        {"lead", 44100, 0, 44100, 440.0, {{{0, 0}, {1, 64}, {6, 50}}, 2}, 400, 5, 60, 10},
        {"pad", 88200, 0, 88200, 220.0, {{{0, 0}, {12, 48}, {24, 64}, {40, 56}}, 3}, 150},
        {"pluck", 44100, 0, 0, 220.0, {{{0, 64}, {30, 40}, {80, 0}}}, 800},
    };

    Writer w;
    w.Text("Extended Module: ", 17);
    w.Text("opdemo music", 20);
    w.U8(0x1A);
    w.Text("opdemo xmgen", 20);
    w.U16(0x0104);
    w.U32(276);  // header size from offset 60
    w.U16(static_cast<int>(orders.size()));
    w.U16(0);  // restart position
    w.U16(kChannels);
    w.U16(static_cast<int>(patterns.size()));
    w.U16(static_cast<int>(instruments.size()));
    w.U16(1);    // linear frequency table
    w.U16(6);    // speed
    w.U16(125);  // BPM
    for (int i = 0; i < 256; ++i)
        w.U8(i < static_cast<int>(orders.size()) ? orders[static_cast<size_t>(i)] : 0);
    for (const Pattern& p : patterns) {
        const std::vector<std::uint8_t> data = Pack(p);
        w.U32(9);
        w.U8(0);
        w.U16(p.rows);
        w.U16(static_cast<int>(data.size()));
        w.bytes.insert(w.bytes.end(), data.begin(), data.end());
    }
    for (const InstrumentSpec& spec : instruments) WriteInstrument(w, spec);

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(w.bytes.data()), std::streamsize(w.bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
