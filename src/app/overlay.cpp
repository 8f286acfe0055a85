#include "app/overlay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "app/player.h"
#include "project/engine.h"
#include "project/frame_device_steps.h"
#include "project/handlers.h"
#include "project/record_messages.h"
#include "project/text_format.h"
#include "render/state_helpers.h"

namespace app {

namespace {

// Placement in the 2D screen view of a scene opened with screen=0: x -1000..1000, y about -562..562.
constexpr int kLeft = -975;  // centre of a line's first character cell
constexpr int kTop = 540;    // centre of the first line
constexpr int kLineStep = 46;
constexpr int kCharSize = 34;     // character cell width and height
constexpr int kCharSpacing = -3;  // extra advance per character
constexpr int kMargin = 20;

constexpr int kScenesShown = 12;
constexpr std::size_t kWarningsShown = 2;  // the terminal has them all

// Parameter positions of ColourRect and TextLine (x y z width height red green blue blend ...).
constexpr int kX = 1, kY = 2, kWidth = 4, kHeight = 5, kRed = 6, kGreen = 7, kBlue = 8;

std::string OverlayProjectText() {
    std::string text = "ColourRect red=150 green=150 blue=150 blend=3\n";  // reverse subtract: darkens
    char line[160];
    std::snprintf(line, sizeof line, "TextLine x=%d width=%d height=%d blend=6 spacing=%d source=-2\n", kLeft,
                  kCharSize, kCharSize, kCharSpacing);
    for (int i = 0; i < kOverlayLines; ++i) text += line;
    return text + "ProjectEnd\n";
}

// Width of a line in the 2D view's units, from the font's measured glyph widths.
int LineWidth(const Engine& e, const std::string& text) {
    double width = 0;
    for (const char c : text) {
        const int code = static_cast<unsigned char>(c);
        const int glyph = code < render::kGlyphWidthCount ? e.render.glyphWidths[std::size_t(code)] : 0;
        width += double(glyph) * kCharSize / 32.0 + kCharSpacing;
    }
    return int(width);
}

void RunRecord(Engine& e, std::int32_t offset) {
    const int type = project::RecordType(e.project, offset);
    const project::OperatorHandler handler = project::HandlerOf(e.registry, type);
    if (!handler) return;
    e.cursor = offset;
    e.interp.currentType = type;
    project::device_steps::BeforeHandler(e);
    handler(e);
    project::device_steps::AfterHandler(e);
}

void WalkScenes(const Engine& e, std::int32_t offset, int depth, std::vector<int>* scenes) {
    const double t = e.interp.operatorTime;
    for (int guard = 0; guard < project::kRecordCapacity && project::InImage(offset, 2); ++guard) {
        const int type = project::RecordType(e.project, offset);
        const project::OperatorHandler handler = project::HandlerOf(e.registry, type);
        if (type == 0 || handler == &OpProjectEnd || handler == &OpSceneReturn) return;
        if (handler == &OpSceneCall) {
            const int scene = project::Param(e.project, offset, 1);
            const int start = project::Param(e.project, offset, 3);
            const int end = start + project::Param(e.project, offset, 5);
            const bool open = project::Param(e.project, offset, 2) != 1 || (t >= start && t <= end);
            if (open && scene >= 1 && std::find(scenes->begin(), scenes->end(), scene) == scenes->end()) {
                scenes->push_back(scene);  // each scene is walked once, so calls cannot loop
                const std::int32_t at = project::FindScene(e, scene);
                if (at >= 0 && depth < project::kCallStackCapacity)
                    WalkScenes(e, at + project::RecordSizeOf(e.registry, project::RecordType(e.project, at)),
                               depth + 1, scenes);
            }
        }
        offset += project::RecordSizeOf(e.registry, type);
    }
}

}  // namespace

TextOverlay::TextOverlay() {
    std::vector<std::uint8_t> blob;
    project::TextError error;
    // The text is fixed and assembles; a failure would leave an empty project that draws nothing.
    if (project::Assemble(OverlayProjectText(), "overlay", &blob, &error)) records_.Load(blob);
}

void TextOverlay::Draw(Engine& e, std::span<const OverlayLine> lines) {
    const int count = std::min<int>(int(lines.size()), kOverlayLines);
    if (count == 0 || !e.render.device) return;
    int width = 0;
    for (int i = 0; i < count; ++i) {
        const OverlayLine& line = lines[std::size_t(i)];
        const std::int32_t at = (1 + i) * project::kRecordSize;
        const std::string text = line.text.substr(0, kOverlayLineLength);
        std::uint8_t* name = records_.Master() + at + project::kNameOffset;
        std::memset(name, 0, project::kNameSize);
        std::memcpy(name, text.data(), text.size());
        project::SetParam(records_, at, kY, kTop - i * kLineStep);
        project::SetParam(records_, at, kRed, line.red);
        project::SetParam(records_, at, kGreen, line.green);
        project::SetParam(records_, at, kBlue, line.blue);
        width = std::max(width, LineWidth(e, text));
    }
    // The panel: from the screen's left and top edges to a margin past the longest and lowest line.
    const int left = -1000, top = kTop + kLineStep / 2 + kMargin;
    const int right = kLeft - kCharSize / 2 + width + kMargin;
    const int bottom = kTop - (count - 1) * kLineStep - kLineStep / 2 - kMargin / 2;
    project::SetParam(records_, 0, kX, (left + right) / 2);
    project::SetParam(records_, 0, kY, (top + bottom) / 2);
    project::SetParam(records_, 0, kWidth, right - left);
    project::SetParam(records_, 0, kHeight, top - bottom);

    // The records run on the engine as its own would, with the overlay's project in place of the
    // production's for the moment, in the full-screen 2D view with the pipeline reset.
    // The placement above is in the flat camera's view (the identity) with the base world (the 2D
    // plane one unit out): both stand in for whatever the project's cameras left while the records
    // run, or a 3D camera would carry the panel off the corner into its own space.
    std::swap(e.project, records_);
    const std::int32_t cursor = e.cursor;
    const std::int32_t currentType = e.interp.currentType;
    render::ViewState& view = e.render.view;
    const gfx::Matrix cameraView = view.cameraView, sceneWorld = view.sceneWorld;
    view.cameraView = gfx::Matrix();
    view.sceneWorld = render::BaseMatrix();
    project::device_steps::ResetPipeline(e);
    render::SetViewMode(e.render, 0);
    project::device_steps::FogOff(e);
    project::device_steps::SceneBeginStates(e, 0, 0, 0);
    for (int i = 0; i <= count; ++i) RunRecord(e, i * project::kRecordSize);
    view.cameraView = cameraView;
    view.sceneWorld = sceneWorld;
    render::SetViewMode(e.render, 0);  // as the end of the frame left it
    e.cursor = cursor;
    e.interp.currentType = currentType;
    std::swap(e.project, records_);
}

std::vector<int> ActiveScenes(const Engine& e) {
    std::vector<int> scenes;
    const std::int32_t start = e.interp.resumeMarkOn == 1 ? e.interp.resumeMark : 0;
    WalkScenes(e, start, 0, &scenes);
    return scenes;
}

std::vector<std::string> WrapText(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;  // no line starts with a space
        if (at >= text.size()) break;
        std::size_t take = std::min(width, text.size() - at);
        if (at + take < text.size()) {
            const std::size_t space = text.rfind(' ', at + take);
            if (space != std::string::npos && space > at) take = space - at;
        }
        lines.push_back(text.substr(at, take));
        at += take;
    }
    return lines;
}

