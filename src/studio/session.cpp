/*
 * Keeps the text of one or more projects, plays the current one on an engine frame by frame, and
 * writes edits back to disk. Text passes through Assemble into a blob and a source map; Loaded
 * then marks the picture dirty, and the next Draw decides how much of the engine has to start
 * again. Start must succeed before anything draws or reads pixels. Edits run from SetParam or
 * SetShaderText through Commit to Write, while PollFiles takes in changes made on disk. Timer
 * watches the records of a frame and leaves the costs and modulator sets that Profile and Curves
 * report.
 */
#include "studio/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "platform/gfx/device.h"
#include "platform/gfx/work_meter.h"
#include "platform/os/desktop_snapshot.h"
#include "platform/res/resources.h"
#include "project/engine.h"
#include "project/interpreter.h"
#include "project/modulators.h"
#include "project/operator_reference.h"
#include "project/record_messages.h"
#include "project/registry.h"
#include "render/resources.h"

namespace studio {

namespace {

// Record types that Model gives a meaning of its own. They are compared with RecordSource::type,
// so they have to agree with the registry's numbering.
constexpr int kSceneBegin = 2;
constexpr int kSceneCall = 31;
constexpr int kSceneReturn = 32;
constexpr int kKeyCamera = 129;
constexpr int kShaderSource = 225;

// Reads parameter i as a signed 16-bit value, low byte first: bytes 2C 01 give 300 and FF FF give
// -1. Parameters count from 1, since index 0 lands on the record's first two bytes, its type. A
// position past the end of the blob reads as 0.
std::int16_t ParamOf(const std::vector<std::uint8_t>& blob, std::uint32_t offset, int i) {
    const std::size_t at = std::size_t(offset) + 2 * std::size_t(i);
    if (at + 2 > blob.size()) return 0;
    return std::int16_t(blob[at] | blob[at + 1] << 8);
}

// Collects at most kNameSize - 1 characters and stops early at a zero byte or at the end of the
// blob, so a name field that is completely filled still ends.
std::string NameOf(const std::vector<std::uint8_t>& blob, std::uint32_t offset) {
    std::string name;
    for (int i = 0; i + 1 < project::kNameSize; ++i) {
        const std::size_t at = std::size_t(offset) + project::kNameOffset + std::size_t(i);
        if (at >= blob.size() || blob[at] == 0) break;
        name += char(blob[at]);
    }
    return name;
}

// A value the page may write into the text: one token, no room for a comment, a string or a line.
bool PlainToken(const std::string& v) {
    // "-12.5" and "@intro" pass; an empty value, "1 2", "1;2" or anything over 64 characters does
    // not. SetParam relies on this before it puts the value into the project text.
    if (v.empty() || v.size() > 64) return false;
    for (char c : v)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.' || c == '@' ||
              c == '_'))
            return false;
    return true;
}

// The line a program compiler's message names in the program text: "(LINE): error" or
// "ERROR: 0:LINE:"; 0 when it names none.
// The line of "FILE:LINE: error" in a message, 0 when it has none.
int FileErrorLine(const std::string& text, const std::string& file) {
    // With file "a.txt", the text "a.txt:12: error: x" gives 12. A mention without ": error:"
    // right after the number, such as "a.txt:12:5", is passed over and the search goes on to the
    // next one.
    const std::string lead = file + ":";
    for (std::size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
        std::size_t i = at + lead.size();
        int line = 0;
        // The bound stops the number before it can overflow an int. Any digits left over then make
        // the comparison below fail.
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && line < 1'000'000)
            line = line * 10 + (text[i++] - '0');
        if (line > 0 && text.compare(i, 8, ": error:") == 0) return line;
    }
    return 0;
}

// Tries the shape "(12): error:" over the whole text first, then "ERROR: 0:12:"; both give 12. The
// first match wins, and a line number of 0 does not count as a match.
int ProgramLine(const std::string& text) {
    auto digits = [&](std::size_t at, std::size_t* end) {
        int v = 0;
        std::size_t i = at;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && v < 1'000'000)
            v = v * 10 + (text[i++] - '0');
        *end = i;
        // -1 tells "no digit here" from a real 0, which the second shape needs because its first
        // number may well be 0.
        return i > at ? v : -1;
    };
    for (std::size_t at = text.find('('); at != std::string::npos; at = text.find('(', at + 1)) {
        std::size_t end = 0;
        const int line = digits(at + 1, &end);
        if (line > 0 && text.compare(end, 9, "): error:") == 0) return line;
    }
    for (std::size_t at = text.find("ERROR: "); at != std::string::npos; at = text.find("ERROR: ", at + 1)) {
        std::size_t end = 0;
        if (digits(at + 7, &end) < 0 || end >= text.size() || text[end] != ':') continue;
        const int line = digits(end + 1, &end);
        if (line > 0 && end < text.size() && text[end] == ':') return line;
    }
    return 0;
}

}  // namespace

