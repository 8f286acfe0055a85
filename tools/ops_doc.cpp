// Build-time generator of docs/operators.md from the operator reference kept beside the registry.
#include <cstdio>
#include <string>

#include "project/operator_reference_format.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "-o") {
        std::fprintf(stderr, "usage: %s -o OUT.md\n", argv[0]);
        return 2;
    }
    const std::string text = project::OperatorsMarkdown();
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
