// Project texts of several files through the assembler: the tempo line and musical times, const
// definitions and sums, and include graphs with their cycles, missing files and folders. The input
// describes the files (fuzz_files.h; its first version is taken), which are written to a temporary
// folder of the target's own; main.proj there is assembled.
//
// Properties: no crash; the assembler reads no file outside the folder; a refused text names a file
// it read, a line of that file and a column in or just after that line, and a reason; an accepted
// text maps every record to a line of a file the input wrote, and its disassembly, plain and with
// the text's own tempo line, assembles to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_common.h"
#include "fuzz_files.h"
#include "project/text_format.h"

namespace {

fuzz::TempFolder* g_folder = nullptr;

// The lines of `text` as the assembler splits them (LF, with a CR before it dropped).
std::vector<std::string_view> LinesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == text.size()) return lines;
        start = end + 1;
    }
}

void CheckRoundTrip(std::span<const std::uint8_t> blob, const project::SourceMap& map) {
    std::vector<project::DisassembleOptions> ways(1);
    if (map.tempo) ways.push_back({.tempo = map.tempo});
    for (const project::DisassembleOptions& options : ways) {
        const std::string text = project::Disassemble(blob, options);
        std::vector<std::uint8_t> again;
        project::TextError error;
        const std::string how = options.tempo ? "with " + options.tempo->Line() : "plain";
        if (!project::Assemble(text, "disassembly.proj", &again, &error))
            fuzz::Fail("the disassembly (" + how + ") does not assemble: " + error.Format());
        if (!std::equal(again.begin(), again.end(), blob.begin(), blob.end()))
            fuzz::Fail("the disassembly (" + how + ") assembles to other bytes (" + std::to_string(again.size()) +
                       " against " + std::to_string(blob.size()) + ")");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = new fuzz::TempFolder();
    std::atexit([] { delete g_folder; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::TempFolder& folder = *g_folder;
    folder.Clear();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto files = fuzz::SplitVersions(input, 1).front().files;
    // The texts written, by the path the assembler names them with.
    std::map<std::string, std::string> written;
    std::string mainText;
    for (const auto& [name, text] : files) {
        if (!text) continue;
        if (name == fuzz::kMainFile) mainText = *text;
        if (folder.Write(name, *text)) written[folder.PathOf(name)] = *text;
    }
    const std::string mainPath = folder.PathOf(fuzz::kMainFile);
    written[mainPath] = mainText;  // assembled from memory even when the name could not be written

    std::vector<std::uint8_t> blob;
    project::TextError error;
    project::SourceMap map;
    std::vector<std::string> labels;
    std::vector<project::TextError> warnings;
    const bool accepted = project::Assemble(mainText, mainPath, &blob, &error, &labels, &map, &warnings);

    for (const std::string& file : map.files)
        if (file.rfind(folder.Path() + "/", 0) != 0) fuzz::Fail("the assembler read " + file + ", outside its folder");

    if (!accepted) {
        if (error.message.empty() || error.line < 1 || error.column < 1)
            fuzz::Fail("a refused text without its place or reason: " + error.Format());
        if (std::find(map.files.begin(), map.files.end(), error.file) == map.files.end())
            fuzz::Fail("the error names a file that was not read: " + error.Format());
        const auto text = written.find(error.file);
        if (text == written.end()) fuzz::Fail("the error names a file the input did not write: " + error.Format());
        const std::vector<std::string_view> lines = LinesOf(text->second);
        if (std::size_t(error.line) > lines.size())
            fuzz::Fail("the error names line " + std::to_string(error.line) + " of a file of " +
                       std::to_string(lines.size()) + ": " + error.Format());
        if (std::size_t(error.column) > lines[std::size_t(error.line - 1)].size() + 1)
            fuzz::Fail("the error names a column beyond its line: " + error.Format());
        return 0;
    }

    // Every file read is one the input wrote, and every record comes from one of its lines.
    std::vector<std::size_t> lineCounts;
    for (const std::string& file : map.files) {
        const auto text = written.find(file);
        if (text == written.end()) fuzz::Fail("the text includes " + file + ", which the input did not write");
        lineCounts.push_back(LinesOf(text->second).size());
    }
    for (const project::RecordSource& r : map.records) {
        if (r.file < 0 || std::size_t(r.file) >= map.files.size())
            fuzz::Fail("a record mapped to file " + std::to_string(r.file) + " of " + std::to_string(map.files.size()));
        if (r.line < 1 || std::size_t(r.line) > lineCounts[std::size_t(r.file)] || r.column < 1)
            fuzz::Fail("a record mapped to " + map.files[std::size_t(r.file)] + ":" + std::to_string(r.line) + ":" +
                       std::to_string(r.column) + ", outside the file");
    }
    for (const project::TextError& w : warnings)
        if (w.line < 1 || w.column < 1 || w.message.empty() ||
            std::find(map.files.begin(), map.files.end(), w.file) == map.files.end())
            fuzz::Fail("a warning without its place or reason: " + w.Format());
    CheckRoundTrip(blob, map);
    return 0;
}
