// Writes the production's song, embedded as resource 138: an Extended Module (XM) of 16 channels at
// 125 BPM, speed 6 (a row is 0.12 s), part one in A minor, part two in D minor. Part one (20 order
// entries, the last a 46-row bridge) lasts 151.44 s, so part two's section starts as part two does
// (part-one frame 9084); part two (15 entries) runs to 266.64 s. Each part is a whole piece: intro,
// build-up, themes, break, build, main theme, finale and outro (docs/music.md has the section table).
// Its eight instruments take their samples from the sample bank that data/sound.proj fills
// (instrument n from slot n); the file carries the sample headers (lengths, loops, tuning) that match
// them and silent placeholder data, none for the last instrument.
//
// Channels: 0 kick, 1 snare and toms, 2 hat, 3 bass, 4 lead, 5-6 lead echoes (6 also the octave
// doubling), 7 pluck, 8 pluck echo, 9-11 pad chord, 12 counter-melody, 13 open hat, ghost snare and
// the closing fade, 14 sub bass, 15 riser and crash.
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
enum Instrument { kKickIns = 1, kSnareIns, kHatIns, kBassIns, kLeadIns, kCrashIns, kPluckIns, kPadIns };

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

// Chords of a pattern, one a bar (root position triads from the root's note number).
struct Chord {
    int root;          // note number in octave 3
    int third, fifth;  // semitones above the root
};
const Chord kPartOne[4] = {{N("A-3"), 3, 7}, {N("F-3"), 4, 7}, {N("C-3"), 4, 7}, {N("G-3"), 4, 7}};
const Chord kPartTwo[4] = {{N("D-3"), 3, 7}, {N("A-3"), 3, 7}, {N("F-3"), 4, 7}, {N("E-3"), 4, 7}};
// The bridge turns A minor into D minor: F, G, then A major as the new key's dominant.
const Chord kBridge[4] = {{N("F-3"), 4, 7}, {N("G-3"), 4, 7}, {N("A-3"), 4, 7}, {N("A-3"), 4, 7}};

enum class Beat {
    kNone,
    kPulse,     // kick on every half bar, hats ticking in over the last bar
    kRising,    // four to the floor, hats growing louder, the snare from the third bar
    kFull,      // four to the floor, backbeat, hats, ghost notes and an open hat
    kHalfTime,  // kick and snare at half speed
    kBuild,     // kick in quarters, then eighths in the last bar, hats in sixteenths rising
};

// What a section plays.
struct Section {
    const Chord* chords = kPartOne;
    Beat beat = Beat::kNone;
    int fill = 0;           // last bar: 0 none, 1 snare run in the last beat, 2 toms over two beats
    bool crash = false;     // a crash on the first downbeat
    bool openHats = false;  // open hats on every off-beat and a second crash (the finale)
    int bass = 0;           // 0 none, 1 long notes, 2 eighths, 3 syncopated
    const Melody* lead = nullptr;
    int leadVolume = 48;
    bool leadOctave = false;  // the melody doubled an octave below instead of the second echo
    bool leadPortamento = false;
    int pluck = 0;  // 0 none, 1 arpeggio, 2 a sparse high figure, 3 the arpeggio thinning out
    bool pad = true;
    int padVolume = 26;
    bool padSwell = false;  // the chords swell in from nearly silent
    bool counter = false;
    bool riser = false;  // snare roll and riser into the next section
    int fade = 0;        // global volume slide down in the last rows
};

void Hit(Pattern& p, int row, int channel, int instrument, int volume, const char* note = "C-4") {
    p.Note(row, channel, N(note), instrument, std::min(volume, 64));
}

