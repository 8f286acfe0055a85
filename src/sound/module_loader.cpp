// The Extended Module loader. Everything is read through the installed file operations; a short
// read leaves zeros, so a truncated module yields zero-filled data rather than a failure.
#include <algorithm>
#include <cstring>

#include "sound/module_song.h"

namespace sound {

namespace {

// Turns an Extended Module into a ModuleSong in one pass, in file order. LoadModule opens the file
// and wraps it in a Reader; Load then takes the song header, the orders, the patterns and the
// instruments, where each instrument brings its sample headers and then their data. The Reader's
// file position and one Budget are shared by all these steps, so a step that consumed too much or
// too little would misplace those after it. A refused allocation or an excessive sample count
// travels up as false and ends in a null song with a reason. Playback code reads the result
// through the bounds-checked Sample and Note.
const ModuleSample kEmptySample{};

// Reads little-endian values at the current file position. It keeps a reference to the operations
// and does not own the file, so both must outlive it and the caller closes the file.
class Reader {
  public:
    Reader(const ModuleFileOps& ops, ModuleFile* file) : ops_(ops), file_(file) {}

    void Bytes(void* dst, std::int64_t n) {
        if (n <= 0) return;
        std::memset(dst, 0, static_cast<std::size_t>(n));
        if (ops_.read(dst, n, file_) < n) exhausted_ = true;
    }
    std::uint8_t U8() {
        std::uint8_t b = 0;
        Bytes(&b, 1);
        return b;
    }
    std::uint16_t U16() {
        std::uint8_t b[2];
        Bytes(b, 2);
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    }
    std::uint32_t U32() {
        std::uint8_t b[4];
        Bytes(b, 4);
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
               std::uint32_t(b[3]) << 24;
    }
    // Clears the exhausted flag wherever the position lands, even past the end; the next short
    // read sets it again. Skip shares this behaviour.
    void Seek(std::int64_t offset, int mode) {
        ops_.seek(file_, offset, mode);
        exhausted_ = false;
    }
    void Skip(std::int64_t n) { Seek(n, kSeekCurrent); }
    std::int64_t Tell() { return ops_.tell(file_); }
    // A read since the last seek came back short: every further read gives zeros until a seek.
    bool Exhausted() const { return exhausted_; }

