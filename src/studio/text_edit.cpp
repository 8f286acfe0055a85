/*
 * Splices edits into project text held in memory and keeps the steps for undo and redo. LineSpan
 * and OffsetOf turn lines and columns into byte offsets, BlockSpan finds a text block by its
 * closing tag, and SetParameter, SetBlock and BlockBody work on the ranges these give. Positions
 * come from a source map made for exactly this text, so a splice that changes lengths needs a new
 * map before the next edit by position. A setter that returns false has not touched the text.
 * EditHistory writes no file: it hands out steps whose text the caller puts back.
 */
#include "studio/text_edit.h"

#include <algorithm>

namespace studio {

namespace {

// [begin, end) of line `line` (1-based) without its line end; false when there is no such line.
bool LineSpan(std::string_view text, int line, std::size_t* begin, std::size_t* end) {
    if (line < 1) return false;
    std::size_t at = 0;
    for (int l = 1; l < line; ++l) {
        const std::size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) return false;
        at = nl + 1;
    }
    if (at > text.size()) return false;
    std::size_t stop = text.find('\n', at);
    if (stop == std::string_view::npos) stop = text.size();
    // The '\r' of a "\r\n" stays outside the span, so a field added at the line's end goes before
    // it and a tag line compares equal under either line end.
    if (stop > at && text[stop - 1] == '\r') --stop;
    *begin = at;
    *end = stop;
    return true;
}

// The first line end decides for the whole text; a text without one gets "\n".
std::string_view LineEnd(std::string_view text) {
    const std::size_t nl = text.find('\n');
    return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

// The tag after "<<" on a record line ("hex<<TAG" included), "" when none.
std::string TagOf(std::string_view line) {
    const std::size_t at = line.find("<<");
    if (at == std::string_view::npos) return "";
    std::size_t b = at + 2, e = b;
    while (e < line.size() && line[e] != ' ' && line[e] != '\t' && line[e] != '#') ++e;
    return std::string(line.substr(b, e - b));
}

// Lines [blockLine, tag line) as byte range; false when the tag line is missing.
bool BlockSpan(std::string_view text, int recordLine, int blockLine, std::size_t* begin, std::size_t* end,
               std::string* error) {
    std::size_t rb = 0, re = 0;
    if (!LineSpan(text, recordLine, &rb, &re)) {
        *error = "line " + std::to_string(recordLine) + " is not in the file";
        return false;
    }
    const std::string tag = TagOf(text.substr(rb, re - rb));
    if (tag.empty()) {
        *error = "line " + std::to_string(recordLine) + " opens no text block";
        return false;
    }
    std::size_t lb = 0, le = 0;
    if (!LineSpan(text, blockLine, &lb, &le)) {
        *error = "the block's first line is not in the file";
        return false;
    }
    *begin = lb;
    // Starting at the block's first line lets an empty block match its tag at once, giving begin
    // == end. The range ends where the tag line begins, so it includes the line end of the last
    // body line.
    for (int l = blockLine;; ++l) {
        std::size_t b = 0, e = 0;
        if (!LineSpan(text, l, &b, &e)) break;
        std::string_view s = text.substr(b, e - b);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        if (s == tag) {
            *end = b;
            return true;
        }
    }
    *error = "the block opened on line " + std::to_string(recordLine) + " has no closing " + tag;
    return false;
}

}  // namespace

std::size_t OffsetOf(std::string_view text, int line, int column) {
    std::size_t b = 0, e = 0;
    if (column < 1 || !LineSpan(text, line, &b, &e)) return std::string_view::npos;
    // One past the last character is a valid place: in a line of 5 bytes column 6 is accepted and
    // column 7 is not.
    if (b + std::size_t(column - 1) > e) return std::string_view::npos;
    return b + std::size_t(column - 1);
}

bool SetParameter(std::string* text, const project::RecordSource& record, int param, std::string_view name,
                  std::string_view value, std::string* error) {
    if (const project::FieldSource* f = record.Param(param)) {
        const std::size_t at = OffsetOf(*text, f->line, f->column);
        if (at == std::string::npos || at + std::size_t(f->length) > text->size()) {
            *error = "the value of parameter " + std::to_string(param) + " is not where the map says";
            return false;
        }
        // The new value may be longer or shorter than the old, which moves everything after it on
        // this line away from the columns in the map.
        text->replace(at, std::size_t(f->length), value);
        return true;
    }
    // Not written: after the last field on the record's own line (or after the operator's name).
    std::size_t b = 0, e = 0;
    if (!LineSpan(*text, record.line, &b, &e)) {
        *error = "line " + std::to_string(record.line) + " is not in the file";
        return false;
    }
    // The insert point only moves right from here: past the operator's name, then past the
    // furthest field on this line, then past a quoted name. For "ColourRect x=0 y=0" at column 1
    // the name ends at offset 10 and the value of y (column 18, length 1) at 18, so the new field
    // follows "y=0".
    std::size_t insert = b + std::size_t(std::max(record.column, 1) - 1);
    while (insert < e && (*text)[insert] != ' ' && (*text)[insert] != '\t') ++insert;  // the name
    for (const project::FieldSource& f : record.fields) {
        // The column of a field on a continuation line counts from that line's start and would
        // give a wrong offset from b.
        if (f.line != record.line) continue;
        const std::size_t end = b + std::size_t(f.column - 1 + f.length);
        insert = std::max(insert, end);
    }
    // A quoted name field is not in the map's spans when it ends the line: step over it.
    const std::size_t quote = text->find('"', insert);
    if (quote != std::string::npos && quote < e) {
        // Only a quote with nothing but blanks before it counts as the name; a quote further on,
        // in a comment say, leaves the insert point alone.
        const std::string_view rest(text->data() + insert, quote - insert);
        if (rest.find_first_not_of(" \t") == std::string_view::npos) {
            // A backslash skips the character after it, so an escaped quote does not end the name.
            // Without a closing quote the insert point stays before the name.
            std::size_t q = quote + 1;
            while (q < e && (*text)[q] != '"') q += (*text)[q] == '\\' ? 2 : 1;
            if (q < e) insert = q + 1;
        }
    }
    if (insert > e) insert = e;
    std::string field(1, ' ');
    field.append(name);
    field.push_back('=');
    field.append(value);
    text->insert(insert, field);
    return true;
}

bool SetBlock(std::string* text, int recordLine, int blockLine, std::string_view body, std::string* error) {
    std::size_t b = 0, e = 0;
    if (!BlockSpan(*text, recordLine, blockLine, &b, &e, error)) return false;
    const std::string_view nl = LineEnd(*text);
    std::string out;
    // An empty body skips the loop and empties the block. Otherwise each line, the last included,
    // gets a line end, which keeps the closing tag on a line of its own.
    for (std::size_t at = 0; !body.empty();) {
        const std::size_t stop = body.find('\n', at);
        std::string_view line =
            body.substr(at, stop == std::string_view::npos ? std::string_view::npos : stop - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out += line;
        out += nl;
        if (stop == std::string_view::npos) break;
        at = stop + 1;
    }
    text->replace(b, e - b, out);
    return true;
}

std::string BlockBody(std::string_view text, int recordLine, int blockLine) {
    std::size_t b = 0, e = 0;
    std::string error;
    if (!BlockSpan(text, recordLine, blockLine, &b, &e, &error)) return "";
    std::string body;
    for (char c : text.substr(b, e - b))
        if (c != '\r') body += c;
    // Drops just the line end before the tag, which SetBlock adds again; blank lines at the end of
    // the body beyond that one survive the round trip.
    if (!body.empty() && body.back() == '\n') body.pop_back();
    return body;
}

void EditHistory::Push(EditStep step) {
    // Merging needs the newest step to be the last one done; after an undo the push must start a
    // new step instead.
    if (at_ == steps_.size() && at_ > 0) {
        EditStep& last = steps_.back();
        if (!step.key.empty() && step.key == last.key && step.file == last.file &&
            step.atMs - last.atMs < kMergeMs) {
            // `before` stays that of the first step, so one undo goes back to the start of the
            // run. The time moves on with each merge: steps at 0, 900 and 1800 ms become one,
            // though the run lasts longer than kMergeMs.
            last.after = std::move(step.after);
            last.atMs = step.atMs;
            return;
        }
    }
    // A new edit drops the undone steps, since their texts do not contain it.
    steps_.resize(at_);
    steps_.push_back(std::move(step));
    at_ = steps_.size();
}

const EditStep* EditHistory::Undo() {
    if (at_ == 0) return nullptr;
    // The pointer leads into steps_ and holds only until the next Push or Forget. The position has
    // moved already, whether or not the caller then manages to write the text.
    return &steps_[--at_];
}

const EditStep* EditHistory::Redo() {
    if (at_ == steps_.size()) return nullptr;
    return &steps_[at_++];
}

void EditHistory::Forget(int file) {
    std::vector<EditStep> kept;
    std::size_t at = 0;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        if (steps_[i].file == file) continue;
        // Counts the kept steps that were done, so the border between undo and redo stays in
        // place: with files 0, 1, 0, 1 and at_ 3, forgetting file 1 leaves two steps and at_ 2.
        if (i < at_) ++at;
        kept.push_back(std::move(steps_[i]));
    }
    steps_ = std::move(kept);
    at_ = at;
}

std::string ValueAsWritten(std::string_view text, const project::SourceMap& map, std::span<const std::uint8_t> blob,
                           const project::RecordSource& record, int param, const std::string& value) {
    const project::FieldSource* f = record.Param(param);
    // At most 11 characters, so std::stoll cannot overflow; a lone "-" has no digit and would make
    // it throw.
    const bool number = !value.empty() && value.size() < 12 &&
                        value.find_first_not_of("0123456789", value[0] == '-' ? 1 : 0) == std::string::npos &&
                        value != "-";
    if (!f || !number) return value;
    const std::size_t at = OffsetOf(text, f->line, f->column);
    const std::string_view old = at == std::string_view::npos ? std::string_view() : text.substr(at, std::size_t(f->length));
    long long frame = std::stoll(value);
    std::string written = value;
    if (f->windowEnd) {
        // p3, the window's start, as the blob holds it.
        const std::size_t start = std::size_t(record.offset) + 6;
        if (start + 2 > blob.size()) return value;
        // The start is a signed 16-bit number, low byte first. A start of 463 and a new length of
        // 921 give 463 + 921 + 1 = 1385, the first frame after the window.
        frame += std::int16_t(blob[start] | blob[start + 1] << 8) + 1;
        written = std::to_string(frame);
    }
    if (map.tempo && project::IsMusicalTime(old)) {
        const std::string musical = project::FrameAsMusicalTime(*map.tempo, frame);
        if (!musical.empty()) written = musical;
    }
    return written;
}

}  // namespace studio
