// The song replayer: row and effect processing per tick, envelopes, and the voice mixer.
#include "sound/replayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sound {

namespace {

// Sizes mix_, so RenderTick must not mix more than this at once. It also serves as the tick length
// once the song has stopped.
constexpr int kBlockFrames = 512;  // frames mixed per pass
// The lower limit keeps periods positive, which the divisions in GlissandoPeriod and
// AmigaFrequency rely on.
constexpr int kMinPeriod = 1, kMaxPeriod = 32000;
// One whole sample frame in the 32.32 fixed-point format of voice positions and steps.
constexpr std::int64_t kOne = std::int64_t(1) << 32;

// Slots of ChannelState::effectMemory.
enum Memory {
    // StartNote clears these slots, so a zero parameter recalls nothing from before the last
    // instrument restart.
    kMemPortaUp,
    kMemPortaDown,
    kMemVolumeSlide,
    kMemFinePortaUp,
    kMemFinePortaDown,
    kMemFineVolumeUp,
    kMemFineVolumeDown,
    kMemSampleOffset,
};

// Extended effect numbers of the format (letters after F).
enum Effect {
    kArpeggio = 0x0,
    kPortaUp = 0x1,
    kPortaDown = 0x2,
    kTonePorta = 0x3,
    kVibrato = 0x4,
    kTonePortaVolumeSlide = 0x5,
    kVibratoVolumeSlide = 0x6,
    kTremolo = 0x7,
    kSetPanning = 0x8,
    kSampleOffset = 0x9,
    kVolumeSlide = 0xA,
    kPositionJump = 0xB,
    kSetVolume = 0xC,
    kPatternBreak = 0xD,
    kExtended = 0xE,
    kSpeed = 0xF,
    kGlobalVolume = 16,       // G
    kGlobalVolumeSlide = 17,  // H
    kKeyOffEffect = 20,       // K
    kEnvelopePosition = 21,   // L
    kPanningSlide = 25,       // P
    kMultiRetrig = 27,        // R
    kTremor = 29,             // T
    kExtraFinePorta = 33,     // X
};

// A zero parameter means "use the last one". The stored value is returned, so callers can update
// and apply it in one expression.
int Memo(int& memory, int param) {
    if (param) memory = param;
    return memory;
}

// Envelope value at tick position `pos`: linear between the points around it, the first or last
// point's value outside them.
int EnvelopeValue(const Envelope& env, int pos) {
    // The stored count may exceed the array, so it is cut to the points that exist.
    const int count = std::min<int>(env.count, kEnvelopePoints);
    if (count <= 0) return 0;
    if (pos <= env.points[0][0]) return env.points[0][1];
    for (int i = 0; i + 1 < count; ++i) {
        const int x0 = env.points[i][0], x1 = env.points[i + 1][0];
        if (pos < x1) {
            const int y0 = env.points[i][1], y1 = env.points[i + 1][1];
            if (x1 <= x0) return y1;
            // Between (0, 64) and (16, 0), position 4 gives 64 - 64 * 4 / 16 = 48.
            return y0 + (y1 - y0) * (pos - x0) / (x1 - x0);
        }
    }
    return env.points[count - 1][1];
}

int PointX(const Envelope& env, int index) {
    const int count = std::min<int>(env.count, kEnvelopePoints);
    return env.points[std::clamp(index, 0, count - 1)][0];
}

// One tick of an envelope: hold at the sustain point while the key is down, loop back from the
// loop end to the loop start.
void AdvanceEnvelope(const Envelope& env, int& pos, bool keyOn) {
    // The hold needs an exact match, so a position already moved past the sustain point keeps
    // running even with the key down.
    if ((env.type & 2) && keyOn && pos == PointX(env, env.sustain)) return;
    // The cap keeps the counter from overflowing on a note that is held very long.
    pos = std::min(pos + 1, 1 << 20);
    if ((env.type & 4) && env.loopStart <= env.loopEnd) {
        const int end = PointX(env, env.loopEnd);
        // Reaching the end jumps at once, so with a loop from 10 to 20 position 19 is followed by
        // 10. The >= also catches a position set beyond the loop by the envelope position effect.
        if (pos >= end) pos = PointX(env, env.loopStart);
    }
}

// Auto-vibrato waveforms over 256 positions, -64..64: 0 sine, 1 square, 2 ramp up, 3 ramp down.
int AutoVibratoValue(int type, int pos) {
    switch (type & 3) {
        case 0:
            return static_cast<int>(std::lround(64 * std::sin(pos * 2 * 3.141592653589793 / 256)));
        case 1:
            return pos < 128 ? 64 : -64;
        case 2:
            // Starts at 0, climbs to 63 at position 127, drops to -64 at 128 and climbs back to 0.
            // The next case is its mirror image.
            return (((pos >> 1) + 64) & 127) - 64;
        default:
            return ((-(pos >> 1) + 64) & 127) - 64;
    }
}

// Multi-retrig volume change by the high nibble of Rxy.
int RetrigVolume(int volume, int change) {
    switch (change) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            // Changes 1 to 5 subtract 1, 2, 4, 8 and 16; 9 to 13 add the same amounts. The result
            // can leave 0..64, and the caller clamps it.
            return volume - (1 << (change - 1));
        case 6:
            return volume * 2 / 3;
        case 7:
            return volume / 2;
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
            return volume + (1 << (change - 9));
        case 14:
            return volume * 3 / 2;
        case 15:
            return volume * 2;
        default:
            return volume;
    }
}

}  // namespace

