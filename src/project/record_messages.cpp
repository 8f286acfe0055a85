#include "project/record_messages.h"

#include <algorithm>
#include <utility>

#include "project/engine.h"
#include "project/handlers.h"
#include "project/record_store.h"
#include "project/registry.h"

namespace project {

std::string RecordMessage::Format() const {
    const std::string place =
        file.empty() ? op + " record at byte " + std::to_string(offset) : file + ":" + std::to_string(line) + ": " + op;
    return place + ": " + text;
}

void SetProjectSource(Engine& e, SourceMap source, std::vector<std::string> sceneLabels) {
    RecordMessages& m = e.recordMessages;
    m.source = std::move(source);
    m.sceneLabels = std::move(sceneLabels);
    m.list.clear();
    m.frame = 0;
    m.quieted = 0;
    m.load = e.project.Loads();
}

namespace {

// What is kept about an earlier project goes once another one is loaded.
void ForgetAnOlderProject(Engine& e) {
    if (e.recordMessages.load != e.project.Loads()) SetProjectSource(e);
}

}  // namespace

const SourceMap* LoadedSourceMap(const Engine& e) {
    const RecordMessages& m = e.recordMessages;
    return m.load == e.project.Loads() && !m.source.records.empty() ? &m.source : nullptr;
}

bool RecordLine(const Engine& e, std::int32_t offset, std::string* file, int* line) {
    const SourceMap* known = LoadedSourceMap(e);
    if (!known) return false;
    const SourceMap& map = *known;
    const RecordSource* r = offset >= 0 ? map.RecordAt(std::uint32_t(offset)) : nullptr;
    if (!r || r->file < 0 || std::size_t(r->file) >= map.files.size()) return false;
    *file = map.files[std::size_t(r->file)];
    *line = r->line;
    return true;
}

namespace {

std::string OperatorAt(const Engine& e, std::int32_t offset) {
    if (!InImage(offset, 2)) return "record";
    return TypeName(RecordType(e.project, offset));
}

}  // namespace

std::string RecordPlace(const Engine& e, std::int32_t offset) {
    RecordMessage m;
    m.offset = offset;
    m.op = OperatorAt(e, offset);
    RecordLine(e, offset, &m.file, &m.line);
    const std::string text = m.Format();
    return text.substr(0, text.size() - 2);  // without the ": " before the (empty) text
}

bool ReportRecordAt(Engine& e, std::int32_t offset, const std::string& text) {
    ForgetAnOlderProject(e);
    RecordMessages& m = e.recordMessages;
    int ofRecord = 0;
    for (RecordMessage& known : m.list) {
        if (known.offset != offset) continue;
        if (known.text == text) {
            known.lastFrame = m.frame;
            return false;
        }
        ++ofRecord;
    }
    if (ofRecord >= kMessagesPerRecord || m.list.size() >= kMessageListMax) {
        // A record whose text changes every frame (a modulated value in it) would fill the terminal.
        if (m.quieted++ == 0)
            e.messages.Log(RecordPlace(e, offset) + ": more messages than are kept; the rest are not printed");
        return false;
    }
    RecordMessage fresh;
    fresh.offset = offset;
    fresh.op = OperatorAt(e, offset);
    fresh.text = text;
    fresh.lastFrame = m.frame;
    // Until the ResumePoint runs, the walk is in the load's first frame, which only it runs.
    fresh.preparation = e.interp.resumeMarkOn == 0;
    RecordLine(e, offset, &fresh.file, &fresh.line);
    e.messages.Log(fresh.Format());
    m.list.push_back(std::move(fresh));
    return true;
}

bool ReportRecord(Engine& e, const std::string& text) {
    return ReportRecordAt(e, e.cursor, text);
}

std::vector<RecordMessage> CurrentRecordMessages(const Engine& e) {
    const RecordMessages& m = e.recordMessages;
    std::vector<RecordMessage> current;
    if (m.load != e.project.Loads()) return current;  // about a project loaded before this one
    for (const RecordMessage& r : m.list) {
        // A per-frame record's message lasts while the frame last run (or the one running) says it;
        // one said in a load's first frame before the ResumePoint (a preparation record, or a scene
        // called from there) until the next load.
        const bool lasts = r.preparation || r.lastFrame == m.frame;
        if (lasts) current.push_back(r);
    }
    return current;
}

std::string SceneLabel(const Engine& e, int n) {
    if (e.recordMessages.load != e.project.Loads()) return "";
    const std::vector<std::string>& labels = e.recordMessages.sceneLabels;
    return n >= 1 && std::size_t(n) <= labels.size() ? labels[std::size_t(n - 1)] : std::string();
}

void CountFrame(Engine& e) {
    ++e.recordMessages.frame;
}

}  // namespace project
