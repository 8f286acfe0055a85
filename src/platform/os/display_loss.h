// What the player does when its X display goes away under it (server stopped, connection cut): one
// line on standard error and exit status 1, at once. Xlib's own answer would be its exit() from
// inside whatever call found the loss, running the program's exit-time clean-up against a context
// whose display is gone.
#pragma once

#include <string>

namespace os {

// Installs the handler for the whole process (Xlib keeps one for every connection, SDL's included);
// call before the first use of the display, so a loss while the window is being made is caught too.
void EndOnDisplayLoss();

// While alive, a segmentation fault is taken for the loss of the display when the display no longer
// takes connections: the same line and exit status as EndOnDisplayLoss. The GL driver's first calls
// on a connection (choosing the window's visual) read the server's replies without checking them, so
// a server that dies at that moment faults inside the driver instead of reaching Xlib's handler. Any
// other fault goes on to the handler that was there before. Local displays (":N") only; for others
// the guard does nothing. One guard at a time.
class DisplayLossGuard {
  public:
    DisplayLossGuard();
    ~DisplayLossGuard();
    DisplayLossGuard(const DisplayLossGuard&) = delete;
    DisplayLossGuard& operator=(const DisplayLossGuard&) = delete;

  private:
    bool installed_ = false;
};

// The socket a local X display name (":N", ":N.S", "unix:N") listens on, "/tmp/.X11-unix/XN"; empty
// for any other name.
std::string LocalDisplaySocket(const char* display);

}  // namespace os