// Builds rowOffset_ as running row totals per order, so each row of each order has its own number
// even when a pattern appears twice. Orders of 64 and 32 rows give 0, 64, 96.
Replayer::Replayer(const ModuleSong& song, ReplayOptions options) : song_(song), options_(options) {
    channelCount_ = std::clamp(song.channels, 0, kMaxChannels);
    songLength_ = std::clamp(song.songLength, 0, 256);
    rowOffset_.assign(static_cast<std::size_t>(songLength_) + 1, 0);
    for (int o = 0; o < songLength_; ++o) {
        const int p = song.orders[static_cast<std::size_t>(o)];
        // An order naming a pattern that does not exist counts as having no rows, and MoveTo then
        // steps over it.
        const int rows = p < static_cast<int>(song.patterns.size()) ? song.patterns[p].rows : 0;
        rowOffset_[o + 1] = rowOffset_[o] + std::max(rows, 0);
    }
    // One bit per row in 64-bit words; the extra word covers the remainder and keeps the array
    // non-empty for an empty song.
    visited_.assign(static_cast<std::size_t>(rowOffset_[songLength_] / 64 + 1), 0);
    mix_.assign(2 * kBlockFrames, 0.0f);
    Restart();
}

void Replayer::Restart() {
    StartAt(0, 0);
}

void Replayer::ResetChannels() {
    for (Channel& ch : channels_) ch = Channel{};
    for (Voice& v : voices_) v = Voice{};
    for (int c = 0; c < channelCount_; ++c) {
        channels_[c].panning = 128;
    }
}

// Puts all playing state back to the song's initial values before choosing the position. Effects
// of earlier rows are not replayed, so a start in mid-song uses the initial speed, tempo and
// volume; Seek is the way to arrive with the full state.
void Replayer::StartAt(int order, int row) {
    ResetChannels();
    std::fill(visited_.begin(), visited_.end(), 0);
    speed_ = song_.tempo;
    bpm_ = song_.bpm;
    globalVolume_ = std::clamp(song_.globalVolume, 0, 64);
    tickFrames_ = TickLength(bpm_);
    tickLeft_ = 0;
    tick_ = 0;
    // While this is false, ProcessTick plays tick 0 of the chosen row instead of counting on from
    // it.
    started_ = false;
    ended_ = stopped_ = false;
    framesPlayed_ = 0;
    jumpOrder_ = breakRow_ = loopRow_ = -1;
    patternDelay_ = 0;
    // Gives a defined position even when MoveTo finds no playable row and leaves these fields
    // untouched.
    order_ = row_ = 0;
    // A zero speed or tick length could not drive the tick counters, so such a song is stopped
    // from the start.
    if (speed_ <= 0 || tickFrames_ <= 0 || !MoveTo(std::max(order, 0), std::max(row, 0))) Stop();
}

// Sets the position to the first order at or after the given one that has rows, wrapping to the
// restart order. False leaves the position as it was. The number of tries is bounded, so a song
// made up of empty orders cannot loop here forever.
bool Replayer::MoveTo(int order, int row) {
    for (int tries = 0; tries <= songLength_; ++tries) {
        if (order >= songLength_) {
            order = song_.restart < songLength_ ? song_.restart : 0;
            // Must come before the table lookup below, which needs an order that exists.
            if (songLength_ == 0) return false;
        }
        const int rows = static_cast<int>(rowOffset_[order + 1] - rowOffset_[order]);
        if (rows > 0) {
            order_ = order;
            // A row past the end of the pattern becomes row 0: a break to row 70 of a 64-row
            // pattern starts at its top.
            row_ = row < rows ? row : 0;
            pattern_ = song_.orders[static_cast<std::size_t>(order)];
            rows_ = rows;
            return true;
        }
        ++order;
        row = 0;
    }
    return false;
}

bool Replayer::Visited(int order, int row) const {
    // The high bits pick the word and the low six the bit: with 128 rows before this order, row 5
    // is number 133, which is bit 5 of word 2.
    const std::int64_t bit = rowOffset_[order] + row;
    return (visited_[static_cast<std::size_t>(bit >> 6)] >> (bit & 63)) & 1;
}

void Replayer::MarkVisited() {
    const std::int64_t bit = rowOffset_[order_] + row_;
    visited_[static_cast<std::size_t>(bit >> 6)] |= std::uint64_t(1) << (bit & 63);
}

// Ends the song without a click: sounding voices stay active and ramp from their present gain to
// zero, and Mix retires them when the ramp is done. A second call just starts the ramps again from
// the gains reached so far.
void Replayer::Stop() {
    ended_ = stopped_ = true;
    for (Voice& v : voices_) {
        if (!v.active) continue;
        v.targetLeft = v.targetRight = 0;
        v.stepLeft = -v.left / kRampFrames;
        v.stepRight = -v.right / kRampFrames;
        v.rampLeft = kRampFrames;
        v.stopAfterRamp = true;
    }
}

bool Replayer::AnyVoice() const {
    for (const Voice& v : voices_)
        if (v.active) return true;
    return false;
}

// ---- rows and ticks

void Replayer::ProcessTick() {
    // After a stop, ticks are only lengths of time in which the fading voices are mixed. Gains
    // must not be updated here, or UpdateVoice would aim them away from zero.
    if (stopped_) {
        tickLeft_ = kBlockFrames;
        return;
    }
    // A pattern delay lengthens the row by whole multiples of the speed: speed 6 with delay 2
    // holds it for 18 ticks.
    if (started_ && ++tick_ >= speed_ * (1 + patternDelay_)) {
        tick_ = 0;
        AdvanceRow();
        if (stopped_) {
            tickLeft_ = kBlockFrames;
            return;
        }
    }
    started_ = true;
    for (int c = 0; c < channelCount_; ++c) {
        Channel& ch = channels_[c];
        // These two hold for a single tick, so they are cleared before the effects may set them
        // again. Otherwise the last arpeggio step would hang on into the next row.
        ch.arpeggioSemis = 0;
        ch.portamentoTick = false;
    }
    if (tick_ == 0) {
        StartRow();
    } else {
        for (int c = 0; c < channelCount_; ++c) ApplyTickEffect(c);
    }
    // Runs after the effects of all channels, so a global volume or tempo change made by a later
    // channel already counts for the earlier ones in this tick.
    for (int c = 0; c < channelCount_; ++c) {
        UpdateEnvelopes(channels_[c]);
        UpdateVoice(c);
    }
    if (stopped_) Stop();  // the song stopped during this tick: notes it started fade out too
    tickLeft_ = stopped_ ? kBlockFrames : tickFrames_;
}

