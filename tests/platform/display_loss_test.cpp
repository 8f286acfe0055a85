#include "platform/os/display_loss.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(DisplayLoss, LocalDisplayNamesGiveTheirSocket) {
    const struct {
        const char* display;
        const char* socket;
    } cases[] = {
        {":0", "/tmp/.X11-unix/X0"},
        {":12.1", "/tmp/.X11-unix/X12"},
        {"unix:7", "/tmp/.X11-unix/X7"},
        {"host:0", ""},
        {":", ""},
        {":x", ""},
        {":3x", ""},
        {"", ""},
        {":1234567", ""},
        {"/tmp/.X11-unix/X0", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(os::LocalDisplaySocket(c.display), c.socket) << c.display;
    EXPECT_EQ(os::LocalDisplaySocket(nullptr), "");
}

// A real fault (not a raised signal): the handler returns and the instruction runs again.
void FaultOnAnInaccessiblePage() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    const volatile char value = *static_cast<volatile char*>(page);
    (void)value;
}

// A display number nothing uses on this machine: its socket takes no connections.
std::string UnservedDisplay() {
    for (int n = 60000 + getpid() % 1000;; ++n) {
        const std::string number = std::to_string(n);
        if (access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) != 0) return std::string(":").append(number);
    }
}

TEST(DisplayLossDeathTest, AFaultWhileTheDisplayIsGoneEndsWithTheMessage) {
    EXPECT_EXIT(
        {
            setenv("DISPLAY", UnservedDisplay().c_str(), 1);
            const os::DisplayLossGuard guard;
            FaultOnAnInaccessiblePage();
        },
        testing::ExitedWithCode(1), "opdemo: the display went away; the demo stops");
}

bool KilledByAFault(int status) {
    return WIFSIGNALED(status) && (WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == SIGABRT);
}

TEST(DisplayLossDeathTest, AFaultWhileTheDisplayServesGoesToThePreviousHandler) {
    // A listener in the abstract namespace under the display's socket name stands in for the server.
    const std::string display = UnservedDisplay();
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + display.substr(1);
    std::memcpy(address.sun_path + 1, name.c_str(), name.size());
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), length), 0) << std::strerror(errno);
    ASSERT_EQ(listen(listener, 4), 0);
    EXPECT_EXIT(
        {
            setenv("DISPLAY", display.c_str(), 1);
            const os::DisplayLossGuard guard;
            FaultOnAnInaccessiblePage();
        },
        KilledByAFault, "");
    // Once the guard is gone a fault is nobody's concern of ours, with or without a display.
    EXPECT_EXIT(
        {
            setenv("DISPLAY", UnservedDisplay().c_str(), 1);
            { const os::DisplayLossGuard guard; }
            FaultOnAnInaccessiblePage();
        },
        KilledByAFault, "");
    close(listener);
}

}  // namespace