void Drums(Pattern& p, const Section& s) {
    const int bars = p.rows / 16;
    for (int row = 0; row < p.rows; ++row) {
        const int bar = row / 16, beat = row % 16;
        const bool lastBar = bar == bars - 1;
        switch (s.beat) {
            case Beat::kNone:
                break;
            case Beat::kPulse:
                if (beat % 8 == 0) Hit(p, row, kKick, kKickIns, beat ? 44 : 56);
                if (lastBar && beat % 2 == 0) Hit(p, row, kHat, kHatIns, 10 + beat * 2);
                break;
            case Beat::kRising:
                if (beat % 4 == 0) Hit(p, row, kKick, kKickIns, 60);
                if (beat % 2 == 0) Hit(p, row, kHat, kHatIns, 12 + row / 3 + (beat % 4 == 2 ? 8 : 0));
                if (bar >= 2 && (beat == 4 || beat == 12)) Hit(p, row, kSnare, kSnareIns, 36 + 8 * (bar - 2));
                break;
            case Beat::kFull:
                if (beat % 4 == 0) Hit(p, row, kKick, kKickIns, 64);
                if ((bar % 2 == 1 || s.openHats) && beat == 14) Hit(p, row, kKick, kKickIns, 40);  // pushed
                if (beat == 4 || beat == 12) Hit(p, row, kSnare, kSnareIns, 54);
                if (s.openHats && beat % 4 == 2) {
                    Hit(p, row, kPerc, kHatIns, 34, "A#3");  // open hat, pitched down
                } else if (beat % 2 == 0) {
                    Hit(p, row, kHat, kHatIns, beat % 4 == 2 ? 40 : 24);
                }
                if (beat % 4 == 3) Hit(p, row, kHat, kHatIns, 12);  // sixteenth ghost
                if (!s.openHats && beat == 14) Hit(p, row, kPerc, kHatIns, 30, "A#3");
                if (beat == 7 || (beat == 15 && bar % 2 == 0)) Hit(p, row, kPerc, kSnareIns, 12);  // ghost
                break;
            case Beat::kHalfTime:
                if (beat == 0 || beat == 10) Hit(p, row, kKick, kKickIns, 64);
                if (beat == 8) Hit(p, row, kSnare, kSnareIns, 54);
                if (beat % 4 == 2) Hit(p, row, kHat, kHatIns, 36);
                if (beat % 4 == 0) Hit(p, row, kHat, kHatIns, 20);
                if (bar % 2 == 1 && beat == 13) Hit(p, row, kPerc, kSnareIns, 14);
                break;
            case Beat::kBuild:
                if (lastBar ? beat % 2 == 0 && beat < 12 : beat % 4 == 0) Hit(p, row, kKick, kKickIns, 60);
                if (bar >= 2)
                    Hit(p, row, kHat, kHatIns, 8 + (row - 32));
                else if (beat % 2 == 0)
                    Hit(p, row, kHat, kHatIns, 20);
                break;
        }
    }
    const int last = p.rows - 16;  // the last bar's first row
    if (s.fill == 1) {
        for (int i = 0; i < 4; ++i) Hit(p, last + 12 + i, kSnare, kSnareIns, 36 + 6 * i);
    } else if (s.fill == 2) {
        // Toms: the snare tuned down, falling over the last two beats.
        static const char* const kToms[8] = {"A-4", "A-4", "F-4", "F-4", "D-4", "C-4", "A-3", "G-3"};
        for (int i = 0; i < 8; ++i) Hit(p, last + 8 + i, kSnare, kSnareIns, 40 + 3 * i, kToms[i]);
    }
    if (s.crash) Hit(p, 0, kRiser, kCrashIns, 52);
    if (s.openHats && p.rows >= 64) Hit(p, 32, kRiser, kCrashIns, 38);
    if (s.riser) {
        // A snare roll growing from eighths to retriggered sixteenths, and a riser on the pad; the
        // last beat drops out to leave room for the next downbeat.
        for (int row = 32; row < 60; row += (row < 48 ? 2 : 1)) {
            Hit(p, row, kSnare, kSnareIns, 16 + (row - 32) * 3 / 2);
            if (row >= 56) p.Effect(row, kSnare, 0xE, 0x93);  // retrigger every 3 ticks
        }
        for (int row = 60; row < 64; ++row)
            for (int c : {kKick, kHat, kPerc}) p.At(row, c) = Cell{};
        p.Note(0, kRiser, s.chords[0].root + 12, kPadIns, 10);
        p.Effect(2, kRiser, 0xA, 0x10);  // swell
        for (int row = 16; row < 62; ++row)
            p.Effect(row, kRiser, row < 40 ? 0x1 : 0x6, row < 40 ? 0x02 : 0x10);
        p.Note(62, kRiser, kKeyOff, 0);
    }
}