  private:
    const ModuleFileOps& ops_;
    ModuleFile* file_;
    bool exhausted_ = false;
};

// Running allowance for one load. Amounts are never given back, and a refused request leaves the
// remainder as it was.
struct Budget {
    std::int64_t left = kModuleMemoryBudget;
    bool Take(std::int64_t bytes) {
        // Comparing with what is left, instead of adding to a total, cannot overflow; refusing
        // negatives keeps the allowance from growing.
        if (bytes < 0 || bytes > left) return false;
        left -= bytes;
        return true;
    }
};

void ReadEnvelopePoints(Reader& in, Envelope& env) {
    // All 12 pairs are read whatever the envelope's count, which comes later in the file; the
    // fields behind the table depend on that.
    for (auto& point : env.points) {
        point[0] = in.U16();
        point[1] = in.U16();
    }
}

// Counts beyond the 12 stored points are cut to 12, so nothing indexes past the table; an envelope
// with fewer than 2 points is switched off.
void SettleEnvelope(Envelope& env) {
    env.count = std::min<std::uint8_t>(env.count, kEnvelopePoints);
    if (env.count < 2) env.type = 0;
}

bool LoadPattern(Reader& in, int channels, ModulePattern& pattern, Budget& budget) {
    in.U32();  // header length
    in.U8();   // packing type
    pattern.rows = in.U16();
    const int packedSize = in.U16();
    // Widened before multiplying, since 65,535 rows times as many channels would overflow an int.
    // With 64 rows and 8 channels this is 512 cells, or 2,560 bytes, charged before they are
    // allocated.
    const std::int64_t cells = std::int64_t(pattern.rows) * channels;
    if (!budget.Take(cells * 5)) return false;
    pattern.notes.assign(static_cast<std::size_t>(cells * 5), 0);
    // An empty pattern has no cell data: its zeroed notes stand and the position is already at the
    // next pattern.
    if (packedSize == 0) return true;
    for (std::int64_t c = 0; c < cells; ++c) {
        // Past the end of the file every cell reads as zeros, which the notes already hold (a
        // truncated file claiming 65,535 rows would otherwise read them byte by byte).
        if (in.Exhausted()) break;
        std::uint8_t* note = &pattern.notes[static_cast<std::size_t>(c * 5)];
        const std::uint8_t b = in.U8();
        // With the high bit set, the low five bits say which fields follow. Bytes 0x83, 49, 1 give
        // note 49 and instrument 1, the other three fields staying 0. Without it, the byte is
        // itself the note and four more fields follow.
        if (b & 0x80) {
            for (int field = 0; field < 5; ++field) {
                if (b & (1 << field)) note[field] = in.U8();
            }
        } else {
            note[0] = b;
            for (int field = 1; field < 5; ++field) note[field] = in.U8();
        }
        // The file's key-off value 97 sits right after the notes 1..96; it is moved to kKeyOff
        // (255). Instrument numbers above 128 become 0, no instrument.
        if (note[0] == 97) note[0] = kKeyOff;
        if (note[1] > 128) note[1] = 0;
    }
    return true;
}

// Lengths arrive in bytes and leave in samples. A 16-bit looped sample with length 1000, loop
// start 200 and loop length 400 becomes 500, 100 and 200.
void ReadSampleHeader(Reader& in, ModuleSample& s) {
    std::uint32_t length = in.U32();
    std::uint32_t loopStart = in.U32();
    std::uint32_t loopLength = in.U32();
    s.volume = in.U8();
    s.finetune = static_cast<std::int8_t>(in.U8());
    const std::uint8_t type = in.U8();
    s.panning = in.U8();
    s.relativeNote = static_cast<std::int8_t>(in.U8());
    in.Skip(23);  // reserved byte and name
    // Ping-pong wins when both loop bits are set.
    s.loopMode = (type & 2) ? kLoopPingPong : (type & 1) ? kLoopForward : kLoopNone;
    s.bits = (type & 0x10) ? 16 : 8;
    if (s.loopMode == kLoopNone) {
        loopStart = 0;
        loopLength = length;
    }
    if (s.bits == 16) {
        length /= 2;
        loopStart /= 2;
        loopLength /= 2;
    }
    // Tested after the halving, so a 16-bit loop of a single byte, which rounds down to 0, also
    // becomes no loop.
    if (loopLength == 0) {
        s.loopMode = kLoopNone;
        loopStart = 0;
        loopLength = length;
    }
    s.length = length;
    s.loopStart = loopStart;
    s.loopLength = loopLength;
}

bool LoadSampleData(Reader& in, ModuleSample& s, const SampleLoader& loader, int instrument, int index,
                    Budget& budget) {
    // An empty sample gets no buffer, not even the guard samples, and the loader is not called for
    // it.
    if (s.length == 0) return true;
    const std::int64_t samples = std::int64_t(s.length) + kSampleGuard;
    const std::int64_t bytes = std::int64_t(s.bits) * s.length / 8;
    // Covers the widened buffer and the temporary raw bytes together: 500 samples of 16 bits cost
    // 508 * 2 + 1000 = 2,016 bytes.
    if (!budget.Take(samples * 2 + bytes)) return false;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(bytes), 0);
    if (loader) {
        loader(raw.data(), bytes, s.bits, instrument, index);
        // The file's own copy is stepped over so that the next sample or instrument is still found
        // in its place.
        in.Skip(bytes);
    } else {
        in.Bytes(raw.data(), bytes);
    }
    s.data.assign(static_cast<std::size_t>(samples), 0);
    for (std::uint32_t k = 0; k < s.length; ++k) {
        std::uint16_t v = 0;
        if (s.bits == 8) {
            v = static_cast<std::uint16_t>(raw[k] << 8);  // signed byte x 256
        } else if (2 * std::int64_t(k) + 1 < bytes) {
            v = static_cast<std::uint16_t>(raw[2 * k] | raw[2 * k + 1] << 8);
        }
        s.data[k] = static_cast<std::int16_t>(v);
    }
    // The running sum wraps at 16 bits. Widening 8-bit differences first gives the same result as
    // summing bytes: 5, 3, 254 become 1280, 768, -512 and sum to 1280, 2048, 1536, which is 5, 8,
    // 6 times 256.
    if (!loader) {  // file data is stored as differences
        std::uint16_t sum = 0;
        for (std::uint32_t k = 0; k < s.length; ++k) {
            sum = static_cast<std::uint16_t>(sum + static_cast<std::uint16_t>(s.data[k]));
            s.data[k] = static_cast<std::int16_t>(sum);
        }
    }
    // Changed only now, because the byte count and the widening above needed the file's width.
    s.bits = 16;
    // Loop guard: the sample just after the loop repeats what playback meets next, so interpolation
    // across the loop end reads the right neighbour. Written only inside the buffer.
    const std::uint64_t guard = std::uint64_t(s.loopStart) + s.loopLength;
    if (guard < s.data.size()) {
        // With a loop of 200 samples from 100, sample 300 becomes a copy of 299 for ping-pong or
        // of 100 for a forward loop. This must follow the delta decoding, which would otherwise
        // sum the copied value.
        if (s.loopMode == kLoopPingPong && guard >= 1) {
            s.data[guard] = s.data[guard - 1];
        } else if (s.loopMode == kLoopForward) {
            s.data[guard] = s.data[s.loopStart];
        }
    }
    return true;
}

bool LoadInstrument(Reader& in, int index, ModuleInstrument& inst, const SampleLoader& loader, Budget& budget,
                    std::string* why) {
    // The header size counts from here, so both seeks below land just after the header, however
    // much of it was read.
    const std::int64_t start = in.Tell();
    const std::uint32_t headerSize = in.U32();
    in.Skip(23);  // name and type
    inst.sampleCount = in.U16();
    if (inst.sampleCount > kMaxSamplesPerInstrument) {
        *why = "instrument " + std::to_string(index + 1) + " has " + std::to_string(inst.sampleCount) +
               " samples (at most 16)";
        return false;
    }
    if (inst.sampleCount == 0) {
        in.Seek(start + headerSize, kSeekSet);
        return true;
    }
    in.U32();  // sample header size
    in.Bytes(inst.noteMap.data(), 96);
    ReadEnvelopePoints(in, inst.volume);
    ReadEnvelopePoints(in, inst.panning);
    inst.volume.count = in.U8();
    inst.panning.count = in.U8();
    inst.volume.sustain = in.U8();
    inst.volume.loopStart = in.U8();
    inst.volume.loopEnd = in.U8();
    inst.panning.sustain = in.U8();
    inst.panning.loopStart = in.U8();
    inst.panning.loopEnd = in.U8();
    inst.volume.type = in.U8();
    inst.panning.type = in.U8();
    inst.vibratoType = in.U8();
    inst.vibratoSweep = in.U8();
    inst.vibratoDepth = in.U8();
    inst.vibratoRate = in.U8();
    // Doubling can reach 131,070, more than 16 bits hold.
    inst.fadeout = 2u * in.U16();
    // Has to wait for the type bytes, because settling may clear the type.
    SettleEnvelope(inst.volume);
    SettleEnvelope(inst.panning);
    in.Seek(start + headerSize, kSeekSet);

    inst.samples.resize(static_cast<std::size_t>(inst.sampleCount));
    // The file stores all sample headers of an instrument before the first sample's data, hence
    // two loops.
    for (ModuleSample& s : inst.samples) ReadSampleHeader(in, s);
    for (int j = 0; j < inst.sampleCount; ++j) {
        if (!LoadSampleData(in, inst.samples[static_cast<std::size_t>(j)], loader, index, j, budget)) {
            *why =
                "sample data of instrument " + std::to_string(index + 1) + " exceeds the module memory limit";
            return false;
        }
    }
    return true;
}

std::unique_ptr<ModuleSong> Load(Reader& in, const SampleLoader& loader, std::string* why) {
    char magic[17];
    in.Seek(0, kSeekSet);
    in.Bytes(magic, 17);
    if (std::memcmp(magic, "Extended Module: ", 17) != 0) {
        *why = "not an Extended Module (the first 17 bytes differ from \"Extended Module: \")";
        return nullptr;
    }
    auto song = std::make_unique<ModuleSong>();
    in.Seek(60, kSeekSet);
    const std::uint32_t headerSize = in.U32();
    song->songLength = in.U16();
    song->restart = in.U16();
    song->channels = in.U16();
    song->filePatternCount = in.U16();
    song->instrumentCount = in.U16();
    song->flags = in.U16();
    song->tempo = in.U16();
    song->bpm = in.U16();
    in.Bytes(song->orders.data(), 256);
    // The header size counts from offset 60, so a size of 276 puts the first pattern at 336.
    in.Seek(60 + std::int64_t(headerSize), kSeekSet);
    song->samplesFromBank = static_cast<bool>(loader);

    // Starts at -1 so that a song without orders keeps the file's count. With 10 patterns in the
    // file and an order naming 12, the song gets 13.
    int highest = -1;
    for (int i = 0; i < std::min(song->songLength, 256); ++i)
        highest = std::max<int>(highest, song->orders[i]);
    song->patternCount = std::max(song->filePatternCount, highest + 1);

    Budget budget;
    song->patterns.resize(static_cast<std::size_t>(song->patternCount));
    for (int p = 0; p < song->patternCount; ++p) {
        ModulePattern& pattern = song->patterns[static_cast<std::size_t>(p)];
        bool ok = true;
        if (p < song->filePatternCount) {
            ok = LoadPattern(in, song->channels, pattern, budget);
        } else {
            // Patterns the orders name but the file lacks become 64 blank rows, charged to the
            // budget like the others, so Note finds cells there.
            pattern.rows = 64;
            ok = budget.Take(std::int64_t(64) * song->channels * 5);
            if (ok) pattern.notes.assign(static_cast<std::size_t>(64 * song->channels * 5), 0);
        }
        if (!ok) {
            *why = "pattern " + std::to_string(p) + " exceeds the module memory limit";
            return nullptr;
        }
    }

    song->instruments.resize(static_cast<std::size_t>(song->instrumentCount));
    for (int i = 0; i < song->instrumentCount; ++i) {
        if (!LoadInstrument(in, i, song->instruments[static_cast<std::size_t>(i)], loader, budget, why)) {
            return nullptr;
        }
    }
    return song;
}

}  // namespace

