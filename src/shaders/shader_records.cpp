#include "shaders/shader_records.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gfx/hlsl_compiler.h"
#include "platform/os/messages.h"
#include "project/engine.h"
#include "project/record_messages.h"
#include "project/record_store.h"

namespace shaders {

namespace {

// Position of `what` in text[from, n), or npos.
std::size_t Find(std::string_view text, std::string_view what, std::size_t from = 0) {
    return from > text.size() ? std::string_view::npos : text.find(what, from);
}

// "//vs:" or "//ps:" followed by the entry name up to the line feed. The name keeps at most 31
// characters; a shorter one ends one character before the line feed, which drops the CR of a CR LF
// line end. Without the marker or the line feed the name keeps its previous value.
void ParseEntryName(std::string_view text, std::string_view marker, char* cell) {
    std::size_t at = Find(text, marker);
    if (at == std::string_view::npos) return;
    std::size_t lineFeed = Find(text, "\n", at + 1);
    if (lineFeed == std::string_view::npos) return;
    std::size_t start = at + marker.size();
    std::size_t distance = lineFeed - start;
    std::size_t copy = std::min<std::size_t>(kEntryNameMax, text.size() - start);
    std::memset(cell, 0, kEntryNameCellSize);
    std::memcpy(cell, text.data() + start, copy);
    // A marker directly followed by its line feed leaves nothing to keep.
    std::size_t length =
        distance < std::size_t(kEntryNameMax) ? (distance == 0 ? 0 : distance - 1) : kEntryNameMax;
    cell[length] = '\0';
}

void CopyName(std::string_view from, char* cell) {
    std::size_t n = std::min<std::size_t>(from.size(), kShaderVariableNameSize - 1);
    std::memset(cell, 0, kShaderVariableNameSize);
    std::memcpy(cell, from.data(), n);
}

// The variable block: "int name;" declares an integer variable, "sampler name:register (sN);" a
// sampler on register N (one digit). Matching is tried at every letter, so "int" inside a word
// declares a variable too. Entries are numbered from 2; declarations beyond the table are ignored.
void ParseVariables(std::string_view text, ShaderSlot& slot) {
    std::size_t vars = Find(text, "//vars");
    if (vars == std::string_view::npos) return;
    std::size_t lineFeed = Find(text, "\n", vars);
    if (lineFeed == std::string_view::npos) return;
    std::size_t blockStart = lineFeed + 1;
    std::size_t blockEnd = Find(text, "//endvars", blockStart);
    if (blockEnd == std::string_view::npos || blockEnd == blockStart) return;
    const std::string_view block = text.substr(blockStart, blockEnd - blockStart);

    std::size_t l = 0;
    int k = kFirstShaderVariable;
    while (l < block.size()) {
        if (!std::isalpha(static_cast<unsigned char>(block[l]))) {
            ++l;
            continue;
        }
        if (block.compare(l, 3, "int") == 0) {
            l += 3;
            while (l < block.size() && block[l] == ' ') ++l;
            std::size_t nameStart = l;
            while (l < block.size() && block[l] != ';' && block[l] != ' ') ++l;
            if (k < kShaderVariableCount) {
                CopyName(block.substr(nameStart, l - nameStart), slot.variables[std::size_t(k)].name);
                slot.variables[std::size_t(k)].kind = kIntegerVariable;
                ++k;
            }
            continue;
        }
        if (block.compare(l, 7, "sampler") == 0) {
            l += 7;
            while (l < block.size() && block[l] == ' ') ++l;
            std::size_t nameStart = l;
            while (l < block.size() && block[l] != ':' && block[l] != ' ') ++l;
            std::string_view name = block.substr(nameStart, l - nameStart);
            // The register digit: after the next "(" the next "s", then one character. The search
            // may run past the block into the rest of the text, never past the text.
            std::size_t at = blockStart + l;
            std::size_t paren = Find(text, "(", at);
            std::size_t s = paren == std::string_view::npos ? paren : Find(text, "s", paren);
            if (k < kShaderVariableCount) {
                ShaderVariable& v = slot.variables[std::size_t(k)];
                CopyName(name, v.name);
                v.kind = s != std::string_view::npos && s + 1 < text.size()
                             ? std::int32_t(static_cast<unsigned char>(text[s + 1])) - '0'
                             : kIntegerVariable;
                ++k;
            }
            if (s == std::string_view::npos) break;
            l = s + 1 > blockStart ? s + 1 - blockStart : block.size();
            continue;
        }
        ++l;
    }
}

}  // namespace

int ParseShaderRecord(ShaderSlot& slot, const char* text, std::size_t size) {
    for (ShaderVariable& v : slot.variables) {
        v.kind = kIntegerVariable;
        v.name[0] = '\0';
    }
    if (!text) return 0;
    const std::size_t n = strnlen(text, std::min<std::size_t>(size, kShaderTextMax));
    if (n == 0) return 0;
    const std::string_view view(text, n);
    ParseEntryName(view, "//vs:", slot.vertexEntry);
    ParseEntryName(view, "//ps:", slot.pixelEntry);
    ParseVariables(view, slot);
    return int(n);
}

namespace {

// Compiles one program of the pair into the slot and, with a device, creates its device program;
// false on failure, with the messages in `errors`, and the slot keeps what it had.
bool CompileInto(ShaderSlot& slot, gfx::Device* device, bool vertex, const char* text, std::size_t length,
                 const std::string& entry, std::string* errors) {
    gfx::HlslResult r = gfx::CompileHlsl(text, length, entry, vertex ? "vs_3_0" : "ps_3_0");
    if (!r.ok) {
        *errors = r.errors;
        return false;
    }
    gfx::ShaderCode& code = vertex ? slot.vertexCode : slot.pixelCode;
    bool& has = vertex ? slot.hasVertex : slot.hasPixel;
    std::unique_ptr<gfx::Shader>& program = vertex ? slot.vertexProgram : slot.pixelProgram;
    // A record that runs again with the same text changes nothing (no new device program).
    if (has && code.SameText(r.code) && (program || !device)) return true;
    std::unique_ptr<gfx::Shader> made;
    if (device) {
        std::string why;
        made = vertex ? device->CreateVertexShader(r.code, &why) : device->CreatePixelShader(r.code, &why);
        if (!made) {
            *errors = "the device refuses the program: " + why;
            return false;
        }
    }
    gfx::ConstantTable table(r.code);
    code = std::move(r.code);
    (vertex ? slot.vertexTable : slot.pixelTable) = std::move(table);
    has = true;
    program = std::move(made);
    return true;
}

// Lines (1-based) of the body of function `name` in `text`: from the line of its name, at brace
// depth 0 and followed by "(", to the line of the brace that closes it. {0, 0} when not found.
std::pair<int, int> FunctionLines(std::string_view text, const std::string& name) {
    if (name.empty()) return {0, 0};
    int depth = 0, line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') ++line;
        if (c == '{') ++depth;
        if (c == '}') depth = std::max(0, depth - 1);
        if (depth != 0 || text.compare(i, name.size(), name) != 0) continue;
        const bool startsWord = i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_');
        std::size_t k = i + name.size();
        if (!startsWord || (k < text.size() && (std::isalnum(static_cast<unsigned char>(text[k])) || text[k] == '_')))
            continue;
        while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
        if (k >= text.size() || text[k] != '(') continue;
        const int first = line;
        int end = line, d = 0;
        bool opened = false;
        for (std::size_t j = i; j < text.size(); ++j) {
            if (text[j] == '\n') ++end;
            if (text[j] == ';' && !opened) break;  // a declaration, not the definition
            if (text[j] == '{') opened = true, ++d;
            if (text[j] == '}' && --d == 0) return {first, end};
        }
        if (opened) return {first, end};  // the body runs to the end of the text
    }
    return {0, 0};
}

// The line numbers "(N)" that start lines of a compiler message.
std::vector<int> ErrorLines(const std::string& errors) {
    std::vector<int> lines;
    std::size_t at = 0;
    while (at < errors.size()) {
        if (errors[at] == '(') {
            int n = 0;
            std::size_t k = at + 1;
            while (k < errors.size() && std::isdigit(static_cast<unsigned char>(errors[k])) && n < 1'000'000)
                n = n * 10 + (errors[k++] - '0');
            if (k > at + 1 && k < errors.size() && errors[k] == ')') lines.push_back(n);
        }
        at = errors.find('\n', at);
        if (at == std::string::npos) break;
        ++at;
    }
    return lines;
}

bool AllWithin(const std::vector<int>& lines, std::pair<int, int> span) {
    if (lines.empty() || span.first == 0) return false;
    for (int l : lines)
        if (l < span.first || l > span.second) return false;
    return true;
}

int CompilePair(ShaderSlot& slot, int slotNumber, gfx::Device* device, const os::MessageLog& log,
                const char* text, std::size_t length, const std::string& vertexEntry,
                const std::string& pixelEntry, std::string* report = nullptr) {
    int result = 0;
    std::string vertexErrors, pixelErrors;
    if (!CompileInto(slot, device, true, text, length, vertexEntry, &vertexErrors)) result |= kVertexFailed;
    if (!CompileInto(slot, device, false, text, length, pixelEntry, &pixelErrors)) result |= kPixelFailed;
    if (result == 0) return 0;
    const std::string vertexName = "vertex program '" + vertexEntry + "'";
    const std::string pixelName = "pixel program '" + pixelEntry + "'";
    std::string message;
    if (result == (kVertexFailed | kPixelFailed) && vertexErrors == pixelErrors) {
        // The two programs are compiled from one text, so an error anywhere fails both: name the
        // program whose function holds every error line, when one does.
        const std::string_view source(text, length);
        const std::vector<int> lines = ErrorLines(vertexErrors);
        const bool inVertex = AllWithin(lines, FunctionLines(source, vertexEntry));
        const bool inPixel = AllWithin(lines, FunctionLines(source, pixelEntry));
        const std::string who = inPixel && !inVertex   ? pixelName
                                : inVertex && !inPixel ? vertexName
                                                       : "the text of " + vertexName + " and " + pixelName;
        message = who + " does not compile:\n" + vertexErrors;
    } else {
        if (result & kVertexFailed) message += vertexName + " does not compile:\n" + vertexErrors;
        if (result & kPixelFailed) message += pixelName + " does not compile:\n" + pixelErrors;
    }
    while (!message.empty() && message.back() == '\n') message.pop_back();
    if (report) {
        *report = message;
    } else {
        log.Log("shader slot " + std::to_string(slotNumber) + ": " + message);
    }
    return result;
}

}  // namespace

