// Build-time project assembler: project text in, binary blob out.
#include <cstdio>
#include <string>
#include <vector>

#include "project/text_format.h"

int main(int argc, char** argv) {
    if (argc != 4 || std::string(argv[2]) != "-o") {
        std::fprintf(stderr, "usage: %s IN.proj -o OUT.bin\n", argv[0]);
        return 2;
    }
    std::vector<std::uint8_t> blob;
    std::string error;
    std::vector<project::TextError> warnings;
    if (!project::LoadProjectFile(argv[1], &blob, &error, nullptr, nullptr, &warnings) ||
        !project::WriteWholeFile(argv[3], blob, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (const project::TextError& w : warnings) std::fprintf(stderr, "warning: %s\n", w.Format().c_str());
    return 0;
}
