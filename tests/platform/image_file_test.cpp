// Image decoding for the formats beyond PNG/JPEG/TGA: run-length-encoded BMPs and DDS files compared with
// ImageMagick's decode of the same file, HDR and PFM files against the values they store.
//
// ImageMagick (installed by scripts/setup) makes the RLE8 BMP and the DDS files at test time and decodes
// every fixture; the RLE4 BMP, which ImageMagick does not write, and the HDR and PFM files are written
// here byte by byte so their contents are plain to read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/image_file.h"

namespace fs = std::filesystem;

namespace {

class ImageFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::path(testing::TempDir()) / ("opdemo_images_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::vector<std::uint8_t> Read(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Debian's ImageMagick by its full path: a `convert` earlier in PATH may be something else.
    ::testing::AssertionResult Convert(const std::string& args) {
        const std::string command = "cd '" + dir.string() + "' && /usr/bin/convert " + args + " 2>&1";
        if (std::system(command.c_str()) == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "convert " << args << " failed";
    }
    // Decodes `name` both ways and returns the largest channel difference (-1 when sizes differ).
    int CompareWithImageMagick(const std::string& name, gfx::Image* ours) {
        std::string error;
        EXPECT_TRUE(gfx::DecodeImage(Read(name), ours, &error)) << name << ": " << error;
        EXPECT_TRUE(Convert("'" + name + "' -depth 8 rgba:reference.rgba"));
        const std::vector<std::uint8_t> want = Read("reference.rgba");
        if (want.size() != ours->rgba.size()) return -1;
        int worst = 0;
        for (std::size_t i = 0; i < want.size(); ++i)
            worst = std::max(worst, std::abs(want[i] - ours->rgba[i]));
        return worst;
    }
    fs::path dir;
};

void Put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(std::uint8_t(x));
    v.push_back(std::uint8_t(x >> 8));
}
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// An 8 x 4, 16-colour RLE4 BMP. Rows are stored bottom-up:
//   row 3 (bottom): an 8-pixel run alternating colours 1 and 2;
//   row 2: 5 pixels in absolute mode (3 bytes, padded to 4), then a run of 3 alternating A and B;
//   row 1: a run of 2 of colour F, then an end of line (the rest of the row keeps colour 0);
//   row 0 (top): a run of 3 alternating C and D, an absolute run of 5, then end of bitmap.
std::vector<std::uint8_t> Rle4Bmp() {
    const std::vector<std::uint8_t> data = {8, 0x12, 0,    0,                                   //
                                            0, 5,    0x34, 0x56, 0x70, 0x00, 3,    0xAB, 0, 0,  //
                                            2, 0xFF, 0,    0,                                   //
                                            3, 0xCD, 0,    5,    0x98, 0x76, 0x50, 0x00, 0, 1};
    std::vector<std::uint8_t> b = {'B', 'M'};
    Put32(b, 14 + 40 + 64 + std::uint32_t(data.size()));
    Put32(b, 0);
    Put32(b, 14 + 40 + 64);
    Put32(b, 40);  // BITMAPINFOHEADER
    Put32(b, 8);
    Put32(b, 4);
    Put16(b, 1);
    Put16(b, 4);
    Put32(b, 2);  // BI_RLE4
    Put32(b, std::uint32_t(data.size()));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, 16);
    Put32(b, 0);
    for (int i = 0; i < 16; ++i) {  // B, G, R, reserved
        b.push_back(std::uint8_t(i * 16));
        b.push_back(std::uint8_t(255 - i * 15));
        b.push_back(std::uint8_t((i * 97) & 0xFF));
        b.push_back(0);
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST_F(ImageFileTest, RunLengthEncodedBmpsMatchImageMagick) {
    Write("rle4.bmp", Rle4Bmp());
    gfx::Image rle4;
    EXPECT_EQ(CompareWithImageMagick("rle4.bmp", &rle4), 0);
    ASSERT_EQ(rle4.width, 8);
    ASSERT_EQ(rle4.height, 4);
    // Top row: C, D, C, then the absolute run 9, 8, 7, 6, 5 (colour 12 is blue 192, green 75).
    EXPECT_EQ(rle4.rgba[2], 192);
    EXPECT_EQ(rle4.rgba[1], 75);
    EXPECT_EQ(rle4.rgba[3], 255);

    // ImageMagick's own RLE8 writer (it ends the last row with an end of line before the end of
    // bitmap); saved as a .dib, which is a BMP under another name.
    ASSERT_TRUE(
        Convert("-size 37x21 gradient:red-blue -colors 200 -type Palette -compress RLE BMP3:rle8.dib"));
    const std::vector<std::uint8_t> rle8File = Read("rle8.dib");
    ASSERT_EQ(rle8File[30], 1) << "BI_RLE8";
    gfx::Image rle8;
    EXPECT_EQ(CompareWithImageMagick("rle8.dib", &rle8), 0);
    EXPECT_EQ(rle8.width, 37);
    EXPECT_EQ(rle8.height, 21);
}

// PPM/PGM files of 16-bit samples (maximum value 65535, and 1023 for ten bits), stored most
// significant byte first and scaled to 0..255 by their maximum value.
TEST_F(ImageFileTest, SixteenBitPpmAndPgmMatchImageMagick) {
    ASSERT_TRUE(Convert("-size 7x5 gradient:red-blue -depth 16 PPM:colour16.ppm"));
    ASSERT_TRUE(Convert("-size 7x5 gradient:white-black -depth 10 PGM:grey10.pgm"));
    for (const char* name : {"colour16.ppm", "grey10.pgm"}) {
        gfx::Image image;
        EXPECT_LE(CompareWithImageMagick(name, &image), 1) << name;
        EXPECT_EQ(image.width, 7) << name;
        EXPECT_EQ(image.height, 5) << name;
    }
}

TEST_F(ImageFileTest, DdsFilesMatchImageMagick) {
    const struct {
        const char* name;
        const char* options;
        int tolerance;  // the two decoders round interpolated alpha differently
    } cases[] = {
        {"dxt1.dds", "-define dds:compression=dxt1", 0},
        {"dxt3.dds", "-alpha set -channel A -fx 'i/w' +channel -define dds:compression=dxt3", 1},
        {"dxt5.dds", "-alpha set -channel A -fx 'j/h' +channel -define dds:compression=dxt5", 1},
        {"plain.dds", "-alpha set -channel A -fx 'i/w' +channel -define dds:compression=none", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Convert(std::string("-size 40x24 gradient:yellow-navy -swirl 90 ") + c.options +
                            " -define dds:mipmaps=3 " + c.name));
        gfx::Image image;
        const int worst = CompareWithImageMagick(c.name, &image);
        EXPECT_GE(worst, 0) << "size differs";
        EXPECT_LE(worst, c.tolerance);
        EXPECT_EQ(image.width, 40);
        EXPECT_EQ(image.height, 24);
    }
}

// IDAT chunks of length 0 ahead of the first one with data (found by fuzz_image: stb_image copied
// their 0 bytes to a buffer it did not have yet) hold nothing: the file decodes to the same pixels.
TEST_F(ImageFileTest, PngEmptyDataChunksBeforeTheFirstChangeNothing) {
    ASSERT_TRUE(Convert("-size 5x3 gradient:red-blue PNG24:plain.png"));
    const std::vector<std::uint8_t> plain = Read("plain.png");
    const std::uint8_t idat[] = {'I', 'D', 'A', 'T'};
    const auto first = std::search(plain.begin(), plain.end(), std::begin(idat), std::end(idat));
    ASSERT_NE(first, plain.end());
    std::vector<std::uint8_t> padded(plain.begin(), first - 4);
    for (int k = 0; k < 2; ++k)  // two empty chunks: length 0, type, a CRC stb_image does not check
        padded.insert(padded.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E});
    padded.insert(padded.end(), first - 4, plain.end());
    gfx::Image want, got;
    std::string error;
    ASSERT_TRUE(gfx::DecodeImage(plain, &want, &error)) << error;
    ASSERT_TRUE(gfx::DecodeImage(padded, &got, &error)) << error;
    EXPECT_EQ(got.width, 5);
    EXPECT_EQ(got.height, 3);
    EXPECT_EQ(got.rgba, want.rgba);
    // Only one, and nothing after it: no data at all, refused as before.
    std::vector<std::uint8_t> none(plain.begin(), first - 4);
    none.insert(none.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E});
    EXPECT_FALSE(gfx::DecodeImage(none, &got, &error));
}

