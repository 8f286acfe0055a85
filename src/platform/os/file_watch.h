// Watching files for changes by looking at them now and then: size and modification time, so a file
// that is replaced (an editor writing a new copy and renaming it) counts as changed like one written
// in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct FileStamp {
    bool exists = false;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path);

class FileWatch {
  public:
    // Makes `paths` the watched set. A path already watched keeps what it has seen; a new one counts
    // from its stamp now.
    void Watch(const std::vector<std::string>& paths);
    // Looks at every watched file and returns those whose change has settled: a stamp different from
    // the last one reported, seen the same at two looks in a row (so a file caught half written is
    // reported once it is whole).
    std::vector<std::string> Poll();

  private:
    struct Entry {
        std::string path;
        FileStamp settled;  // the stamp last reported (or first seen)
        FileStamp pending;  // a different stamp seen at the last look
        bool hasPending = false;
    };
    std::vector<Entry> entries_;
};

}  // namespace os