void Replayer::StartRow() {
    patternDelay_ = 0;
    // Cleared before the channels are read, since their effects fill these in for AdvanceRow. When
    // several channels set the same one, the highest channel wins.
    jumpOrder_ = breakRow_ = loopRow_ = -1;
    MarkVisited();
    for (int c = 0; c < channelCount_; ++c) {
        Channel& ch = channels_[c];
        const std::uint8_t* cell = song_.Note(pattern_, row_, c);
        // A missing cell reads as an empty one, which leaves the channel playing as it was.
        ch.cellNote = cell ? cell[0] : 0;
        ch.cellInstrument = cell ? cell[1] : 0;
        ch.cellVolume = cell ? cell[2] : 0;
        ch.effect = cell ? cell[3] : 0;
        ch.param = cell ? cell[4] : 0;
        ch.vibratoDelta = ch.tremoloDelta = 0;
        // Minus one means no note is waiting. A delay at or beyond the speed never matches a tick,
        // so that cell's note is dropped; a delay of 0 plays at once.
        ch.delayTick = -1;
        if (ch.effect == kExtended && (ch.param >> 4) == 0xD && (ch.param & 15)) {
            ch.delayTick = ch.param & 15;  // the whole cell waits for its tick
        } else {
            RowNote(c);
        }
        // Follows RowNote so that the effect column has the last word: a set-volume effect
        // replaces both the sample's volume and the volume column.
        ApplyTickZeroEffect(c);
        // Vibrato and tremolo rows start from the waveform at the current position; the later ticks
        // move it on.
        if (ch.effect == kVibrato || ch.effect == kVibratoVolumeSlide || (ch.cellVolume >> 4) == 0xB)
            ch.vibratoDelta = WaveDelta(ch.waveControl & 3, ch.vibratoPosition, ch.vibratoDepth);
        if (ch.effect == kTremolo)
            ch.tremoloDelta = WaveDelta((ch.waveControl >> 4) & 3, ch.tremoloPosition, ch.tremoloDepth);
    }
}

// A pattern loop takes precedence over a jump or break, and these over the plain next row. The
// requests are gathered while the row starts and carried out here, after its last tick, so the row
// plays in full.
void Replayer::AdvanceRow() {
    int order = order_, row = row_ + 1;
    if (loopRow_ >= 0) {
        // Rows replayed by a pattern loop are not a loop back of the song.
        for (int r = loopRow_; r <= row_; ++r) {
            // Their visited bits are cleared, otherwise the first repeated row would look like the
            // song starting over.
            const std::int64_t bit = rowOffset_[order_] + r;
            visited_[static_cast<std::size_t>(bit >> 6)] &= ~(std::uint64_t(1) << (bit & 63));
        }
        row = loopRow_;
    } else if (jumpOrder_ >= 0 || breakRow_ >= 0) {
        // A break alone goes to the next order, a jump alone to row 0 of its order; together they
        // give order and row.
        order = jumpOrder_ >= 0 ? jumpOrder_ : order_ + 1;
        row = breakRow_ >= 0 ? breakRow_ : 0;
    } else if (row >= rows_) {
        order = order_ + 1;
        row = 0;
    }
    if (!MoveTo(order, row)) {
        Stop();
        return;
    }
    // A row already played means the song has come round. It is marked as ended but plays on
    // unless the options ask for a stop.
    if (Visited(order_, row_)) {
        ended_ = true;
        if (options_.stopAtEnd) Stop();
    }
}

// The note, instrument and volume column of the row (at tick 0, or at the note-delay tick).
void Replayer::RowNote(int c) {
    Channel& ch = channels_[c];
    const int note = ch.cellNote, instrument = ch.cellInstrument;
    const bool portamento =
        ch.effect == kTonePorta || ch.effect == kTonePortaVolumeSlide || (ch.cellVolume >> 4) == 0xF;
    if (instrument > 0) {
        // An instrument number without an instrument leaves a null pointer, and notes played after
        // it have no sample and stay silent.
        ch.instrumentNumber = instrument;
        ch.instrument = instrument <= static_cast<int>(song_.instruments.size())
                            ? &song_.instruments[static_cast<std::size_t>(instrument - 1)]
                            : nullptr;
    }
    if (note == kKeyOff) {
        KeyOff(ch);
    } else if (note >= 1 && note <= 96) {
        TriggerNote(c, note, instrument, portamento);
    } else if (instrument > 0 && ch.sample) {
        // An instrument alone restarts the volume, panning and envelopes of the playing sample.
        StartNote(ch, *ch.sample);
        ch.keyOn = true;
        // Makes UpdateEnvelopes read the start position once before it begins to advance.
        ch.envelopesStarted = false;
        ch.autoVibratoPosition = ch.autoVibratoAmp = 0;
    }
    // Must follow the note handling, because StartNote loads the sample's own volume and panning
    // and would overwrite what the column sets.
    if (ch.cellVolume) ApplyVolumeColumn(ch, ch.cellVolume, 0);
    if (ch.cellVolume >= 0x10 && ch.cellVolume <= 0x50) ch.tremorMute = false;
}

