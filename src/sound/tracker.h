// Tracker song support: the sample-bank source for module samples, the pattern-run resize of the
// tracker records, and the per-channel replay computations a player applies each tick.
#pragma once

#include <cstdint>

#include "sound/module_song.h"
#include "sound/sound_state.h"

namespace sound {

// Sample-load operation taking instrument i's sample data from the sample bank, starting at slot
// i + 1 and running on into the following slots.
SampleLoader BankSampleLoader(SoundState& s);

// Resizes the run of pattern-row records (types 188 and 189) that follows the record at `header` to
// `rows` records by moving the records after it within the image: new rows are empty type-188
// records, records pushed past the end of the image are dropped, and the space freed at the end by
// shrinking is zeroed. Returns whether anything moved.
bool ResizePatternRun(std::uint8_t* image, std::int64_t header, int rows);

// ---- replay computations

inline constexpr int kMixRate = 44'100;

// Output samples per tick: 2.5 / BPM seconds, truncated. 0 for a BPM below 1.
int TickLength(int bpm);

// Frequency in hertz of a period (vibrato delta included): linear table 8363 x 2^((4608 - P) / 768),
// Amiga table 14317056 / P (0 for P <= 0).
double LinearFrequency(int period);
double AmigaFrequency(int period);
// Voice step per output sample as 32.32 fixed point; frequencies below 100 Hz are raised to 100.
std::uint64_t VoiceStep(double hertz);

// Vibrato and tremolo waveform value at position p (0..63): 0 sine, 1 ramp, 2 square (others as
// square); and the delta (value x depth) / 32 with the two low bits cleared, negative in the second
// half of the period.
int WaveValue(int waveform, int position);
int WaveDelta(int waveform, int position, int depth);

// One step of tone portamento towards `target` by speed x 4, never overshooting.
int TonePortamentoStep(int period, int target, int speed);

struct ChannelState {
    int volume = 0;     // 0..64
    int panning = 128;  // 0..255
    int envelopeVolume = 64;
    int envelopePanning = 32;
    int fadeoutVolume = 65536;
    int volumeEnvelopePosition = 0, panningEnvelopePosition = 0;
    int vibratoPosition = 0, tremoloPosition = 0;
    int waveControl = 0;  // low nibble vibrato waveform, high nibble tremolo waveform
    int vibratoSpeed = 0, vibratoDepth = 0;
    int tonePortamentoSpeed = 0;
    int effectMemory[8] = {};
};

// A new note: the sample's default volume and panning, full envelopes and fadeout, envelope
// positions and effect memories reset; vibrato and tremolo restart unless the wave control keeps
// them (vibrato waveform >= 4, tremolo waveform >= 4 in the high nibble).
void StartNote(ChannelState& ch, const ModuleSample& sample);

// The volume-column byte. Tick 0 sets volume (0x10..0x50), applies fine slides (0x80 down, 0x90 up),
// vibrato speed (0xA0) and depth (0xB0), panning (0xC0) and tone-portamento speed (0xF0, low nibble
// x 16 when not 0); later ticks apply the slides (0x60 down, 0x70 up) and pan slides (0xD0 left, 0xE0
// right). Volumes stay within 0..64, panning within 0..255.
void ApplyVolumeColumn(ChannelState& ch, int value, int tick);

// Final volume of a voice, 0..255 at full scale:
// (volume + tremolo) x envelope volume x fadeout volume x global volume x 2^-35 x 255.
double VoiceVolume(int volume, int tremolo, int envelopeVolume, int fadeoutVolume, int globalVolume);
// Final panning: p + (128 - |p - 128|) / 32 x (envelope panning - 32), divided before multiplying,
// held to 0..255.
int VoicePanning(int panning, int envelopePanning);
// Left and right gains from a volume and a final panning.
double LeftGain(double volume, int panning);
double RightGain(double volume, int panning);

// The spare voice an old sound moves to when a new note starts on a sounding voice.
inline int SpareVoice(int voice) {
    return voice < 32 ? voice + 32 : voice - 32;
}

}  // namespace sound
