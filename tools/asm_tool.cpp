// Build-time project assembler: project text in, binary blob out. With --depfile, also writes a
// make-style dependency file naming every file the text includes, so the build assembles again
// when any of them changes.
#include <cstdio>
#include <string>
#include <vector>

#include "project/text_format.h"

namespace {

std::string Escaped(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const bool depfile = argc == 6 && std::string(argv[4]) == "--depfile";
    if ((argc != 4 && !depfile) || std::string(argv[2]) != "-o") {
        std::fprintf(stderr, "usage: %s IN.proj -o OUT.bin [--depfile OUT.d]\n", argv[0]);
        return 2;
    }
    std::vector<std::uint8_t> blob;
    std::string error;
    std::vector<project::TextError> warnings;
    project::SourceMap map;
    if (!project::LoadProjectFile(argv[1], &blob, &error, nullptr, &map, &warnings) ||
        !project::WriteWholeFile(argv[3], blob, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (const project::TextError& w : warnings) std::fprintf(stderr, "warning: %s\n", w.Format().c_str());
    if (depfile) {
        std::string rule = Escaped(argv[3]) + ": " + Escaped(argv[1]);
        for (std::size_t i = 1; i < map.files.size(); ++i) rule += " \\\n  " + Escaped(map.files[i]);
        rule += "\n";
        if (!project::WriteWholeFile(argv[5], std::span(reinterpret_cast<const std::uint8_t*>(rule.data()), rule.size()),
                                     &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