void Replayer::TriggerNote(int c, int note, int instrument, bool portamento) {
    Channel& ch = channels_[c];
    const ModuleSample* sample = nullptr;
    if (ch.instrument)
        sample = &ch.instrument->Sample(ch.instrument->noteMap[static_cast<std::size_t>(note - 1)]);
    // A slide needs something sounding to slide from. Then the voice plays on and just the target
    // changes; with a silent channel the cell starts an ordinary note.
    if (portamento && ch.sample && voices_[c].active) {
        // The tuning comes from the sample that keeps playing, not from the one the new note maps
        // to.
        if (sample) ch.targetPeriod = NotePeriod(note - 1 + ch.sample->relativeNote, ch.finetune);
    } else {
        ch.note = note;
        ch.sample = sample;
        ch.finetune = sample ? sample->finetune : 0;
        // Effect E5 overrides the sample's tuning: the nibble 8 means none, 0 gives -128 and 15
        // gives 112.
        if (ch.effect == kExtended && (ch.param >> 4) == 5) ch.finetune = ((ch.param & 15) - 8) * 16;
        ch.realNote = note - 1 + (sample ? sample->relativeNote : 0);
        // The target is set along with the period, so a later tone portamento does not pull
        // towards an older note.
        ch.period = ch.targetPeriod = NotePeriod(ch.realNote, ch.finetune);
        if ((ch.waveControl & 0x0F) < 4) ch.vibratoPosition = 0;
        if ((ch.waveControl & 0xF0) < 64) ch.tremoloPosition = 0;
        ch.vibratoDelta = 0;
        ch.retrigCount = 0;
        ch.keyOn = true;
        // Has to come before the voice is cleared below: it copies the old sound to the spare
        // voice, so the new note can start without cutting it off.
        HandOver(c);
        Voice& v = voices_[c];
        v = Voice{};
        // The data must hold at least one value more than the length, because interpolation at the
        // last frame also reads the one after it.
        if (sample && sample->length > 0 && sample->data.size() > sample->length) {
            std::int64_t offset = 0;
            if (ch.effect == kSampleOffset)
                offset = std::int64_t(Memo(ch.effectMemory[kMemSampleOffset], ch.param)) * 256;
            // An offset past the end wraps into a loop; a sample without one stays silent.
            if (offset < sample->length || sample->loopMode != kLoopNone) {
                v.sample = sample;
                // The parameter counts blocks of 256 frames: 0x10 starts at frame 4096, here
                // turned into fixed point.
                v.position = offset * kOne;
                v.active = true;
                // Brings an offset beyond the loop end back into the loop, and ends the voice if
                // the loop turns out to be empty.
                WrapVoice(v);
            }
        }
    }
    // A note without an instrument keeps the channel's volume, panning and fadeout. With one they
    // restart, also when the note is a portamento target. This comes after the sample offset is
    // read, since StartNote wipes that memory too.
    if (instrument > 0 && ch.sample) {
        StartNote(ch, *ch.sample);
        ch.keyOn = true;
        ch.envelopesStarted = false;
        ch.autoVibratoPosition = ch.autoVibratoAmp = 0;
        ch.globalSlide = ch.panSlide = ch.multiRetrig = ch.tremor = ch.extraFineUp = ch.extraFineDown = 0;
        ch.tremorMute = false;
    }
}

// Key off releases the envelopes and starts the fadeout; without a volume envelope it silences the
// note until the next one.
void Replayer::KeyOff(Channel& ch) {
    // Clearing the flag is enough: AdvanceEnvelope stops holding at the sustain point,
    // UpdateEnvelopes begins the fadeout, and UpdateVoice mutes notes without a volume envelope.
    ch.keyOn = false;
}

// The upward nibble wins when both are given: 0x25 raises the volume by 2 and ignores the 5.
void Replayer::VolumeSlide(Channel& ch, int param) {
    if (param >> 4) {
        ch.volume = std::min(ch.volume + (param >> 4), 64);
    } else {
        ch.volume = std::max(ch.volume - (param & 15), 0);
    }
}

// Reads the waveform first and moves on afterwards, within 64 positions. At speed 4 a full swing
// takes 16 ticks.
void Replayer::VibratoStep(Channel& ch, int depth) {
    ch.vibratoDelta = WaveDelta(ch.waveControl & 3, ch.vibratoPosition, depth);
    ch.vibratoPosition = (ch.vibratoPosition + ch.vibratoSpeed) & 63;
}

void Replayer::TremoloStep(Channel& ch) {
    ch.tremoloDelta = WaveDelta((ch.waveControl >> 4) & 3, ch.tremoloPosition, ch.tremoloDepth);
    ch.tremoloPosition = (ch.tremoloPosition + ch.tremoloSpeed) & 63;
}

void Replayer::PortamentoTowardTarget(Channel& ch) {
    // A target of 0 means no note has set one yet, so the period is left alone.
    if (ch.targetPeriod > 0)
        ch.period = TonePortamentoStep(ch.period, ch.targetPeriod, ch.tonePortamentoSpeed);
    // Tells UpdateVoice that glissando rounding applies in this tick, even if the target has
    // already been reached.
    ch.portamentoTick = true;
}

