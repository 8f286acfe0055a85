// Builds small Extended Module files for the loader tests, field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Lays out an XM file in memory from plain fields whose defaults agree with each other, so a test
// changes just the field it wants to bend. Build() empties the shared byte buffer, then appends
// the song header, the patterns and the instruments through U8, U16 and U32, which write low byte
// first. Counts of -1 are derived from the vectors; other counts and lengths are written as given,
// without checking them against the data. Build() can be called again after a field changes.
struct XmBuilder {
    struct Pattern {
        int rows = 4;
        std::vector<std::uint8_t> packed;  // written as is; its size is the packed size
    };
    struct Sample {
        std::uint32_t length = 0, loopStart = 0, loopLength = 0;  // in bytes, as stored
        std::uint8_t volume = 64, type = 0, panning = 128;
        std::int8_t finetune = 0, relativeNote = 0;
        std::vector<std::uint8_t> data;  // as stored (delta-encoded)
    };
    struct Instrument {
        int declaredSamples = -1;  // -1: the number of samples given
        std::vector<Sample> samples;
        std::uint8_t noteMap[96] = {};
        std::vector<std::pair<int, int>> volumePoints{{0, 64}, {10, 0}}, panningPoints{{0, 32}, {10, 32}};
        int volumeCount = -1, panningCount = -1;  // -1: the number of points given
        std::uint8_t volumeType = 1, panningType = 0;
        std::uint8_t volumeSustain = 1, volumeLoopStart = 0, volumeLoopEnd = 1;
        std::uint8_t panningSustain = 0, panningLoopStart = 0, panningLoopEnd = 1;
        std::uint8_t vibrato[4] = {1, 2, 3, 4};
        int fadeout = 300;
        std::uint32_t headerSize = 263;
    };

    std::string magic = "Extended Module: ";
    int songLength = 1, restart = 0, channels = 2, filePatterns = -1, flags = 1, tempo = 6, bpm = 125;
    std::vector<std::uint8_t> orders{0};
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;

    std::vector<std::uint8_t> bytes;
    void U8(int v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
    void U16(int v) { U8(v & 0xFF), U8((v >> 8) & 0xFF); }
    void U32(std::uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }

    std::vector<std::uint8_t> Build() {
        bytes.clear();
        // A shorter magic is padded with spaces to 17 bytes and a longer one is cut, so later
        // offsets hold.
        for (std::size_t i = 0; i < 17; ++i) U8(i < magic.size() ? magic[i] : ' ');
        while (bytes.size() < 58) U8(0);
        U16(0x0104);
        // Counted from offset 60, this field included: 4 bytes, eight 16-bit fields and the
        // 256-byte order table.
        U32(276);
        U16(songLength), U16(restart), U16(channels);
        U16(filePatterns >= 0 ? filePatterns : static_cast<int>(patterns.size()));
        U16(static_cast<int>(instruments.size())), U16(flags), U16(tempo), U16(bpm);
        // The table is always 256 bytes; songLength is not derived from orders, so a test that
        // adds orders must set both.
        for (int i = 0; i < 256; ++i) U8(i < static_cast<int>(orders.size()) ? orders[i] : 0);
        for (const Pattern& p : patterns) {
            U32(9), U8(0), U16(p.rows), U16(static_cast<int>(p.packed.size()));
            bytes.insert(bytes.end(), p.packed.begin(), p.packed.end());
        }
        for (const Instrument& in : instruments) {
            const std::size_t start = bytes.size();
            // A declared 0 drops the fields from the sample header size to the fadeout, yet the
            // headers and data of any given samples still follow.
            const int count =
                in.declaredSamples >= 0 ? in.declaredSamples : static_cast<int>(in.samples.size());
            U32(in.headerSize);
            for (int i = 0; i < 23; ++i) U8(0);
            U16(count);
            if (count > 0) {
                U32(40);
                for (std::uint8_t m : in.noteMap) U8(m);
                for (const auto* points : {&in.volumePoints, &in.panningPoints}) {
                    for (int i = 0; i < 12; ++i) {
                        U16(i < static_cast<int>(points->size()) ? (*points)[i].first : 0);
                        U16(i < static_cast<int>(points->size()) ? (*points)[i].second : 0);
                    }
                }
                U8(in.volumeCount >= 0 ? in.volumeCount : static_cast<int>(in.volumePoints.size()));
                U8(in.panningCount >= 0 ? in.panningCount : static_cast<int>(in.panningPoints.size()));
                U8(in.volumeSustain), U8(in.volumeLoopStart), U8(in.volumeLoopEnd);
                U8(in.panningSustain), U8(in.panningLoopStart), U8(in.panningLoopEnd);
                U8(in.volumeType), U8(in.panningType);
                for (std::uint8_t v : in.vibrato) U8(v);
                U16(in.fadeout);
            }
            while (bytes.size() < start + in.headerSize) U8(0);
            // The loop above pads a short header with zeros; this cuts a long one. With headerSize
            // 29, just the size, 23 zero bytes and the sample count remain.
            bytes.resize(start + in.headerSize);
            for (const Sample& s : in.samples) {
                U32(s.length), U32(s.loopStart), U32(s.loopLength);
                U8(s.volume), U8(s.finetune), U8(s.type), U8(s.panning), U8(s.relativeNote);
                for (int i = 0; i < 23; ++i) U8(0);
            }
            // Data comes after all of the instrument's sample headers, in the same order.
            for (const Sample& s : in.samples) bytes.insert(bytes.end(), s.data.begin(), s.data.end());
        }
        return bytes;
    }
};

// Delta-encodes 16-bit values as stored in a module (little-endian differences).
inline std::vector<std::uint8_t> Delta16(const std::vector<int>& values) {
    std::vector<std::uint8_t> out;
    int previous = 0;
    for (int v : values) {
        // The mask wraps negative differences to 16 bits: 100 then 50 gives 100 and 0xFFCE, stored
        // as 64 00 CE FF.
        const int d = (v - previous) & 0xFFFF;
        previous = v;
        out.push_back(static_cast<std::uint8_t>(d & 0xFF));
        out.push_back(static_cast<std::uint8_t>(d >> 8));
    }
    return out;
}
