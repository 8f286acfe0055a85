// Files named by project records (images, meshes, waves) resolve against the asset directory.
#pragma once

#include <string>

namespace os {

// `assetDir` + "/" + `name`. Empty names, absolute paths and paths with a ".." component are refused
// with a reason in `why`.
bool ResolveAssetPath(const std::string& assetDir, const std::string& name, std::string* path,
                      std::string* why);

}  // namespace os
