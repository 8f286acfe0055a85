// Messages of operators while a project runs, each about one record: named by the record's file, line
// and operator (through the source map the assembler kept for the loaded project), printed once per
// record and text rather than every frame, and kept in a list that the player's overlay and an editor
// read. A message lasts while its record keeps reporting it: one about a per-frame record goes once a
// frame runs that record without it; one said before the ResumePoint in a load's first frame (a
// preparation record, or a scene called from there) lasts until the next load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "project/text_format.h"

struct Engine;

namespace project {

struct RecordMessage {
    std::int32_t offset = 0;  // the record's byte offset in the project
    std::string file;         // "" when the project came without a source map (a blob)
    int line = 0;             // 0 when not known
    std::string op;           // operator name
    std::string text;         // what is wrong, without the place
    std::uint64_t lastFrame = 0;  // RecordMessages::frame of its last report
    bool preparation = false;     // said before the ResumePoint of a load's first frame

    // "file:line: Op: text", or "Op record at byte N: text" without a source map.
    std::string Format() const;
};

inline constexpr int kMessagesPerRecord = 8;  // further texts of one record are kept quiet
inline constexpr std::size_t kMessageListMax = 256;

struct RecordMessages {
    SourceMap source;                      // of the project loaded; empty for a blob
    std::vector<std::string> sceneLabels;  // entry n - 1: scene n's label ("" for none)
    std::vector<RecordMessage> list;       // every message since the load, first report first
    std::uint64_t frame = 0;               // frames run since the load
    int quieted = 0;                       // reports left out (per-record or list limit)
    std::uint64_t load = 0;                // ProjectBuffer::Loads() of the project they are about
};

// After a project load: forgets the messages and takes the project's source map and scene labels
// (empty ones for a blob). A load without it (tests load projects one after another) forgets the
// messages, the map and the labels at the next report, as they are about another project.
void SetProjectSource(Engine& e, SourceMap source = {}, std::vector<std::string> sceneLabels = {});

// The source map of the project loaded; null when it came without one (or the one kept is of an
// earlier project).
const SourceMap* LoadedSourceMap(const Engine& e);

// "file:line: Op" of the record at `offset`, or "Op record at byte N" without a source map.
std::string RecordPlace(const Engine& e, std::int32_t offset);

// The file and line of the record at `offset`; false when the source map does not know it.
bool RecordLine(const Engine& e, std::int32_t offset, std::string* file, int* line);

// Reports `text` about the record at `offset` (ReportRecord: the record at the cursor). Prints
// "opdemo: file:line: Op: text" the first time this record says this text since the load; returns
// true then.
bool ReportRecordAt(Engine& e, std::int32_t offset, const std::string& text);
bool ReportRecord(Engine& e, const std::string& text);

// The messages that last now, in the order they were first reported.
std::vector<RecordMessage> CurrentRecordMessages(const Engine& e);

// Scene n's label ("" when it has none or the project came without labels).
std::string SceneLabel(const Engine& e, int n);

// Called by the interpreter as each frame starts.
void CountFrame(Engine& e);

}  // namespace project
