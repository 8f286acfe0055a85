// The player's start-up sequence and main loop: frame pacing at 60 frames per second, the two-part
// sequence (load the second project strictly after part-one frame 8584, prepare it without
// presenting, hold until frame 9084, restart part time, end strictly after part-two frame 6866) and
// shutdown. The window, its events, the cursor and the music are reached through PlayerHost, so the
// loop runs the same under SDL and in tests driven by a virtual clock.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

struct Engine;

namespace app {

inline constexpr double kSecondPartLoadFrame = 8584.0;
inline constexpr double kSecondPartStartFrame = 9084.0;
inline constexpr double kSecondPartLength = 6866.0;

// What the loop needs from the window system.
class PlayerHost {
  public:
    virtual ~PlayerHost() = default;
    // Fetches and handles one waiting event, if any. Returns false when none was waiting. Sets
    // `quit` when the event ends the program (Escape pressed, window closed).
    virtual bool PollEvent(bool* quit) = 0;
    virtual void HideCursor() = 0;
    // Starts "t2.wav" playing asynchronously; failures mean silence and a log line.
    virtual void StartMusic(const std::string& file) = 0;
    // Places the window centred on the screen and shows it.
    virtual void ShowWindow() = 0;
    virtual void SetTitle(const std::string& title) = 0;
    // False when no monotonic counter can be had ("timer fail").
    virtual bool CounterAvailable() { return true; }
    // Called on every busy-wait poll and every idle loop pass (a real clock needs nothing).
    virtual void Waiting() {}
};

struct PlayerOptions {
    std::span<const std::uint8_t> firstProject;
    std::span<const std::uint8_t> secondProject;
    bool hasSecondPart = true;  // false: the one project plays until a quit event
    bool windowed = true;       // WindowedMode; full screen hides the cursor on idle passes
    std::string musicFile = "t2.wav";
    // Runs one frame of the interpreter (project::RunFrame unless a test replaces it).
    std::function<void(Engine&)> runFrame;
};

enum class PlayerEnd { kQuit, kFrameLimit, kLoadFailed };

struct PlayerState {
    int partPhase = 0;         // PartPhase: 0 first part, 1 second prepared, 2 second playing
    double lastFrameMs = 0.0;  // LastFrameMs
};

// Start-up steps from the first project's load to the clock restart before the loop: load, one
// preparation frame (presented to the hidden window), music, clock start, window shown, title set to
// record 0's name. False when the project cannot be loaded (reported through e.messages).
bool StartPlayer(Engine& e, PlayerHost& host, const PlayerOptions& options);

// Starts the frame clock; shows "timer fail" when no counter is available and goes on.
void StartFrameClock(Engine& e, PlayerHost& host);

// The second project replaces the first and runs one unpresented preparation pass; only in phase 0.
bool LoadSecondPart(Engine& e, PlayerState& state, const PlayerOptions& options);

// The main loop, until a quit event or the part-two frame limit.
PlayerEnd RunMainLoop(Engine& e, PlayerHost& host, PlayerState& state, const PlayerOptions& options);

// Frames of part time: (clock now - PartStartMs) / FramePeriodMs, a real number.
double PartFrames(const Engine& e);

}  // namespace app