// A project without a tempo line gets the defaults of Tempo. Otherwise the rate follows from 3600
// frames a minute, which is 60 a second: 30 frames per beat make 120 bpm.
Tempo TempoOf(const project::SourceMap& map) {
    Tempo t;
    if (!map.tempo) return t;
    t.bpm = 3600.0 / project::FramesPerBeat(*map.tempo);
    t.rowsPerBeat = map.tempo->rowsPerBeat;
    t.beatsPerBar = map.tempo->beatsPerBar;
    t.origin = project::OriginFrame(*map.tempo);
    t.source = "the project's tempo line";
    return t;
}

// Sees every record the engine reports, before and after it runs, and files what it learns under
// the record's offset in the blob. Draw and Profile clear the maps before the frame they want to
// know about, so between calls they describe the last frame run.
class Session::Timer : public project::RecordObserver {
  public:
    void BeforeRecord(Engine& e, int, std::int32_t offset) override {
        // The modulator set in force for each record it acts on, for the curves of a record.
        const project::ModulatorSet& set = e.interp.modulators;
        // One rate other than zero is enough to keep the whole set; a record with no entry in sets
        // had no modulator in force. A record that runs twice in a frame keeps the later set.
        for (float rate : set.rate)
            if (rate != 0.0f) {
                sets[offset] = set;
                break;
            }
        // The span opens before the clock starts and closes after the clock has been read, so the
        // meter's own work is not counted in the record's time.
        if (meter) meter->BeginSpan();
        start_ = Clock::now();
    }
    void AfterRecord(Engine&, int, std::int32_t offset) override {
        // Added up rather than assigned, because a record may run several times in one frame.
        costs[offset] += std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
        if (meter) {
            meter->EndSpan();
            // One entry per closed span, in the same order, so that Profile can match the meter's
            // spans to records by index.
            order.push_back(offset);
        }
    }
    // Not owned. Profile points it at a meter on its stack and must set it back to null before
    // that meter goes away.
    gfx::WorkMeter* meter = nullptr;  // while measuring: each record is a span of its own
    std::vector<std::int32_t> order;  // the records of those spans
    std::unordered_map<std::int32_t, double> costs;
    std::unordered_map<std::int32_t, project::ModulatorSet> sets;

  private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_;
};

Session::Session(std::vector<std::string> paths, std::string assetDir)
    : assetDir_(std::move(assetDir)), timer_(std::make_unique<Timer>()) {
    for (std::string& path : paths) {
        ProjectState p;
        p.path = std::move(path);
        projects_.push_back(std::move(p));
    }
    // stamps_ runs parallel to projects_: the same index means the same file.
    stamps_.resize(projects_.size());
}

// Defined here, where Timer is a complete type, as the unique_ptr to it needs that to destroy it.
Session::~Session() = default;

void Session::Assemble(ProjectState& p) {
    std::vector<std::uint8_t> blob;
    project::TextError error;
    project::SourceMap map;
    std::vector<std::string> labels;
    // A zero byte marks the file as binary. It plays, but p.error is set, and that is what makes
    // SetParam and SetShaderText refuse it.
    if (!p.text.empty() && p.text.find('\0') != std::string::npos) {
        // A binary blob: played as it is, nothing to edit.
        p.blob.assign(p.text.begin(), p.text.end());
        p.map = {};
        p.labels.clear();
        p.error = p.path + ": a binary project; the studio edits project text only";
        return;
    }
    if (project::Assemble(p.text, p.path, &blob, &error, &labels, &map)) {
        p.blob = std::move(blob);
        p.map = std::move(map);
        p.labels = std::move(labels);
        p.error.clear();
    } else {
        p.error = error.Format();
    }
}

// Fails only when the file cannot be read. Text that does not assemble still counts as read, with
// the reason in p.error.
bool Session::Read(int index, std::string* error) {
    ProjectState& p = projects_[std::size_t(index)];
    std::vector<std::uint8_t> bytes;
    if (!project::ReadWholeFile(p.path, &bytes, error)) return false;
    stamps_[std::size_t(index)] = os::StampOf(p.path);
    p.text.assign(bytes.begin(), bytes.end());
    ++p.version;
    Assemble(p);
    if (index == current_) Loaded();
    return true;
}

// Called whenever the current project's text or the choice of project changes. The problems go
// too, since they belong to the image that is being replaced; a message that still applies is
// reported afresh by the next run.
void Session::Loaded() {
    dirty_ = true;
    runProblems_.clear();
}

