// Writes the small Extended Module (XM) song embedded as resource 138: four channels, two patterns
// and two instruments whose samples are synthesised here (a delta-encoded 8-bit square-ish pluck and a
// 16-bit sine with a forward loop), so the loader meets both sample widths, a loop and key-offs.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Writer {
    std::vector<std::uint8_t> bytes;
    void U8(int v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
    void U16(int v) { U8(v & 0xFF), U8((v >> 8) & 0xFF); }
    void U32(std::uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }
    void Text(const std::string& s, size_t n) {
        for (size_t i = 0; i < n; ++i) U8(i < s.size() ? s[i] : 0);
    }
    void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
};

constexpr int kChannels = 4;
constexpr int kRows = 32;

// Packed pattern data: every cell written with the full five bytes or a compressed form.
std::vector<std::uint8_t> Pattern(int variant) {
    static const int kMelody[8] = {49, 53, 56, 61, 60, 56, 53, 51};  // C-5 based arpeggio
    std::vector<std::uint8_t> data;
    for (int row = 0; row < kRows; ++row) {
        for (int ch = 0; ch < kChannels; ++ch) {
            if (ch == 0 && row % 4 == 0) {  // bass: full, uncompressed form
                data.insert(data.end(), {std::uint8_t(25 + (variant ? 5 : 0)), 1, 0x40, 0, 0});
            } else if (ch == 1 && row % 2 == 0) {  // melody: note + instrument + volume column
                data.insert(data.end(), {0x80 | 0x07, std::uint8_t(kMelody[(row / 2) % 8] + variant * 2), 2,
                                         std::uint8_t(0x10 + 48)});
            } else if (ch == 1 && row % 8 == 7) {  // key off
                data.insert(data.end(), {0x80 | 0x01, 97});
            } else if (ch == 2 && row == 0) {  // effect only: set panning
                data.insert(data.end(), {0x80 | 0x18, 0x08, 0x40});
            } else {
                data.push_back(0x80);  // empty cell
            }
        }
    }
    return data;
}

void Instrument(Writer& w, const std::string& name, bool sixteenBit) {
    const size_t start = w.bytes.size();
    w.U32(263);
    w.Text(name, 22);
    w.U8(0);
    w.U16(1);   // one sample
    w.U32(40);  // sample header size
    w.Zeros(96);  // every note plays sample 0
    const int volEnv[4][2] = {{0, 64}, {4, 48}, {16, 32}, {64, 0}};
    for (int i = 0; i < 12; ++i) w.U16(i < 4 ? volEnv[i][0] : 0), w.U16(i < 4 ? volEnv[i][1] : 0);
    for (int i = 0; i < 12; ++i) w.U16(i < 2 ? i * 32 : 0), w.U16(32);
    w.U8(4);  // volume points
    w.U8(2);  // panning points
    w.U8(1);  // volume sustain
    w.U8(0), w.U8(0);  // volume loop start, end
    w.U8(0);  // panning sustain
    w.U8(0), w.U8(1);  // panning loop start, end
    w.U8(1 | 2);  // volume envelope on with sustain
    w.U8(sixteenBit ? 1 : 0);
    w.U8(0), w.U8(0), w.U8(sixteenBit ? 8 : 0), w.U8(sixteenBit ? 4 : 0);  // vibrato type, sweep, depth, rate
    w.U16(sixteenBit ? 256 : 1024);  // fadeout
    w.Zeros(start + 263 - w.bytes.size());

    // Sample header and data.
    const int length = 2048;
    std::vector<int> pcm(length);
    for (int i = 0; i < length; ++i) {
        const double t = double(i) / length;
        pcm[i] = sixteenBit ? int(std::lround(12000 * std::sin(2 * M_PI * 16 * t)))
                            : int(std::lround(90 * ((i / 32) % 2 ? 1 : -1) * (1.0 - t)));
    }
    const int bytesPerSample = sixteenBit ? 2 : 1;
    w.U32(length * bytesPerSample);
    w.U32(sixteenBit ? 512 * 2 : 0);            // loop start (bytes)
    w.U32(sixteenBit ? 1024 * 2 : 0);           // loop length (bytes)
    w.U8(sixteenBit ? 40 : 64);                 // volume
    w.U8(sixteenBit ? 0xF0 : 0);                // finetune -16
    w.U8((sixteenBit ? 0x10 : 0) | (sixteenBit ? 1 : 0));  // 16-bit, forward loop
    w.U8(128);                                  // panning
    w.U8(sixteenBit ? 12 : 0);                  // relative note
    w.U8(0);
    w.Text(name + " smp", 22);
    int previous = 0;
    for (int v : pcm) {
        const int delta = v - previous;
        previous = v;
        if (sixteenBit) {
            w.U16(delta & 0xFFFF);
        } else {
            w.U8(delta & 0xFF);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "-o") {
        std::fprintf(stderr, "usage: %s -o OUT.xm\n", argv[0]);
        return 2;
    }
    Writer w;
    w.Text("Extended Module: ", 17);
    w.Text("opdemo placeholder", 20);
    w.U8(0x1A);
    w.Text("opdemo xmgen", 20);
    w.U16(0x0104);
    w.U32(276);  // header size from offset 60
    const int orders[] = {0, 1, 0, 1};
    w.U16(4);    // song length
    w.U16(0);    // restart position
    w.U16(kChannels);
    w.U16(2);    // patterns
    w.U16(2);    // instruments
    w.U16(1);    // linear frequency table
    w.U16(6);    // tempo
    w.U16(125);  // BPM
    for (int i = 0; i < 256; ++i) w.U8(i < 4 ? orders[i] : 0);
    for (int p = 0; p < 2; ++p) {
        const std::vector<std::uint8_t> data = Pattern(p);
        w.U32(9);
        w.U8(0);
        w.U16(kRows);
        w.U16(static_cast<int>(data.size()));
        w.bytes.insert(w.bytes.end(), data.begin(), data.end());
    }
    Instrument(w, "pluck", false);
    Instrument(w, "sine", true);

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(w.bytes.data()), std::streamsize(w.bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
