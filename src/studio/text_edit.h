// Edits of project text by the studio: only the bytes of the value that changed are rewritten, so the
// author's comments, order and layout stay as written. Places come from the assembler's source map
// (line, byte column and length of each value as written).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "project/text_format.h"

namespace studio {

// Byte offset of `line`:`column` (both 1-based) in `text`; npos when the text has no such place.
std::size_t OffsetOf(std::string_view text, int line, int column);

// Writes `value` over parameter `param` of the record `record` describes: over the value's bytes when
// it was written, else as " name=value" after the last field on the record's line (`name` is the
// registry's parameter name or p<i>). False with `error` set when the place is not in the text.
bool SetParameter(std::string* text, const project::RecordSource& record, int param, std::string_view name,
                  std::string_view value, std::string* error);

// The text to write for a new `value` (a plain number from the page) of parameter `param`: a value
// written in musical time stays so where the new frame falls on a row of the tempo's grid, and a
// window written with until= (the first frame after it) takes start + length + 1 for a new length.
// Any other value is written as given.
std::string ValueAsWritten(std::string_view text, const project::SourceMap& map, std::span<const std::uint8_t> blob,
                           const project::RecordSource& record, int param, const std::string& value);

// Replaces the body of the text block that starts at `blockLine` (the lines up to the one holding only
// the block's tag, which the record line `recordLine` names after "<<") with `body`, written with the
// file's own line ends. False with `error` set when the block is not found.
bool SetBlock(std::string* text, int recordLine, int blockLine, std::string_view body, std::string* error);

// The body of that block as the page shows it: lines joined by "\n".
std::string BlockBody(std::string_view text, int recordLine, int blockLine);

// Undo and redo of whole-file steps: each step keeps the file's bytes before and after, so going back
// restores the file byte for byte.
struct EditStep {
    int file = 0;  // project index
    std::string before, after;
    // Steps of the same non-empty key pushed within kMergeMs of each other become one (a value
    // dragged or nudged with the arrow keys is undone at once).
    std::string key;
    double atMs = 0;
};

class EditHistory {
  public:
    static constexpr double kMergeMs = 1000.0;
    void Push(EditStep step);
    // The step to undo (write `before`), nullptr when none; moves the position back.
    const EditStep* Undo();
    // The step to redo (write `after`), nullptr when none; moves the position on.
    const EditStep* Redo();
    // The file changed outside: steps of that file no longer apply.
    void Forget(int file);
    std::size_t UndoCount() const { return at_; }
    std::size_t RedoCount() const { return steps_.size() - at_; }

  private:
    std::vector<EditStep> steps_;
    std::size_t at_ = 0;  // steps_[0, at_) are done
};

}  // namespace studio