// Reads every project before making the device, so an unreadable path fails early. The message tap
// captures this and the interpreter gets a bare pointer to the timer, so the Session has to stay
// where it is while the engine lives.
bool Session::Start(std::string* error) {
    for (int i = 0; i < ProjectCount(); ++i)
        if (!Read(i, error)) return false;
    engine_ = std::make_unique<Engine>();
    Engine& e = *engine_;
    e.resources = &res::EmbeddedResources();
    e.assetDir = assetDir_.empty() ? "." : assetDir_;
    std::string note;
    e.desktop = os::TakeDesktopSnapshot(&note);
    e.messages.quiet = true;
    // Every message once per record and text, named by its record; the terminal sees it once too.
    e.messages.tap = [this](const std::string& text) {
        // The engine's cursor tells which record was running when the message came; -1 means that
        // no record covers it.
        const int record = RecordAtOffset(engine_->cursor);
        for (const Problem& p : runProblems_)
            if (p.text == text && p.record == record) return;
        Problem problem{text, record, 0};
        const ProjectState& ps = projects_[std::size_t(current_)];
        if (record >= 0) {
            const project::RecordSource& r = ps.map.records[std::size_t(record)];
            problem.line = r.line;
            // A program's error names its line in the project file ("file:LINE: error"), or a line
            // of the program's text: the block's line in the file.
            const int inFile = r.file >= 0 && std::size_t(r.file) < ps.map.files.size()
                                   ? FileErrorLine(text, ps.map.files[std::size_t(r.file)])
                                   : 0;
            const int inText = ProgramLine(text);
            if (inFile > 0)
                problem.line = inFile;
            else if (r.blockLine > 0 && inText > 0)
                problem.line = r.blockLine + inText - 1;
        }
        std::fprintf(stderr, "opdemo studio: %s\n", text.c_str());
        runProblems_.push_back(std::move(problem));
    };
    e.interp.observer = timer_.get();
    if (!render::CreateDeviceAndResources(e.render, render::CreateOptions{}, e.messages, e.resources,
                                          error)) {
        *error = "no headless device: " + *error;
        return false;
    }
    // ReadPixels in Draw is given no size, so this buffer has to hold the whole back buffer at
    // four bytes a pixel.
    pixels_.assign(std::size_t(1280) * 720 * 4, 0);
    return true;
}

// Choosing the current project again succeeds without a restart. The cleared engineBlob_ keeps
// SoftReload from comparing the new project with the image of the old one.
bool Session::Select(int project) {
    if (project < 0 || project >= ProjectCount()) return false;
    if (project != current_) {
        current_ = project;
        engineBlob_.clear();  // another project: started afresh
        Loaded();
    }
    return true;
}

// Puts an edited image into the running engine without a new start. That works only if the layout
// is unchanged: the blob keeps its size and each changed record keeps its type. On false, Draw
// falls through to the full start.
bool Session::SoftReload() {
    const ProjectState& p = projects_[std::size_t(current_)];
    if (p.blob.size() != engineBlob_.size() || p.map.records.empty()) return false;
    for (const project::RecordSource& r : p.map.records) {
        const std::size_t begin = r.offset;
        const std::size_t end =
            std::min(p.blob.size(),
                     std::size_t(r.offset) + std::size_t(project::RecordSizeOf(engine_->registry, r.type)));
        if (begin >= end || std::equal(p.blob.begin() + long(begin), p.blob.begin() + long(end),
                                       engineBlob_.begin() + long(begin)))
            continue;
        // A record that changed type starts the engine again; one the preparation pass ran shows at
        // once and again after a full start (what it left in slots and tables may depend on it).
        if (engineBlob_[begin] != p.blob[begin] || engineBlob_[begin + 1] != p.blob[begin + 1]) return false;
        // The search needs preparedOffsets_ in ascending order, which Draw sees to after each full
        // start.
        if (std::binary_search(preparedOffsets_.begin(), preparedOffsets_.end(), std::int32_t(r.offset)))
            stale_ = true;
    }
    std::string error;
    // The source map goes in after the new image has loaded. engineBlob_ is updated last, so it
    // names the image the engine really runs and a failed load leaves it alone.
    if (!engine_->project.Load(p.blob, &error)) return false;
    // The records' messages name their file and line.
    project::SetProjectSource(*engine_, p.map, p.labels);
    engineBlob_ = p.blob;
    return true;
}

// Settles what a quick jump or a soft reload left approximate. Emptying engineBlob_ makes
// SoftReload fail its size test, so the next Draw takes the full start even for the same frame.
// True tells the caller that a new Draw is worthwhile.
bool Session::RestartIfStale() {
    if (!stale_) return false;
    stale_ = false;
    engineBlob_.clear();
    dirty_ = true;
    return true;
}

int Session::RecordAtOffset(std::int32_t offset) const {
    const project::SourceMap& map = projects_[std::size_t(current_)].map;
    const project::RecordSource* r = map.RecordAt(std::uint32_t(offset));
    // RecordAt points into map.records, so the difference of the pointers is the record's index.
    return r ? int(r - map.records.data()) : -1;
}

