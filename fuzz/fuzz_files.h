// Fuzz inputs that stand for several project files, and the temporary folder they are written to.
//
// An input is text. Its lines up to the first marker line are main.proj; a line "%% NAME" starts the
// file NAME (main.proj included) and "%%- NAME" removes it; a line "%%%" starts the next version of
// the files (the live-reload target plays the versions one after another, pressing the keys named
// after the "%%%", the assembler target takes the first). A version changes only the files it names; its leading lines replace main.proj when
// they are not all empty (the first version's always do).
//
// Names are relative paths of at most four parts of [A-Za-z0-9_.-], with no part "." or "..",
// at most 64 bytes: anything else is left unwritten (so an include of it finds no file), and
// nothing is ever written outside the folder.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz_common.h"

namespace fuzz {

inline constexpr const char* kMainFile = "main.proj";

// One version: the files it writes (a text) or removes (nullopt), by name, and what follows its
// "%%%" on the marker line.
struct Version {
    std::map<std::string, std::optional<std::string>> files;
    std::string keys;
};

// The versions of an input, at most `maxVersions` (later ones are ignored).
inline std::vector<Version> SplitVersions(std::string_view input, std::size_t maxVersions) {
    std::vector<Version> versions(1);
    std::string leading;        // the version's lines before its first marker
    bool inLeading = true;      // still before the version's first marker
    bool leadingCounts = true;  // the first version's leading lines are main.proj even when empty
    std::string* current = &leading;
    auto leaveLeading = [&] {
        if (inLeading && leadingCounts) versions.back().files[kMainFile] = leading;
        inLeading = false;
    };
    std::size_t start = 0;
    for (;;) {
        std::size_t end = input.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = input.size();
        const std::string_view line = input.substr(start, end - start);
        std::string_view marker = line.substr(0, 2) == "%%" ? line.substr(2) : std::string_view();
        if (!marker.empty() && marker.back() == '\r') marker.remove_suffix(1);
        if (marker.substr(0, 1) == "%") {
            leaveLeading();
            if (versions.size() == maxVersions) return versions;
            versions.emplace_back();
            versions.back().keys = marker.substr(1);
            leading.clear();
            inLeading = true;
            leadingCounts = false;
            current = &leading;
        } else if (marker.substr(0, 2) == "- " || marker.substr(0, 1) == " ") {
            leaveLeading();
            const bool remove = marker[0] == '-';
            std::optional<std::string>& file = versions.back().files[std::string(marker.substr(remove ? 2 : 1))];
            file.reset();
            if (!remove) file.emplace();
            current = remove ? nullptr : &*file;
        } else if (current) {
            if (current == &leading && !line.empty()) leadingCounts = true;
            current->append(line);
            if (!last) current->push_back('\n');
        }
        if (last) break;
        start = end + 1;
    }
    leaveLeading();
    return versions;
}

// Whether `name` may be written inside the folder (see above).
inline bool SafeName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    int parts = 0;
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || ++parts > 4) return false;
        for (char c : part)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-')) return false;
        start = end + 1;
    }
    return true;
}

// A folder of its own under the system's temporary folder, emptied between inputs and removed at
// exit. Every file written gets a modification time of its own (a counter, not the clock), so a
// watch that looks at size and time sees each write, however quickly they follow each other.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "opdemo-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) Fail("cannot make a temporary folder from " + pattern);
        // As the assembler writes the paths it reads: absolute, without "." parts or doubled slashes.
        path_ = std::filesystem::absolute(pattern).lexically_normal().string();
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

    // Removes everything in the folder.
    void Clear() {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(path_, ec))
            std::filesystem::remove_all(entry.path(), ec);
        if (ec) Fail("cannot empty " + path_ + ": " + ec.message());
    }

    // Writes `text` as `name` (making its folders); false when the name is not safe or the file
    // cannot be made (a folder of that name, a file where a folder should be).
    bool Write(const std::string& name, std::string_view text) {
        if (!SafeName(name)) return false;
        const std::string path = PathOf(name);
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        bool ok = true;
        for (std::size_t done = 0; ok && done < text.size();) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            ok = n > 0;
            if (ok) done += std::size_t(n);
        }
        ++stamp_;
        const timespec times[2] = {{stamp_, 0}, {stamp_, 0}};
        ok = futimens(fd, times) == 0 && ok;
        close(fd);
        if (!ok) Fail("cannot write " + path);
        return true;
    }

    // Removes `name` when it is a safe name (a file or a folder).
    void Remove(const std::string& name) {
        if (!SafeName(name)) return;
        std::error_code ec;
        std::filesystem::remove_all(PathOf(name), ec);
    }

  private:
    std::string path_;
    time_t stamp_ = 1'000'000'000;
};

}  // namespace fuzz
