/*
 * Tells which watched files have changed by comparing stat stamps between calls, each entry
 * carrying its own state from one Poll to the next.
 */
#include "platform/os/file_watch.h"

#include <sys/stat.h>

#include <utility>

namespace os {

FileStamp StampOf(const std::string& path) {
    struct stat st {};
    // A path that stat cannot reach gives the default stamp, so a file's deletion and its return
    // count as changes too.
    if (stat(path.c_str(), &st) != 0) return {};
    return {true, std::uint64_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

void FileWatch::Watch(const std::vector<std::string>& paths) {
    std::vector<Entry> next;
    next.reserve(paths.size());
    for (const std::string& path : paths) {
        Entry* old = nullptr;
        for (Entry& e : entries_)
            if (e.path == path) old = &e;
        if (old) {
            next.push_back(std::move(*old));
            old->path.clear();  // a path named twice is watched once
        } else {
            bool seen = false;
            for (const Entry& e : next) seen = seen || e.path == path;
            if (!seen) next.push_back({path, StampOf(path), {}, false});
        }
    }
    entries_ = std::move(next);
}

// With 100 bytes settled, looks that see 40, 120 and 120 report the path once, at the third; a
// return to the settled stamp before that drops the pending change.
std::vector<std::string> FileWatch::Poll() {
    std::vector<std::string> changed;
    for (Entry& e : entries_) {
        const FileStamp now = StampOf(e.path);
        if (now == e.settled) {
            e.hasPending = false;
        } else if (e.hasPending && now == e.pending) {
            e.settled = now;
            e.hasPending = false;
            changed.push_back(e.path);
        } else {
            e.pending = now;
            e.hasPending = true;
        }
    }
    return changed;
}

}  // namespace os