// Brings the engine to the requested frame by the cheapest way that applies: nothing when the
// picture is there already, a jump when quick, a soft reload when only values changed, or a full
// start. A clean step to the very next frame takes none of these branches and simply runs on. The
// picture ends up in pixels_.
bool Session::Draw(long frame, bool quick) {
    Engine& e = *engine_;
    const ProjectState& p = projects_[std::size_t(current_)];
    // Empty when the project has not assembled even once, so there is no earlier image to play.
    if (p.blob.empty()) return false;
    frame = std::max(0L, frame);
    e.clock.kind = os::FrameClock::Kind::kVirtual;
    if (!dirty_ && !quick && frame == lastFrame_) return true;  // that picture is the one there
    // lastFrame_ >= 0 makes sure a frame has already run. The jump skips the frames between, so
    // what they would have left behind is missing; stale_ remembers that for RestartIfStale.
    if (quick && !dirty_ && lastFrame_ >= 0 && frame != lastFrame_ + 1) {
        project::PlaceAtFrame(e, double(frame));
        stale_ = true;
    } else if (dirty_ && frame == lastFrame_ && SoftReload()) {
        // Only values changed: the engine takes the new image as it stands and runs the frame
        // again, its records before FrameTime seeing the time of the frame before, as a live reload
        // in the player does.
        project::PlaceAtFrame(e, double(frame));
        dirty_ = false;
    } else if (dirty_ || frame != lastFrame_ + 1) {
        // As `render` starts a range: the preparation pass at time 0, then the frame before.
        std::string error;
        // dirty_ stays set when the load fails, so the next Draw tries again rather than reporting
        // the old picture as current.
        if (!e.project.Load(p.blob, &error)) {
            runProblems_.push_back({error, -1, 0});
            return false;
        }
        project::SetProjectSource(e, p.map, p.labels);
        // Cleared so that after StartPart the map holds just the records the preparation pass ran.
        // Their offsets are what SoftReload checks later.
        timer_->costs.clear();
        // No rehearsal of the cuts: it changes no picture and would cost every reload of an edit.
        project::StartPart(e, {.rehearse = false});
        preparedOffsets_.clear();
        for (const auto& [offset, ms] : timer_->costs) preparedOffsets_.push_back(offset);
        std::sort(preparedOffsets_.begin(), preparedOffsets_.end());
        engineBlob_ = p.blob;
        stale_ = false;
        // Frame 100 after frame 20 runs 99 and then 100, so records that look back one frame find
        // it. Frame 0 has no predecessor.
        if (frame > 0) {
            e.clock.SetFrame(frame - 1);
            project::RunFrame(e);
        }
        dirty_ = false;
    }
    // Drops the costs of the preparation pass and the frame before; recordCosts_ is to describe
    // the requested frame alone.
    timer_->costs.clear();
    timer_->sets.clear();
    e.clock.SetFrame(frame);
    project::RunFrame(e);
    recordCosts_.assign(timer_->costs.begin(), timer_->costs.end());
    lastFrame_ = frame;
    // Messages the engine wanted to show go through the same tap as the others, so they are listed
    // once as well.
    for (const os::Message& m : e.messages.shown) e.messages.tap(m.caption + ": " + m.text);
    e.messages.shown.clear();
    if (!e.render.device->ReadPixels(e.render.backBufferSurface, pixels_.data(), gfx::PixelOrder::kRGBA))
        return false;
    // The window shows the colour channels only.
    for (std::size_t i = 3; i < pixels_.size(); i += 4) pixels_[i] = 0xFF;
    return true;
}

// A slot counts as filled when at least one pixel has a colour channel other than zero. Alpha is
// left out because SlotPixels sets it to 0xFF throughout. Each usable slot costs a read back from
// the device.
std::vector<int> Session::FilledSlots() {
    std::vector<int> slots;
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < render::kTextureSlotCount; ++i) {
        int size = 0;
        if (!SlotPixels(i, &rgba, &size)) continue;
        for (std::size_t k = 0; k < rgba.size(); k += 4)
            if (rgba[k] | rgba[k + 1] | rgba[k + 2]) {
                slots.push_back(i);
                break;
            }
    }
    return slots;
}

// Handles square textures only, as a single size describes the result. False means a slot out of
// range, an empty one, one that is not square, or a failed read.
bool Session::SlotPixels(int slot, std::vector<std::uint8_t>* rgba, int* size) {
    if (slot < 0 || slot >= render::kTextureSlotCount) return false;
    gfx::Texture* t = engine_->render.textureSlots[std::size_t(slot)];
    if (!t || t->Width() <= 0 || t->Width() != t->Height()) return false;
    *size = t->Width();
    rgba->assign(std::size_t(*size) * std::size_t(*size) * 4, 0);
    if (!engine_->render.device->ReadPixels(t->GetSurfaceLevel(0), rgba->data(), gfx::PixelOrder::kRGBA))
        return false;
    for (std::size_t i = 3; i < rgba->size(); i += 4) (*rgba)[i] = 0xFF;
    return true;
}

