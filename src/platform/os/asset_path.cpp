/*
 * Joins a record's file name to the asset directory after checking the text alone; the file system
 * is never consulted.
 */
#include "platform/os/asset_path.h"

namespace os {

bool ResolveAssetPath(const std::string& assetDir, const std::string& name, std::string* path,
                      std::string* why) {
    if (name.empty()) {
        *why = "no file name";
        return false;
    }
    if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':')) {
        *why = "absolute path refused";
        return false;
    }
    std::size_t start = 0;
    // Compares whole components, split at either slash: "a/../b" is refused, while "a..b" passes.
    // A trailing slash just adds an empty component.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) {
            *why = "path with '..' refused";
            return false;
        }
        start = end + 1;
    }
    *path = (assetDir.empty() ? std::string(".") : assetDir) + "/" + name;
    return true;
}

}  // namespace os