// A PFM stores floats bottom row first; a Radiance HDR stores RGBE pixels (here flat, not run-length
// encoded, as a 4-wide image must be). Both keep their floats and clamp them into the 8-bit pixels.
TEST_F(ImageFileTest, FloatImagesKeepTheirValues) {
    std::vector<std::uint8_t> pfm;
    const std::string header = "PF\n2 2\n-1.0\n";
    pfm.assign(header.begin(), header.end());
    const float values[] = {0.5f, 2.0f, -1.0f, 0.25f, 0.25f, 0.25f,   // bottom row
                            1.0f, 0.0f, 0.0f,  0.0f,  0.0f,  0.75f};  // top row
    for (float v : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        Put32(pfm, bits);
    }
    Write("f.pfm", pfm);
    gfx::Image image;
    std::string error;
    ASSERT_TRUE(gfx::DecodeImage(Read("f.pfm"), &image, &error)) << error;
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 2);
    ASSERT_EQ(image.rgbaFloat.size(), 16u);
    const float top[] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.75f, 1.0f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(image.rgbaFloat[std::size_t(i)], top[i]) << i;
    EXPECT_EQ(image.rgbaFloat[8], 0.5f);
    EXPECT_EQ(image.rgbaFloat[9], 2.0f);
    const std::uint8_t bottomLeft[] = {128, 255, 0, 255};  // 0.5, 2.0 and -1.0 clamped
    for (int i = 0; i < 4; ++i) EXPECT_EQ(image.rgba[std::size_t(8 + i)], bottomLeft[i]) << i;

    // RGBE (128, 64, 0, 129): mantissas / 256 * 2^(129 - 128) = 1.0, 0.5, 0; (128, 128, 128, 131) = 4.0.
    const std::string hdrHeader = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 4\n";
    std::vector<std::uint8_t> hdr(hdrHeader.begin(), hdrHeader.end());
    for (int px = 0; px < 4; ++px) {
        const std::uint8_t rgbe[2][4] = {{128, 64, 0, 129}, {128, 128, 128, 131}};
        hdr.insert(hdr.end(), rgbe[px % 2], rgbe[px % 2] + 4);
    }
    Write("h.hdr", hdr);
    ASSERT_TRUE(gfx::DecodeImage(Read("h.hdr"), &image, &error)) << error;
    ASSERT_EQ(image.width, 4);
    ASSERT_EQ(image.height, 1);
    EXPECT_FLOAT_EQ(image.rgbaFloat[0], 1.0f);
    EXPECT_FLOAT_EQ(image.rgbaFloat[1], 0.5f);
    EXPECT_FLOAT_EQ(image.rgbaFloat[4], 4.0f);
    EXPECT_EQ(image.rgba[1], 128);
    EXPECT_EQ(image.rgba[4], 255);
}

