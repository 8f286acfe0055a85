/*
 * Decides whether a loaded project can be played and puts the first fault it finds into words. A
 * project is a run of records, each opening with a 16-bit type that fixes its size through the
 * registry, so a walk steps from one record to the next until type 0 or the end of the bytes.
 * LoadPlayableProject loads a file and then runs CheckProject on the result, where an empty string
 * means playable. ShowsDesktop makes the same walk to look for a single type.
 */
#include "project/project_check.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "project/registry.h"

namespace project {

namespace {

// Filled on the first call and shared by both walks, which need it for record sizes.
const OperatorRegistry& Registry() {
    static const OperatorRegistry registry = [] {
        OperatorRegistry r;
        FillRegistry(r);
        return r;
    }();
    return registry;
}

// Yields -1 if the lookup leaves `type` unwritten.
int TypeNamed(const char* name) {
    int type = -1;
    TypeOfName(name, &type);
    return type;
}

// "file:line: " of the record at `offset`, or "name: record at byte N: " without a map.
std::string At(const std::string& name, const SourceMap* map, std::size_t offset) {
    // A map that has no place for this offset falls through to the byte form, so the message still
    // locates the record.
    if (map) {
        const std::string where = map->Where(std::uint32_t(offset));
        if (!where.empty()) return where + ": ";
    }
    return name + ": record at byte " + std::to_string(offset) + ": ";
}

// What a file that is no project seems to be, from its first bytes.
std::string Looks(std::span<const std::uint8_t> blob) {
    auto starts = [&](std::initializer_list<std::uint8_t> magic) {
        if (blob.size() < magic.size()) return false;
        std::size_t i = 0;
        for (std::uint8_t b : magic)
            if (blob[i++] != b) return false;
        return true;
    };
    if (starts({0x89, 'P', 'N', 'G'})) return " (it is a PNG image)";
    if (starts({0xFF, 0xD8, 0xFF})) return " (it is a JPEG image)";
    if (starts({'R', 'I', 'F', 'F'})) return " (it is a RIFF file, a wave perhaps)";
    if (starts({'x', 'o', 'f', ' '})) return " (it is a mesh file)";
    // Zeroed so that a blob under 4 bytes returns an empty string. The longest text is 35
    // characters plus the terminator, which fits in 40.
    char bytes[40] = {};
    if (blob.size() >= 4)
        std::snprintf(bytes, sizeof bytes, " (it begins with bytes %02X %02X %02X %02X)", blob[0], blob[1], blob[2],
                      blob[3]);
    return bytes;
}

}  // namespace

std::string CheckProject(std::span<const std::uint8_t> blob, const std::string& name, const SourceMap* map) {
    // An empty map counts as none, so messages give byte offsets.
    if (map && map->records.empty()) map = nullptr;
    const OperatorRegistry& registry = Registry();
    // Low byte first, then sign-extended: 2C 01 reads as 300, FF FF as -1. The caller must make
    // sure that offset + 1 is inside the blob.
    auto int16At = [&](std::size_t offset) { return int(std::int16_t(blob[offset] | blob[offset + 1] << 8)); };
    if (blob.size() < 2 || int16At(0) == 0)
        return name + ": holds no records (only comments or blank lines?): nothing to play";
    const int header = TypeNamed("ProjectHeader");
    if (int16At(0) != header)
        return name + ": is not a project: it does not begin with a ProjectHeader record" + Looks(blob);

    const int sceneBegin = TypeNamed("SceneBegin"), sceneReturn = TypeNamed("SceneReturn");
    const int sceneCall = TypeNamed("SceneCall"), projectEnd = TypeNamed("ProjectEnd");
    struct Call {
        std::size_t offset;
        int scene;
    };
    std::vector<Call> calls;
    int scenes = 0;
    bool ended = false;
    std::size_t openScene = 0;  // offset of a SceneBegin still waiting for its SceneReturn
    bool inScene = false;
    std::size_t offset = 0;
    while (offset + 2 <= blob.size()) {
        const int type = int16At(offset);
        if (type == 0) break;
        if (!ValidType(type))
            return At(name, map, offset) + "type " + std::to_string(type) + " is no operator (0.." +
                   std::to_string(kTypeCount - 1) + ")";
        const std::size_t size = std::size_t(RecordSizeOf(registry, type));
        // A record may end exactly at the blob's end: at offset 10 with size 8, 18 bytes are
        // enough and 16 are not.
        if (offset + size > blob.size())
            return At(name, map, offset) + TypeName(type) + " runs past the end of the project";
        // The walk goes on past ProjectEnd, so scenes stored after it are checked and counted too.
        if (type == projectEnd) ended = true;
        if (type == sceneBegin) {
            // `scenes` is not yet raised here, so it still numbers the scene left open.
            if (inScene)
                return At(name, map, openScene) + "SceneBegin (scene " + std::to_string(scenes) +
                       ") has no SceneReturn before the next scene begins";
            ++scenes;
            inScene = true;
            openScene = offset;
        }
        if (type == sceneReturn) inScene = false;
        // Calls are only collected here, since a scene may be defined after the call to it; they
        // are judged once the total is known.
        if (type == sceneCall) calls.push_back({offset, int16At(offset + 2)});  // p1, the scene number
        offset += size;
    }
    if (!ended) return name + ": has no ProjectEnd record: the walk would run off the project's end";
    if (inScene)
        return At(name, map, openScene) + "SceneBegin (scene " + std::to_string(scenes) +
               ") has no SceneReturn before the project's end";
    for (const Call& c : calls) {
        // With 2 scenes, a call of 3 is reported, while numbers below 1 pass.
        if (c.scene >= 1 && c.scene > scenes)
            return At(name, map, c.offset) + "SceneCall of scene " + std::to_string(c.scene) +
                   ", which does not exist (the project has " + std::to_string(scenes) +
                   (scenes == 1 ? " scene)" : " scenes)");
    }
    return "";
}

bool ShowsDesktop(std::span<const std::uint8_t> blob) {
    const OperatorRegistry& registry = Registry();
    const int desktop = TypeNamed("DesktopToSlot");
    std::size_t offset = 0;
    while (offset + 2 <= blob.size()) {
        const int type = std::int16_t(blob[offset] | blob[offset + 1] << 8);
        if (type == 0) break;
        if (type == desktop) return true;
        offset += std::size_t(RecordSizeOf(registry, type));
    }
    return false;
}

bool LoadPlayableProject(const std::string& path, std::vector<std::uint8_t>* blob, std::string* error,
                         std::vector<std::string>* sceneLabels, SourceMap* map,
                         std::vector<TextError>* warnings) {
    SourceMap own;
    // Without a caller's map a local one is used, so messages can still name source lines.
    if (!map) map = &own;
    if (!LoadProjectFile(path, blob, error, sceneLabels, map, warnings)) return false;
    std::error_code ec;
    // Tested before CheckProject, which would otherwise report an empty blob as holding no
    // records.
    if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0 && !ec) {
        *error = path + ": the file is empty";
        return false;
    }
    *error = CheckProject(*blob, path, map);
    return error->empty();
}

}  // namespace project
