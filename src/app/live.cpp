/*
 * Keeps one or two projects playable while their files are being edited. Load reads them and
 * starts the watch; Poll, called repeatedly afterwards, rereads what changed and tells the caller
 * which parts to reload. State is kept per part in arrays indexed by part - 1, and a failed reread
 * leaves the last good project in place. Callers then fetch the bytes, the text information and
 * any standing error through the accessors.
 */
#include "app/live.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "platform/os/asset_path.h"
#include "project/project_check.h"
#include "project/text_format.h"

namespace app {

namespace {

// Reads at most kNameSize - 1 characters and stops early at a zero byte or at the end of the blob,
// so a record cut short gives a shorter name, not a read past the end.
std::string NameField(std::span<const std::uint8_t> blob, std::size_t offset) {
    std::string name;
    for (std::size_t i = 0; i + 1 < std::size_t(project::kNameSize); ++i) {
        const std::size_t at = offset + project::kNameOffset + i;
        if (at >= blob.size() || blob[at] == 0) break;
        name += char(blob[at]);
    }
    return name;
}

}  // namespace

// Walks the records from the start of the blob, each step as long as the registry says that type
// is, so one wrong size would misread all that follows. Names that do not resolve to a file are
// left out silently. The result keeps the order of first mention, without duplicates.
std::vector<std::string> NamedFiles(std::span<const std::uint8_t> blob,
                                    const project::OperatorRegistry& registry, const std::string& assetDir) {
    int fileTypes[3] = {-1, -1, -1};
    project::TypeOfName("LoadImage", &fileTypes[0]);
    project::TypeOfName("LoadMeshFile", &fileTypes[1]);
    project::TypeOfName("LoadWave", &fileTypes[2]);
    std::vector<std::string> files;
    std::size_t offset = 0;
    while (offset + 2 <= blob.size()) {
        // The type is a signed 16-bit number, low byte first: the bytes 0x2C 0x01 give 300. Type 0
        // ends the walk.
        const int type = std::int16_t(blob[offset] | blob[offset + 1] << 8);
        if (type == 0) break;
        if (std::find(std::begin(fileTypes), std::end(fileTypes), type) != std::end(fileTypes)) {
            std::string path, why;
            if (os::ResolveAssetPath(assetDir, NameField(blob, offset), &path, &why) &&
                std::find(files.begin(), files.end(), path) == files.end())
                files.push_back(path);
        }
        offset += std::size_t(project::RecordSizeOf(registry, type));
    }
    return files;
}

ProjectFiles::ProjectFiles(std::vector<std::string> paths, std::string assetDir, std::string textPage,
                           res::Resources* resources, const os::MessageLog& log)
    : paths_(std::move(paths)),
      assetDir_(std::move(assetDir)),
      textPage_(std::move(textPage)),
      resources_(resources),
      log_(log) {
    project::FillRegistry(registry_);
}

// Builds a small project that clears the screen to black and carries the file's name in its title,
// so the player has something to run when a project cannot be read.
std::vector<std::uint8_t> StandInProject(const std::string& path) {
    std::string title = "opdemo: " + std::filesystem::path(path).filename().string();
    // The title is placed between double quotes in the text below, so quotes and backslashes are
    // swapped for harmless characters: a"b.txt becomes a'b.txt. It is then cut to fit the name
    // field with one byte to spare.
    std::replace(title.begin(), title.end(), '"', '\'');
    std::replace(title.begin(), title.end(), '\\', '/');
    if (title.size() > std::size_t(project::kNameSize - 1)) title.resize(std::size_t(project::kNameSize - 1));
    const std::string text = "ProjectHeader \"" + title +
                             "\"\nRootSceneBegin screen=0\nResumePoint\nSceneCall scene=1 windowed=0\nFrameTime\n"
                             "ProjectEnd\nSceneBegin screen=0\nClearColour red=0 green=0 blue=0 alpha=255\n"
                             "SceneReturn\n";
    std::vector<std::uint8_t> blob;
    project::TextError error;
    project::Assemble(text, "stand-in", &blob, &error);  // fixed text that assembles
    return blob;
}

// Everything is read into locals and moved into the members only after the load and the size check
// succeed, so a failure keeps the previous blob, text and asset list. Only the include list is
// updated earlier.
bool ProjectFiles::ReadProject(int index, std::string* error) {
    const std::string& path = paths_[std::size_t(index)];
    std::vector<std::uint8_t> blob;
    ProjectText text;
    std::vector<project::TextError> warnings;
    const bool read = project::LoadPlayableProject(path, &blob, error, &text.sceneLabels, &text.map, &warnings);
    // Values the operators can do nothing useful with, at every read: an edit may add or remove some.
    for (const project::TextError& w : warnings) log_.Log("warning: " + w.Format());
    text.warnings = std::move(warnings);
    // The files read, included ones too, even when the text does not assemble: an edit of any of
    // them is taken.
    if (!text.map.files.empty())
        includes_[std::size_t(index)].assign(text.map.files.begin() + 1, text.map.files.end());
    if (!read) return false;
    if (blob.size() > std::size_t(project::kImageSize)) {
        *error = path + ": " + std::to_string(blob.size()) + " bytes, more than the project image's " +
                 std::to_string(project::kImageSize);
        return false;
    }
    blobs_[std::size_t(index)] = std::move(blob);
    texts_[std::size_t(index)] = std::move(text);
    good_[std::size_t(index)] = true;
    // Reads from the member because `blob` has just been moved from.
    assets_[std::size_t(index)] = NamedFiles(blobs_[std::size_t(index)], registry_, assetDir_);
    return true;
}

bool ProjectFiles::ReadTextPage(std::string* error) {
    std::vector<std::uint8_t> page;
    if (!project::ReadWholeFile(textPage_, &page, error)) return false;
    if (resources_) resources_->AddCopy(res::kTextPage, std::move(page));
    return true;
}

bool ProjectFiles::Load(std::string* error) {
    for (std::size_t i = 0; i < paths_.size() && i < 2; ++i) {
        std::string why;
        if (ReadProject(int(i), &why)) continue;
        errors_[i] = why;
        blobs_[i] = StandInProject(paths_[i]);
        log_.Log(why + " (nothing to play until an edit makes it playable)");
    }
    if (!textPage_.empty() && !ReadTextPage(error)) return false;
    WatchAll();
    return true;
}

// Builds the whole list afresh from both parts, so it must be called again whenever the includes
// or assets may have changed.
void ProjectFiles::WatchAll() {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < paths_.size() && i < 2; ++i) {
        files.push_back(paths_[i]);
        files.insert(files.end(), includes_[i].begin(), includes_[i].end());
        files.insert(files.end(), assets_[i].begin(), assets_[i].end());
    }
    if (!textPage_.empty()) files.push_back(textPage_);
    watch_.Watch(files);
}

