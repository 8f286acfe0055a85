// The studio's engine: one headless engine that plays the project being edited on the virtual clock,
// so a frame the studio shows is the frame `opdemo render` writes for the same time. It keeps each
// project's text, blob and source map, applies the page's edits to the text (only the changed
// tokens), and tells the page what the project holds. Used from one thread only (the GL context's).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/os/file_watch.h"
#include "project/text_format.h"
#include "studio/text_edit.h"

struct Engine;

namespace studio {

// The tempo the timeline's grid is drawn in. Until the project text carries its own tempo this is
// the production song's (125 beats a minute, 4 rows a beat at 60 frames a second); the page can
// override it. The one place to read a project's tempo line from once it has one.
struct Tempo {
    double bpm = 125.0;
    int rowsPerBeat = 4;
    int beatsPerBar = 4;
    double origin = 0;  // frame of bar 1 beat 1
    std::string source = "the production song";
};
// The grid of the project's tempo line; without one, the production song's tempo.
Tempo TempoOf(const project::SourceMap& map);

struct ProjectState {
    std::string path;
    std::string text;                 // as last read or written
    std::vector<std::uint8_t> blob;   // the last one that assembled
    project::SourceMap map;           // of `blob`
    std::vector<std::string> labels;  // scene labels
    std::string error;                // the assembly error of `text`, "" when it assembled
    int version = 0;                  // counts every change of text
};

struct Problem {
    std::string text;
    int record = -1;  // record index in the map, -1 when unknown
    int line = 0;
};

class Session {
  public:
    Session(std::vector<std::string> paths, std::string assetDir);
    ~Session();

    // Reads the projects and makes the device. False with `error` set when nothing can be shown.
    bool Start(std::string* error);

    int ProjectCount() const { return int(projects_.size()); }
    int Current() const { return current_; }
    bool Select(int project);
    const ProjectState& Project(int index) const { return projects_[std::size_t(index)]; }

    // Runs frame `frame` of the current project: straight on from the frame before it when that was
    // the last one drawn and nothing changed, else from the start as `render` does (the preparation
    // pass, the frame before, the frame).
    // With `quick`, a frame out of turn on an engine that has the project already runs at once, as
    // the player's seek does (what the frames before would have left is not made), and the picture is
    // stale until RestartIfStale.
    bool Draw(long frame, bool quick = false);
    long LastFrame() const { return lastFrame_; }
    // The back buffer of the last frame, RGBA with opaque alpha.
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }
    // Texture slot `slot` as the last frame left it: RGBA, its size in `size`; false when empty.
    bool SlotPixels(int slot, std::vector<std::uint8_t>* rgba, int* size);
    // Slots that hold a texture with something in it (not all black) after the last frame.
    std::vector<int> FilledSlots();
    // The last frame's records with their line: CPU time, and (the frame run again with each record
    // measured apart) GPU time and draws. Heaviest first.
    nlohmann::json Profile();

    // The parameters of record `record` that the modulators move, at `samples` times from `from` to
    // `to`, with the modulator set in force for it in the last frame drawn (none when no modulator
    // acted on it then).
    nlohmann::json Curves(int record, long from, long to, int samples);

    // What the page needs of the current project: records, fields, scenes, calls and keys.
    nlohmann::json Model() const;
    // Errors of assembly and of running the current project since it last changed.
    nlohmann::json Problems() const;

    // Edits: false with `error` set when the edit cannot be made (the file is left as it was).
    bool SetParam(int record, int param, const std::string& value, std::string* error);
    bool SetShaderText(int record, const std::string& body, std::string* error);
    bool Undo(std::string* error);
    bool Redo(std::string* error);
    const EditHistory& History() const { return history_; }

    // After a quick seek, or a quick edit of a record the preparation pass ran: the next Draw starts
    // the project afresh (true), so the picture is again the one `render` makes.
    bool RestartIfStale();

    // Looks at the project files: one changed by someone else is read again. True when one was.
    bool PollFiles();

  private:
    bool Read(int index, std::string* error);
    static void Assemble(ProjectState& p);
    // Writes `text` as project `index`; `assembled`, when given, is that text already assembled.
    bool Write(int index, const std::string& text, std::string* error, ProjectState* assembled = nullptr);
    // Writes an edit's text when it assembles; `key` names what it changed, for merging steps.
    bool Commit(int index, std::string text, std::string* error, std::string key = "");
    void Loaded();
    int RecordAtOffset(std::int32_t offset) const;
    // Takes the current project's new blob into the running engine without starting it again, when
    // only values changed (no record changed type, the blob kept its size). A changed record the
    // preparation pass ran leaves the picture stale until RestartIfStale.
    bool SoftReload();

    std::vector<ProjectState> projects_;
    std::string assetDir_;
    int current_ = 0;
    std::unique_ptr<Engine> engine_;
    long lastFrame_ = -1;
    bool dirty_ = true;   // the engine must take the project anew
    bool stale_ = false;  // a soft reload changed a record the preparation pass ran
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint8_t> engineBlob_;       // the blob the engine was started with (or took)
    std::vector<std::int32_t> preparedOffsets_;  // records the preparation pass ran, sorted
    EditHistory history_;
    std::vector<Problem> runProblems_;
    std::vector<std::pair<std::int32_t, double>> recordCosts_;  // offset, ms
    std::vector<os::FileStamp> stamps_;
    class Timer;
    std::unique_ptr<Timer> timer_;
};

}  // namespace studio
