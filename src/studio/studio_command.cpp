#include "studio/studio_command.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include "studio/server.h"

namespace studio {

namespace {

std::atomic<bool> g_interrupted{false};  // lock-free: set from a signal handler
void OnSignal(int) {
    g_interrupted = true;
}

int RunStudio(const StudioOptions& options) {
    std::signal(SIGINT, OnSignal);  // from the start: one that comes while the device is made ends it too
    std::signal(SIGTERM, OnSignal);
    Server server(options);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "opdemo studio: %s\n", error.c_str());
        return 1;
    }
    std::printf("opdemo studio: open %s\n", server.Address().c_str());
    std::fflush(stdout);
    // The engine runs on this thread; a watcher ends it when a signal came.
    std::thread watcher([&server] {
        while (!g_interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server.Stop();
    });
    server.Run();
    g_interrupted = true;
    watcher.join();
    return 0;
}

}  // namespace

void AddStudioCommand(CLI::App& cli, app::ExitCode& exit) {
    auto options = std::make_shared<StudioOptions>();
    CLI::App* s = cli.add_subcommand(
        "studio", "Edit projects in a browser: timeline, record inspector and live preview, on 127.0.0.1");
    s->add_option("projects", options->projects, "one or two project text files")->required()->expected(1, 2);
    s->add_option("--port", options->port, "port to listen on (default: a free one)")
        ->check(CLI::Range(0, 65535));
    s->add_option("--assets", options->assets,
                  "directory files named by records are read from, and which the page may read");
    s->callback([&exit, options] { exit.value = RunStudio(*options); });
}

}  // namespace studio
