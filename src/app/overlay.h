// The player's overlay: lines of text over the finished picture, drawn by the engine's own operators
// (a ColourRect that darkens a panel in the top left corner, one TextLine per line on the embedded
// font) from a small project of their own. F shows where the show is; errors of a reload and the
// note that a project draws on its earlier frames show without it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "project/interpreter.h"
#include "project/record_store.h"

namespace app {

struct PlayerOptions;
struct PlayerState;

struct OverlayLine {
    std::string text;  // at most kOverlayLineLength characters are drawn
    std::uint8_t red = 255, green = 255, blue = 255;
};

inline constexpr int kOverlayLineLength = project::kNameSize - 1;  // a TextLine's name field
inline constexpr int kOverlayLines = 22;  // the 2D view is 24 lines high
inline constexpr double kFeedbackNoteMs = 4000.0;  // the feedback note shows this long without F

// Draws lines through the overlay's own records.
class TextOverlay {
  public:
    TextOverlay();
    // Draws the first kOverlayLines lines; nothing for none. Leaves the device state to the caller.
    void Draw(Engine& e, std::span<const OverlayLine> lines);

  private:
    project::ProjectBuffer records_;  // a ColourRect, kOverlayLines TextLines, ProjectEnd
};

// Scene numbers the timeline calls at the current operator time, nested calls included, in the order
// the walk meets them; scenes whose window is closed are left out.
std::vector<int> ActiveScenes(const Engine& e);

// `text` cut into lines of at most `width` characters, at spaces where there are any.
std::vector<std::string> WrapText(const std::string& text, std::size_t width);

// What the overlay says for the player's state (F's lines, the feedback note, the watch's error).
std::vector<OverlayLine> OverlayLines(const Engine& e, const PlayerState& state,
                                      const PlayerOptions& options);

// The interpreter's overlay hook for the player.
class PlayerOverlay : public project::FrameOverlay {
  public:
    PlayerOverlay(const PlayerState& state, const PlayerOptions& options)
        : state_(state), options_(options) {}
    void Draw(Engine& e) override;

  private:
    const PlayerState& state_;
    const PlayerOptions& options_;
    TextOverlay text_;
};

}  // namespace app