// Handles what happens once per row. Slides that run over the row only store their parameter here,
// and ApplyTickEffect moves them on the later ticks; the fine variants act at once and are done.
void Replayer::ApplyTickZeroEffect(int c) {
    Channel& ch = channels_[c];
    const int param = ch.param, x = param >> 4, y = param & 15;
    switch (ch.effect) {
        case kPortaUp:
            Memo(ch.effectMemory[kMemPortaUp], param);
            break;
        case kPortaDown:
            Memo(ch.effectMemory[kMemPortaDown], param);
            break;
        case kTonePorta:
            if (param) ch.tonePortamentoSpeed = param;
            break;
        case kVibrato:
            if (x) ch.vibratoSpeed = x;
            if (y) ch.vibratoDepth = y;
            break;
        case kTonePortaVolumeSlide:
        case kVibratoVolumeSlide:
        case kVolumeSlide:
            Memo(ch.effectMemory[kMemVolumeSlide], param);
            break;
        case kTremolo:
            if (x) ch.tremoloSpeed = x;
            if (y) ch.tremoloDepth = y;
            break;
        case kSetPanning:
            ch.panning = param;
            break;
        case kPositionJump:
            jumpOrder_ = param;
            break;
        case kSetVolume:
            ch.volume = std::min(param, 64);
            ch.tremorMute = false;
            break;
        case kPatternBreak:
            // The parameter is read as two decimal digits: 0x32 means row 32, not 50.
            breakRow_ = x * 10 + y;
            break;
        case kExtended:
            switch (x) {
                case 0x1:
                    ch.period =
                        std::max(ch.period - 4 * Memo(ch.effectMemory[kMemFinePortaUp], y), kMinPeriod);
                    break;
                case 0x2:
                    ch.period =
                        std::min(ch.period + 4 * Memo(ch.effectMemory[kMemFinePortaDown], y), kMaxPeriod);
                    break;
                case 0x3:
                    ch.glissando = y != 0;
                    break;
                case 0x4:
                    // The low nibble holds the vibrato waveform and the high one the tremolo
                    // waveform, so each effect keeps the other's half.
                    ch.waveControl = (ch.waveControl & 0xF0) | y;
                    break;
                case 0x6:
                    if (y == 0) {
                        // The loop start stays with the channel. For E62 the first arrival sets
                        // the count to 2 and goes back, the second lowers it to 1 and goes back,
                        // the third reaches 0 and continues, so the section plays three times.
                        ch.loopRow = row_;
                    } else if (ch.loopCount == 0) {
                        ch.loopCount = y;
                        loopRow_ = ch.loopRow;
                    } else if (--ch.loopCount > 0) {
                        loopRow_ = ch.loopRow;
                    }
                    break;
                case 0x7:
                    ch.waveControl = (ch.waveControl & 0x0F) | y << 4;
                    break;
                case 0x8:
                    ch.panning = y * 16;
                    break;
                case 0xA:
                    ch.volume = std::min(ch.volume + Memo(ch.effectMemory[kMemFineVolumeUp], y), 64);
                    break;
                case 0xB:
                    ch.volume = std::max(ch.volume - Memo(ch.effectMemory[kMemFineVolumeDown], y), 0);
                    break;
                case 0xC:
                    // Other values wait for their tick in ApplyTickEffect, which is not run on
                    // tick 0.
                    if (y == 0) ch.volume = 0;
                    break;
                case 0xE:
                    // The first channel with a non-zero delay decides, and later ones are ignored.
                    if (patternDelay_ == 0) patternDelay_ = y;
                    break;
                default:  // E0 (filter), E5 (with the note), E9 and ED (later ticks), EF: nothing now
                    break;
            }
            break;
        case kSpeed:
            // Zero stops the song, 1 to 31 set the ticks per row, and larger values set the tempo.
            if (param == 0) {
                Stop();
            } else if (param < 32) {
                speed_ = param;
            } else {
                bpm_ = param;
                // Recomputed at once, because this same tick already takes its length and its ramp
                // limit from it.
                tickFrames_ = TickLength(bpm_);
            }
            break;
        case kGlobalVolume:
            globalVolume_ = std::min(param, 64);
            break;
        case kGlobalVolumeSlide:
            Memo(ch.globalSlide, param);
            break;
        case kKeyOffEffect:
            if (param == 0) KeyOff(ch);
            break;
        case kEnvelopePosition:
            ch.volumeEnvelopePosition = ch.panningEnvelopePosition = param;
            // Without this the next envelope update would step past the requested position before
            // reading it.
            ch.envelopesStarted = false;
            break;
        case kPanningSlide:
            Memo(ch.panSlide, param);
            break;
        case kMultiRetrig:
            // The two nibbles are remembered separately, so a row may change the interval and keep
            // the volume change.
            if (x) ch.multiRetrig = (ch.multiRetrig & 0x0F) | x << 4;
            if (y) ch.multiRetrig = (ch.multiRetrig & 0xF0) | y;
            break;
        case kTremor:
            Memo(ch.tremor, param);
            break;
        case kExtraFinePorta:
            // The amount is used as it is, a quarter of the step of the fine slides above.
            if (x == 1) ch.period = std::max(ch.period - Memo(ch.extraFineUp, y), kMinPeriod);
            if (x == 2) ch.period = std::min(ch.period + Memo(ch.extraFineDown, y), kMaxPeriod);
            break;
        default:
            break;
    }
}

void Replayer::ApplyTickEffect(int c) {
    Channel& ch = channels_[c];
    // Under a pattern delay the count runs past the speed, and the remainder makes each repeat act
    // like the row's own ticks: at speed 6, tick 8 is treated as tick 2.
    const int t = tick_ % std::max(speed_, 1);
    if (t == 0) return;  // a row repeated by a pattern delay starts without a new tick 0
    // The offset lasts for one tick unless a vibrato below renews it; otherwise the pitch would
    // stay bent after the vibrato.
    ch.vibratoDelta = 0;
    if (ch.delayTick == t) {
        RowNote(c);
        // Cleared so that the repeats of a pattern delay do not play the note again.
        ch.delayTick = -1;
    }
    const int v = ch.cellVolume;
    // Lower values set the volume, which RowNote has already done.
    if (v >= 0x60) {
        ApplyVolumeColumn(ch, v, t);
        if ((v >> 4) == 0xB) VibratoStep(ch, ch.vibratoDepth);
        if ((v >> 4) == 0xF) PortamentoTowardTarget(ch);
    }
    const int param = ch.param, x = param >> 4, y = param & 15;
    switch (ch.effect) {
        case kArpeggio:
            // Cycles through the base note, x and y: parameter 0x47 gives 4, 7, 0, 4, 7 semitones
            // on ticks 1 to 5.
            if (param) ch.arpeggioSemis = t % 3 == 1 ? x : t % 3 == 2 ? y : 0;
            break;
        case kPortaUp:
            ch.period = std::max(ch.period - 4 * ch.effectMemory[kMemPortaUp], kMinPeriod);
            break;
        case kPortaDown:
            ch.period = std::min(ch.period + 4 * ch.effectMemory[kMemPortaDown], kMaxPeriod);
            break;
        case kTonePorta:
            PortamentoTowardTarget(ch);
            break;
        case kVibrato:
            VibratoStep(ch, ch.vibratoDepth);
            break;
        case kTonePortaVolumeSlide:
            PortamentoTowardTarget(ch);
            VolumeSlide(ch, ch.effectMemory[kMemVolumeSlide]);
            break;
        case kVibratoVolumeSlide:
            VibratoStep(ch, ch.vibratoDepth);
            VolumeSlide(ch, ch.effectMemory[kMemVolumeSlide]);
            break;
        case kTremolo:
            TremoloStep(ch);
            break;
        case kVolumeSlide:
            VolumeSlide(ch, ch.effectMemory[kMemVolumeSlide]);
            break;
        case kExtended:
            // E93 at speed 6 restarts the sample on tick 3. The check on y also guards the
            // remainder against division by zero.
            if (x == 0x9 && y && t % y == 0) {
                if (ch.sample && ch.sample->length > 0) {
                    // As with a new note, the old sound moves to the spare voice before the
                    // restart. Pitch, volume and envelopes go on unchanged.
                    HandOver(c);
                    voices_[c] = Voice{};
                    voices_[c].sample = ch.sample;
                    voices_[c].active = ch.sample->data.size() > ch.sample->length;
                }
            } else if (x == 0xC && t == y) {
                ch.volume = 0;
            }
            break;
        case kGlobalVolumeSlide:
            if (ch.globalSlide >> 4) {
                globalVolume_ = std::min(globalVolume_ + (ch.globalSlide >> 4), 64);
            } else {
                globalVolume_ = std::max(globalVolume_ - (ch.globalSlide & 15), 0);
            }
            break;
        case kKeyOffEffect:
            if (t == param) KeyOff(ch);
            break;
        case kPanningSlide:
            if (ch.panSlide >> 4) {
                ch.panning = std::max(ch.panning - (ch.panSlide >> 4), 0);
            } else {
                ch.panning = std::min(ch.panning + (ch.panSlide & 15), 255);
            }
            break;
        case kMultiRetrig: {
            const int interval = ch.multiRetrig & 15;
            // The count carries over from row to row and restarts with a new note, so the interval
            // need not fit into one row.
            if (interval && ++ch.retrigCount >= interval) {
                ch.retrigCount = 0;
                ch.volume = std::clamp(RetrigVolume(ch.volume, ch.multiRetrig >> 4), 0, 64);
                if (ch.sample && ch.sample->length > 0) {
                    HandOver(c);
                    voices_[c] = Voice{};
                    voices_[c].sample = ch.sample;
                    voices_[c].active = ch.sample->data.size() > ch.sample->length;
                }
            }
            break;
        }
        case kTremor: {
            const int on = (ch.tremor >> 4) + 1, off = (ch.tremor & 15) + 1;
            // Parameter 0x21 sounds for 3 ticks and mutes for 2. The count is not reset per row,
            // so the pattern runs on evenly across rows.
            ch.tremorMute = ch.tremorCount % (on + off) >= on;
            ++ch.tremorCount;
            break;
        }
        default:
            break;
    }
}