void Bass(Pattern& p, const Section& s) {
    for (int bar = 0; bar < p.rows / 16; ++bar) {
        // Two octaves below the chord, kept at E-1 (41 Hz) or above so that it is still heard.
        int root = s.chords[bar].root - 24;
        if (root < N("E-1")) root += 12;
        for (int beat = 0; beat < 16; ++beat) {
            const int row = bar * 16 + beat;
            if (s.riser && row >= 60) break;
            if (s.bass == 1 && beat % 8 == 0) p.Note(row, kBass, root, kBassIns, 52);
            if (s.bass == 2 && beat % 2 == 0)
                p.Note(row, kBass, beat % 4 == 2 ? root + 12 : root, kBassIns, 48);
            if (s.bass == 3 &&
                (beat == 0 || beat == 3 || beat == 6 || beat == 8 || beat == 11 || beat == 14)) {
                const int note = beat == 6 || beat == 14 ? root + 12 : beat == 11 ? root + 7 : root;
                p.Note(row, kBass, note, kBassIns, beat == 0 ? 56 : 44);
            }
            if (beat == 0) p.Note(row, kSub, root, kBassIns, 20, 0x8, 0x80);
        }
    }
    if (s.riser) p.Note(60, kBass, kKeyOff, 0), p.Note(60, kSub, kKeyOff, 0);
}

