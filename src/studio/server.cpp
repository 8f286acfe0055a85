// civetweb is the HTTP and WebSocket library: a small C library packaged by Debian (libcivetweb-dev)
// that serves both from one listener with its own worker threads, binds to a given address, and
// needs no event loop of ours. The engine itself runs on one thread of its own, since the GL context
// belongs to one thread; the server's threads hand it tasks and wait for their answers.
#include "studio/server.h"

#include <civetweb.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <map>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/player.h"
#include "platform/res/resources.h"
#include "project/text_format.h"
#include "sound/music.h"
#include "sound/replayer.h"
#include "sound/tracker.h"
#include "studio/access.h"
#include "studio/encode.h"
#include "studio/session.h"

namespace studio {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr double kFramePeriodMs = 1000.0 / 60.0;
constexpr double kPollMs = 100.0;

const char* ContentType(const std::string& name) {
    auto ends = [&](const char* s) {
        const std::size_t n = std::strlen(s);
        return name.size() >= n && name.compare(name.size() - n, n, s) == 0;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".png")) return "image/png";
    if (ends(".jpg")) return "image/jpeg";
    if (ends(".webp")) return "image/webp";
    if (ends(".json")) return "application/json";
    return "application/octet-stream";
}

// Nearest-texel copy of a square RGBA image at `to` texels a side.
std::vector<std::uint8_t> Shrunk(const std::vector<std::uint8_t>& rgba, int size, int to) {
    std::vector<std::uint8_t> out(std::size_t(to) * std::size_t(to) * 4);
    for (int y = 0; y < to; ++y)
        for (int x = 0; x < to; ++x)
            std::memcpy(
                &out[(std::size_t(y) * std::size_t(to) + std::size_t(x)) * 4],
                &rgba[(std::size_t(y * size / to) * std::size_t(size) + std::size_t(x * size / to)) * 4], 4);
    return out;
}

// The number a path names after `from` ("/api/slot/12"): digits only, -1 when it is anything else.
int Index(const std::string& uri, std::size_t from) {
    int v = -1;
    const char* end = uri.data() + uri.size();
    const auto r = std::from_chars(uri.data() + from, end, v);
    return r.ec == std::errc() && r.ptr == end && uri[from] != '-' ? v : -1;
}

}  // namespace

struct Server::Impl {
    StudioOptions options;
    std::string token = NewToken();
    int port = 0;
    std::unique_ptr<Gate> gate;
    std::unique_ptr<FileAccess> files;
    mg_context* ctx = nullptr;

    // The engine thread's state (touched there only, but for the task queue).
    std::unique_ptr<Session> session;
    std::mutex taskMutex;
    std::condition_variable taskReady;
    // Tasks for the engine thread, each with the client it came from (nullptr: the server's own).
    struct Task {
        const void* from = nullptr;
        std::function<void()> run;
    };
    std::deque<Task> tasks;
    std::atomic<bool> stopping{false};

    bool playing = false;
    long frame = 0;
    long loopIn = -1, loopOut = -1;
    bool needDraw = true;
    bool quickDraw = false;  // the next draw is a seek's: shown at once, made exact later
    bool needModel = true;
    Clock::time_point nextFrame = Clock::now();
    Clock::time_point lastPoll = Clock::now();
    Clock::time_point changeAt = Clock::now();  // when the change that needs a frame arrived
    bool timingChange = false;
    Clock::time_point lastEdit = Clock::now();

    // What goes out to one WebSocket client, written by a thread of its own: a client that does not
    // read (or reads slowly) holds up its own writer only, never the engine or the other clients.
    // Frames it has not taken yet are replaced by newer ones; past kOutboxBytes it gets nothing more.
    struct Outbox {
        static constexpr std::size_t kOutboxBytes = 32u << 20;
        static constexpr int kPendingFrames = 2;
        mg_connection* conn = nullptr;
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::pair<int, std::shared_ptr<const std::string>>> queue;
        std::size_t bytes = 0;
        bool closing = false;
        bool failed = false;  // a write failed: the connection is going
        std::thread writer;
        // The client's commands waiting for the engine: past kWaiting more are refused, so that one
        // client sending faster than the engine runs them cannot hold up the others for long.
        static constexpr int kWaiting = 256;
        std::shared_ptr<std::atomic<int>> waiting = std::make_shared<std::atomic<int>>(0);

