// The song replayer: a tick routine that walks the orders and patterns of a loaded tracker song and
// applies its notes and effects per channel, and a mixer that renders the voices as 44.1 kHz stereo
// 16-bit samples with linear interpolation and volume ramping. Timing, pitch, waveforms, volume and
// panning come from the replay computations of tracker.h.
//
// The replayer reads the song it is given and never changes it; the song must outlive it. Rendering
// allocates nothing, takes bounded time per call and is safe to run on an audio thread.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/module_song.h"
#include "sound/tracker.h"

namespace sound {

inline constexpr int kMaxChannels = 32;               // channels beyond these are not played
inline constexpr int kVoiceCount = 2 * kMaxChannels;  // a voice per channel and its spare
inline constexpr int kRampFrames = 128;               // volume changes glide over this many frames

// What a channel sounds like after the tick just processed.
struct ChannelView {
    bool sounding = false;  // a voice with a sample is playing
    double frequency = 0;   // Hz, vibrato, arpeggio and auto-vibrato included
    int period = 0;         // final period
    double volume = 0;      // final volume, 0..255 scale (VoiceVolume)
    int panning = 128;      // final panning 0..255
    int instrument = 0;     // 1-based, 0 none
    int note = 0;           // last note played, 1..96
};

struct ReplayOptions {
    // On the first loop back (a row played again outside a pattern loop, or the song's end) the
    // song stops: the voices fade out over kRampFrames and everything after is silence.
    bool stopAtEnd = false;
};

class Replayer {
  public:
    explicit Replayer(const ModuleSong& song, ReplayOptions options = {});

    // Back to the start of the song (order 0, row 0, the song's tempo and BPM).
    void Restart();

    // Renders `frames` stereo frames (left, right interleaved) into `out`.
    void Render(std::int16_t* out, int frames);
    // Renders up to the end of the current tick (processing a new tick first when the last one is
    // done), at most `maxFrames`; returns the frames written. The channel views then describe the
    // tick just processed.
    int RenderTick(std::int16_t* out, int maxFrames);

    // Moves to `frame` (output frames since the start) without mixing: ticks are processed and
    // voices advanced, so notes that are still sounding there continue from the right place.
    void Seek(std::int64_t frame);
    // Starts at a song position: order entry `order`, row `row`, with the song's tempo and BPM and
    // every channel silent.
    void StartAt(int order, int row);

    // True once the song looped back (or stopped, with stopAtEnd); stays true.
    bool Ended() const { return ended_; }
    // With stopAtEnd: the song stopped and its last voices have faded out.
    bool Finished() const { return stopped_ && !AnyVoice(); }

    // Frames of the current tick not yet rendered.
    int TickFramesLeft() const { return tickLeft_; }
    int Order() const { return order_; }
    int Row() const { return row_; }
    int Tick() const { return tick_; }
    int Speed() const { return speed_; }
    int Bpm() const { return bpm_; }
    int GlobalVolume() const { return globalVolume_; }
    std::int64_t FramesPlayed() const { return framesPlayed_; }
    int Channels() const { return channelCount_; }
    ChannelView View(int channel) const;

  private:
    struct Voice {
        const ModuleSample* sample = nullptr;
        std::int64_t position = 0;  // 32.32 samples
        std::int64_t step = 0;      // 32.32 samples per frame, above 0
        bool backwards = false;
        bool active = false;
        float left = 0, right = 0;              // current gains
        float targetLeft = 0, targetRight = 0;  // where a ramp ends
        float stepLeft = 0, stepRight = 0;      // per-frame ramp
        int rampLeft = 0;                       // frames of ramp to go
        bool stopAfterRamp = false;             // silence ends the voice
    };

    struct Channel : ChannelState {
        const ModuleInstrument* instrument = nullptr;
        const ModuleSample* sample = nullptr;
        int instrumentNumber = 0;  // 1-based as in the pattern
        int note = 0;              // 1..96 last note
        int realNote = 0;          // 0-based, relative note included
        int finetune = 0;
        int period = 0;  // base period (slides and portamento act on it)
        int targetPeriod = 0;
        int outPeriod = 0;  // final period of the tick
        int vibratoDelta = 0, tremoloDelta = 0, arpeggioSemis = 0;
        bool keyOn = false;
        bool envelopesStarted = false;  // the envelopes were read since the note started
        bool glissando = false;
        bool tremorMute = false;
        int tremorCount = 0;
        int retrigCount = 0;
        int autoVibratoPosition = 0, autoVibratoAmp = 0;
        int tremoloSpeed = 0, tremoloDepth = 0;
        // Memories of the effects without a slot in effectMemory.
        int globalSlide = 0, panSlide = 0, multiRetrig = 0, tremor = 0, extraFineUp = 0, extraFineDown = 0;
        int loopRow = 0, loopCount = 0;
        // The row being played.
        int cellNote = 0, cellInstrument = 0, cellVolume = 0, effect = 0, param = 0;
        int delayTick = -1;           // note delay: the tick the row's note starts on
        bool portamentoTick = false;  // tone portamento moved the period this tick
        double finalVolume = 0;
        int finalPanning = 128;
    };

    bool AnyVoice() const;
    void ResetChannels();
    bool FindPlayableRow();
    void ProcessTick();
    void StartRow();
    void AdvanceRow();
    bool MoveTo(int order, int row);
    void RowNote(int c);
    void TriggerNote(int c, int note, int instrument, bool portamento);
    void ApplyTickZeroEffect(int c);
    void ApplyTickEffect(int c);
    void VolumeSlide(Channel& ch, int param);
    void VibratoStep(Channel& ch, int depth);
    void TremoloStep(Channel& ch);
    void PortamentoTowardTarget(Channel& ch);
    void KeyOff(Channel& ch);
    void UpdateEnvelopes(Channel& ch);
    void UpdateVoice(int c);
    int NotePeriod(int realNote, int finetune) const;
    int GlissandoPeriod(int period, int finetune) const;
    double PeriodFrequency(int period) const;
    void HandOver(int c);
    void Mix(float* mix, int frames);
    void AdvanceVoice(Voice& v, std::int64_t frames);
    bool WrapVoice(Voice& v);
    void MarkVisited();
    bool Visited(int order, int row) const;
    void Stop();

    const ModuleSong& song_;
    ReplayOptions options_;
    int channelCount_ = 0;
    int songLength_ = 0;
    Channel channels_[kMaxChannels];
    Voice voices_[kVoiceCount];

    int order_ = 0, row_ = 0, tick_ = 0;
    int pattern_ = 0, rows_ = 0;
    int speed_ = 6, bpm_ = 125, globalVolume_ = 64;
    int tickFrames_ = 0, tickLeft_ = 0;
    bool started_ = false;  // a tick has been processed at the current position
    int rowTicks_ = 0;      // ticks of this row, pattern delay included
    int patternDelay_ = 0;
    int jumpOrder_ = -1, breakRow_ = -1;  // a jump or break queued for the end of the row
    int loopRow_ = -1;                    // a pattern loop queued for the end of the row
    bool ended_ = false, stopped_ = false;
    std::int64_t framesPlayed_ = 0;

    std::vector<std::uint64_t> visited_;   // one bit per (order, row)
    std::vector<std::int64_t> rowOffset_;  // first bit of each order entry
    std::vector<float> mix_;               // stereo float mix of one block
};

}  // namespace sound