// Cut or hostile headers are refused with a reason, before any large allocation.
TEST_F(ImageFileTest, CorruptFilesAreRefused) {
    std::vector<std::uint8_t> rle4 = Rle4Bmp();
    std::vector<std::uint8_t> huge = rle4;
    huge[21] = 0x7F;  // width 0x7F000008
    ASSERT_TRUE(Convert("-size 8x8 xc:red -define dds:compression=dxt1 -define dds:mipmaps=0 red.dds"));
    std::vector<std::uint8_t> dds = Read("red.dds");
    std::vector<std::uint8_t> hugeDds = dds;
    hugeDds[15] = 0x40;  // height 0x40000008
    const std::string pfmText = "PF\n100000 100000\n-1.0\n";
    // Numbers of ten digits and more in a PPM/PGM header (stb_image's reading of them overflows).
    const std::string ppmWide = "P6\n6666666666 1\n255\n\xFF\xFF\xFF";
    const std::string pgmDeep = "P5 # comment\n1 1\n99999999999\n\xFF";
    // A JPEG whose first Huffman table counts 510 codes (at most 256 fit).
    ASSERT_TRUE(Convert("-size 8x8 gradient:red-blue jpeg:codes.jpg"));
    std::vector<std::uint8_t> jpeg = Read("codes.jpg");
    const std::uint8_t dhtMarker[] = {0xFF, 0xC4};
    const auto dht = std::search(jpeg.begin(), jpeg.end(), std::begin(dhtMarker), std::end(dhtMarker));
    ASSERT_NE(dht, jpeg.end());
    std::fill(dht + 5, dht + 21, 0);
    dht[5 + 14] = dht[5 + 15] = 255;
    // A colour JPEG whose frame gives its last component quantisation table 3, which no DQT defines.
    ASSERT_TRUE(Convert("-size 8x8 gradient:red-blue -sampling-factor 1x1 jpeg:quant.jpg"));
    std::vector<std::uint8_t> quant = Read("quant.jpg");
    const std::uint8_t sofMarker[] = {0xFF, 0xC0};
    const auto sof = std::search(quant.begin(), quant.end(), std::begin(sofMarker), std::end(sofMarker));
    ASSERT_NE(sof, quant.end());
    ASSERT_EQ(sof[9], 3);  // three components
    sof[12 + 3 * 2] = 3;
    // An 8-pixel-wide BMP claiming 8,388,614 rows in 142 bytes.
    ASSERT_TRUE(Convert("-size 8x6 xc:red BMP3:tall.bmp"));
    std::vector<std::uint8_t> tallBmp = Read("tall.bmp");
    tallBmp[24] = 0x80;
    const std::string hdrNoWidth = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 6 +X 0\n";
    // Run-length-encoded HDR rows with a run of length 0, written and read past the end.
    const std::string hdrRuns = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n\x02\x02";
    const std::string hdrZeroRun = hdrRuns + std::string("\x00\x08\x00", 3);
    const std::string hdrCutRuns = hdrRuns + std::string("\x00\x08\x88\x01", 4);
    const std::string ppmCut = "P6\n4 4\n255\n\xFF\xFF\xFF";  // 3 of 48 sample bytes
    auto regression = [](const char* name) {
        std::ifstream in(fs::path(OPDEMO_SOURCE_DIR) / "fuzz/corpus/image" / name, std::ios::binary);
        return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    const std::vector<std::uint8_t> undefinedTable = regression("regression-jpeg-scan-with-undefined-table");
    ASSERT_FALSE(undefinedTable.empty());
    // Its first quantisation table is a byte short, so the second one's marker is read as table data:
    // two of its three components dequantise with a table never defined.
    const std::vector<std::uint8_t> undefinedQuantiser = regression("regression-jpeg-undefined-quantisation-table");
    ASSERT_FALSE(undefinedQuantiser.empty());
    const std::string pgm16Cut = "P5\n2 2\n65535\n\xFF\xFF\xFF\xFF\xFF";  // 5 of 8
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"rle4 cut in its header", {rle4.begin(), rle4.begin() + 40}},
        {"rle4 of a huge width", huge},
        {"dds cut in its header", {dds.begin(), dds.begin() + 60}},
        {"dds cut in its blocks", {dds.begin(), dds.end() - 20}},
        {"dds of a huge height", hugeDds},
        {"pfm of a huge size", {pfmText.begin(), pfmText.end()}},
        {"pfm without a size", {'P', 'f', '\n', 'x'}},
        {"ppm of a ten-digit width", {ppmWide.begin(), ppmWide.end()}},
        {"pgm of an eleven-digit maximum", {pgmDeep.begin(), pgmDeep.end()}},
        {"jpeg with a Huffman table of 510 codes", jpeg},
        {"bmp of a huge height", tallBmp},
        {"hdr of width 0", {hdrNoWidth.begin(), hdrNoWidth.end()}},
        {"hdr with a run of length 0", {hdrZeroRun.begin(), hdrZeroRun.end()}},
        {"hdr with its runs cut short", {hdrCutRuns.begin(), hdrCutRuns.end()}},
        {"ppm cut in its samples", {ppmCut.begin(), ppmCut.end()}},
        {"16-bit pgm cut in its samples", {pgm16Cut.begin(), pgm16Cut.end()}},
        // A progressive JPEG whose AC scan names a Huffman table never defined (found by fuzz_image).
        {"jpeg scan with an undefined table", undefinedTable},
        {"jpeg scan with an undefined quantisation table", undefinedQuantiser},
        {"jpeg frame naming quantisation table 3, never defined", quant},
    };
    for (const auto& c : cases) {
        gfx::Image image;
        std::string error;
        EXPECT_FALSE(gfx::DecodeImage(c.bytes, &image, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

}  // namespace