        void Put(int opcode, const std::shared_ptr<const std::string>& data) {
            std::lock_guard lock(mutex);
            if (failed || closing) return;
            if (opcode == MG_WEBSOCKET_OPCODE_BINARY) {
                int frames = 0;
                for (const auto& m : queue) frames += m.first == MG_WEBSOCKET_OPCODE_BINARY;
                for (auto it = queue.begin(); frames >= kPendingFrames && it != queue.end();)
                    if (it->first == MG_WEBSOCKET_OPCODE_BINARY) {
                        bytes -= it->second->size();
                        it = queue.erase(it);
                        --frames;
                    } else {
                        ++it;
                    }
            }
            if (bytes + data->size() > kOutboxBytes) return;
            bytes += data->size();
            queue.emplace_back(opcode, data);
            ready.notify_one();
        }
        void Write() {
            std::unique_lock lock(mutex);
            for (;;) {
                ready.wait(lock, [&] { return closing || !queue.empty(); });
                if (queue.empty() || failed) return;  // closing
                auto [opcode, data] = std::move(queue.front());
                queue.pop_front();
                bytes -= data->size();
                lock.unlock();
                const int sent = mg_websocket_write(conn, opcode, data->data(), data->size());
                lock.lock();
                if (sent <= 0) {
                    failed = true;
                    queue.clear();
                    bytes = 0;
                }
            }
        }
        void Close() {
            {
                std::lock_guard lock(mutex);
                closing = true;
                failed = true;  // what is still queued is for a client that has gone
            }
            ready.notify_one();
            if (writer.joinable()) writer.join();
        }
    };
    std::mutex clientMutex;
    std::map<const mg_connection*, std::unique_ptr<Outbox>> clients;

    // The song's loudness per frame of the show (0..255), made on a thread of its own at start.
    std::future<std::vector<std::uint8_t>> waveJob;
    std::vector<std::uint8_t> wave;

    // Runs `f` on the engine thread and waits for it.
    template <class F>
    auto OnEngine(F f) -> decltype(f()) {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        {
            std::lock_guard lock(taskMutex);
            tasks.push_back({nullptr, [&task] { task(); }});
        }
        taskReady.notify_one();
        return result.get();
    }
    void Post(std::function<void()> f, const void* from = nullptr) {
        {
            std::lock_guard lock(taskMutex);
            tasks.push_back({from, std::move(f)});
        }
        taskReady.notify_one();
    }

