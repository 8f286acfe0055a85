#include "platform/os/display_loss.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace os {

namespace {

[[noreturn]] void EndForLostDisplay() {
    static constexpr char kText[] = "opdemo: the display went away; the demo stops\n";
    const ssize_t written = ::write(STDERR_FILENO, kText, sizeof kText - 1);
    (void)written;
    _exit(1);
}

int DisplayGone(Display*) {
    EndForLostDisplay();
}

// The guarded display's socket address and the fault handler it replaced.
sockaddr_un guardedSocket{};
struct sigaction previousFault {};

// Whether something accepts connections on the guarded socket: Xorg servers listen both on the file
// and on the same name in the abstract namespace. Only system calls that are safe in a signal handler.
bool DisplayTakesConnections() {
    for (int abstract = 0; abstract < 2; ++abstract) {
        sockaddr_un address = guardedSocket;
        if (abstract) {
            std::memmove(address.sun_path + 1, guardedSocket.sun_path, sizeof address.sun_path - 1);
            address.sun_path[0] = '\0';
        }
        const socklen_t length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(guardedSocket.sun_path));
        // Never waits: a full backlog (a server that accepts nobody) counts as taking connections.
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s < 0) return true;  // cannot tell: not taken for a loss
        const bool taken = ::connect(s, reinterpret_cast<const sockaddr*>(&address),
                                     abstract ? length : static_cast<socklen_t>(sizeof address)) == 0 ||
                           errno == EAGAIN || errno == EINPROGRESS;
        ::close(s);
        if (taken) return true;
    }
    return false;
}

void FaultWhileGuarded(int, siginfo_t*, void*) {
    const int interruptedErrno = errno;
    // A server being killed closes its clients' connections and its listening sockets one after the
    // other, so the fault can come while the socket still takes connections: asked again for up to
    // a second before the fault is taken for something else.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!DisplayTakesConnections()) EndForLostDisplay();
        const timespec pause{0, 50'000'000};
        nanosleep(&pause, nullptr);
    }
    // Not the display: the fault goes to the previous handler when the instruction runs again.
    sigaction(SIGSEGV, &previousFault, nullptr);
    errno = interruptedErrno;
}

}  // namespace

void EndOnDisplayLoss() {
    XSetIOErrorHandler(DisplayGone);
}

std::string LocalDisplaySocket(const char* display) {
    if (!display) return {};
    std::string name = display;
    if (name.rfind("unix:", 0) == 0) name.erase(0, 4);
    if (name.size() < 2 || name[0] != ':') return {};
    std::size_t end = 1;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    if (end == 1 || end - 1 > 6 || (end < name.size() && name[end] != '.')) return {};
    return "/tmp/.X11-unix/X" + name.substr(1, end - 1);
}

DisplayLossGuard::DisplayLossGuard() {
    const std::string path = LocalDisplaySocket(std::getenv("DISPLAY"));
    if (path.empty()) return;
    guardedSocket = sockaddr_un{};
    guardedSocket.sun_family = AF_UNIX;
    std::memcpy(guardedSocket.sun_path, path.c_str(), path.size() + 1);
    struct sigaction action {};
    action.sa_sigaction = FaultWhileGuarded;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;  // on the sanitizer's signal stack where it has one
    sigemptyset(&action.sa_mask);
    installed_ = sigaction(SIGSEGV, &action, &previousFault) == 0;
}

DisplayLossGuard::~DisplayLossGuard() {
    if (installed_) sigaction(SIGSEGV, &previousFault, nullptr);
}

}  // namespace os
