// The replay computations a player applies per channel and tick.
#include <gtest/gtest.h>

#include <cmath>

#include "sound/tracker.h"

namespace {

// Checks the replayer's arithmetic with fixed inputs and no audio output. The first tests cover
// pure functions for timing, pitch, waveforms and gain. The last one works on a channel state,
// which StartNote resets and ApplyVolumeColumn then changes tick by tick, so the order of its
// calls matters. Many expected values pin down rounding and limits and would shift if a division
// or a clamp moved.
TEST(Replay, TickLengthAndPitch) {
    const struct {
        int bpm, samples;
    } ticks[] = {{125, 882}, {126, 875}, {32, 3445}, {255, 432}, {0, 0}, {-5, 0}};
    for (const auto& t : ticks) EXPECT_EQ(sound::TickLength(t.bpm), t.samples) << "BPM " << t.bpm;

    EXPECT_DOUBLE_EQ(sound::LinearFrequency(4608), 8363.0);
    EXPECT_DOUBLE_EQ(sound::LinearFrequency(4608 - 768), 16726.0) << "768 period units per octave";
    EXPECT_NEAR(sound::AmigaFrequency(428), 33451.06, 0.01);
    EXPECT_EQ(sound::AmigaFrequency(0), 0.0);
    EXPECT_EQ(sound::VoiceStep(44100), 1ull << 32);
    EXPECT_EQ(sound::VoiceStep(22050), 1ull << 31);
    EXPECT_EQ(sound::VoiceStep(20), sound::VoiceStep(100)) << "below 100 Hz raised to 100";
    EXPECT_EQ(sound::VoiceStep(sound::AmigaFrequency(0)), sound::VoiceStep(100));
}

TEST(Replay, VibratoWaveforms) {
    const struct {
        // Waveform 0 gives only a magnitude, so 16 and 48 are both 255. Waveform 1 is position x 8
        // within 8 bits: 40 gives 320 - 256 = 64. At 200 the ramp is inverted, 255 - 64 = 191.
        // Waveform 2 is constant.
        int waveform, position, value;
    } values[] = {{0, 0, 0},   {0, 16, 255}, {0, 8, 181},        {0, 48, 255}, {1, 0, 0},   {1, 1, 8},
                  {1, 40, 64}, {1, 63, 248}, {1, 200, 255 - 64}, {2, 5, 255},  {2, 40, 255}};
    for (const auto& v : values) {
        EXPECT_EQ(sound::WaveValue(v.waveform, v.position), v.value) << v.waveform << " at " << v.position;
    }
    EXPECT_EQ(sound::WaveDelta(0, 16, 15), 116) << "(255 x 15) / 32 = 119, low two bits cleared";
    EXPECT_EQ(sound::WaveDelta(0, 48, 15), -116) << "second half of the period is negative";
    // 255 x 4 / 32 is 31 as a whole number, and clearing the low two bits leaves 28.
    EXPECT_EQ(sound::WaveDelta(2, 0, 4), 28);
}

TEST(Replay, TonePortamentoNeverOvershoots) {
    // A speed of 16 moves the period by 64. From 1990 that would reach 2054, so the result stops
    // at the target.
    EXPECT_EQ(sound::TonePortamentoStep(1000, 2000, 16), 1064);
    EXPECT_EQ(sound::TonePortamentoStep(1990, 2000, 16), 2000);
    EXPECT_EQ(sound::TonePortamentoStep(2000, 1000, 16), 1936);
    EXPECT_EQ(sound::TonePortamentoStep(1010, 1000, 16), 1000);
    EXPECT_EQ(sound::TonePortamentoStep(1000, 1000, 16), 1000);
}

TEST(Replay, VolumeAndPanning) {
    // Full settings give 127.5, and the result is a product: halving the first factor halves it,
    // and a fadeout of 0 silences it.
    EXPECT_DOUBLE_EQ(sound::VoiceVolume(64, 0, 64, 65536, 64), 127.5);
    EXPECT_DOUBLE_EQ(sound::VoiceVolume(32, 0, 64, 65536, 64), 63.75);
    EXPECT_DOUBLE_EQ(sound::VoiceVolume(64, 0, 64, 0, 64), 0.0) << "faded out";
    EXPECT_EQ(sound::VoicePanning(128, 32), 128);
    // 32 is the centre of the panning envelope. At 64 the swing is 32 x (128 / 32) = 128, and 128
    // + 128 is held to 255.
    EXPECT_EQ(sound::VoicePanning(128, 64), 255) << "held to 255";
    EXPECT_EQ(sound::VoicePanning(128, 0), 0);
    EXPECT_EQ(sound::VoicePanning(0, 64), 0) << "hard left stays";
    // (48 - 32) x (64 / 32) = 32, added to 64.
    EXPECT_EQ(sound::VoicePanning(64, 48), 96);
    // 100 / 32 is cut to 3, so 100 + 32 x 3 = 196 and not 200.
    EXPECT_EQ(sound::VoicePanning(100, 64), 196) << "the swing 100 / 32 is taken whole before scaling";
    EXPECT_DOUBLE_EQ(sound::LeftGain(100, 255), 100);
    EXPECT_DOUBLE_EQ(sound::RightGain(100, 255), 0);
    // Voices are paired 32 apart, and applying the function twice returns the first one.
    EXPECT_EQ(sound::SpareVoice(3), 35);
    EXPECT_EQ(sound::SpareVoice(35), 3);
}

TEST(Replay, NewNoteAndVolumeColumn) {
    sound::ModuleSample sample;
    sample.volume = 40, sample.panning = 200;
    sound::ChannelState ch;
    // Bit 2 of waveControl keeps the vibrato position across a new note; bit 6, set further down,
    // does the same for tremolo.
    ch.vibratoPosition = 9, ch.tremoloPosition = 7, ch.waveControl = 0x04;  // keep vibrato only
    ch.envelopeVolume = 3, ch.fadeoutVolume = 5, ch.effectMemory[2] = 1;
    sound::StartNote(ch, sample);
    EXPECT_EQ(ch.volume, 40);
    EXPECT_EQ(ch.panning, 200);
    EXPECT_EQ(ch.envelopeVolume, 64);
    EXPECT_EQ(ch.envelopePanning, 32);
    EXPECT_EQ(ch.fadeoutVolume, 65536);
    EXPECT_EQ(ch.effectMemory[2], 0);
    EXPECT_EQ(ch.vibratoPosition, 9);
    EXPECT_EQ(ch.tremoloPosition, 0);
    ch.waveControl = 0x40;
    ch.vibratoPosition = ch.tremoloPosition = 5;
    sound::StartNote(ch, sample);
    EXPECT_EQ(ch.vibratoPosition, 0);
    EXPECT_EQ(ch.tremoloPosition, 5);

    const struct {
        int before, value, tick, volume;
    } volumes[] = {{10, 0x10, 0, 0},  {10, 0x50, 0, 64}, {10, 0x63, 1, 7},  {2, 0x63, 1, 0},
                   {10, 0x63, 0, 10}, {10, 0x83, 0, 7},  {62, 0x93, 0, 64}, {62, 0x73, 2, 64},
                   {62, 0x73, 0, 62}, {10, 0x55, 0, 10}};
    for (const auto& v : volumes) {
        // Each row gets a fresh channel, so no result carries over to the next.
        sound::ChannelState c;
        c.volume = v.before;
        sound::ApplyVolumeColumn(c, v.value, v.tick);
        EXPECT_EQ(c.volume, v.volume) << std::hex << v.value << " tick " << v.tick;
    }
    sound::ChannelState c;
    sound::ApplyVolumeColumn(c, 0xC5, 0);
    // The low nibble times 16: 5 gives 80.
    EXPECT_EQ(c.panning, 80);
    sound::ApplyVolumeColumn(c, 0xDF, 1);
    // The same channel is used on, so this is 80 - 15.
    EXPECT_EQ(c.panning, 65);
    c.panning = 250;
    sound::ApplyVolumeColumn(c, 0xEF, 1);
    EXPECT_EQ(c.panning, 255);
    sound::ApplyVolumeColumn(c, 0xA3, 0);
    sound::ApplyVolumeColumn(c, 0xB7, 0);
    EXPECT_EQ(c.vibratoSpeed, 3);
    EXPECT_EQ(c.vibratoDepth, 7);
    sound::ApplyVolumeColumn(c, 0xF2, 0);
    // 2 x 16 = 32; the next call with a zero nibble must leave this value alone.
    EXPECT_EQ(c.tonePortamentoSpeed, 32);
    sound::ApplyVolumeColumn(c, 0xF0, 0);
    EXPECT_EQ(c.tonePortamentoSpeed, 32) << "0 keeps the speed";
}

}  // namespace