    void Broadcast(int opcode, const void* data, std::size_t size) {
        const auto message = std::make_shared<const std::string>(static_cast<const char*>(data), size);
        std::lock_guard lock(clientMutex);
        for (auto& [conn, box] : clients) box->Put(opcode, message);
    }
    void BroadcastJson(const json& j) {
        const std::string s = j.dump(-1, ' ', false, json::error_handler_t::replace);
        Broadcast(MG_WEBSOCKET_OPCODE_TEXT, s.data(), s.size());
    }
    void SendState() {
        json j = {{"kind", "state"},
                  {"frame", frame},
                  {"playing", playing},
                  {"loopIn", loopIn},
                  {"loopOut", loopOut},
                  {"undo", session->History().UndoCount()},
                  {"redo", session->History().RedoCount()},
                  {"problems", session->Problems()}};
        BroadcastJson(j);
    }
    void SendModel() {
        json j = session->Model();
        // Part two's frame 0 is show frame 9084, when a second project is given.
        const std::size_t from = session->Current() == 1 ? std::size_t(app::kSecondPartStartFrame) : 0;
        const std::size_t to =
            std::min(wave.size(), from + std::size_t(std::max<long>(0, j["end"].get<long>())));
        if (to > from)
            j["wave"] = std::vector<std::uint8_t>(wave.begin() + long(from), wave.begin() + long(to));
        j["kind"] = "model";
        BroadcastJson(j);
    }
    // Draws the current frame and sends it: JPEG while playing, lossless WebP when still.
    void DrawAndSend(bool still, bool quick = false) {
        if (!session->Draw(frame, quick)) {
            SendState();
            return;
        }
        std::vector<std::uint8_t> image;
        const bool ok = still ? EncodeLosslessWebp(session->Pixels().data(), 1280, 720, &image)
                              : EncodeJpeg(session->Pixels().data(), 1280, 720, 85, &image);
        if (!ok) return;
        // Header: 'F', format (0 JPEG, 1 WebP), 2 spare bytes, the frame number, and the server's time
        // in microseconds from the change that asked for this frame (0 when none did).
        std::vector<std::uint8_t> message(12 + image.size());
        message[0] = 'F';
        message[1] = still ? 1 : 0;
        const std::int32_t f = std::int32_t(frame);
        const std::uint32_t us =
            timingChange
                ? std::uint32_t(
                      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - changeAt).count())
                : 0u;
        std::memcpy(&message[4], &f, 4);
        std::memcpy(&message[8], &us, 4);
        std::memcpy(&message[12], image.data(), image.size());
        timingChange = false;
        Broadcast(MG_WEBSOCKET_OPCODE_BINARY, message.data(), message.size());
    }

    void Changed() {
        lastEdit = Clock::now();
        needDraw = true;
        needModel = true;
        changeAt = Clock::now();
        timingChange = true;
    }

    // A message for the client `to` alone (nothing when it has gone).
    void SendTo(mg_connection* to, const json& j) {
        const std::string s = j.dump(-1, ' ', false, json::error_handler_t::replace);
        std::lock_guard lock(clientMutex);
        const auto it = clients.find(to);
        if (it != clients.end()) it->second->Put(MG_WEBSOCKET_OPCODE_TEXT, std::make_shared<const std::string>(s));
    }
    void Refuse(mg_connection* to, const std::string& op, const std::string& why, const json& id = 0) {
        SendTo(to, {{"kind", "refused"}, {"op", op}, {"error", why}, {"id", id}});
    }

    void Command(const std::string& text, mg_connection* from) {
        // The sender alone hears why its message was refused; the studio goes on.
        json c = json::parse(text, nullptr, false);
        if (c.is_discarded()) return Refuse(from, "", "not a command: the message is not JSON");
        if (!c.is_object() || !c.contains("op") || !c["op"].is_string())
            return Refuse(from, c.is_object() && c.contains("op") ? c["op"].dump() : "",
                          "not a command: an object with a text \"op\" was expected");
        const json id = c.contains("id") ? c["id"] : json(0);
        try {
            Run(c, from);
        } catch (const std::exception& e) {
            // A field of the wrong kind ("frame": "x") or out of any range.
            Refuse(from, c["op"].get<std::string>(), e.what(), id);
        }
    }

    // A whole number field of a command, `fallback` when absent. A number beyond `limit` either way
    // is refused (one that no integer holds would not convert).
    static long Number(const json& c, const char* key, long fallback, double limit = 1e12) {
        const auto it = c.find(key);
        if (it == c.end()) return fallback;
        if (!it->is_number()) throw std::invalid_argument(std::string("\"") + key + "\" is not a number");
        const double d = it->get<double>();
        if (!(d >= -limit && d <= limit)) throw std::out_of_range(std::string("\"") + key + "\" is out of range");
        return it->is_number_float() ? long(d) : it->get<long>();
    }

    // Frames the page may name: the show and some room after it.
    static long Frame(long f) { return std::clamp(f, 0L, 10'000'000L); }

    void Run(const json& c, mg_connection* from) {
        const std::string op = c.value("op", "");
        std::string error;
        bool ok = true;
        if (op == "play") {
            playing = true;
            nextFrame = Clock::now();
        } else if (op == "pause") {
            playing = false;
            needDraw = true;  // the still, lossless
        } else if (op == "seek") {
            frame = Frame(Number(c, "frame", 0));
            needDraw = true;
            quickDraw = true;
        } else if (op == "step") {
            playing = false;
            frame = Frame(frame + std::clamp(Number(c, "by", 1), -1'000'000L, 1'000'000L));
            needDraw = true;
            quickDraw = true;
        } else if (op == "loop") {
            loopIn = Frame(Number(c, "in", -1));
            loopOut = Number(c, "out", -1) < 0 ? -1 : Frame(Number(c, "out", -1));
            if (loopOut < loopIn) loopIn = loopOut = -1;
        } else if (op == "edit") {
            changeAt = Clock::now();
            ok = session->SetParam(int(Number(c, "record", -1)), int(Number(c, "param", 0)), c.value("value", ""),
                                   &error);
            if (ok) Changed();
        } else if (op == "shader") {
            ok = session->SetShaderText(int(Number(c, "record", -1)), c.value("text", ""), &error);
            if (ok) Changed();
        } else if (op == "undo" || op == "redo") {
            ok = op == "undo" ? session->Undo(&error) : session->Redo(&error);
            if (ok) Changed();
        } else if (op == "project") {
            ok = session->Select(int(Number(c, "index", 0)));
            if (!ok) error = "no such project";
            if (ok) Changed();
        } else if (op == "curves") {
            const json j =
                session->Curves(int(Number(c, "record", -1)), Frame(Number(c, "from", 0)), Frame(Number(c, "to", 0)), 240);
            SendTo(from, j);
            return;
        } else if (op == "profile" || op == "slots") {
            json j = op == "slots" ? json{{"kind", "slots"},
                                          {"frame", session->LastFrame()},
                                          {"slots", session->FilledSlots()}}
                                   : json{{"kind", "profile"},
                                          {"frame", session->LastFrame()},
                                          {"rows", session->Profile()}};
            SendTo(from, j);
            return;
        } else {
            ok = false;
            error = "unknown command";
        }
        if (!ok) Refuse(from, op, error, c.contains("id") ? c["id"] : json(0));
        SendState();
    }

    void EngineLoop() {
        while (!stopping) {
            std::vector<std::function<void()>> run;
            {
                std::unique_lock lock(taskMutex);
                const auto wake =
                    playing ? nextFrame : Clock::now() + std::chrono::milliseconds(int(kPollMs));
                taskReady.wait_until(lock, wake, [&] { return !tasks.empty() || stopping; });
                // One command of each client per pass, in the order they came, and all of the
                // server's own: a client with many commands waiting keeps no other waiting behind
                // them for more than a command.
                std::vector<const void*> served;
                for (auto it = tasks.begin(); it != tasks.end();) {
                    if (it->from && std::find(served.begin(), served.end(), it->from) != served.end()) {
                        ++it;
                        continue;
                    }
                    if (it->from) served.push_back(it->from);
                    run.push_back(std::move(it->run));
                    it = tasks.erase(it);
                }
            }
            for (auto& f : run) f();
            const auto now = Clock::now();
            if (std::chrono::duration<double, std::milli>(now - lastPoll).count() >= kPollMs) {
                lastPoll = now;
                if (session->PollFiles()) Changed();
            }
            if (waveJob.valid() && waveJob.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                wave = waveJob.get();
                needModel = true;
            }
            // A quick edit of a prepared record is followed, once edits pause, by a full start.
            if (!playing && !needDraw &&
                std::chrono::duration<double, std::milli>(now - lastEdit).count() > 300 &&
                session->RestartIfStale())
                needDraw = true;
            if (playing && now >= nextFrame) {
                ++frame;
                const bool looped = loopOut >= 0 && (frame > loopOut || frame < loopIn);
                if (looped) frame = loopIn;
                DrawAndSend(false, quickDraw || looped);  // a seek or a loop while playing goes on at once
                needDraw = quickDraw = false;
                nextFrame += std::chrono::microseconds(int(kFramePeriodMs * 1000));
                if (nextFrame < Clock::now())
                    nextFrame = Clock::now();  // slower than the show: no catching up
                static int every = 0;
                if (++every % 15 == 0) SendState();
            } else if (needDraw && !playing && quickDraw) {
                // A seek shows at once; the exact still follows once seeking pauses.
                needDraw = quickDraw = false;
                lastEdit = Clock::now();
                DrawAndSend(false, true);
                SendState();
            } else if (needDraw && !playing) {
                needDraw = false;
                DrawAndSend(true);
                SendState();
            } else if (needDraw) {
                needDraw = quickDraw = false;
            }
            // After the frame: the picture of an edit goes out before the model of the new text.
            if (needModel) {
                needModel = false;
                SendModel();
            }
        }
    }

    // ---- HTTP

    std::string RefusalOf(mg_connection* conn, bool websocket) const {
        const mg_request_info* ri = mg_get_request_info(conn);
        const char* host = mg_get_header(conn, "Host");
        const char* origin = mg_get_header(conn, "Origin");
        const char* cookie = mg_get_header(conn, "Cookie");
        const std::string cookieName = "studio_token_" + std::to_string(port);
        RequestFacts facts;
        facts.host = host ? host : "";
        facts.origin = origin ? origin : "";
        facts.queryToken = ri->query_string ? QueryValue(ri->query_string, "t") : std::string_view();
        facts.cookieToken = cookie ? CookieValue(cookie, cookieName) : std::string_view();
        facts.websocket = websocket;
        return gate->Refusal(facts);
    }

    void Send(mg_connection* conn, int status, const char* type, const void* data, std::size_t size,
              const std::string& extra = "") {
        mg_response_header_start(conn, status);
        mg_response_header_add(conn, "Content-Type", type, -1);
        mg_response_header_add(conn, "Cache-Control", "no-store", -1);
        mg_response_header_add(conn, "X-Frame-Options", "DENY", -1);
        mg_response_header_add(conn, "X-Content-Type-Options", "nosniff", -1);
        const std::string csp =
            "default-src 'self'; img-src 'self' blob: data:; connect-src 'self' ws://127.0.0.1:" +
            std::to_string(port) + " ws://localhost:" + std::to_string(port);
        mg_response_header_add(conn, "Content-Security-Policy", csp.c_str(), -1);
        if (!extra.empty()) mg_response_header_add_lines(conn, extra.c_str());
        mg_response_header_add(conn, "Content-Length", std::to_string(size).c_str(), -1);
        mg_response_header_send(conn);
        if (size) mg_write(conn, data, size);
    }
    void SendText(mg_connection* conn, int status, const std::string& text) {
        Send(conn, status, "text/plain; charset=utf-8", text.data(), text.size());
    }

    int Http(mg_connection* conn) {
        const mg_request_info* ri = mg_get_request_info(conn);
        const std::string uri = ri->local_uri ? ri->local_uri : "/";
        const std::string refusal = RefusalOf(conn, false);
        if (!refusal.empty()) {
            std::fprintf(stderr, "opdemo studio: refused %s %s: %s\n", ri->request_method, uri.c_str(),
                         refusal.c_str());
            SendText(conn, 403, "refused: " + refusal + "\n");
            return 403;
        }
        if (std::strcmp(ri->request_method, "GET") != 0) {
            SendText(conn, 405, "GET only; edits go through the WebSocket\n");
            return 405;
        }
        if (uri == "/" || uri == "/index.html") {
            const PageFile f = FindPageFile("index.html");
            const std::string cookie = "Set-Cookie: studio_token_" + std::to_string(port) + "=" + token +
                                       "; Path=/; HttpOnly; SameSite=Strict";
            Send(conn, 200, ContentType("index.html"), f.data, f.size, cookie);
            return 200;
        }
        if (uri.rfind("/api/slot/", 0) == 0) {
            const int slot = Index(uri, 10);
            const bool thumb = ri->query_string && QueryValue(ri->query_string, "thumb") == "1";
            std::vector<std::uint8_t> image;
            const bool ok = OnEngine([&] {
                std::vector<std::uint8_t> rgba;
                int size = 0;
                if (!session->SlotPixels(slot, &rgba, &size)) return false;
                if (thumb && size > 96) {
                    rgba = Shrunk(rgba, size, 96);
                    size = 96;
                }
                return EncodeLosslessWebp(rgba.data(), size, size, &image);
            });
            if (!ok) {
                SendText(conn, 404, "no texture in that slot\n");
                return 404;
            }
            Send(conn, 200, "image/webp", image.data(), image.size());
            return 200;
        }
        if (uri.rfind("/api/file/", 0) == 0) {
            // Project files by index only: the page never names a path.
            const int index = Index(uri, 10);
            std::vector<std::uint8_t> bytes;
            std::string error;
            if (index < 0 || index >= files->ProjectCount() ||
                !project::ReadWholeFile(files->ProjectPath(index), &bytes, &error)) {
                SendText(conn, 404, "no such project\n");
                return 404;
            }
            Send(conn, 200, "text/plain; charset=utf-8", bytes.data(), bytes.size());
            return 200;
        }
        if (uri.rfind("/asset/", 0) == 0) {
            const std::optional<std::string> path = files->Asset(uri.substr(7));
            std::vector<std::uint8_t> bytes;
            std::string error;
            if (!path || !project::ReadWholeFile(*path, &bytes, &error)) {
                SendText(conn, 404, "not an asset\n");
                return 404;
            }
            Send(conn, 200, ContentType(*path), bytes.data(), bytes.size());
            return 200;
        }
        const PageFile f = FindPageFile(uri.substr(1));
        if (!f.data) {
            SendText(conn, 404, "not found\n");
            return 404;
        }
        Send(conn, 200, ContentType(uri), f.data, f.size);
        return 200;
    }
};