const ModuleSample& ModuleInstrument::Sample(int i) const {
    // Also checks the vector itself, since the count is set before the samples exist. The shared
    // empty sample lives as long as the program, so the reference stays valid.
    if (i < 0 || i >= sampleCount || i >= static_cast<int>(samples.size())) return kEmptySample;
    return samples[static_cast<std::size_t>(i)];
}

const std::uint8_t* ModuleSong::Note(int pattern, int row, int channel) const {
    if (pattern < 0 || pattern >= static_cast<int>(patterns.size())) return nullptr;
    const ModulePattern& p = patterns[static_cast<std::size_t>(pattern)];
    if (row < 0 || row >= p.rows || channel < 0 || channel >= channels) return nullptr;
    // Row 2, channel 3 of 8 channels starts at (2 * 8 + 3) * 5 = 95. The check below covers a
    // notes buffer shorter than rows and channels imply.
    const std::size_t at = (static_cast<std::size_t>(row) * channels + channel) * 5;
    return at + 5 <= p.notes.size() ? &p.notes[at] : nullptr;
}

std::unique_ptr<ModuleSong> LoadModule(const ModuleFileOps& ops, const std::string& name,
                                       const SampleLoader& sampleLoader, std::string* error) {
    std::string why;
    std::unique_ptr<ModuleSong> song;
    if (!ops.Complete()) {
        why = "no module-file operations installed";
    } else if (ModuleFile* file = ops.open(name)) {
        Reader in(ops, file);
        song = Load(in, sampleLoader, &why);
        // Reached whether or not the load succeeded, and after the last use of the Reader.
        ops.close(file);
    } else {
        why = "cannot open the module";
    }
    // The caller's string is written only on failure; on success it keeps its old content.
    if (!song && error) *error = why;
    return song;
}

}  // namespace sound
