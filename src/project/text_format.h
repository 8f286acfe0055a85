// The project text format: the authoring form of projects, with an assembler to the binary blob and
// a disassembler back. docs/project-format.md describes it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace project {

struct TextError {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;
    // "file:line:column: message"
    std::string Format() const;
};

// The musical time grid of a `tempo` line: frames of 1/60 s per row, rows to a beat, beats to a bar,
// and the frame where bar 1 beat 1 row 1 falls. Decimal figures are kept as num / den.
struct Tempo {
    long long bpmNum = 125, bpmDen = 1;  // beats per minute; with a speed, the tracker's BPM
    int speed = 0;                       // tracker ticks per row (row = 2.5 * speed / BPM s); 0: none
    int rowsPerBeat = 4;
    int beatsPerBar = 4;
    long long originNum = 0, originDen = 1;  // frame of 1.1.1
    // The tempo line that gives this grid ("tempo bpm=125 speed=6 ...").
    std::string Line() const;
};

// Where each record of an assembled project came from in its text, so that messages about a record can
// name its file and line and an editor can rewrite one value in place.
struct FieldSource {
    int param = 0;   // 1-based parameter index; 0 for the name string; -1 for any other field
    int line = 0;    // 1-based line of the value
    int column = 0;  // 1-based byte column of the value's first character in its line
    int length = 0;  // bytes of the value as written
    // The value is SceneCall's until= (the first frame after the window), which sets p5 to
    // until - start - 1: a new length is written there as start + length + 1.
    bool windowEnd = false;
};

struct RecordSource {
    std::uint32_t offset = 0;  // byte offset of the record in the blob
    int type = 0;
    int file = 0;       // index into SourceMap::files
    int line = 0;       // line of the operator name
    int column = 0;     // column of the operator name
    int blockLine = 0;  // first body line of a block (ShaderSource), 0 when the record has none
    std::vector<FieldSource> fields;  // in the order written
    // The field that sets parameter `param` (1-based), nullptr when it was not written.
    const FieldSource* Param(int param) const;
};

struct SourceMap {
    std::vector<std::string> files;      // [0] is the file assembled, then each included file
    std::vector<RecordSource> records;  // in blob order
    std::optional<Tempo> tempo;          // the text's tempo line, when it has one
    // The record that starts at or contains byte `offset`; nullptr when none does.
    const RecordSource* RecordAt(std::uint32_t offset) const;
    // "file:line" of the record holding byte `offset`, "" when unknown.
    std::string Where(std::uint32_t offset) const;
};

// Frames of 1/60 s per beat and the frame of bar 1 beat 1 row 1 on the tempo's grid.
double FramesPerBeat(const Tempo& tempo);
double OriginFrame(const Tempo& tempo);
// Frame `frame` as "bar.beat.row" when a row of the grid falls on it (as the assembler rounds), else "".
std::string FrameAsMusicalTime(const Tempo& tempo, long long frame);
// "a.b.c": a value written in musical time.
bool IsMusicalTime(std::string_view text);

// " (did you mean 'MeshTorus'?)" for a misspelt operator type name, "" when none is near enough.
std::string SuggestOperator(std::string_view name);

// Reads the fields of a tempo line (the text after `tempo`, e.g. "bpm=125 speed=6 origin=2.4").
// False with `error` set on a missing, unknown or out-of-range field.
bool ParseTempo(std::string_view fields, Tempo* tempo, std::string* error);

// Assembles project text into a blob. On error nothing is written to `blob` and `error` names the
// place and what was expected. `sceneLabels`, when given, receives the scene labels: entry n - 1
// is scene n's label without the @ ("" for a scene without one).
// `map`, when given, receives where every record came from and the files read, included ones too
// (on error only the files, those read up to the error).
// `warnings`, when given, receives values that assemble but lie outside their operator's useful
// range (a colour above 255, a light number above 7, ...), each with its file, line and column.
// `include "file"` lines are read relative to the folder of `fileName`.
bool Assemble(std::string_view text, const std::string& fileName, std::vector<std::uint8_t>* blob,
              TextError* error, std::vector<std::string>* sceneLabels = nullptr, SourceMap* map = nullptr,
              std::vector<TextError>* warnings = nullptr);

struct DisassembleOptions {
    // When set, the text starts with this tempo line and time parameters (SceneCall start and window
    // end, KeyCamera time, TextLine revealStart) are written as bar.beat.row where that gives the
    // same frame.
    std::optional<Tempo> tempo;
};

// Disassembles any byte string into project text that assembles back to the same bytes.
std::string Disassemble(std::span<const std::uint8_t> blob);
std::string Disassemble(std::span<const std::uint8_t> blob, const DisassembleOptions& options);

// Reads a project file: project text (assembled) or a binary blob (taken as it is). A binary blob
// starts with the two bytes of a record type, which text never does. False with `error` set when the
// file cannot be read or does not assemble. `sceneLabels` and `map` as for Assemble (both left empty for
// a blob).
bool LoadProjectFile(const std::string& path, std::vector<std::uint8_t>* blob, std::string* error,
                     std::vector<std::string>* sceneLabels = nullptr, SourceMap* map = nullptr,
                     std::vector<TextError>* warnings = nullptr);

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error);
bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error);

}  // namespace project
