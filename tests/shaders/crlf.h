// Project shader texts end their lines with CR LF; tests write them with LF and convert.
#pragma once

#include <string>

inline std::string Crlf(const std::string& lf) {
    std::string out;
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}
