#include <filesystem>
#include <system_error>

#include "app/commands.h"
#include "app/live.h"
#include "project/registry.h"
#include "project/text_format.h"

namespace app {

std::string AssetDirFor(const std::string& assets, const std::string& projectPath) {
    if (!assets.empty()) return assets;
    if (projectPath.empty()) return ".";
    const std::filesystem::path folder = std::filesystem::path(projectPath).parent_path();
    if (folder.empty() || folder == ".") return ".";
    // A project that names its files from the working directory, as projects did before files were
    // looked for beside the project, keeps the working directory: every named file that is missing
    // beside the project is there, and at least one is.
    std::vector<std::uint8_t> blob;
    std::string error;
    if (!project::LoadProjectFile(projectPath, &blob, &error)) return folder.string();
    project::OperatorRegistry registry;
    project::FillRegistry(registry);
    const std::string beside = folder.string();
    const std::vector<std::string> named = NamedFiles(blob, registry, beside);
    bool anyMissing = false, allElsewhere = true;
    std::error_code ec;
    for (const std::string& path : named) {
        if (std::filesystem::exists(path, ec)) continue;
        anyMissing = true;
        const std::string name = path.substr(beside.size() + 1);
        if (!std::filesystem::exists(std::filesystem::path(".") / name, ec)) allElsewhere = false;
    }
    return anyMissing && allElsewhere ? std::string(".") : beside;
}

}  // namespace app