void Replayer::UpdateEnvelopes(Channel& ch) {
    const ModuleInstrument* inst = ch.instrument;
    if (!inst) return;
    // Each tick after a note's first moves the envelopes on, then reads them.
    const bool advance = ch.envelopesStarted;
    ch.envelopesStarted = true;
    // An envelope that is switched off leaves the neutral 64 or 32 from StartNote in place.
    if (inst->volume.type & 1) {
        if (advance) AdvanceEnvelope(inst->volume, ch.volumeEnvelopePosition, ch.keyOn);
        ch.envelopeVolume = std::clamp(EnvelopeValue(inst->volume, ch.volumeEnvelopePosition), 0, 64);
    }
    if (inst->panning.type & 1) {
        if (advance) AdvanceEnvelope(inst->panning, ch.panningEnvelopePosition, ch.keyOn);
        ch.envelopePanning = std::clamp(EnvelopeValue(inst->panning, ch.panningEnvelopePosition), 0, 64);
    }
    // The fadeout runs after key off for instruments with a volume envelope (without one, key off
    // silences the note at once).
    if (!ch.keyOn && (inst->volume.type & 1))
        ch.fadeoutVolume = std::max<int>(ch.fadeoutVolume - static_cast<int>(inst->fadeout), 0);
    if (inst->vibratoDepth) {
        // Eight fraction bits let the depth grow in small steps. With depth 8 and sweep 16 the
        // full value is 2048, reached by adding 128 on 16 ticks; key off freezes the growth where
        // it stands.
        const int full = inst->vibratoDepth << 8;
        if (inst->vibratoSweep == 0) {
            ch.autoVibratoAmp = full;
        } else if (ch.keyOn) {
            ch.autoVibratoAmp = std::min(ch.autoVibratoAmp + full / inst->vibratoSweep, full);
        }
        ch.autoVibratoPosition = (ch.autoVibratoPosition + inst->vibratoRate) & 255;
    }
}

int Replayer::NotePeriod(int realNote, int finetune) const {
    // In linear mode a semitone is 64 units and a finetune of 128 equals one semitone. Real note
    // 48 without finetune gives 4608, which LinearFrequency turns into 8363 Hz.
    if (song_.flags & 1) return std::clamp(7680 - realNote * 64 - finetune / 2, kMinPeriod, kMaxPeriod);
    // Here the period halves with each octave: real note 48 gives 27392 / 16 = 1712, close to the
    // same 8363 Hz.
    const double p = 27392.0 * std::pow(2.0, -(realNote + finetune / 128.0) / 12.0);
    return std::clamp(static_cast<int>(std::lround(p)), kMinPeriod, kMaxPeriod);
}

int Replayer::GlissandoPeriod(int period, int finetune) const {
    if (song_.flags & 1) {
        // Inverts NotePeriod and rounds to the nearest semitone. With no finetune, period 4590
        // gives 48.28, hence note 48 and period 4608.
        const int note = static_cast<int>(std::lround((7680.0 - finetune / 2 - period) / 64.0));
        return NotePeriod(note, finetune);
    }
    const int note = static_cast<int>(std::lround(12.0 * std::log2(27392.0 / period) - finetune / 128.0));
    return NotePeriod(note, finetune);
}

double Replayer::PeriodFrequency(int period) const {
    return (song_.flags & 1) ? LinearFrequency(period) : AmigaFrequency(period);
}

