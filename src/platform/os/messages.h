// Message boxes. Interactive runs show an SDL box (installed by the shell); headless runs print
// "message: <caption>: <text>" on standard error. Every message is also kept in a list that tests read.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace os {

struct Message {
    std::string caption;
    std::string text;
};

struct MessageLog {
    std::vector<Message> shown;
    // Replaces the standard-error line, e.g. with a real message box. Returns nothing; the program
    // always carries on.
    std::function<void(const Message&)> presenter;
    bool quiet = false;  // tests may silence the standard-error line
    // Sees every log line as well (the studio's error list); null: none.
    std::function<void(const std::string&)> tap;

    void Show(const std::string& caption, const std::string& text);
    // A log line (not a message box): "opdemo: <text>" on standard error.
    void Log(const std::string& text) const;
};

}  // namespace os
