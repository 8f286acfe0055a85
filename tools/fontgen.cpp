// Draws the engine's 1-bit font bitmap from a TrueType font.
//
// Output: a 5-byte header ("OPFNT"), a 512 x 512 1-bit image (512 rows of 64 bytes, most significant
// bit = leftmost pixel), and one zero byte: 32,774 bytes. The glyph of character 32 + k lies in the
// 32 x 32 cell at column k / 16, row k % 16. The text operators sample each cell shifted 6 texels right
// and 1 texel up, and measure a glyph's advance as the rightmost set column, so ink is placed in
// columns 7..31 and rows 1..29 of its cell: a linear-filtered quad's top edge samples half of the
// cell above's row 30.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {
constexpr int kSize = 512;
constexpr int kCell = 32;
constexpr int kInkLeft = 7;     // first column the sampler shows is 6; one texel of bearing
constexpr int kInkRight = 31;   // last column of the cell
constexpr int kInkTop = 1;      // row 0 shows as the sampler's one-texel shift; keep a margin
constexpr int kInkBottom = 29;  // rows 30 and 31 blend into the top edge of the cell below
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::string(argv[2]) != "-o") {
        std::fprintf(stderr, "usage: %s FONT.ttf -o OUT.bin\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    stbtt_fontinfo font;
    if (ttf.empty() || !stbtt_InitFont(&font, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
        std::fprintf(stderr, "%s: not a TrueType font\n", argv[1]);
        return 1;
    }
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &gap);
    const int rows = kInkBottom - kInkTop + 1;
    const float scale = float(rows) / float(ascent - descent);
    const int baseline = kInkTop + int(ascent * scale + 0.5f);

    std::vector<unsigned char> pixels(kSize * kSize, 0);
    for (int k = 0; k < 256; ++k) {
        const int code = 32 + k;  // Latin-1 above 127; 127 and codes past 255 stay empty
        if (code == 127 || code > 255 || (code >= 128 && code < 160)) continue;
        const int glyph = stbtt_FindGlyphIndex(&font, code);
        if (glyph == 0 || stbtt_IsGlyphEmpty(&font, glyph)) continue;
        int x0, y0, x1, y1;
        stbtt_GetGlyphBitmapBox(&font, glyph, scale, scale, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        if (w <= 0 || h <= 0) continue;
        std::vector<unsigned char> bitmap(w * h);
        stbtt_MakeGlyphBitmap(&font, bitmap.data(), w, h, w, scale, scale, glyph);
        const int cellX = (k / 16) * kCell, cellY = (k % 16) * kCell;
        for (int y = 0; y < h; ++y) {
            const int py = baseline + y0 + y;
            if (py < kInkTop || py > kInkBottom) continue;
            for (int x = 0; x < w; ++x) {
                const int px = kInkLeft + x;
                if (px > kInkRight || bitmap[y * w + x] < 128) continue;
                pixels[(cellY + py) * kSize + cellX + px] = 1;
            }
        }
    }

    std::vector<unsigned char> out = {'O', 'P', 'F', 'N', 'T'};
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; x += 8) {
            unsigned char byte = 0;
            for (int b = 0; b < 8; ++b) byte |= pixels[y * kSize + x + b] << (7 - b);
            out.push_back(byte);
        }
    }
    out.push_back(0);
    std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    if (!file.flush()) {
        std::fprintf(stderr, "%s: cannot write\n", argv[3]);
        return 1;
    }
    return 0;
}