// Lists the records of the last frame, dearest first. When nothing has been drawn or an edit is
// waiting, it does not run the engine and returns the CPU times already held, without draws or GPU
// times.
nlohmann::json Session::Profile() {
    Engine& e = *engine_;
    std::unordered_map<std::int32_t, gfx::SpanWork> work;
    if (lastFrame_ >= 0 && !dirty_) {
        // The frame again with each record measured apart, as `bench --by-operator` does: GPU time
        // and draws per record.
        const long frame = lastFrame_;
        project::PlaceAtFrame(e, double(frame));
        // Waits for work queued earlier, so that it does not run into the measured spans. The
        // second Finish lets the measured work end before Collect reads it.
        e.render.device->Finish();
        gfx::WorkMeter meter(*e.render.device, gfx::WorkMeter::Options{false, true, true});
        timer_->meter = &meter;
        timer_->order.clear();
        timer_->costs.clear();
        timer_->sets.clear();
        e.clock.SetFrame(frame);
        project::RunFrame(e);
        e.render.device->Finish();
        timer_->meter = nullptr;
        const std::span<const gfx::SpanWork> spans = meter.Collect();
        for (std::size_t i = 0; i < std::min(spans.size(), timer_->order.size()); ++i) {
            // Spans of the same record are added together. A negative gpuMs means no time was
            // measured, and the max keeps such a value out of the sum: 1.5 and then 2.0 give 3.5.
            gfx::SpanWork& w = work[timer_->order[i]];
            w.draws += spans[i].draws;
            if (spans[i].gpuMs >= 0) w.gpuMs = std::max(0.0, w.gpuMs) + spans[i].gpuMs;
        }
        recordCosts_.assign(timer_->costs.begin(), timer_->costs.end());
    }
    nlohmann::json rows = nlohmann::json::array();
    const ProjectState& p = projects_[std::size_t(current_)];
    for (const auto& [offset, ms] : recordCosts_) {
        const int record = RecordAtOffset(offset);
        const int type = project::RecordType(e.project, offset);
        nlohmann::json row = {{"record", record},
                              {"op", project::TypeName(type)},
                              {"line", record >= 0 ? p.map.records[std::size_t(record)].line : 0},
                              {"ms", ms}};
        const auto w = work.find(offset);
        if (w != work.end()) {
            row["draws"] = w->second.draws;
            if (w->second.gpuMs >= 0) row["gpuMs"] = w->second.gpuMs;
        }
        rows.push_back(std::move(row));
    }
    // CPU and GPU time count together, with a missing GPU time as 0: a record of 0.5 ms plus 3.0
    // ms on the GPU comes before one of 2.0 ms without a GPU time.
    const auto cost = [](const nlohmann::json& r) { return r["ms"].get<double>() + r.value("gpuMs", 0.0); };
    std::sort(rows.begin(), rows.end(),
              [&](const nlohmann::json& a, const nlohmann::json& b) { return cost(a) > cost(b); });
    return rows;
}

// Samples the modulated parameters of one record over a span of time, using the set Timer kept
// from the last frame run. Bad arguments or a record without a set give an empty params list, not
// an error.
nlohmann::json Session::Curves(int record, long from, long to, int samples) {
    nlohmann::json out = {{"kind", "curves"}, {"record", record}, {"from", from}, {"to", to}};
    out["params"] = nlohmann::json::array();
    const ProjectState& p = projects_[std::size_t(current_)];
    if (record < 0 || record >= int(p.map.records.size()) || to <= from || samples < 2) return out;
    const project::RecordSource& r = p.map.records[std::size_t(record)];
    const auto found = timer_->sets.find(std::int32_t(r.offset));
    if (found == timer_->sets.end()) return out;  // no modulator acted on it in the last frame
    Engine& e = *engine_;
    // The record's parameters as the set in force for it makes them at each time, on the frame
    // image (the next frame copies the master over it again); the engine's own state is kept.
    const project::ModulatorSet saved = e.interp.modulators;
    // Everything the sampling touches is put back below. With the random generator restored,
    // asking for curves does not shift the numbers the next frame draws.
    const double savedTime = e.interp.operatorTime;
    const project::Rng savedRng = e.rng;
    const std::int32_t savedCursor = e.cursor;
    std::vector<std::vector<int>> values(project::kModulatedParams);
    e.project.BeginFrame();
    for (int k = 0; k < samples; ++k) {
        e.interp.modulators = found->second;
        // Both ends are included: from 0 to 100 with 5 samples gives 0, 25, 50, 75 and 100. Fewer
        // than 2 samples are refused above, which also keeps the divisor from being 0.
        e.interp.operatorTime = double(from) + double(to - from) * k / (samples - 1);
        e.cursor = std::int32_t(r.offset);
        project::ApplyModulators(e);
        for (int i = 1; i <= project::kModulatedParams; ++i)
            values[std::size_t(i - 1)].push_back(project::Param(e.project, e.cursor, i));
    }
    e.project.EndFrame();
    e.interp.modulators = saved;
    e.interp.operatorTime = savedTime;
    e.rng = savedRng;
    e.cursor = savedCursor;
    const std::vector<std::string>* names =
        project::ValidType(r.type) ? &project::ParamNames(project::OperatorTable()[std::size_t(r.type)])
                                   : nullptr;
    for (int i = 1; i <= project::kModulatedParams; ++i) {
        const std::vector<int>& v = values[std::size_t(i - 1)];
        // A parameter that holds one value throughout has no curve worth sending.
        if (std::all_of(v.begin(), v.end(), [&](int x) { return x == v.front(); })) continue;
        const std::string name = names && i <= int(names->size()) && !(*names)[std::size_t(i - 1)].empty()
                                     ? (*names)[std::size_t(i - 1)]
                                     : "p" + std::to_string(i);
        out["params"].push_back({{"i", i}, {"name", name}, {"values", v}});
    }
    return out;
}

