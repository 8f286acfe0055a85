// Module loading and the tracker group: the module-load operator reads the embedded song through
// memory-file operations, with its samples from the file or from the sample bank.
#include <algorithm>
#include <cstring>

#include "project/handlers.h"
#include "sound/sound_ops.h"
#include "sound/tracker.h"

namespace sound {

SampleLoader BankSampleLoader(SoundState& s) {
    return [&s](std::uint8_t* buffer, std::int64_t bytes, int, int instrument, int) {
        // Instrument i takes the bank from the start of slot i + 1 on: bytes past that slot's end
        // come from the following slots; bytes past the bank's end, or a slot past the bank, read
        // as silence.
        const std::int16_t* slot = s.SampleBankSlot(instrument + 1);
        const std::int64_t left = std::int64_t(kSlotCount - 1 - instrument) * kSlotBytes;
        const std::int64_t n = slot ? std::min<std::int64_t>(bytes, left) : 0;
        if (n > 0) std::memcpy(buffer, slot, static_cast<std::size_t>(n));
        if (bytes > n) std::memset(buffer + n, 0, static_cast<std::size_t>(bytes - n));
    };
}

bool ResizePatternRun(std::uint8_t* image, std::int64_t header, int rows) {
    constexpr std::int64_t kRecord = project::kRecordSize;
    const std::int64_t first = header + kRecord;
    if (!project::InImage(header, kRecord) || first >= project::kImageSize) return false;
    std::int64_t end = first;  // one past the run of row records
    while (project::InImage(end, kRecord)) {
        const int type = project::ReadInt16(image, end);
        if (type != 188 && type != 189) break;
        end += kRecord;
    }
    const std::int64_t current = (end - first) / kRecord;
    const std::int64_t target = std::max(rows, 0);
    if (target == current) return false;
    if (target > current) {
        // Room after the run: records pushed past the end of the image are dropped, and the run
        // grows at most to the end of the image.
        const std::int64_t grow = std::min(target - current, (project::kImageSize - end) / kRecord) * kRecord;
        if (grow <= 0) return false;
        std::memmove(image + end + grow, image + end,
                     static_cast<std::size_t>(project::kImageSize - end - grow));
        std::memset(image + end, 0, static_cast<std::size_t>(grow));
        for (std::int64_t at = end; at < end + grow; at += kRecord) project::WriteInt16(image, at, 188);
    } else {
        const std::int64_t cut = (current - target) * kRecord;
        const std::int64_t newEnd = end - cut;
        std::memmove(image + newEnd, image + end, static_cast<std::size_t>(project::kImageSize - end));
        std::memset(image + project::kImageSize - cut, 0, static_cast<std::size_t>(cut));
    }
    return true;
}

}  // namespace sound

void OpModuleLoad(Engine& e) {
    sound::SoundState& s = sound::State(e);
    const res::Resources* resources = e.resources;
    sound::InstallFileOps(s.fileOps, sound::MemoryFileOps([resources](std::span<const std::uint8_t>* bytes) {
                              if (!resources || !resources->Has(res::kTrackerModule)) return false;
                              *bytes = resources->Find(res::kTrackerModule);
                              return true;
                          }));
    const std::string name = project::RecordName(e.project.Current(), e.cursor);
    const int source = P(e, 1);
    std::string why = "no source " + std::to_string(source) + " (0 the file, 1 the sample bank)";
    if (source == 0 || source == 1) {  // any other source loads nothing and keeps the current song
        s.song = sound::LoadModule(s.fileOps, name,
                                   source == 1 ? sound::BankSampleLoader(s) : sound::SampleLoader{}, &why);
    }
    if (!s.song) {
        e.messages.Log("module " + std::to_string(res::kTrackerModule) + ": " + why);
        e.messages.Show("_", "loadxm failed");
    }
}

void OpPatternHeader(Engine& e) {
    sound::SoundState& s = sound::State(e);
    s.patternSettings[0] = P(e, 3);
    s.patternSettings[1] = P(e, 4);
    const int rows = P(e, 1) + 1;
    // The run is resized in both images, so the change holds in this frame and the ones after it.
    sound::ResizePatternRun(e.project.Current(), e.cursor, rows);
    sound::ResizePatternRun(e.project.Other(), e.cursor, rows);
}
