// The interactive shell's window-system services over SDL2: the start-up dialog, window placement,
// events, cursor hiding and music playback.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace os {

enum class StartChoice { kFullscreen, kWindowed, kNoDialog };

// Modal message box captioned "KALVEN DEMO" with the buttons "1280x720 Fullscreen" and
// "1280x720 Windowed". Closing it without a button shows it again. kNoDialog when no box can be
// shown at all (no display).
StartChoice ShowStartDialog();

// The keys the player's transport listens to.
enum class Key { kNone, kSpace, kLeft, kRight, kPageUp, kPageDown, kHome, kComma, kPeriod, kF, kI, kO, kL };

struct WindowEvent {
    bool quit = false;     // Escape, or the window closed
    Key key = Key::kNone;  // a transport key went down (held keys repeat, except Space, Home, F, I, O and L)
    bool exposed = false;  // the window's picture must be drawn again
    std::uint32_t lostAudioDevice = 0;  // the id of an output device that went away (unplugged, its server gone)
};

// Fetches and handles one waiting SDL event. False when none was waiting.
bool PollWindowEvent(WindowEvent* event);

void HideCursor();

// Places `sdlWindow` centred on its display: x = trunc((screen width - width) * 0.5),
// y = (screen height - height) / 2; then shows it on top.
void PlaceCentredAndShow(void* sdlWindow, int width, int height);

// Music through SDL audio, asynchronously: one piece of decoded PCM played once, or a stream of
// 44.1 kHz stereo 16-bit frames that a callback renders on SDL's audio thread.
class Music {
  public:
    Music() = default;
    ~Music();
    Music(const Music&) = delete;
    Music& operator=(const Music&) = delete;
    // Starts playing interleaved 16-bit `samples` of `channels` channels at `sampleRate` Hz (SDL
    // converts them to what the device takes). False with `error` set when no audio device can be
    // opened; the caller then carries on in silence.
    bool Start(std::span<const std::int16_t> samples, int sampleRate, int channels, std::string* error);
    // Starts streaming: `fill(frames, count)` writes `count` interleaved stereo frames each time the
    // device wants more. It runs on the audio thread and must return quickly. False with `error` set
    // when no audio device can be opened.
    using Fill = std::function<void(std::int16_t* frames, int count)>;
    bool StartStream(Fill fill, std::string* error);
    bool Playing() const { return device_ != 0; }
    // Holds or resumes playback where it is.
    void Pause(bool paused);
    // Played music: drops what is still queued and queues `samples` (same rate and channels) instead.
    bool Requeue(std::span<const std::int16_t> samples, std::string* error);
    // Streamed music: runs `f` while the audio thread is kept out of the fill function, so `f` may
    // change what the stream renders.
    void RunLocked(const std::function<void()>& f);
    // The SDL id of the open device, 0 when none is open.
    std::uint32_t Device() const { return device_; }
    // The device `id` went away: when it is this music's, it is closed (the program carries on in
    // silence) and true is returned.
    bool DeviceLost(std::uint32_t id);

  private:
    bool OpenAudio(std::string* error);
    bool QueueAll(std::span<const std::int16_t> samples, std::string* error);
    static void Callback(void* self, std::uint8_t* stream, int bytes);

    std::uint32_t device_ = 0;
    bool audioInit_ = false;
    Fill fill_;
};

}  // namespace os

namespace os {
// An SDL message box owned by `sdlWindow` (may be null); the program carries on after it.
void ShowMessageBox(const std::string& caption, const std::string& text, void* sdlWindow);
}  // namespace os
