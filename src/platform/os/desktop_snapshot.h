// DesktopSnapshot: the whole primary display as it looked when the program started, taken before
// the start-up dialog. On X11 it is read from the root window; elsewhere a stand-in image of the
// same purpose is used and a log line says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct DesktopSnapshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // top row first, 4 bytes per pixel
    bool fromScreen = false;         // false: the stand-in image
};

// Reads the X11 root window when DISPLAY names an X server; otherwise (or when the read fails) a
// 1280 x 720 stand-in gradient, with `note` saying why.
DesktopSnapshot TakeDesktopSnapshot(std::string* note);

}  // namespace os
