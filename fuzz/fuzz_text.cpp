// Project text: the assembler on any text, and the disassembler's promise that its output assembles
// back to the same bytes, for the blob an accepted text makes and, for a refused text, the input
// itself taken as a blob. (An accepted text taken as a blob as well reached no edge more over the
// corpus and cost an eighth of the executions.) A refused text must say where and why.
//
// OPDEMO_FUZZ_WRITE_DICT=FILE: write the operator and parameter names of the registry as dictionary
// entries to FILE and stop (scripts/fuzz adds them to fuzz/dict/text.dict, so the dictionary grows
// with the registry).
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_common.h"
#include "project/registry.h"
#include "project/text_format.h"

namespace {

void CheckRoundTrip(std::span<const std::uint8_t> blob, const char* what) {
    // Plain, and with times written as bar.beat.row on the production's part-two grid.
    project::DisassembleOptions musical;
    musical.tempo = project::Tempo{};
    musical.tempo->speed = 6;
    musical.tempo->originNum = 24;
    musical.tempo->originDen = 10;
    for (const project::DisassembleOptions& options : {project::DisassembleOptions{}, musical}) {
        const std::string text = project::Disassemble(blob, options);
        std::vector<std::uint8_t> again;
        project::TextError error;
        if (!project::Assemble(text, "disassembly.proj", &again, &error))
            fuzz::Fail(std::string("disassembly of ") + what + " does not assemble: " + error.Format());
        if (!std::equal(again.begin(), again.end(), blob.begin(), blob.end()))
            fuzz::Fail(std::string("disassembly of ") + what + " assembles to other bytes (" +
                       std::to_string(again.size()) + " against " + std::to_string(blob.size()) + ")");
    }
}

void WriteDictionary(const char* path) {
    std::set<std::string> words;
    for (const project::OperatorInfo& info : project::OperatorTable()) {
        if (!info.name) continue;
        words.insert(std::string(info.name) + " ");
        for (const std::string& param : project::ParamNames(info))
            if (!param.empty()) words.insert(" " + param + "=");
    }
    std::FILE* f = std::fopen(path, "w");
    if (!f) fuzz::Fail(std::string("cannot write ") + path);
    for (const std::string& w : words) std::fprintf(f, "\"%s\"\n", w.c_str());
    std::fclose(f);
    std::exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* path = std::getenv("OPDEMO_FUZZ_WRITE_DICT")) WriteDictionary(path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint8_t> blob;
    project::TextError error;
    if (project::Assemble(text, "fuzz.proj", &blob, &error)) {
        CheckRoundTrip(blob, "the assembled text");
        return 0;
    }
    if (error.line < 1 || error.column < 0 || error.message.empty())
        fuzz::Fail("a refused text without its place or reason: " + error.Format());
    CheckRoundTrip({data, size}, "the input taken as a blob");
    return 0;
}