void Lead(Pattern& p, const Section& s) {
    const Melody& m = *s.lead;
    for (int row = 0; row < p.rows && row < 64; ++row) {
        const int note = m.rows[static_cast<size_t>(row)];
        if (!note) continue;
        if (note == kKeyOff) {
            p.Note(row, kLead, kKeyOff, 0);
            p.Note(row + 3, kEcho1, kKeyOff, 0);
            p.Note(row + (s.leadOctave ? 0 : 6), kEcho2, kKeyOff, 0);
            continue;
        }
        if (s.leadPortamento && row % 16 == 8) {
            p.Note(row, kLead, note, 0, 0, 0x3, 0x30);  // glide into the bar's second half
        } else {
            p.Note(row, kLead, note, kLeadIns, s.leadVolume);
        }
        // Echo three rows later on the left; six rows later on the right, or the octave above.
        p.Note(row + 3, kEcho1, note, kLeadIns, s.leadVolume * 2 / 5, 0x8, 0x30);
        if (s.leadOctave)
            p.Note(row, kEcho2, note - 12, kLeadIns, s.leadVolume * 3 / 5, 0x8, 0xB0);
        else
            p.Note(row + 6, kEcho2, note, kLeadIns, s.leadVolume / 5, 0x8, 0xD0);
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
    const int bars = p.rows / 16;
    for (int bar = 0; bar < bars; ++bar) {
        const Chord& c = s.chords[bar];
        const int tones[4] = {c.root + 12, c.root + 12 + c.third, c.root + 12 + c.fifth, c.root + 24};
        for (int step = 0; step < 8; ++step) {
            const int row = bar * 16 + 2 * step;
            int note = tones[kSteps[(step + bar) % 8]];
            int volume = step % 4 == 0 ? 44 : 32;
            if (s.pluck == 2) {
                // Sparse: three notes a bar, an octave up, answered by the echo.
                if (step != 0 && step != 3 && step != 6) continue;
                note += 12, volume = 30;
            } else if (s.pluck == 3) {
                // Thinning: fewer and softer notes bar by bar.
                if (step % (1 << std::min(bar, 2)) != 0) continue;
                volume = volume * (4 - bar) / 4;
            }
            p.Note(row, kPluck, note, kPluckIns, volume);
            p.Note(row + 3, kPluckEcho, note, kPluckIns, volume / 3, 0x8, 0xC0);
        }
    }
}

void Pad(Pattern& p, const Section& s) {
    for (int bar = 0; bar < p.rows / 16; ++bar) {
        const Chord& c = s.chords[bar];
        const int row = bar * 16;
        const int v = s.padVolume;
        if (s.padSwell && bar == 0) {
            // Start nearly silent and rise one step a row (fine volume slide up in the volume column).
            p.Note(row, kPad1, c.root, kPadIns, 2, 0x8, 0x60);
            p.Note(row, kPad2, c.root + c.third, kPadIns, 2, 0x8, 0x80);
            p.Note(row, kPad3, c.root + c.fifth, kPadIns, 2, 0x8, 0xA0);
            for (int r = 1; r < 16 && r < v; ++r)
                for (int ch : {kPad1, kPad2, kPad3}) p.At(r, ch).volume = 0x90 + 1;
            continue;
        }
        p.Note(row, kPad1, c.root, kPadIns, v, 0x8, 0x60);
        p.Note(row, kPad2, c.root + c.third, kPadIns, v - 4, 0x8, 0x80);
        p.Note(row, kPad3, c.root + c.fifth, kPadIns, v - 4, 0x8, 0xA0);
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
    // Sustained voices the section does not play are released on its first row, so nothing of the
    // section before hangs on.
    if (!s.lead)
        for (int c : {kLead, kEcho1, kEcho2}) p.Note(0, c, kKeyOff, 0);
    if (!s.pad)
        for (int c : {kPad1, kPad2, kPad3}) p.Note(0, c, kKeyOff, 0);
    if (!s.bass)
        for (int c : {kBass, kSub}) p.Note(0, c, kKeyOff, 0);
    Drums(p, s);
    if (s.bass) Bass(p, s);
    if (s.lead) Lead(p, s);
    if (s.pluck) Pluck(p, s);
    if (s.pad) Pad(p, s);
    if (s.counter) Counter(p, s);
    if (s.fade) {
        // H01 every fifth row: the global volume falls by 1 on each later tick of those rows.
        for (int row = p.rows - s.fade; row < p.rows; row += 5) p.Effect(row, kPerc, 17, 0x01);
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

// storeData false leaves the sample data out: only the file's last instrument may do that, as a
// loader reads the missing bytes as silence (or skips them when the sample bank supplies them).
void WriteInstrument(Writer& w, const InstrumentSpec& spec, bool storeData) {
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
    if (storeData) w.Zeros(2u * spec.samples);  // the sample bank supplies the data
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "-o") {
        std::fprintf(stderr, "usage: %s -o OUT.xm\n", argv[0]);
        return 2;
    }
    // The sections, then the order in which they play (docs/music.md has the table).
    Section introOne;  // pad swelling in, a sparse high pluck
    introOne.padSwell = true, introOne.padVolume = 22, introOne.pluck = 2;
    Section introTwo;  // the pulse arrives
    introTwo.beat = Beat::kPulse, introTwo.bass = 1, introTwo.pluck = 2;
    Section buildUp;  // the groove assembles itself
    buildUp.beat = Beat::kRising, buildUp.bass = 2, buildUp.pluck = 1, buildUp.padVolume = 18,
    buildUp.fill = 1;
    Section theme;  // the verse groove; the melody is set per entry
    theme.beat = Beat::kFull, theme.bass = 2, theme.pluck = 1, theme.pad = false;
    Section themeAFirst = theme, themeB = theme, themeA = theme;
    themeAFirst.lead = &kMelodyA, themeAFirst.crash = true, themeAFirst.fill = 1;
    themeB.lead = &kMelodyB, themeB.fill = 2;
    themeA.lead = &kMelodyA, themeA.fill = 1;
    Section breakOne;  // drums and bass out
    breakOne.pluck = 2, breakOne.counter = true, breakOne.lead = &kMelodyB, breakOne.leadVolume = 32;
    breakOne.padVolume = 24;
    Section breakTwo = breakOne;  // the second time with the verse melody
    breakTwo.lead = &kMelodyA;
    Section build;
    build.beat = Beat::kBuild, build.bass = 2, build.pluck = 1, build.riser = true, build.padVolume = 20;
    Section mainOne;  // the main theme: everything
    mainOne.beat = Beat::kFull, mainOne.crash = true, mainOne.bass = 3, mainOne.pluck = 1,
    mainOne.counter = true;
    mainOne.lead = &kMelodyC, mainOne.leadVolume = 54, mainOne.fill = 1;
    Section mainTwo = mainOne;
    mainTwo.lead = &kMelodyC2, mainTwo.crash = false, mainTwo.fill = 2;
    Section finale = mainOne;  // bigger still: open hats, the melody doubled an octave below
    finale.openHats = true, finale.leadOctave = true, finale.leadVolume = 58, finale.padVolume = 30;
    Section finaleTwo = finale, finaleEnd = finale;
    finaleTwo.lead = &kMelodyC2, finaleTwo.crash = false;
    finaleEnd.crash = false, finaleEnd.fill = 2;
    Section outro;  // half time, long notes
    outro.beat = Beat::kHalfTime, outro.crash = true, outro.bass = 1, outro.counter = true;
    Section outroTwo;  // only the pad and a thinning pluck
    outroTwo.pluck = 3, outroTwo.padVolume = 20;
    Section bridge;  // F, G, A: into D minor
    bridge.chords = kBridge, bridge.counter = true, bridge.pluck = 2, bridge.padVolume = 22;

    Section two;  // part two: the pad alone, a high pluck
    two.chords = kPartTwo, two.pluck = 2;
    Section twoGroove = two;
    twoGroove.beat = Beat::kHalfTime, twoGroove.crash = true, twoGroove.bass = 3, twoGroove.pad = false;
    twoGroove.pluck = 1, twoGroove.fill = 1;
    Section twoD = twoGroove, twoE = twoGroove;
    twoD.lead = &kMelodyD, twoD.leadPortamento = true, twoD.crash = false;
    twoE.lead = &kMelodyE, twoE.pad = true, twoE.crash = false, twoE.fill = 2;
    Section twoBreak = two;
    twoBreak.counter = true, twoBreak.lead = &kMelodyE, twoBreak.leadVolume = 32;
    Section twoBuild = two;
    twoBuild.beat = Beat::kBuild, twoBuild.bass = 3, twoBuild.pluck = 1, twoBuild.riser = true;
    twoBuild.padVolume = 20;
    Section twoMain = twoGroove;
    twoMain.beat = Beat::kFull, twoMain.pad = true, twoMain.counter = true, twoMain.lead = &kMelodyF;
    twoMain.leadVolume = 54;
    Section twoMainTwo = twoMain;
    twoMainTwo.lead = &kMelodyF2, twoMainTwo.crash = false, twoMainTwo.fill = 2;
    Section twoInterlude = twoE;  // a breather: half time with the pad
    twoInterlude.leadVolume = 42;
    Section twoFinale = twoMain;
    twoFinale.openHats = true, twoFinale.leadOctave = true, twoFinale.leadVolume = 58,
    twoFinale.padVolume = 30;
    Section twoFinaleTwo = twoFinale;
    twoFinaleTwo.lead = &kMelodyF2, twoFinaleTwo.crash = false, twoFinaleTwo.fill = 2;
    Section twoCoda = two;
    twoCoda.beat = Beat::kHalfTime, twoCoda.crash = true, twoCoda.bass = 1, twoCoda.counter = true,
    twoCoda.pluck = 0;
    Section twoCodaTwo = twoCoda;
    twoCodaTwo.crash = false, twoCodaTwo.pluck = 3;
    Section twoEnd = two;
    twoEnd.pluck = 3, twoEnd.fade = 64;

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
         {&introOne, &introTwo, &buildUp, &themeAFirst, &themeB, &themeA, &breakOne, &build, &mainOne,
          &mainTwo, &themeB, &themeA, &breakTwo, &build, &finale, &finaleTwo, &finaleEnd, &outro, &outroTwo})
        play(*s);
    play(bridge, 46);
    for (const Section* s :
         {&two, &twoGroove, &twoD, &twoE, &twoD, &twoBreak, &twoBuild, &twoMain, &twoMainTwo, &twoInterlude,
          &twoFinale, &twoFinaleTwo, &twoCoda, &twoCodaTwo, &twoEnd})
        play(*s);
    // Opening pans and the song's end: the last pattern stops the song.
    patterns[0].Effect(0, kKick, 0x8, 0x80);
    patterns[static_cast<size_t>(orders.back())].Effect(63, kKick, 0xF, 0x00);

    // Looped samples declare only as much as their loop needs (whole cycles of the sample's pitch);
    // the pad comes last so that its data, all bank-supplied, need not be stored at all.
    const std::vector<InstrumentSpec> instruments = {
        {"kick", 13230, 0, 0, 0, {{{0, 64}, {2, 60}, {8, 28}, {16, 0}}}, 2000},
        {"snare", 11025, 0, 0, 0, {{{0, 64}, {3, 36}, {10, 0}}}, 2000},
        {"hat", 5292, 0, 0, 0, {{{0, 56}, {2, 24}, {6, 0}}}, 2000},
        {"bass", 17640, 8820, 8820, 55.0, {{{0, 64}, {3, 52}, {24, 36}}, 2}, 600},
        {"lead", 8820, 4410, 4410, 440.0, {{{0, 0}, {1, 64}, {6, 50}}, 2}, 400, 5, 60, 10},
        {"crash", 35280, 0, 0, 0, {{{0, 64}, {3, 44}, {20, 20}, {60, 0}}}, 1000},
        {"pluck", 44100, 0, 0, 220.0, {{{0, 64}, {30, 40}, {80, 0}}}, 800},
        {"pad", 88200, 0, 88200, 220.0, {{{0, 0}, {12, 48}, {24, 64}, {40, 56}}, 3}, 150},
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
    for (size_t i = 0; i < instruments.size(); ++i)
        WriteInstrument(w, instruments[i], i + 1 < instruments.size());

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(w.bytes.data()), std::streamsize(w.bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