// Returns a mask of the parts to reload: 1 for the first, 2 for the second, 3 for both. Calls
// closer together than kWatchPollMs return 0 without asking the watch.
unsigned ProjectFiles::Poll(double nowMs) {
    if (nowMs - lastPollMs_ < kWatchPollMs) return 0;
    lastPollMs_ = nowMs;
    unsigned changed = 0;
    bool projectsChanged = false;
    for (const std::string& file : watch_.Poll()) {
        // Both parts are checked for each file, because they may share an include or an asset.
        for (std::size_t i = 0; i < paths_.size() && i < 2; ++i) {
            const unsigned bit = 1u << i;
            if (file == paths_[i] || std::find(includes_[i].begin(), includes_[i].end(), file) != includes_[i].end()) {
                std::string error;
                projectsChanged = true;  // the text may include other files now
                if (ReadProject(int(i), &error)) {
                    errors_[i].clear();
                    changed |= bit;
                    log_.Log("reloaded " + paths_[i] + (file == paths_[i] ? "" : " (" + file + " changed)"));
                } else {
                    // The part's bit stays clear, so the caller is not told to reload a project
                    // that could not be read.
                    errors_[i] = error;
                    log_.Log(error + (good_[i] ? " (the last good project plays on)"
                                               : " (nothing to play until an edit makes it playable)"));
                }
            } else if (std::find(assets_[i].begin(), assets_[i].end(), file) != assets_[i].end()) {
                // The records themselves are unchanged, so the project is not read again; setting
                // the bit is enough.
                changed |= bit;
                log_.Log(file + " changed: reloading " + paths_[i]);
            }
        }
        if (file == textPage_) {
            std::string error;
            if (ReadTextPage(&error)) {
                textPageError_.clear();
                // The text page belongs to both parts, so both bits are set.
                changed |= 3u;
                log_.Log("text page " + file + " changed");
            } else {
                textPageError_ = error;
                log_.Log(error);
            }
        }
    }
    if (projectsChanged) WatchAll();  // the records may name other files, the text include others
    return changed;
}

// The span points into `blobs_`, and a later successful reread of the same part replaces those
// bytes, so fetch it again after Poll reports a change. A part other than 1 or 2 gives an empty
// span.
std::span<const std::uint8_t> ProjectFiles::Project(int part) const {
    if (part < 1 || part > 2) return {};
    return blobs_[std::size_t(part - 1)];
}

const ProjectText* ProjectFiles::Text(int part) const {
    if (part < 1 || part > 2 || !good_[std::size_t(part - 1)]) return nullptr;
    return &texts_[std::size_t(part - 1)];
}

// Gives one error at a time: the first part's, then the second's, then the text page's. Empty
// means none is standing.
std::string ProjectFiles::Error() const {
    for (const std::string& error : errors_)
        if (!error.empty()) return error;
    return textPageError_;
}

}  // namespace app
