// Runs the opdemo executable with arguments, capturing standard output and error together.
#pragma once

#include <string>

#include "test_shell.h"

inline int RunOpdemo(const std::string& args, std::string* output = nullptr) {
    return test_shell::Shell(std::string(OPDEMO_EXE) + " " + args, output);
}