// Describes the current project from its map and blob without touching the engine. After a failed
// assembly the records are those of the last good one, with the new message beside them in
// "error".
nlohmann::json Session::Model() const {
    using nlohmann::json;
    const ProjectState& p = projects_[std::size_t(current_)];
    const auto& table = project::OperatorTable();
    json records = json::array(), scenes = json::array(), calls = json::array(), keys = json::array();
    int scene = 0;
    long end = 600;
    // Scene 0 is the timeline, the records ahead of the first scene. With none there, its last is
    // -1 and lies before its first.
    json current = {{"number", 0}, {"label", "timeline"}, {"first", 0}};
    for (std::size_t i = 0; i < p.map.records.size(); ++i) {
        const project::RecordSource& r = p.map.records[i];
        if (r.type == kSceneBegin) {
            // Closes whatever was open, be it the timeline, a scene without a return, or the gap
            // after one.
            current["last"] = int(i) - 1;
            scenes.push_back(current);
            ++scene;
            const std::string label =
                scene <= int(p.labels.size()) && !p.labels[std::size_t(scene - 1)].empty()
                    ? p.labels[std::size_t(scene - 1)]
                    : "scene " + std::to_string(scene);
            current = {{"number", scene}, {"label", label}, {"first", int(i)}};
        }
        json params = json::array();
        const project::OperatorDoc* doc = project::ReferenceOf(r.type);
        if (project::ValidType(r.type)) {
            const std::vector<std::string>& names = project::ParamNames(table[std::size_t(r.type)]);
            for (int k = 1; k <= project::kParamCount; ++k) {
                const bool named = k <= int(names.size()) && !names[std::size_t(k - 1)].empty();
                const bool written = r.Param(k) != nullptr;
                // Parameters without a name appear only when the text writes them; named ones
                // always do, with the value the blob holds.
                if (!named && !written) continue;
                json param = {{"i", k},
                              {"name", named ? names[std::size_t(k - 1)] : "p" + std::to_string(k)},
                              {"value", ParamOf(p.blob, r.offset, k)},
                              {"written", written}};
                if (doc && k <= int(doc->params.size())) {
                    const project::ParamDoc& d = doc->params[std::size_t(k - 1)];
                    param["unit"] = std::string(d.unit);
                    param["range"] = std::string(d.range);
                    param["meaning"] = std::string(d.meaning);
                }
                params.push_back(std::move(param));
            }
        }
        json record = {{"i", int(i)},
                       {"op", project::TypeName(r.type)},
                       {"type", r.type},
                       {"line", r.line},
                       {"scene", scene},
                       {"params", params},
                       {"name", NameOf(p.blob, r.offset)}};
        if (doc) record["summary"] = std::string(doc->summary);
        if (r.type == kShaderSource && r.blockLine > 0) {
            record["block"] = BlockBody(p.text, r.line, r.blockLine);
            record["blockLine"] = r.blockLine;
        }
        records.push_back(std::move(record));
        if (r.type == kSceneCall && ParamOf(p.blob, r.offset, 2) != 0) {
            const int called = ParamOf(p.blob, r.offset, 1);
            const long start = ParamOf(p.blob, r.offset, 3), length = ParamOf(p.blob, r.offset, 5);
            const std::string label =
                called >= 1 && called <= int(p.labels.size()) && !p.labels[std::size_t(called - 1)].empty()
                    ? p.labels[std::size_t(called - 1)]
                    : "scene " + std::to_string(called);
            calls.push_back({{"record", int(i)},
                             {"scene", called},
                             {"label", label},
                             {"start", start},
                             {"length", length},
                             {"line", r.line},
                             {"in", scene}});
            // Only calls on the timeline stretch the length: start 1000 and length 200 give 1201.
            // Below 600 the starting value stands.
            if (scene == 0) end = std::max(end, start + length + 1);
        }
        if (r.type == kKeyCamera && ParamOf(p.blob, r.offset, 8) != 0)
            keys.push_back({{"record", int(i)}, {"time", ParamOf(p.blob, r.offset, 9)}, {"line", r.line}});
        if (r.type == kSceneReturn && scene > 0) {
            current["last"] = int(i);
            scenes.push_back(current);
            // Number -1 marks the gap behind a returned scene. With a call at 0, a scene from 1 to
            // 3 and another from 4 to 5, the gap opened at 4 is closed as 4 to 3 and removed
            // below.
            current = {{"number", -1}, {"label", ""}, {"first", int(i) + 1}};
        }
    }
    if (current["number"] != -1) {
        current["last"] = int(p.map.records.size()) - 1;
        scenes.push_back(current);
    }
    json out;
    scenes.erase(
        std::remove_if(scenes.begin(), scenes.end(), [](const json& s) { return s["number"] == -1; }),
        scenes.end());
    const Tempo tempo = TempoOf(p.map);
    out["project"] = current_;
    out["projects"] = json::array();
    for (const ProjectState& ps : projects_) out["projects"].push_back(ps.path);
    out["file"] = p.path;
    out["version"] = p.version;
    out["error"] = p.error;
    out["records"] = std::move(records);
    out["scenes"] = std::move(scenes);
    out["calls"] = std::move(calls);
    out["keys"] = std::move(keys);
    out["end"] = end;
    out["tempo"] = {{"bpm", tempo.bpm},
                    {"rowsPerBeat", tempo.rowsPerBeat},
                    {"beatsPerBar", tempo.beatsPerBar},
                    {"origin", tempo.origin},
                    {"source", tempo.source}};
    out["undo"] = history_.UndoCount();
    out["redo"] = history_.RedoCount();
    return out;
}