int CompileShaderRecord(State& state, const os::MessageLog& log, const char* text, std::size_t size, int slot,
                        gfx::Device* device, std::string* report) {
    if (slot < 0 || slot >= kShaderSlotCount) {
        const std::string message =
            "slot " + std::to_string(slot) + " is outside 0.." + std::to_string(kShaderSlotCount - 1) + "; nothing compiled";
        if (report) {
            *report = message;
        } else {
            log.Log("shader record: " + message);
        }
        return kVertexFailed | kPixelFailed;
    }
    ShaderSlot& s = state.slots[std::size_t(slot)];
    const int n = ParseShaderRecord(s, text, size);
    if (n == 0) return 0;
    // The compiled text leaves out the last character (texts end in "};": the ";" goes).
    return CompilePair(s, slot, device, log, text, std::size_t(n - 1), s.vertexEntry, s.pixelEntry, report);
}

}  // namespace shaders

// ---- handlers

namespace {

// A compiler message with the shader text's line numbers, "(N): ...", turned into lines of the
// project file, "file:L: ...", when the source map knows where the record's block begins.
std::string AtProjectLines(const Engine& e, const std::string& message) {
    const project::SourceMap* known = project::LoadedSourceMap(e);
    if (!known) return message;
    const project::SourceMap& map = *known;
    const project::RecordSource* r = e.cursor >= 0 ? map.RecordAt(std::uint32_t(e.cursor)) : nullptr;
    if (!r || r->blockLine <= 0 || r->file < 0 || std::size_t(r->file) >= map.files.size()) return message;
    const std::string& file = map.files[std::size_t(r->file)];
    std::string out;
    std::size_t at = 0;
    while (at <= message.size()) {
        std::size_t end = message.find('\n', at);
        if (end == std::string::npos) end = message.size();
        const std::string line = message.substr(at, end - at);
        const std::size_t close = line.find("): ");
        bool digits = line.size() > 1 && line[0] == '(' && close != std::string::npos && close > 1 && close < 8;
        for (std::size_t k = 1; digits && k < close; ++k)
            digits = std::isdigit(static_cast<unsigned char>(line[k])) != 0;
        if (digits) {
            const int n = std::stoi(line.substr(1, close - 1));
            out += file + ":" + std::to_string(r->blockLine + n - 1) + ": " + line.substr(close + 3);
        } else {
            out += line;
        }
        if (end < message.size()) out += '\n';
        at = end + 1;
    }
    return out;
}

}  // namespace

