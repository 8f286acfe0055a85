// Whether a project can play at all, checked by the front ends (play, render, bench) before they run
// it, so that a file that would only give a black picture is refused with a message naming it: an
// empty file, one with no records, one that is no project (a blob that does not begin with a
// ProjectHeader record, e.g. an image given by mistake), a project without ProjectEnd, a SceneCall
// of a scene that does not exist, a scene block without its SceneReturn. The engine itself loads
// whatever it is given (tests load partial projects on purpose).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "project/text_format.h"

namespace project {

// What keeps `blob` from playing, "" when nothing does. `map` (may be null or empty, for a blob)
// lets the message name the file and line of the record at fault; `name` names the project
// otherwise.
std::string CheckProject(std::span<const std::uint8_t> blob, const std::string& name,
                         const SourceMap* map = nullptr);

// Whether the project has a DesktopToSlot record (it shows the desktop it was started on).
bool ShowsDesktop(std::span<const std::uint8_t> blob);

// LoadProjectFile, then CheckProject; `error` is "file: what is wrong" (or the assembler's
// "file:line:column: message"). `warnings` as for Assemble (filled even when the check refuses).
bool LoadPlayableProject(const std::string& path, std::vector<std::uint8_t>* blob, std::string* error,
                         std::vector<std::string>* sceneLabels = nullptr, SourceMap* map = nullptr,
                         std::vector<TextError>* warnings = nullptr);

}  // namespace project