// Lists the assembly error first, then what the running engine reported since the last load.
nlohmann::json Session::Problems() const {
    nlohmann::json list = nlohmann::json::array();
    const ProjectState& p = projects_[std::size_t(current_)];
    if (!p.error.empty()) {
        // "file:line:column: message": the record on that line, if any.
        int line = 0, record = -1;
        // The search starts behind the path, so a colon within the path itself is not taken for
        // the separator. "a.txt:12:5: x" gives 12; text without a number there gives 0.
        const std::size_t colon = p.error.find(':', p.path.size());
        if (colon != std::string::npos) line = std::atoi(p.error.c_str() + colon + 1);
        for (std::size_t i = 0; i < p.map.records.size(); ++i)
            if (p.map.records[i].line <= line) record = int(i);
        list.push_back({{"text", p.error}, {"line", line}, {"record", record}, {"kind", "assembly"}});
    }
    for (const Problem& q : runProblems_)
        list.push_back({{"text", q.text}, {"line", q.line}, {"record", q.record}, {"kind", "run"}});
    return list;
}

// Replaces the file first and the state in memory only once that has worked, so a failure leaves
// the project as it was. A caller passing `assembled` must have assembled it from this same text;
// its parts are moved out, which saves a second assembly.
bool Session::Write(int index, const std::string& text, std::string* error, ProjectState* assembled) {
    ProjectState& p = projects_[std::size_t(index)];
    // A new copy renamed over the file (the file a link points to), so that no reader, ours or an
    // editor's, ever sees it half written.
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(p.path, ec);
    // Next to the target, so the rename stays within one file system.
    const fs::path temp = target.string() + ".studio-new";
    if (ec ||
        !project::WriteWholeFile(
            temp.string(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error))
        return ec ? (*error = p.path + ": " + ec.message(), false) : false;
    // The new copy takes over the old file's permissions. The rename sets ec anew, so the check
    // below is about the rename alone.
    fs::permissions(temp, fs::status(target, ec).permissions(), ec);
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        *error = p.path + ": cannot replace the file";
        return false;
    }
    // Takes the stamp of our own write, so that PollFiles does not mistake it for someone else's
    // edit and drop the undo steps.
    stamps_[std::size_t(index)] = os::StampOf(p.path);
    if (assembled) {
        p.text = std::move(assembled->text);
        p.blob = std::move(assembled->blob);
        p.map = std::move(assembled->map);
        p.labels = std::move(assembled->labels);
        p.error.clear();
    } else {
        p.text = text;
        Assemble(p);
    }
    ++p.version;
    if (index == current_) Loaded();
    return true;
}

// Assembles the text in a separate ProjectState first. If that fails, the file, the project in
// memory and the history all stay untouched.
bool Session::Commit(int index, std::string text, std::string* error, std::string key) {
    ProjectState& p = projects_[std::size_t(index)];
    ProjectState next;
    next.path = p.path;
    next.text = std::move(text);
    Assemble(next);
    if (!next.error.empty()) {
        *error = next.error;
        return false;
    }
    const double nowMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // Built before Write, which overwrites p.text and moves next.text away. It enters the history
    // only after the file has been written.
    EditStep step{index, p.text, next.text, std::move(key), nowMs};
    if (!Write(index, next.text, error, &next)) return false;
    history_.Push(std::move(step));
    return true;
}