void OpShaderSource(Engine& e) {
    const std::int64_t at = std::int64_t(e.cursor) + project::kShaderTextOffset;
    if (!project::InImage(at, 0)) return;
    const std::size_t available =
        std::size_t(std::min<std::int64_t>(shaders::kShaderTextMax, project::kImageSize - at));
    const char* text = reinterpret_cast<const char*>(e.project.Current() + at);
    std::string report;
    if (shaders::CompileShaderRecord(*e.shaders, e.messages, text, available, P(e, 1), e.render.device.get(),
                                     &report) != 0 &&
        !report.empty())
        project::ReportRecord(e, "shader slot " + std::to_string(P(e, 1)) + ": " + AtProjectLines(e, report));
}

void OpShaderFromLibrary(Engine& e) {
    const int slot = P(e, 1);
    if (slot < 0 || slot >= shaders::kShaderSlotCount) {
        project::ReportRecord(e, "slot " + std::to_string(slot) + " is outside 0.." +
                                     std::to_string(shaders::kShaderSlotCount - 1));
        return;
    }
    shaders::State& st = *e.shaders;
    // The record's name field and the byte after it go into the slot's name cell.
    auto& cell = st.libraryNames[std::size_t(slot)];
    cell.fill('\0');
    const std::int64_t nameAt = std::int64_t(e.cursor) + project::kNameOffset;
    if (project::InImage(nameAt, project::kNameSize + 1))
        std::memcpy(cell.data(), e.project.Current() + nameAt, project::kNameSize + 1);
    const std::string name(cell.data(), strnlen(cell.data(), cell.size()));

    const std::string& library = st.libraryText;
    const std::size_t length = std::min<std::size_t>(library.size(), shaders::kLibraryTextSize);
    std::string report;
    const int result = shaders::CompilePair(st.slots[std::size_t(slot)], slot, e.render.device.get(),
                                            e.messages, library.data(), length, "vs_" + name, "ps_" + name,
                                            &report);
    // The message box comes once per record and failure, not every time the record runs.
    if (result == 0 || !project::ReportRecord(e, "shader slot " + std::to_string(slot) + ": " + report)) return;
    if (result == shaders::kVertexFailed) e.messages.Show(name, "vs error");
    if (result == shaders::kPixelFailed) e.messages.Show(name, "ps error");
    if (result == (shaders::kVertexFailed | shaders::kPixelFailed)) e.messages.Show(name, "error");
}
