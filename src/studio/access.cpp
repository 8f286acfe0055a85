/*
 * Decides whether a request may go on and which files may be reached. NewToken makes a token, the
 * query and cookie parsers pull candidates out of request text, and Gate compares them with its
 * own after checking host and origin. FileAccess resolves its paths once at construction, and
 * Asset tests each request against the resolved folder.
 */
#include "studio/access.h"

#include <cstdio>
#include <filesystem>
#include <random>

namespace studio {

std::string NewToken() {
    std::random_device random;  // the system's random source
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 8; ++i) {
        // Only the low 16 bits of each word are used, lowest digit first: 0x12AB adds "ba21".
        // Eight words give 32 digits, or 128 bits.
        const unsigned word = random();
        for (int k = 0; k < 4; ++k) token += kHex[(word >> (4 * k)) & 15u];
    }
    return token;
}

bool SameToken(std::string_view a, std::string_view b) {
    // Empty strings never match, so an absent token cannot equal an empty one.
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

Gate::Gate(std::string token, int port) : token_(std::move(token)), port_(port) {}

std::string Gate::Origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// The first failing check supplies the reason. The host must match exactly, port included; either
// the query token or the cookie token is enough.
std::string Gate::Refusal(const RequestFacts& r) const {
    const std::string own = "127.0.0.1:" + std::to_string(port_);
    const std::string local = "localhost:" + std::to_string(port_);
    if (r.host != own && r.host != local) return "wrong host";
    // Browsers send Origin with every WebSocket and every request a script makes (but plain GETs of
    // the same origin); a page elsewhere always shows its own.
    if (!r.origin.empty() && r.origin != Origin() && r.origin != "http://" + local) return "foreign origin";
    if (r.websocket && r.origin.empty()) return "no origin";
    if (!SameToken(r.queryToken, token_) && !SameToken(r.cookieToken, token_)) return "no valid token";
    return "";
}

// The first match wins and is returned undecoded, as a view into `query`, so that text must
// outlive it. For key "t", "a=1&t=2" drops 4 characters and yields "2".
std::string_view QueryValue(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        const std::size_t eq = part.find('=');
        if (eq != std::string_view::npos && part.substr(0, eq) == key) return part.substr(eq + 1);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

std::string_view CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const std::size_t semi = header.find(';');
        std::string_view part = header.substr(0, semi);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        // Splitting at the first '=' keeps later ones in the value.
        const std::size_t eq = part.find('=');
        if (eq != std::string_view::npos && part.substr(0, eq) == name) return part.substr(eq + 1);
        if (semi == std::string_view::npos) break;
        header.remove_prefix(semi + 1);
    }
    return {};
}

namespace {

// weakly_canonical accepts a path whose last parts do not exist; an error gives "".
std::string Resolved(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::string() : p.string();
}

}  // namespace

FileAccess::FileAccess(const std::vector<std::string>& projects, const std::string& assetDir) {
    // An unresolvable project keeps its given spelling, so indexes still follow the argument
    // order.
    for (const std::string& p : projects) projects_.push_back(Resolved(p).empty() ? p : Resolved(p));
    if (!assetDir.empty()) assets_ = Resolved(assetDir);
}

std::optional<std::string> FileAccess::Asset(std::string_view relative) const {
    if (assets_.empty() || relative.empty() || relative.find('\0') != std::string_view::npos) return {};
    std::error_code ec;
    // canonical follows every link and fails for a file that is not there.
    const std::filesystem::path p =
        std::filesystem::canonical(std::filesystem::path(assets_) / std::string(relative), ec);
    if (ec) return {};
    const std::string s = p.string();
    // The separator test matters: with folder "/data/a", the path "/data/ab/x" shares the prefix
    // but has 'b' at index 7. Testing the resolved path also covers ".." and an absolute
    // `relative`, which would replace the folder.
    if (s.size() <= assets_.size() || s.compare(0, assets_.size(), assets_) != 0 || s[assets_.size()] != '/')
        return {};
    if (!std::filesystem::is_regular_file(p, ec)) return {};
    return s;
}

}  // namespace studio
