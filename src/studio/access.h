// Who may talk to the studio and what it may touch. The studio listens on 127.0.0.1 only, but any web
// page open in the same browser can send requests there: every request must carry the run's token,
// requests from another origin (or to another host name, which a rebound DNS name would give) are
// refused, and the only files it reads or writes are the project files it was started with and,
// for reading, the files below the asset folder, judged on their resolved paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace studio {

// 32 hexadecimal digits from the system's random source.
std::string NewToken();

// Equal strings, compared in time that does not depend on where they differ.
bool SameToken(std::string_view a, std::string_view b);

struct RequestFacts {
    std::string_view host;         // the Host header ("" when absent)
    std::string_view origin;       // the Origin header ("" when absent)
    std::string_view queryToken;   // the t= value of the query string ("" when absent)
    std::string_view cookieToken;  // the studio_token cookie ("" when absent)
    bool websocket = false;        // an upgrade to a WebSocket
};

class Gate {
  public:
    Gate(std::string token, int port);
    // "" when the request may go on, else why it is refused (for the 403 body and the log).
    std::string Refusal(const RequestFacts& r) const;
    const std::string& Token() const { return token_; }
    std::string Origin() const;  // "http://127.0.0.1:PORT"

  private:
    std::string token_;
    int port_;
};

// The t= value of a query string, "" when none.
std::string_view QueryValue(std::string_view query, std::string_view key);
// The value of cookie `name` in a Cookie header, "" when none.
std::string_view CookieValue(std::string_view header, std::string_view name);

class FileAccess {
  public:
    // `projects`: the project files given on the command line; `assetDir` "" for none.
    FileAccess(const std::vector<std::string>& projects, const std::string& assetDir);
    // Index of the project file `index` names, or nothing: the page names projects by index only.
    int ProjectCount() const { return int(projects_.size()); }
    const std::string& ProjectPath(int index) const { return projects_[std::size_t(index)]; }
    // The resolved path of asset `relative` when it lies below the asset folder after every link
    // is followed (and exists); nothing otherwise.
    std::optional<std::string> Asset(std::string_view relative) const;

  private:
    std::vector<std::string> projects_;  // resolved at start
    std::string assets_;                 // resolved, "" when no asset folder was given
};

}  // namespace studio