std::vector<OverlayLine> OverlayLines(const Engine& e, const PlayerState& state,
                                      const PlayerOptions& options) {
    std::vector<OverlayLine> lines;
    char text[64];
    const int part = CurrentPart(state);
    if (state.overlayOn) {
        const double t = e.interp.operatorTime;
        std::snprintf(text, sizeof text, "part %d frame %d %.2f s", part, int(t), t / 60.0);
        lines.push_back({text});
        if (state.paused) lines.push_back({"paused", 255, 220, 90});
        if (state.loopOn && state.loopOut > state.loopIn) {
            std::snprintf(text, sizeof text, "loop %.2f..%.2f s", state.loopIn / 60.0, state.loopOut / 60.0);
            lines.push_back({text});
        }
        // Scenes by label where the project text gave them one.
        std::string scenes = "scenes";
        const std::vector<int> active = ActiveScenes(e);
        for (std::size_t i = 0; i < active.size() && i < kScenesShown; ++i) {
            const std::string label = project::SceneLabel(e, active[i]);
            scenes += ' ';
            scenes += label.empty() ? std::to_string(active[i]) : '@' + label;
        }
        if (active.empty()) scenes += " none";
        for (const std::string& line : WrapText(scenes, kOverlayLineLength)) lines.push_back({line});
        std::snprintf(text, sizeof text, "last frame %.1f ms", state.frameCostMs);
        lines.push_back({text});
    }
    const bool noteFresh =
        state.feedbackFoundMs >= 0 && e.clock.NowMs() - state.feedbackFoundMs < kFeedbackNoteMs;
    if (state.feedback[part - 1] == 2 && (state.overlayOn || noteFresh)) {
        lines.push_back({"draws on earlier frames:", 255, 220, 90});
        lines.push_back({"a seek shows it unsettled", 255, 220, 90});
    }
    std::string error = options.watch ? options.watch->Error() : std::string();
    if (error.empty()) error = options.refused;
    if (!error.empty()) {
        for (const std::string& line : WrapText(error, kOverlayLineLength))
            lines.push_back({line, 255, 110, 90});
    }
    // The assembler's warnings about the text playing, for as long as it has them: the first few,
    // each under its file name, line and column.
    const ProjectText* source = options.watch ? options.watch->Text(part)
                              : part == 1   ? options.firstText
                                            : options.secondText;
    if (source && !source->warnings.empty()) {
        std::size_t shownWarnings = 0;
        for (const project::TextError& w : source->warnings) {
            if (shownWarnings == kWarningsShown || lines.size() + 2 > std::size_t(kOverlayLines)) break;
            project::TextError brief = w;
            brief.file = std::filesystem::path(w.file).filename().string();
            for (const std::string& line : WrapText("warning: " + brief.Format(), kOverlayLineLength))
                lines.push_back({line, 255, 230, 120});
            ++shownWarnings;
        }
        if (shownWarnings < source->warnings.size())
            lines.push_back({"and " + std::to_string(source->warnings.size() - shownWarnings) + " more warnings",
                             255, 230, 120});
    }
    // The operators' messages that last, each under its record's file name and line.
    const std::vector<project::RecordMessage> messages = project::CurrentRecordMessages(e);
    std::size_t shown = 0;
    for (const project::RecordMessage& m : messages) {
        if (lines.size() + 2 > std::size_t(kOverlayLines)) break;
        project::RecordMessage brief = m;
        brief.file = std::filesystem::path(m.file).filename().string();
        const std::string said = brief.Format();
        for (std::size_t at = 0; at < said.size();) {  // each line of the message wrapped on its own
            std::size_t end = said.find('\n', at);
            if (end == std::string::npos) end = said.size();
            for (const std::string& line : WrapText(said.substr(at, end - at), kOverlayLineLength))
                lines.push_back({line, 255, 170, 60});
            at = end + 1;
        }
        ++shown;
    }
    if (shown < messages.size()) {
        if (lines.size() >= std::size_t(kOverlayLines)) lines.resize(std::size_t(kOverlayLines) - 1);
        lines.push_back({"and " + std::to_string(messages.size() - shown) + " more messages", 255, 170, 60});
    }
    if (lines.size() > std::size_t(kOverlayLines)) lines.resize(std::size_t(kOverlayLines));
    return lines;
}

void PlayerOverlay::Draw(Engine& e) {
    const std::vector<OverlayLine> lines = OverlayLines(e, state_, options_);
    text_.Draw(e, lines);
}

}  // namespace app
