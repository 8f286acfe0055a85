/*
 * Captures the screen as tightly packed RGBA, or produces a generated gradient when it cannot. The
 * X11 path opens its own connection, copies the root window into an XImage, unpacks each pixel
 * through the image's colour masks, and closes the connection again. Each fallback writes its
 * reason to `note`; a successful capture leaves `note` untouched.
 */
#include "platform/os/desktop_snapshot.h"

#ifndef __EMSCRIPTEN__  // a page cannot read the screen: it shows the stand-in
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

#include <cstdlib>

namespace os {

namespace {

DesktopSnapshot StandIn() {
    DesktopSnapshot s;
    s.width = 1280;
    s.height = 720;
    s.rgba.resize(std::size_t(s.width) * s.height * 4);
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            std::uint8_t* p = &s.rgba[(std::size_t(y) * s.width + x) * 4];
            // Red runs from 40 at the left to 119 at x = 1279, and green from 60 at the top to 139
            // in the last row.
            p[0] = static_cast<std::uint8_t>(40 + x * 80 / s.width);
            p[1] = static_cast<std::uint8_t>(60 + y * 80 / s.height);
            p[2] = 120;
            p[3] = 255;
        }
    }
    return s;
}

#ifndef __EMSCRIPTEN__
// Counts the zero bits below a channel mask: 0xFF0000 gives 16. The test for zero keeps an empty
// mask from looping forever and yields 0.
int ShiftOf(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}
#endif

}  // namespace

DesktopSnapshot TakeDesktopSnapshot(std::string* note) {
#ifdef __EMSCRIPTEN__
    *note = "in a web page the desktop snapshot is a stand-in image";
    return StandIn();
#else
    const char* display = std::getenv("DISPLAY");
    // An unset DISPLAY and an empty one are treated alike, before Xlib is asked to connect.
    if (!display || !*display) {
        *note = "no X11 display: the desktop snapshot is a stand-in image";
        return StandIn();
    }
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        *note =
            std::string("cannot open X11 display ") + display + ": the desktop snapshot is a stand-in image";
        return StandIn();
    }
    const int screen = DefaultScreen(x);
    const Window root = RootWindow(x, screen);
    const int width = DisplayWidth(x, screen);
    const int height = DisplayHeight(x, screen);
    XImage* image = XGetImage(x, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) {
        // The connection is already open here, so this early return has to close it itself.
        XCloseDisplay(x);
        *note = "reading the X11 root window failed: the desktop snapshot is a stand-in image";
        return StandIn();
    }
    DesktopSnapshot s;
    s.width = width;
    s.height = height;
    s.fromScreen = true;
    s.rgba.resize(std::size_t(width) * height * 4);
    // The masks tell where the server keeps each channel, so red-first and blue-first layouts both
    // come out as RGBA.
    const int rs = ShiftOf(image->red_mask), gs = ShiftOf(image->green_mask), bs = ShiftOf(image->blue_mask);
    for (int y = 0; y < height; ++y) {
        for (int xx = 0; xx < width; ++xx) {
            const unsigned long pixel = XGetPixel(image, xx, y);
            std::uint8_t* p = &s.rgba[(std::size_t(y) * width + xx) * 4];
            p[0] = static_cast<std::uint8_t>((pixel & image->red_mask) >> rs);
            p[1] = static_cast<std::uint8_t>((pixel & image->green_mask) >> gs);
            p[2] = static_cast<std::uint8_t>((pixel & image->blue_mask) >> bs);
            // Alpha is set to opaque rather than taken from the pixel, as only the three colour
            // masks are read.
            p[3] = 255;
        }
    }
    // Frees the pixel data along with the image structure; s.rgba holds its own copy by now.
    XDestroyImage(image);
    XCloseDisplay(x);
    return s;
#endif
}

}  // namespace os
