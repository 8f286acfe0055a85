// The player's start-up sequence and main loop: frame pacing at 60 frames per second, the two-part
// sequence (load the second project strictly after part-one frame 8584, prepare it without
// presenting, hold until frame 9084, restart part time, end strictly after part-two frame 6866) and
// shutdown. The window, its events, the cursor and the music are reached through PlayerHost, so the
// loop runs the same under SDL and in tests driven by a virtual clock.
//
// Live authoring rides on the same loop: transport keys pause, seek and step through the show (the
// music follows), a watch reloads projects whose files change while the time position stays, and an
// overlay shows where the show is and what went wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "project/text_format.h"

struct Engine;

namespace app {

inline constexpr double kSecondPartLoadFrame = 8584.0;
inline constexpr double kSecondPartStartFrame = 9084.0;
inline constexpr double kSecondPartLength = 6866.0;

// Show time: frames since part one began, through the hold (part two's frame 0 is show frame 9084).
inline constexpr double kShowEnd = kSecondPartStartFrame + kSecondPartLength;
inline constexpr double kSeekShortFrames = 60.0;  // Left / Right
inline constexpr double kSeekLongFrames = 600.0;  // Page Down / Page Up

enum class TransportKey {
    kNone,
    kPause,        // Space: pause or resume picture and music
    kBack,         // Left: 1 s back
    kForward,      // Right: 1 s on
    kBackLong,     // Page Up: 10 s back
    kForwardLong,  // Page Down: 10 s on
    kHome,         // to the start of the show
    kStepBack,     // ',' while paused: one frame back
    kStepForward,  // '.' while paused: one frame on
    kOverlay,      // F: the information overlay on or off
    kLoopIn,       // I: the loop starts at the current position
    kLoopOut,      // O: the loop ends at the current position
    kLoop,         // L: play the in..out loop over and over, or stop looping
};

struct PlayerEvent {
    bool quit = false;  // Escape pressed, window closed
    TransportKey key = TransportKey::kNone;
    bool redraw = false;  // the window lost its picture
};

// What the loop needs from the window system.
class PlayerHost {
  public:
    virtual ~PlayerHost() = default;
    // Fetches and handles one waiting event, if any. Returns false when none was waiting.
    virtual bool PollEvent(PlayerEvent* event) = 0;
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
    // The music holds where it is, or plays on.
    virtual void PauseMusic(bool /*paused*/) {}
    // The music continues from show frame `showFrames` (1/60 s each since the music started).
    virtual void SeekMusic(double /*showFrames*/) {}
};

// Where the wave music goes on after a seek to show frame `showFrames`: the index of the first
// interleaved sample of the matching sample frame in a piece of `sampleCount` samples, clamped to
// [0, sampleCount].
std::size_t MusicSampleAt(double showFrames, int sampleRate, int channels, std::size_t sampleCount);

// Where a project's records came from, for messages that name their lines, and its scene labels; a
// blob has neither.
struct ProjectText {
    project::SourceMap map;
    std::vector<std::string> sceneLabels;
    std::vector<project::TextError> warnings;  // the assembler's, shown in the overlay while they last
};

// The projects' files under watch (--watch): reassembled when they or the files their records name
// change. Part 1 is the first project, part 2 the second.
class ProjectWatch {
  public:
    virtual ~ProjectWatch() = default;
    // Looks at the files when it is time to (`nowMs` is the frame clock). Returns bit 0 when part 1
    // should be loaded again, bit 1 for part 2: its text assembled anew, or a file it names changed.
    virtual unsigned Poll(double nowMs) = 0;
    // The part's last good project.
    virtual std::span<const std::uint8_t> Project(int part) const = 0;
    // The message of the last failed reassembly of a part still broken ("file:line:column: ..."), or
    // "" when every project assembled.
    virtual std::string Error() const = 0;
    // The source map and labels of the part's last good project; null when there are none.
    virtual const ProjectText* Text(int /*part*/) const { return nullptr; }
};

struct PlayerOptions {
    std::span<const std::uint8_t> firstProject;
    std::span<const std::uint8_t> secondProject;
    bool hasSecondPart = true;  // false: the one project plays until a quit event
    bool windowed = true;       // WindowedMode; full screen hides the cursor on idle passes
    std::string musicFile = "t2.wav";
    // Runs one frame of the interpreter (project::RunFrame unless a test replaces it).
    std::function<void(Engine&)> runFrame;
    // Reloads changed projects while playing; null: the projects above are played as they are.
    ProjectWatch* watch = nullptr;
    // Source maps and labels of the projects above (null for none); a watch has its own.
    const ProjectText* firstText = nullptr;
    const ProjectText* secondText = nullptr;
    // Why the projects given cannot play ("" when they can): a stand-in plays in their place and the
    // overlay shows this.
    std::string refused;
};

enum class PlayerEnd { kQuit, kFrameLimit, kLoadFailed };

struct PlayerState {
    int partPhase = 0;         // PartPhase: 0 first part, 1 second prepared, 2 second playing
    double lastFrameMs = 0.0;  // LastFrameMs

    bool paused = false;
    double heldFrames = 0.0;   // part time while paused
    bool redraw = false;       // draw a frame on the next pass, whatever the pacing
    bool overlayOn = false;    // F
    double frameCostMs = 0.0;  // wall time of the last presented frame
    // Seeks check whether the picture depends on the frames before it, until a part's project is
    // found to: feedback[part - 1] 0 not known, 1 not found yet, 2 yes (a seek shows a picture that
    // playing up to the same time would not). A reload forgets it.
    bool checkAfterSeek = false;
    double soughtFrames = 0.0;  // part frame of the last seek
    int feedback[2] = {0, 0};
    // In and out points of the loop (show frames; out <= in: none) and whether it plays: reaching
    // the out point goes back to the in point.
    double loopIn = 0.0, loopOut = -1.0;
    bool loopOn = false;
    std::string watchError;                        // the watch's error the overlay last saw
    double feedbackFoundMs = -1.0;                 // clock time the feedback was found (the overlay tells it)
    std::vector<std::uint8_t> pictureA, pictureB;  // read-back pictures of the check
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

// The part playing: 1, or 2 once the second part plays.
int CurrentPart(const PlayerState& state);
// Show time of the current position (the held one while paused).
double ShowFrames(const Engine& e, const PlayerState& state, const PlayerOptions& options);

// Makes the part time read `frames` now, and the walk start there as if played up to it.
void PlaceAtPartFrame(Engine& e, double frames);

// Moves the show to `showFrames` (clamped to the show), loading and preparing the other part when the
// position lies in it; a position inside the hold goes to the hold's end in `direction` (> 0 forward).
// The music follows (when playing), and a frame is drawn at the new position on the next pass.
// False when a project cannot be loaded.
bool SeekShow(Engine& e, PlayerHost& host, PlayerState& state, const PlayerOptions& options,
              double showFrames, int direction);

// Acts on a transport key. False when a project cannot be loaded.
bool HandleKey(Engine& e, PlayerHost& host, PlayerState& state, const PlayerOptions& options,
               TransportKey key);

// Reloads the playing part when the watch says its project changed, keeping the time position.
void ApplyWatch(Engine& e, PlayerHost& host, PlayerState& state, const PlayerOptions& options);

// Draws a frame at the current time now (after a seek, first checking whether the project's picture
// depends on earlier frames), and times it.
void DrawFrame(Engine& e, PlayerState& state, const PlayerOptions& options);

}  // namespace app
