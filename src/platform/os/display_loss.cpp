#include "platform/os/display_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>

namespace os {

namespace {

int DisplayGone(Display*) {
    static constexpr char kText[] = "opdemo: the display went away; the demo stops\n";
    const ssize_t written = ::write(STDERR_FILENO, kText, sizeof kText - 1);
    (void)written;
    _exit(1);
}

}  // namespace

void EndOnDisplayLoss() {
    XSetIOErrorHandler(DisplayGone);
}

}  // namespace os