void Replayer::UpdateVoice(int c) {
    Channel& ch = channels_[c];
    // Rounding affects only what is heard. The channel's own period keeps sliding in fine steps,
    // otherwise slow slides would snap back to the same semitone on each tick.
    int period = ch.portamentoTick && ch.glissando ? GlissandoPeriod(ch.period, ch.finetune) : ch.period;
    period += ch.vibratoDelta;
    if (ch.instrument && ch.instrument->vibratoDepth)
        period +=
            AutoVibratoValue(ch.instrument->vibratoType, ch.autoVibratoPosition) * ch.autoVibratoAmp >> 14;
    if (ch.arpeggioSemis) {
        // A semitone is a fixed distance in linear mode but a ratio in the other, so arpeggio is
        // added to one and multiplied into the other.
        period = (song_.flags & 1)
                     ? period - 64 * ch.arpeggioSemis
                     : static_cast<int>(std::lround(period * std::pow(2.0, -ch.arpeggioSemis / 12.0)));
    }
    // Vibrato and arpeggio go into this separate value, so they do not build up in the channel's
    // period from tick to tick.
    ch.outPeriod = std::clamp(period, kMinPeriod, kMaxPeriod);
    // Limits the tremolo so that volume plus tremolo stays within 0..64 while the channel's volume
    // itself is unchanged.
    const int tremolo = std::clamp(ch.volume + ch.tremoloDelta, 0, 64) - ch.volume;
    const bool released = !ch.keyOn && !(ch.instrument && (ch.instrument->volume.type & 1));
    ch.finalVolume = ch.tremorMute || released ? 0.0
                                               : VoiceVolume(ch.volume, tremolo, ch.envelopeVolume,
                                                             ch.fadeoutVolume, globalVolume_);
    ch.finalPanning = VoicePanning(ch.panning, ch.envelopePanning);

    Voice& v = voices_[c];
    // The values above are computed even for a silent channel, since View reports them.
    if (!v.active) return;
    v.step = static_cast<std::int64_t>(VoiceStep(PeriodFrequency(ch.outPeriod)));
    // At full volume and panning 128 this is 127.5 * 128 / 255 / 256 = 0.25.
    const float left = static_cast<float>(LeftGain(ch.finalVolume, ch.finalPanning) / 256.0);
    const float right = static_cast<float>(RightGain(ch.finalVolume, ch.finalPanning) / 256.0);
    // A ramp still under way is aimed afresh even at the same target, so that it fits the length
    // of this tick.
    if (left != v.targetLeft || right != v.targetRight || v.rampLeft > 0) {
        // Gains glide over a few frames instead of jumping, which would click. The ramp is kept
        // within one tick so it can finish before the next change.
        const int frames = std::max(1, std::min(kRampFrames, tickFrames_));
        v.targetLeft = left;
        v.targetRight = right;
        v.stepLeft = (left - v.left) / frames;
        v.stepRight = (right - v.right) / frames;
        v.rampLeft = frames;
    }
}

// A sounding voice passes its sound to the channel's spare voice, which fades it out.
void Replayer::HandOver(int c) {
    Voice& v = voices_[c];
    if (!v.active) return;
    Voice& spare = voices_[SpareVoice(c)];
    // Replaces whatever the spare voice was still fading, so a channel has at most one old sound
    // beneath its current one.
    spare = v;
    spare.targetLeft = spare.targetRight = 0;
    spare.stepLeft = -spare.left / kRampFrames;
    spare.stepRight = -spare.right / kRampFrames;
    spare.rampLeft = kRampFrames;
    spare.stopAfterRamp = true;
    // Callers may now overwrite the channel's voice; the copy keeps its position, step and gain
    // and fades over kRampFrames.
    v.active = false;
}

ChannelView Replayer::View(int channel) const {
    ChannelView view;
    // A channel outside the song gets the view's default values rather than an error.
    if (channel < 0 || channel >= channelCount_) return view;
    const Channel& ch = channels_[channel];
    // A sound that is only fading out on the spare voice does not count.
    view.sounding = voices_[channel].active;
    view.period = ch.outPeriod;
    view.frequency = PeriodFrequency(ch.outPeriod);
    view.volume = ch.finalVolume;
    view.panning = ch.finalPanning;
    view.instrument = ch.instrumentNumber;
    view.note = ch.note;
    return view;
}

// ---- voices

// Keeps a voice's position inside its sample: forward loops wrap, ping-pong loops reflect, a sample
// without a loop ends. False when the voice ended.
bool Replayer::WrapVoice(Voice& v) {
    const ModuleSample& s = *v.sample;
    const std::int64_t length = std::int64_t(s.length) * kOne;
    const std::int64_t loopStart = std::int64_t(s.loopStart) * kOne;
    const std::int64_t loopEnd =
        std::min<std::int64_t>(std::int64_t(s.loopStart) + s.loopLength, s.length) * kOne;
    // A loop without length is treated as no loop, which also keeps the remainders below from
    // dividing by zero.
    const bool loops = s.loopMode != kLoopNone && loopEnd > loopStart;
    if (!loops) {
        if (v.position >= length) v.active = false;
        return v.active;
    }
    const std::int64_t span = loopEnd - loopStart;
    const std::int64_t pos = v.position;
    if (s.loopMode == kLoopPingPong) {
        std::int64_t offset;
        // A forward voice still ahead of the loop start falls through and plays the lead-in first.
        if (v.backwards && pos < loopStart) {
            offset = loopStart - pos;
        } else if (!v.backwards && pos >= loopEnd) {
            offset = pos - loopStart;
        } else {
            return true;
        }
        // One round trip is twice the span. For a loop from 100 to 200, a forward position of 210
        // gives 110, so the voice turns back at 190; a backward 95 gives 5 and goes forward at
        // 105. The remainder also covers steps that cross the loop several times.
        const std::int64_t t = offset % (2 * span);
        v.backwards = t >= span;
        v.position = t < span ? loopStart + t : loopStart + 2 * span - t;
        return true;
    }
    if (pos >= loopEnd) v.position = loopStart + (pos - loopStart) % span;
    return true;
}

// Moves a voice on without making sound, for Seek. Ramps count as finished, so gains land on their
// targets and voices that were fading out are dropped.
void Replayer::AdvanceVoice(Voice& v, std::int64_t frames) {
    if (!v.active) return;
    v.left = v.targetLeft;
    v.right = v.targetRight;
    v.rampLeft = 0;
    if (v.stopAfterRamp) {
        v.active = false;
        return;
    }
    const std::int64_t move = v.step * frames;
    v.position += v.backwards ? -move : move;
    // Loops and reflections are worked out in one go, however far the voice has moved.
    WrapVoice(v);
}

