// What the player does when its X display goes away under it (server stopped, connection cut): one
// line on standard error and exit status 1, at once. Xlib's own answer would be its exit() from
// inside whatever call found the loss, running the program's exit-time clean-up against a context
// whose display is gone.
#pragma once

namespace os {

// Installs the handler for the whole process; call after the window system is started (SDL sets its
// own when it opens the display).
void EndOnDisplayLoss();

}  // namespace os