namespace {

int HttpHandler(mg_connection* conn, void* data) {
    return static_cast<Server::Impl*>(data)->Http(conn);
}

int WsConnect(const mg_connection* conn, void* data) {
    auto* impl = static_cast<Server::Impl*>(data);
    const std::string refusal = impl->RefusalOf(const_cast<mg_connection*>(conn), true);
    if (refusal.empty()) return 0;
    std::fprintf(stderr, "opdemo studio: refused a WebSocket: %s\n", refusal.c_str());
    return 1;
}

void WsReady(mg_connection* conn, void* data) {
    auto* impl = static_cast<Server::Impl*>(data);
    {
        auto box = std::make_unique<Server::Impl::Outbox>();
        box->conn = conn;
        box->writer = std::thread([b = box.get()] { b->Write(); });
        std::lock_guard lock(impl->clientMutex);
        impl->clients[conn] = std::move(box);
    }
    impl->Post([impl] {
        impl->needModel = true;
        impl->needDraw = true;
        impl->SendState();
    });
}

int WsData(mg_connection* conn, int bits, char* data, std::size_t size, void* user) {
    auto* impl = static_cast<Server::Impl*>(user);
    const int opcode = bits & 0xF;
    if (opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE) return 0;
    if (opcode == MG_WEBSOCKET_OPCODE_TEXT) {
        std::shared_ptr<std::atomic<int>> waiting;
        {
            std::lock_guard lock(impl->clientMutex);
            const auto it = impl->clients.find(conn);
            if (it != impl->clients.end()) waiting = it->second->waiting;
        }
        if (!waiting) return 1;
        if (waiting->fetch_add(1) >= Server::Impl::Outbox::kWaiting) {
            waiting->fetch_sub(1);
            impl->Refuse(conn, "", "busy: too many commands are waiting; this one was dropped");
            return 1;
        }
        std::string text(data, size);
        const auto arrived = Clock::now();
        impl->Post(
            [impl, text = std::move(text), conn, arrived, waiting] {
                impl->changeAt = arrived;
                impl->Command(text, conn);
                impl->changeAt = arrived;
                waiting->fetch_sub(1);
            },
            conn);
    }
    return 1;
}

void WsClose(const mg_connection* conn, void* data) {
    auto* impl = static_cast<Server::Impl*>(data);
    std::unique_ptr<Server::Impl::Outbox> box;
    {
        std::lock_guard lock(impl->clientMutex);
        const auto it = impl->clients.find(conn);
        if (it == impl->clients.end()) return;
        box = std::move(it->second);
        impl->clients.erase(it);
    }
    // Its writer is done with the connection before the library takes it back.
    box->Close();
}

}  // namespace

