/*
 * Keeps each message in the list before handing it to the presenter or standard error, and passes
 * log lines to the tap even when quiet.
 */
#include "platform/os/messages.h"

#include <cstdio>

namespace os {

void MessageLog::Show(const std::string& caption, const std::string& text) {
    Message m{caption, text};
    shown.push_back(m);
    if (presenter) {
        presenter(m);
    } else if (!quiet) {
        std::fprintf(stderr, "message: %s: %s\n", caption.c_str(), text.c_str());
    }
}

void MessageLog::Log(const std::string& text) const {
    if (tap) tap(text);
    if (!quiet) std::fprintf(stderr, "opdemo: %s\n", text.c_str());
}

}  // namespace os
