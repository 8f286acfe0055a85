// The studio's messages, on a studio started once on a copy of its fixture project (its device, its
// session, its server listening on 127.0.0.1):
//  - first byte even: the rest is a WebSocket text message run by the studio's own dispatcher; with
//    bit 1 set, it is the fields of a command whose op the second byte picks from those the page
//    sends. After each, the project file on disk still assembles and no temporary copy is left.
//  - first byte odd: the rest is a request's Host, Origin, query, Cookie and asset path (lines), with
//    the run's valid token put into the query (bit 1) or the cookie (bit 2), or not, and as a
//    WebSocket upgrade (bit 3): a request the gate lets through has the token and the own host and
//    origin, and an asset path resolves below the asset folder or to nothing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "project/text_format.h"
#include "studio/access.h"
#include "studio/server.h"

namespace {

namespace fs = std::filesystem;

struct Studio {
    std::string project, assets, secret, temp;
    std::unique_ptr<studio::Server> server;
};

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

fs::path g_root;  // removed at exit

Studio* Start() {
    auto* s = new Studio;
    char dir[] = "/tmp/opdemo_fuzz_studio_XXXXXX";
    if (!mkdtemp(dir)) fuzz::Fail("no temporary folder");
    const fs::path root = dir;
    g_root = root;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_root, ec);
    });
    fs::create_directories(root / "proj");
    fs::create_directories(root / "assets" / "sub");
    s->project = (root / "proj" / "studio.proj").string();
    s->temp = s->project + ".studio-new";
    s->assets = (root / "assets").string();
    s->secret = (root / "secret.txt").string();
    fs::copy_file(std::string(OPDEMO_SOURCE_DIR) + "/tests/studio/fixture/studio.proj", s->project);
    WriteText(root / "assets" / "inside.txt", "inside\n");
    WriteText(root / "assets" / "sub" / "deeper.txt", "deeper\n");
    WriteText(s->secret, "secret\n");
    fs::create_symlink(s->secret, root / "assets" / "link_out");
    fs::create_symlink(root, root / "assets" / "link_root");
    fs::create_symlink("inside.txt", root / "assets" / "link_in");
    s->server = std::make_unique<studio::Server>(studio::StudioOptions{{s->project}, s->assets, 0});
    std::string error;
    if (!s->server->Start(&error)) fuzz::Fail("the studio does not start: " + error);
    return s;
}

const char* const kOps[] = {"play", "pause", "seek",  "step",    "loop",  "edit",  "shader",
                            "undo", "redo",  "project", "curves", "profile", "slots", "nonsense"};

void Message(Studio& s, const std::uint8_t* data, std::size_t size, bool shaped) {
    std::string text;
    if (shaped && size > 0) {
        text = std::string("{\"op\":\"") + kOps[data[0] % std::size(kOps)] + "\"";
        if (size > 1) text += "," + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
        text += "}";
    } else {
        text.assign(reinterpret_cast<const char*>(data), size);
    }
    s.server->Handle(text);
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!project::ReadWholeFile(s.project, &bytes, &error)) fuzz::Fail("the project file is gone: " + error);
    std::vector<std::uint8_t> blob;
    project::TextError why;
    if (!project::Assemble(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), s.project,
                           &blob, &why))
        fuzz::Fail("after " + text.substr(0, 200) + " the project file does not assemble: " + why.Format());
    if (fs::exists(s.temp)) fuzz::Fail("a temporary copy of the project is left behind");
}

void Request(Studio& s, std::uint8_t mode, const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> parts(5);
    std::size_t k = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n' && k + 1 < parts.size())
            ++k;
        else
            parts[k] += char(data[i]);
    }
    const std::string& token = s.server->Token();
    const int port = s.server->Port();
    std::string& query = parts[2];
    std::string& cookie = parts[3];
    if (mode & 2) query = "t=" + token + "&" + query;
    if (mode & 4) cookie += "; studio_token_" + std::to_string(port) + "=" + token;
    const studio::Gate gate(token, port);
    studio::RequestFacts r;
    r.host = parts[0];
    r.origin = parts[1];
    r.queryToken = studio::QueryValue(query, "t");
    r.cookieToken = studio::CookieValue(cookie, "studio_token_" + std::to_string(port));
    r.websocket = mode & 8;
    const std::string refusal = gate.Refusal(r);
    if (refusal.empty()) {
        const std::string own = "127.0.0.1:" + std::to_string(port), local = "localhost:" + std::to_string(port);
        if (r.host != own && r.host != local) fuzz::Fail("let through for host " + std::string(r.host));
        if (r.queryToken != token && r.cookieToken != token) fuzz::Fail("let through without the token");
        if (!r.origin.empty() && r.origin != "http://" + own && r.origin != "http://" + local)
            fuzz::Fail("let through from origin " + std::string(r.origin));
        if (r.websocket && r.origin.empty()) fuzz::Fail("a WebSocket let through without an origin");
    }
    const studio::FileAccess files({s.project}, s.assets);
    if (const auto path = files.Asset(parts[4])) {
        const std::string below = fs::canonical(s.assets).string() + "/";
        if (path->compare(0, below.size(), below) != 0 || !fs::is_regular_file(*path))
            fuzz::Fail("asset " + parts[4] + " resolved to " + *path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Studio* s = Start();
    if (size == 0) return 0;
    if (data[0] & 1)
        Request(*s, data[0], data + 1, size - 1);
    else
        Message(*s, data + 1, size - 1, data[0] & 2);
    return 0;
}