// Changes one value in the text of the current project and commits it. `record` indexes the
// current map, so a number taken from an older version of the model may name another record.
bool Session::SetParam(int record, int param, const std::string& value, std::string* error) {
    ProjectState& p = projects_[std::size_t(current_)];
    if (record < 0 || record >= int(p.map.records.size()) || param < 1 || param > project::kParamCount) {
        *error = "no such record or parameter";
        return false;
    }
    if (!PlainToken(value)) {
        *error = "'" + value + "' is not a value";
        return false;
    }
    // While the text does not assemble, the map and blob belong to an earlier text, and their
    // lines may no longer fit this one.
    if (!p.error.empty()) {
        *error = "the file does not assemble; mend it first (" + p.error + ")";
        return false;
    }
    const project::RecordSource& r = p.map.records[std::size_t(record)];
    // p.text holds only the project's own file, number 0, so a record from an included file cannot
    // be edited through it.
    if (r.file != 0) {
        *error = "the record comes from another file";
        return false;
    }
    std::string name = "p" + std::to_string(param);
    if (project::ValidType(r.type)) {
        const std::vector<std::string>& names =
            project::ParamNames(project::OperatorTable()[std::size_t(r.type)]);
        if (param <= int(names.size()) && !names[std::size_t(param - 1)].empty())
            name = names[std::size_t(param - 1)];
    }
    const std::string written = ValueAsWritten(p.text, p.map, p.blob, r, param, value);
    // Edited as a copy, so a refusal by SetParameter leaves the project's text alone.
    std::string text = p.text;
    if (!SetParameter(&text, r, param, name, written, error)) return false;
    // The key names the record and parameter, "3:5" for parameter 5 of record 3, and goes into the
    // history with the step.
    return Commit(current_, std::move(text), error, std::to_string(record) + ":" + std::to_string(param));
}

// Replaces the whole text block of a record. It has the same need for a text that assembles as
// SetParam, because r.line and r.blockLine must fit p.text.
bool Session::SetShaderText(int record, const std::string& body, std::string* error) {
    ProjectState& p = projects_[std::size_t(current_)];
    if (record < 0 || record >= int(p.map.records.size()) ||
        p.map.records[std::size_t(record)].blockLine == 0) {
        *error = "the record has no text block";
        return false;
    }
    if (!p.error.empty()) {
        *error = "the file does not assemble; mend it first (" + p.error + ")";
        return false;
    }
    const project::RecordSource& r = p.map.records[std::size_t(record)];
    std::string text = p.text;
    if (!SetBlock(&text, r.line, r.blockLine, body, error)) return false;
    return Commit(current_, std::move(text), error);
}

// Goes through Write and not Commit, so that stepping back does not add a step of its own. The
// older text is assembled again there.
bool Session::Undo(std::string* error) {
    const EditStep* step = history_.Undo();
    if (!step) {
        *error = "nothing to undo";
        return false;
    }
    // Switches to the project the step belongs to, so that the change shows in the picture.
    if (step->file != current_) Select(step->file);
    return Write(step->file, step->before, error);
}

bool Session::Redo(std::string* error) {
    const EditStep* step = history_.Redo();
    if (!step) {
        *error = "nothing to redo";
        return false;
    }
    if (step->file != current_) Select(step->file);
    return Write(step->file, step->after, error);
}

// Compares each file's stamp with the last one seen and takes in the text of those that changed.
// True when at least one project has new text, whether or not that text assembles.
bool Session::PollFiles() {
    bool changed = false;
    for (int i = 0; i < ProjectCount(); ++i) {
        ProjectState& p = projects_[std::size_t(i)];
        // Taken before the read: if the file is written again in between, the stored stamp is
        // already out of date and the next poll reads it once more.
        const os::FileStamp stamp = os::StampOf(p.path);
        if (stamp == stamps_[std::size_t(i)]) continue;
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (!project::ReadWholeFile(p.path, &bytes, &error)) continue;  // being replaced: look again
        stamps_[std::size_t(i)] = stamp;
        const std::string text(bytes.begin(), bytes.end());
        // Same content under a new stamp: the version and the undo steps stay as they are.
        if (text == p.text) continue;
        // Someone else's edit: our steps of this file no longer lead back to what it was.
        history_.Forget(i);
        p.text = text;
        ++p.version;
        Assemble(p);
        // Only the current project is in the engine; another one is loaded when Select turns to
        // it.
        if (i == current_) Loaded();
        std::fprintf(stderr, "opdemo studio: %s changed: reloaded%s\n", p.path.c_str(),
                     p.error.empty() ? "" : " (does not assemble; the last good project plays on)");
        changed = true;
    }
    return changed;
}

}  // namespace studio
