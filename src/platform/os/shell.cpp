/*
 * Wraps SDL for an interactive run: a start dialog, events cut down to one small struct, window
 * placement and audio. Music opens one device in either of two modes: Start queues finished
 * samples that SDL drains by itself, while StartStream has SDL call back for each block. In both
 * modes a nonzero device_ means a device is open, and Pause, Requeue and RunLocked test it first.
 * A lost device id from PollWindowEvent can be passed to Music::DeviceLost.
 */
#include "platform/os/shell.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace os {

StartChoice ShowStartDialog() {
    constexpr int kFullscreenId = 6;
    constexpr int kWindowedId = 5;
    // Full screen first, windowed below it (or to its right where the box lays buttons in a row).
    const SDL_MessageBoxButtonData buttons[] = {
        {0, kFullscreenId, "1280x720 Fullscreen"},
        {0, kWindowedId, "1280x720 Windowed"},
    };
    const SDL_MessageBoxData data = {SDL_MESSAGEBOX_INFORMATION, nullptr, "KALVEN DEMO", "",
                                     SDL_arraysize(buttons),     buttons, nullptr};
    for (;;) {
        int pressed = -1;
        // A negative result means no box could be shown; returning here keeps the loop from
        // spinning for ever without a display.
        if (SDL_ShowMessageBox(&data, &pressed) < 0) return StartChoice::kNoDialog;
        if (pressed == kFullscreenId) return StartChoice::kFullscreen;
        if (pressed == kWindowedId) return StartChoice::kWindowed;
        // Closed with the close box or Escape: the dialog stays until a button is pressed.
    }
}

namespace {

// The switch goes by the key's symbol in the current layout, not its place on the board. The first
// six keys return kNone on a repeat, so holding Space counts as one press, while a held arrow
// keeps reporting.
Key TransportKey(const SDL_KeyboardEvent& key) {
    const bool repeat = key.repeat != 0;
    switch (key.keysym.sym) {
        case SDLK_SPACE:
            return repeat ? Key::kNone : Key::kSpace;
        case SDLK_HOME:
            return repeat ? Key::kNone : Key::kHome;
        case SDLK_f:
            return repeat ? Key::kNone : Key::kF;
        case SDLK_i:
            return repeat ? Key::kNone : Key::kI;
        case SDLK_o:
            return repeat ? Key::kNone : Key::kO;
        case SDLK_l:
            return repeat ? Key::kNone : Key::kL;
        case SDLK_LEFT:
            return Key::kLeft;
        case SDLK_RIGHT:
            return Key::kRight;
        case SDLK_PAGEUP:
            return Key::kPageUp;
        case SDLK_PAGEDOWN:
            return Key::kPageDown;
        case SDLK_COMMA:
            return Key::kComma;
        case SDLK_PERIOD:
            return Key::kPeriod;
        default:
            return Key::kNone;
    }
}

}  // namespace

// True only says that an event was taken: one of no interest leaves every field at its default.
// Call again until false to empty the queue.
bool PollWindowEvent(WindowEvent* out) {
    *out = {};
    SDL_Event event;
    if (!SDL_PollEvent(&event)) return false;
    if (event.type == SDL_AUDIODEVICEREMOVED && !event.adevice.iscapture) out->lostAudioDevice = event.adevice.which;
    if (event.type == SDL_QUIT) out->quit = true;
    if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) out->quit = true;
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) out->exposed = true;
    }
    if (event.type == SDL_KEYDOWN) {
        if (event.key.keysym.sym == SDLK_ESCAPE) out->quit = true;
        out->key = TransportKey(event.key);
    }
    return true;
}

void HideCursor() {
    SDL_ShowCursor(SDL_DISABLE);
}

void PlaceCentredAndShow(void* sdlWindow, int width, int height) {
    auto* window = static_cast<SDL_Window*>(sdlWindow);
    if (!window) return;
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0) {
        // On a 1920x1080 screen a 1280x720 window goes to x = 320, y = 180. A window larger than
        // the screen gets negative values, both cut towards zero.
        const int x = static_cast<int>(std::trunc((mode.w - static_cast<double>(width)) * 0.5));
        const int y = (mode.h - height) / 2;
        SDL_SetWindowPosition(window, x, y);
    }
    SDL_SetWindowSize(window, width, height);
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
}