Server::Server(StudioOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

Server::~Server() {
    Stop();
    if (impl_->ctx) mg_stop(impl_->ctx);
}

bool Server::Start(std::string* error) {
    Impl& m = *impl_;
    m.files = std::make_unique<FileAccess>(m.options.projects, m.options.assets);
    m.session = std::make_unique<Session>(m.options.projects, m.options.assets);
    if (!m.session->Start(error)) return false;
    mg_init_library(0);
    const std::string ports = "127.0.0.1:" + std::to_string(m.options.port);
    const char* config[] = {"listening_ports", ports.c_str(), "num_threads", "6", "enable_directory_listing",
                            "no",
                            // A frame goes out as a header and a body: without this the body waits for
                            // the peer's delayed acknowledgement (40 ms).
                            "tcp_nodelay", "1", nullptr};
    mg_callbacks callbacks{};
    m.ctx = mg_start(&callbacks, &m, config);
    if (!m.ctx) {
        *error = "cannot listen on " + ports + " (in use?)";
        return false;
    }
    mg_server_port port{};
    if (mg_get_server_ports(m.ctx, 1, &port) < 1) {
        *error = "no listening port";
        return false;
    }
    m.port = port.port;
    m.gate = std::make_unique<Gate>(m.token, m.port);
    m.waveJob = std::async(std::launch::async, [stopping = &m.stopping] {
        std::vector<std::uint8_t> peaks;
        std::string why;
        const auto song = sound::ProductionSong(res::EmbeddedResources(), &why);
        if (!song) return peaks;
        constexpr int kPerFrame = sound::kMixRate / 60;  // 735
        const std::int64_t frames = std::int64_t(app::kShowEnd);
        // Second by second, so that a studio told to stop does not wait for the whole song.
        sound::Replayer replayer(*song, sound::ReplayOptions{.stopAtEnd = true});
        std::vector<std::int16_t> pcm(std::size_t(kPerFrame) * 60 * 2);
        for (std::int64_t f = 0; f < frames && !*stopping; f += 60) {
            std::fill(pcm.begin(), pcm.end(), std::int16_t(0));
            if (!replayer.Finished()) replayer.Render(pcm.data(), kPerFrame * 60);
            for (std::int64_t k = 0; k < 60 && f + k < frames; ++k) {
                int peak = 0;
                for (std::size_t i = std::size_t(k * kPerFrame * 2); i < std::size_t((k + 1) * kPerFrame * 2);
                     ++i)
                    peak = std::max(peak, std::abs(int(pcm[i])));
                peaks.push_back(std::uint8_t(std::min(255, peak / 128)));
            }
        }
        return peaks;
    });
    mg_set_request_handler(m.ctx, "/", HttpHandler, &m);
    mg_set_websocket_handler(m.ctx, "/ws", WsConnect, WsReady, WsData, WsClose, &m);
    return true;
}

std::string Server::Address() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?t=" + impl_->token;
}

void Server::Run() {
    impl_->EngineLoop();
}

void Server::Handle(const std::string& message) {
    impl_->Command(message, nullptr);
}

const std::string& Server::Token() const {
    return impl_->token;
}

int Server::Port() const {
    return impl_->port;
}

void Server::Stop() {
    impl_->stopping = true;
    impl_->taskReady.notify_all();
}

}  // namespace studio
