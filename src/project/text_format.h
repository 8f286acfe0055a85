// The project text format: the authoring form of projects, with an assembler to the binary blob and
// a disassembler back. docs/project-format.md describes it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace project {

struct TextError {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;
    // "file:line:column: message"
    std::string Format() const;
};

// Assembles project text into a blob. On error nothing is written to `blob` and `error` names the
// place and what was expected. `sceneLabels`, when given, receives the scene labels: entry n - 1
// is scene n's label without the @ ("" for a scene without one).
bool Assemble(std::string_view text, const std::string& fileName, std::vector<std::uint8_t>* blob,
              TextError* error, std::vector<std::string>* sceneLabels = nullptr);

// Disassembles any byte string into project text that assembles back to the same bytes.
std::string Disassemble(std::span<const std::uint8_t> blob);

// Reads a project file: project text (assembled) or a binary blob (taken as it is). A binary blob
// starts with the two bytes of a record type, which text never does. False with `error` set when the
// file cannot be read or does not assemble. `sceneLabels` as for Assemble (none for a blob).
bool LoadProjectFile(const std::string& path, std::vector<std::uint8_t>* blob, std::string* error,
                     std::vector<std::string>* sceneLabels = nullptr);

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error);
bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error);

}  // namespace project