void Replayer::Mix(float* mix, int frames) {
    std::memset(mix, 0, sizeof(float) * 2 * static_cast<std::size_t>(frames));
    for (Voice& v : voices_) {
        // The ramp must be done as well: a voice with zero gain may be just starting to fade in.
        if (v.active && v.rampLeft == 0 && v.left == 0.0f && v.right == 0.0f) {
            // Silent: the position moves on without mixing.
            v.position += (v.backwards ? -v.step : v.step) * frames;
            WrapVoice(v);
            continue;
        }
        int done = 0;
        while (v.active && done < frames) {
            // Each pass of this loop mixes one run that stays inside the sample, so the position
            // is put back in range before the next run and the inner loops need no bounds test.
            if (!WrapVoice(v)) break;
            const ModuleSample& s = *v.sample;
            const std::int16_t* data = s.data.data();
            const std::int64_t loopStart = std::int64_t(s.loopStart) * kOne;
            const std::int64_t loopEnd =
                std::min<std::int64_t>(std::int64_t(s.loopStart) + s.loopLength, s.length) * kOne;
            const bool loops = s.loopMode != kLoopNone && loopEnd > loopStart;
            // A looping voice reads up to its loop end; what follows in the sample is not played.
            const std::int64_t end = loops ? loopEnd : std::int64_t(s.length) * kOne;
            const std::int64_t step = v.step;
            std::int64_t pos = v.position;
            // Frames before the position leaves the part of the sample it plays (at least 1 once
            // wrapped).
            const std::int64_t room =
                v.backwards ? (pos - loopStart) / step + 1 : (end - pos + step - 1) / step;
            int n = static_cast<int>(std::min<std::int64_t>(room, frames - done));
            // The run also ends with the ramp, so the frames after it take the simpler loop with
            // fixed gains.
            if (v.rampLeft > 0) n = std::min(n, v.rampLeft);
            float* out = mix + 2 * done;
            const std::int64_t dir = v.backwards ? -step : step;
            if (v.rampLeft > 0) {
                float l = v.left, r = v.right;
                for (int i = 0; i < n; ++i) {
                    // The high 32 bits select the sample frame and the low 32 bits weight it
                    // against the next one.
                    const std::int64_t idx = pos >> 32;
                    const float frac = static_cast<float>(pos & 0xFFFFFFFF) * (1.0f / 4294967296.0f);
                    const float a = data[idx];
                    const float x = a + (data[idx + 1] - a) * frac;
                    // The gain moves before it is used, so the last frame of the ramp already
                    // sounds at the target.
                    l += v.stepLeft;
                    r += v.stepRight;
                    out[2 * i] += x * l;
                    out[2 * i + 1] += x * r;
                    pos += dir;
                }
                v.rampLeft -= n;
                if (v.rampLeft == 0) {
                    // Sets the exact target to drop the rounding error of the additions. Without
                    // it a voice faded to zero might miss the test for silence above.
                    l = v.targetLeft;
                    r = v.targetRight;
                    if (v.stopAfterRamp) v.active = false;
                }
                v.left = l;
                v.right = r;
            } else {
                const float l = v.left, r = v.right;
                for (int i = 0; i < n; ++i) {
                    const std::int64_t idx = pos >> 32;
                    const float frac = static_cast<float>(pos & 0xFFFFFFFF) * (1.0f / 4294967296.0f);
                    const float a = data[idx];
                    const float x = a + (data[idx + 1] - a) * frac;
                    out[2 * i] += x * l;
                    out[2 * i + 1] += x * r;
                    pos += dir;
                }
            }
            // May now lie past the end or before the loop start; the next WrapVoice corrects it or
            // ends the voice.
            v.position = pos;
            done += n;
        }
    }
}

// Fills the buffer piece by piece, as a tick can end anywhere in it. Each frame is two values,
// left and right, so the pointer moves by 2 * n.
void Replayer::Render(std::int16_t* out, int frames) {
    while (frames > 0) {
        const int n = RenderTick(out, frames);
        out += 2 * n;
        frames -= n;
    }
}

int Replayer::RenderTick(std::int16_t* out, int maxFrames) {
    if (maxFrames <= 0) return 0;
    if (tickLeft_ <= 0) ProcessTick();
    // A piece ends at the tick boundary at the latest, because pitch and gains change there. What
    // is left of a tick is carried over to the next call, so the buffer size does not shift the
    // timing.
    const int n = std::min({maxFrames, tickLeft_, kBlockFrames});
    Mix(mix_.data(), n);
    for (int i = 0; i < 2 * n; ++i) {
        const float x = mix_[static_cast<std::size_t>(i)];
        // Sums beyond 16 bits are held at the limits before the conversion, which would otherwise
        // turn loud peaks into wrong values.
        out[i] = static_cast<std::int16_t>(x >= 32767.0f    ? 32767
                                           : x <= -32768.0f ? -32768
                                                            : static_cast<int>(x));
    }
    tickLeft_ -= n;
    framesPlayed_ += n;
    return n;
}

// Gets to a frame by playing the song from its start with the real tick processing but no mixing,
// since speed, volumes and effect memories depend on all rows before. The cost grows with the
// distance, and a frame of zero or less is just a restart.
void Replayer::Seek(std::int64_t frame) {
    Restart();
    while (framesPlayed_ < frame) {
        if (Finished()) {  // silence from here on
            framesPlayed_ = frame;
            break;
        }
        if (tickLeft_ <= 0) ProcessTick();
        // The last step may end inside a tick; the rest stays in tickLeft_ and rendering continues
        // from there.
        const int n = static_cast<int>(std::min<std::int64_t>(tickLeft_, frame - framesPlayed_));
        for (Voice& v : voices_) AdvanceVoice(v, n);
        tickLeft_ -= n;
        framesPlayed_ += n;
    }
}

}  // namespace sound
