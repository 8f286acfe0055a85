// Runs the opdemo executable with arguments, capturing standard output and error together.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

inline int RunOpdemo(const std::string& args, std::string* output = nullptr) {
    const std::string command = std::string(OPDEMO_EXE) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    std::string text;
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    const int status = pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
