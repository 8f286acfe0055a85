// Project files under watch (opdemo play --watch): one or two project files, the files their records
// name (images, meshes, waves; shader text lives in the project text itself) and a text page file
// that stands in for the embedded one. Looked at every kWatchPollMs of the frame clock; a project
// that changed is reassembled, and kept only when it assembles and can play: otherwise the last good
// one (or, before there was one, a black stand-in) stays and the error, "file:line:column: message",
// is told on the terminal and kept for the overlay.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/player.h"
#include "platform/os/file_watch.h"
#include "platform/os/messages.h"
#include "platform/res/resources.h"
#include "project/registry.h"

namespace app {

inline constexpr double kWatchPollMs = 100.0;

class ProjectFiles : public ProjectWatch {
  public:
    // `paths`: the first project and, when given, the second. Files named by records resolve against
    // `assetDir`. `textPage` ("" for none) is registered in `resources` as the text page.
    ProjectFiles(std::vector<std::string> paths, std::string assetDir, std::string textPage,
                 res::Resources* resources, const os::MessageLog& log);

    // Reads everything once. A project that cannot be had is replaced by a stand-in (see
    // StandInProject) and its error kept, so that playing can start and take the first edit that
    // assembles. False with `error` set when the text page cannot be had.
    bool Load(std::string* error);

    unsigned Poll(double nowMs) override;
    std::span<const std::uint8_t> Project(int part) const override;
    std::string Error() const override;
    const ProjectText* Text(int part) const override;
    // False while the part plays the stand-in (its file never loaded).
    bool Playable(int part) const { return part >= 1 && part <= 2 && good_[std::size_t(part - 1)]; }

    // The files watched for a part's project: its text and the files its records name.
    const std::vector<std::string>& AssetsOf(int part) const { return assets_[std::size_t(part - 1)]; }

  private:
    bool ReadProject(int index, std::string* error);
    bool ReadTextPage(std::string* error);
    void WatchAll();

    std::vector<std::string> paths_;
    std::string assetDir_;
    std::string textPage_;
    res::Resources* resources_;
    const os::MessageLog& log_;
    project::OperatorRegistry registry_;
    std::array<std::vector<std::uint8_t>, 2> blobs_;
    std::array<ProjectText, 2> texts_;
    std::array<bool, 2> good_ = {false, false};
    std::array<std::string, 2> errors_;
    std::array<std::vector<std::string>, 2> assets_;
    std::array<std::vector<std::string>, 2> includes_;  // files the project text includes
    std::string textPageError_;
    os::FileWatch watch_;
    double lastPollMs_ = -1e300;
};

// What plays in place of a project that cannot: a black picture (the player's overlay tells why),
// titled after `path`.
std::vector<std::uint8_t> StandInProject(const std::string& path);

// Files named by the records of `blob` that the engine reads (LoadImage, LoadMeshFile, LoadWave),
// resolved against `assetDir`; names the engine would refuse are left out. Record sizes come from
// `registry`; the walk stops at a type-0 record or the end of the blob.
std::vector<std::string> NamedFiles(std::span<const std::uint8_t> blob,
                                    const project::OperatorRegistry& registry, const std::string& assetDir);

}  // namespace app
