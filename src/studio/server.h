// The studio's server: HTTP and WebSocket on 127.0.0.1 (civetweb), the page's embedded files, and
// the engine thread that owns the GL context and the Session. Requests pass the Gate first.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace studio {

struct StudioOptions {
    std::vector<std::string> projects;
    std::string assets;  // "" for none: the page reads no assets, records read the working directory
    int port = 0;        // 0: a free one
};

class Server {
  public:
    explicit Server(StudioOptions options);
    ~Server();
    // Reads the projects, makes the device and starts listening. False with `error` set.
    bool Start(std::string* error);
    // "http://127.0.0.1:PORT/?t=TOKEN"
    std::string Address() const;
    // Serves until Stop() (or a signal handler calls it).
    void Run();
    void Stop();
    // Runs one message of the page (a WebSocket text message) on the calling thread, as the engine
    // thread does; its answers go to the connected clients. Only while Run is not running.
    void Handle(const std::string& message);
    // The run's token and port, as Address names them.
    const std::string& Token() const;
    int Port() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// The page's embedded file `name` ("index.html", "main.js", ...); empty when there is none.
struct PageFile {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};
PageFile FindPageFile(const std::string& name);

}  // namespace studio
