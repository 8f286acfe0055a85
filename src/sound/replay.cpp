// Per-channel replay computations of a tracker song: timing, pitch, waveforms, volume and panning.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sound/tracker.h"

namespace sound {

// A tick lasts 2.5 / bpm seconds, so 125 gives 50 ticks per second and 20 ms each. The fraction of
// a frame is dropped. An unusable bpm returns 0, which StartAt takes as a reason not to play.
int TickLength(int bpm) {
    if (bpm < 1) return 0;
    return static_cast<int>(1000.0 / (bpm * 2.0 / 5.0) * kMixRate / 1000.0);
}

// A period drop of 768 doubles the frequency: 4608 gives 8363 Hz and 3840 gives 16726 Hz.
double LinearFrequency(int period) {
    return 8363.0 * std::pow(2.0, (4608.0 - period) / 768.0);
}

double AmigaFrequency(int period) {
    return period > 0 ? 14317056.0 / period : 0.0;
}

// The result is a 32.32 fixed-point sample step per output frame. The negated comparison also
// sends NaN to the 100 Hz floor, which keeps the step from shrinking to zero, since Mix divides by
// it.
std::uint64_t VoiceStep(double hertz) {
    if (!(hertz >= 100.0)) hertz = 100.0;
    return static_cast<std::uint64_t>(hertz / kMixRate * 4294967296.0);
}

// Gives the magnitude alone; WaveDelta adds the sign from bit 5 of the position.
int WaveValue(int waveform, int position) {
    switch (waveform & 3) {
        case 0:
            return static_cast<int>(std::fabs(std::sin((position & 63) * 2 * 3.141592 / 64)) * 256);
        case 1: {
            const int p = static_cast<std::int8_t>(position & 0xFF);
            const int c = (8 * p) & 0xFF;
            return p >= 0 ? c : 255 - c;
        }
        default:
            return 255;
    }
}

// Clearing the low two bits rounds the size down to a multiple of 4. With waveform 2 and depth 8,
// 255 * 8 / 32 is 63 and becomes 60, then -60 from position 32 on.
int WaveDelta(int waveform, int position, int depth) {
    const int delta = (WaveValue(waveform, position) * depth / 32) & ~3;
    return (position & 32) ? -delta : delta;
}

// The min and max stop the slide exactly on the target, so it cannot overshoot and swing around
// it.
int TonePortamentoStep(int period, int target, int speed) {
    const int step = speed * 4;
    if (period < target) return std::min(period + step, target);
    if (period > target) return std::max(period - step, target);
    return period;
}

void StartNote(ChannelState& ch, const ModuleSample& sample) {
    ch.volume = sample.volume;
    ch.panning = sample.panning;
    ch.envelopeVolume = 64;
    ch.envelopePanning = 32;
    ch.fadeoutVolume = 65536;
    ch.volumeEnvelopePosition = ch.panningEnvelopePosition = 0;
    std::fill(std::begin(ch.effectMemory), std::end(ch.effectMemory), 0);
    // A control nibble of 4 or more lets the waveform run on across notes.
    if ((ch.waveControl & 0x0F) < 4) ch.vibratoPosition = 0;
    if ((ch.waveControl & 0xF0) < 64) ch.tremoloPosition = 0;
}

void ApplyVolumeColumn(ChannelState& ch, int value, int tick) {
    const int low = value & 0x0F;
    if (tick == 0) {
        // The set-volume range maps 0x10..0x50 to 0..64, so 0x30 sets 32.
        if (value >= 0x10 && value <= 0x50) {
            ch.volume = value - 0x10;
            return;
        }
        switch (value & 0xF0) {
            case 0x80:
                ch.volume = std::max(ch.volume - low, 0);
                break;
            case 0x90:
                ch.volume = std::min(ch.volume + low, 64);
                break;
            case 0xA0:
                ch.vibratoSpeed = low;
                break;
            case 0xB0:
                ch.vibratoDepth = low;
                break;
            case 0xC0:
                ch.panning = low * 16;
                break;
            case 0xF0:
                if (low) ch.tonePortamentoSpeed = low * 16;
                break;
            default:
                break;
        }
        return;
    }
    switch (value & 0xF0) {
        case 0x60:
            ch.volume = std::max(ch.volume - low, 0);
            break;
        case 0x70:
            ch.volume = std::min(ch.volume + low, 64);
            break;
        case 0xD0:
            ch.panning = std::max(ch.panning - low, 0);
            break;
        case 0xE0:
            ch.panning = std::min(ch.panning + low, 255);
            break;
        default:
            break;
    }
}

double VoiceVolume(int volume, int tremolo, int envelopeVolume, int fadeoutVolume, int globalVolume) {
    // With every factor at its maximum the product is 2^34, so the result tops out at 127.5.
    return double(volume + tremolo) * envelopeVolume * fadeoutVolume * globalVolume * std::ldexp(1.0, -35) *
           255;
}

int VoicePanning(int panning, int envelopePanning) {
    // The envelope's reach shrinks towards the edges: at panning 128 each unit away from 32 moves
    // 4, while within 31 of an edge the integer division gives 0 and the envelope has no effect.
    const int p = panning + (128 - std::abs(panning - 128)) / 32 * (envelopePanning - 32);
    return std::clamp(p, 0, 255);
}

double LeftGain(double volume, int panning) {
    return volume * panning / 255;
}

double RightGain(double volume, int panning) {
    return volume * (255 - panning) / 255;
}

}  // namespace sound