// The device is closed first, which stops the audio thread from calling into this object before
// its members go.
Music::~Music() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (audioInit_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

namespace {
// Samples in one SDL_QueueAudio call: 67,108,864 of two bytes each make 134,217,728 bytes, well
// inside a 32-bit length. 100,000,000 samples go as one full piece and one of 32,891,136.
constexpr std::size_t kQueueSamples = std::size_t(1) << 26;
}  // namespace

bool Music::Start(std::span<const std::int16_t> samples, int sampleRate, int channels, std::string* error) {
    if (channels < 1 || channels > 255 || sampleRate < 1) {
        *error = "no playable music";
        return false;
    }
    SDL_AudioSpec spec{};
    spec.freq = sampleRate;
    spec.format = AUDIO_S16SYS;
    spec.channels = static_cast<Uint8>(channels);
    spec.samples = 4096;
    if (!OpenAudio(error)) return false;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
    if (device_ == 0) {
        *error = std::string("no audio device: ") + SDL_GetError();
        return false;
    }
    // The whole piece is queued at once; SDL plays it on its own thread.
    if (!QueueAll(samples, error)) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        return false;
    }
    // Devices open paused, so playback starts only once everything is queued.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void Music::Pause(bool paused) {
    if (device_ != 0) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

bool Music::Requeue(std::span<const std::int16_t> samples, std::string* error) {
    // A callback device has no queue to refill, so streamed music is refused.
    if (device_ == 0 || fill_) {
        *error = "no played music to requeue";
        return false;
    }
    SDL_ClearQueuedAudio(device_);
    return QueueAll(samples, error);
}

// In pieces SDL's 32-bit length can take.
bool Music::QueueAll(std::span<const std::int16_t> samples, std::string* error) {
    for (std::size_t at = 0; at < samples.size(); at += kQueueSamples) {
        const std::span<const std::int16_t> piece =
            samples.subspan(at, std::min(kQueueSamples, samples.size() - at));
        if (SDL_QueueAudio(device_, piece.data(), static_cast<Uint32>(piece.size_bytes())) != 0) {
            *error = std::string("audio queue: ") + SDL_GetError();
            return false;
        }
    }
    return true;
}

// SDL holds the same lock while it runs the callback, so f waits for a fill in progress to end.
// With no device there is nothing to keep out and f runs directly.
void Music::RunLocked(const std::function<void()>& f) {
    if (device_ == 0) {
        f();
        return;
    }
    SDL_LockAudioDevice(device_);
    f();
    SDL_UnlockAudioDevice(device_);
}

bool Music::DeviceLost(std::uint32_t id) {
    // Zero stands for no lost device in WindowEvent and for no open device in device_; without the
    // first test the two would match.
    if (id == 0 || id != device_) return false;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    return true;
}

bool Music::OpenAudio(std::string* error) {
    if (!audioInit_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            *error = std::string("no audio: ") + SDL_GetError();
            return false;
        }
        audioInit_ = true;
    }
    return true;
}

// One stereo frame is two 16-bit samples, 4 bytes, so a block of 4096 bytes asks for 1024 frames.
void Music::Callback(void* self, std::uint8_t* stream, int bytes) {
    static_cast<Music*>(self)->fill_(reinterpret_cast<std::int16_t*>(stream), bytes / 4);
}

bool Music::StartStream(Fill fill, std::string* error) {
    if (device_ != 0 || !fill) {
        *error = "music already playing";
        return false;
    }
    if (!OpenAudio(error)) return false;
    // Set before the device opens, because Callback uses fill_ without testing it.
    fill_ = std::move(fill);
    SDL_AudioSpec want{};
    want.freq = 44'100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &Music::Callback;
    // The audio thread keeps this address, so the object must stay where it is while the device is
    // open.
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device_ == 0) {
        *error = std::string("no audio device: ") + SDL_GetError();
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

}  // namespace os

namespace os {
void ShowMessageBox(const std::string& caption, const std::string& text, void* sdlWindow) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(),
                             static_cast<SDL_Window*>(sdlWindow));
}
}  // namespace os
