// Who may talk to the studio: the run's token, the studio's own origin and host, and the files the
// page may read.
#include "studio/access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Refusal gives back a text that is empty when the request is let in, so each row only states
// whether it should be empty, and the wording is free to change.
TEST(StudioGate, RefusesRequestsWithoutTheTokenOrFromAnotherOriginOrHost) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    const studio::Gate gate(token, 8123);
    struct Case {
        const char* what;
        // In order: host, origin, token from the query, token from the cookie, and whether the
        // request is a websocket.
        studio::RequestFacts facts;
        bool allowed;
    };
    // Several rows differ from an allowed one in a single fact, so a failure points at one check.
    // The first row and "websocket without origin" differ only in the last flag: a plain request
    // may leave the origin out, a websocket may not. The wrong token differs from the right one
    // only in its last character, and the prefix is its first 16 of 32.
    const Case cases[] = {
        {"token in the query", {"127.0.0.1:8123", "", token, "", false}, true},
        {"token in the cookie, own origin",
         {"127.0.0.1:8123", "http://127.0.0.1:8123", "", token, false},
         true},
        {"localhost host and origin", {"localhost:8123", "http://localhost:8123", token, "", true}, true},
        {"no token", {"127.0.0.1:8123", "", "", "", false}, false},
        {"wrong token", {"127.0.0.1:8123", "", "0123456789abcdef0123456789abcdee", "", false}, false},
        {"token prefix", {"127.0.0.1:8123", "", "0123456789abcdef", "", false}, false},
        {"another origin with the token",
         {"127.0.0.1:8123", "http://evil.example", token, token, false},
         false},
        {"same host, other port as origin",
         {"127.0.0.1:8123", "http://127.0.0.1:8124", token, "", false},
         false},
        {"null origin", {"127.0.0.1:8123", "null", token, "", false}, false},
        {"websocket without origin", {"127.0.0.1:8123", "", token, "", true}, false},
        {"rebound host name", {"evil.example:8123", "", token, "", false}, false},
        {"other port in host", {"127.0.0.1:9999", "", token, "", false}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(gate.Refusal(c.facts).empty(), c.allowed) << c.what;
}

TEST(StudioGate, TokensAreLongRandomAndParsedFromQueryAndCookie) {
    const std::string a = studio::NewToken(), b = studio::NewToken();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    // Two empty tokens are equal as strings but must not count as a match, or a request without a
    // token could pass.
    EXPECT_FALSE(studio::SameToken("", ""));
    EXPECT_EQ(studio::QueryValue("x=1&t=abc&y", "t"), "abc");
    // The whole name has to match: a plain search for "t=" would find it inside "tt=1" and return
    // "1".
    EXPECT_EQ(studio::QueryValue("tt=1", "t"), "");
    EXPECT_EQ(studio::CookieValue("a=1; studio_token_80=zz; b=2", "studio_token_80"), "zz");
    EXPECT_EQ(studio::CookieValue("xstudio_token_80=zz", "studio_token_80"), "");
}

TEST(StudioFiles, AssetsAreJudgedOnResolvedPaths) {
    // The process id keeps test runs going on at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("opdemo_studio_access_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "assets" / "img");
    fs::create_directories(root / "outside");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything looks at it.
    std::ofstream(root / "assets" / "img" / "a.png") << "a";
    std::ofstream(root / "outside" / "secret.txt") << "s";
    std::ofstream(root / "p.proj") << "ProjectEnd\n";
    // Two links lead out of the assets folder, one to a file and one to a directory, and the third
    // stays within it.
    fs::create_symlink(root / "outside" / "secret.txt", root / "assets" / "link.txt");
    fs::create_symlink(root / "outside", root / "assets" / "dir");
    fs::create_symlink(root / "assets" / "img" / "a.png", root / "assets" / "inside_link.png");

    const studio::FileAccess files({(root / "p.proj").string()}, (root / "assets").string());
    EXPECT_TRUE(files.Asset("img/a.png"));
    EXPECT_TRUE(files.Asset("inside_link.png"));  // a link that stays inside is inside
    // "img" exists inside the assets but is a directory, and "img/../../p.proj" names a file that
    // exists but climbs out of the folder after starting inside it.
    for (const char* refused : {"../outside/secret.txt", "link.txt", "dir/secret.txt", "img/../../p.proj",
                                "/etc/passwd", "img", "missing.png", ""})
        EXPECT_FALSE(files.Asset(refused)) << refused;
    EXPECT_EQ(files.ProjectCount(), 1);

    const studio::FileAccess none({(root / "p.proj").string()}, "");
    EXPECT_FALSE(none.Asset("img/a.png"));  // no --assets: nothing
    // Removes the links themselves without following them, and comes last because the lookups
    // above need the files on disk.
    fs::remove_all(root);
}

}  // namespace
