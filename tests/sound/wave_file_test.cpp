// LoadWave: canonical files byte for byte, every other wave layout through the decoder (checked against
// sox's own decode), and files that cannot be read.
//
// The fixtures are made with sox at test time: each is a command line that says what it holds, and sox
// (installed by scripts/setup) is also the independent decoder the results are compared with.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "project/text_format.h"
#include "sound/sound_ops.h"
#include "sound/wav.h"
#include "sound_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLoadWave = 156;

class WaveFileTest : public SoundTest {
  protected:
    void SetUp() override {
        dir = fs::path(testing::TempDir()) / ("opdemo_wave_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        engine->assetDir = dir.string();
    }
    void TearDown() override { fs::remove_all(dir); }

    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::uint8_t> Read(const std::string& name) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(project::ReadWholeFile((dir / name).string(), &bytes, &error)) << error;
        return bytes;
    }
    // Runs sox in the fixture directory; false (with the command in the failure) when it fails.
    ::testing::AssertionResult Sox(const std::string& args) {
        const std::string command = "cd '" + dir.string() + "' && sox " + args + " 2>&1";
        const int status = std::system(command.c_str());
        if (status == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "sox " << args << " failed (" << status << ")";
    }
    // sox's decode of `name`: mono, 44,100 Hz, 16-bit, no dither.
    std::vector<std::int16_t> SoxDecode(const std::string& name) {
        EXPECT_TRUE(Sox("'" + name + "' -D -t raw -e signed-integer -b 16 -c 1 -r 44100 reference.raw"));
        const std::vector<std::uint8_t> raw = Read("reference.raw");
        std::vector<std::int16_t> v(raw.size() / 2);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::int16_t(raw[2 * i] | raw[2 * i + 1] << 8);
        return v;
    }
    // A canonical header with the given bit count and data length, then the data.
    static std::vector<std::uint8_t> Wave(int bits, std::uint32_t dataLength,
                                          const std::vector<std::uint8_t>& data) {
        std::vector<std::uint8_t> w = sound::EncodeWav({});
        w[34] = static_cast<std::uint8_t>(bits);
        for (int k = 0; k < 4; ++k) w[40 + k] = static_cast<std::uint8_t>(dataLength >> (8 * k));
        w.insert(w.end(), data.begin(), data.end());
        return w;
    }
    // Loads `name` into a working sample of `count` samples that all hold 9; returns the log.
    std::string Load(const std::string& name, int count, int loop = 0) {
        SetSamples(std::vector<std::int16_t>(std::size_t(count), 9));
        engine->messages.quiet = false;
        testing::internal::CaptureStderr();
        Run(kLoadWave, {loop}, name);
        engine->messages.quiet = true;
        return testing::internal::GetCapturedStderr();
    }
    fs::path dir;
};

// Inserts `chunk` (id, size and body, plus a pad byte when the size is odd) before the chunk at `at`.
void InsertChunk(std::vector<std::uint8_t>& file, std::size_t at, const char* id, const std::string& body) {
    std::vector<std::uint8_t> c(id, id + 4);
    for (int k = 0; k < 4; ++k) c.push_back(std::uint8_t(body.size() >> (8 * k)));
    c.insert(c.end(), body.begin(), body.end());
    if (body.size() % 2) c.push_back(0);
    file.insert(file.begin() + std::ptrdiff_t(at), c.begin(), c.end());
    const std::uint32_t riff = std::uint32_t(file.size() - 8);
    for (int k = 0; k < 4; ++k) file[4 + k] = std::uint8_t(riff >> (8 * k));
}

TEST_F(WaveFileTest, EightBitCanonicalDataMapsMidpointTo255) {
    Write("eight.wav", Wave(8, 3, {0, 128, 255}));
    SetSamples(std::vector<std::int16_t>(100, 9));
    Run(kLoadWave, {0}, "eight.wav");
    const std::vector<std::int16_t> y = Samples();
    EXPECT_EQ(y[0], -32385);
    EXPECT_EQ(y[1], 255);
    EXPECT_EQ(y[2], 32640);
    EXPECT_EQ(y[3], 0) << "the rest of the sample is cleared";

    Run(kLoadWave, {1}, "eight.wav");  // looped: the 3 samples tile the sample
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Samples()[i], y[i % 3]) << i;
}

TEST_F(WaveFileTest, SixteenBitCanonicalDataAndShortOrHostileFiles) {
    Write("sixteen.wav", Wave(16, 4, {0x34, 0x12, 0xFE, 0xFF}));
    SetSamples(std::vector<std::int16_t>(60, 9));
    Run(kLoadWave, {0}, "sixteen.wav");
    EXPECT_EQ(Samples()[0], 0x1234);
    EXPECT_EQ(Samples()[1], -2);
    EXPECT_EQ(Samples()[2], 0);

    // A header claiming far more data than the file has: only the bytes read are used.
    Write("liar.wav", Wave(16, 0xFFFFFFFF, {1, 0}));
    s().sampleCount = sound::kWorkCapacity;
    Run(kLoadWave, {1}, "liar.wav");
    EXPECT_EQ(s().Work()[0], 1);
    EXPECT_EQ(s().Work()[sound::kWorkCapacity - 1], 1);

    SetSamples(std::vector<std::int16_t>(10, 9));
    for (const char* name : {"missing.wav", "../sixteen.wav", "/etc/passwd", ""}) Run(kLoadWave, {0}, name);
    EXPECT_EQ(Samples(), std::vector<std::int16_t>(10, 9)) << "files that cannot be opened change nothing";
}

// A 44.1 kHz mono 16-bit file as sox writes it is canonical: its data is copied as it is, and only the
// first sampleCount bytes of the file are read (the rest of the sample is silence).
TEST_F(WaveFileTest, CanonicalFileLoadsByteForByte) {
    ASSERT_TRUE(
        Sox("-R -r 44100 -c 1 -n -b 16 -e signed-integer c16.wav synth 300s sine 440 sine 1234 vol 0.8"));
    const std::vector<std::uint8_t> file = Read("c16.wav");
    ASSERT_TRUE(sound::IsCanonicalWav(file));
    ASSERT_EQ(file.size(), 44u + 600u);
    Load("c16.wav", 1000);
    const std::vector<std::int16_t> y = Samples();
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(y[std::size_t(i)], std::int16_t(file[44 + 2 * i] | file[45 + 2 * i] << 8)) << i;
    EXPECT_EQ(std::vector<std::int16_t>(y.begin(), y.begin() + 300),
              std::vector<std::int16_t>(SoxDecode("c16.wav")));
    EXPECT_TRUE(std::all_of(y.begin() + 300, y.end(), [](std::int16_t v) { return v == 0; }));

    Load("c16.wav", 400);  // reads 400 bytes: 178 samples of data
    const std::vector<std::int16_t> shortRead = Samples();
    EXPECT_EQ(shortRead[177], y[177]);
    EXPECT_EQ(shortRead[178], 0);
}

// Every layout the decoder path handles, each compared with sox's decode of the same file. The signal
// is 300 frames long; at 44,100 Hz that is 300 * 44100 / rate samples.
TEST_F(WaveFileTest, EveryLayoutMatchesSoxDecode) {
    const struct Case {
        const char* name;
        int rate, channels;
        const char* format;  // sox's format options for the file
    } cases[] = {
        {"u8_mono_22k", 22050, 1, "-b 8 -e unsigned-integer"},
        {"u8_stereo_11k", 11025, 2, "-b 8 -e unsigned-integer"},
        {"s16_stereo_44k", 44100, 2, "-b 16 -e signed-integer"},
        {"s16_mono_5k5", 5512, 1, "-b 16 -e signed-integer"},
        {"s16_mono_52k", 52000, 1, "-b 16 -e signed-integer"},
        {"s24_mono_44k_plain", 44100, 1, "-t wavpcm -b 24 -e signed-integer"},
        {"s24_stereo_48k_extensible", 48000, 2, "-b 24 -e signed-integer"},
        {"s32_mono_44k", 44100, 1, "-b 32 -e signed-integer"},
        {"f32_stereo_44k_fmt18_fact", 44100, 2, "-t wavpcm -b 32 -e floating-point"},
        {"f64_mono_32k", 32000, 1, "-b 64 -e floating-point"},
        {"msadpcm_mono_22k", 22050, 1, "-e ms-adpcm"},
        {"imaadpcm_stereo_44k", 44100, 2, "-e ima-adpcm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string(c.name) + ".wav";
        ASSERT_TRUE(Sox("-R -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -n " +
                        c.format + " " + file + " synth 300s sine 440 sine 1234 vol 0.8"));
        ASSERT_FALSE(sound::IsCanonicalWav(Read(file)));
        // Like sox, the decoder reads ADPCM files to the end of their last block, past the 300 frames.
        const std::vector<std::int16_t> want = SoxDecode(file);
        ASSERT_GE(want.size() + 1, std::size_t(300.0 * 44100 / c.rate));
        EXPECT_EQ(Load(file, 4000), "");
        const std::vector<std::int16_t> got = Samples();
        // sox's rate effect and libsoxr start differently over the first few input samples (the step
        // from silence into the signal): those samples are left out of a converted file's comparison.
        const std::size_t skip = c.rate == 44100 ? 0 : std::size_t(8 * 44100 / c.rate);
        int worst = 0;
        for (std::size_t i = skip; i + 1 < want.size(); ++i)
            worst = std::max(worst, std::abs(got[i] - want[i]));
        EXPECT_LE(worst, 1) << "within a rounding step of sox's decode";
        // The converted length may differ from sox's by a sample; the rest of the sample is silence.
        EXPECT_TRUE(std::all_of(got.begin() + std::ptrdiff_t(want.size() + 1), got.end(),
                                [](std::int16_t v) { return v == 0; }));
    }
}

// Extra chunks (LIST, fact, unknown, odd-sized with their pad byte) before and after the data, and an
// 18-byte fmt chunk, in a file that is otherwise canonical: the decoder reads the same sound.
TEST_F(WaveFileTest, ChunksInAnyOrderAndOddSizes) {
    ASSERT_TRUE(Sox("-R -r 44100 -c 1 -n -b 16 -e signed-integer plain.wav synth 301s sine 440 vol 0.8"));
    const std::vector<std::uint8_t> plain = Read("plain.wav");
    const std::vector<std::int16_t> want = SoxDecode("plain.wav");
    ASSERT_EQ(want.size(), 301u);

    std::vector<std::uint8_t> chunky = plain;
    InsertChunk(chunky, 36, "LIST", std::string("INFOISFT\x05\0\0\0sox!\0", 17));
    InsertChunk(chunky, 36, "abcd", "odd");  // 3 bytes and a pad byte
    InsertChunk(chunky, 36, "fact", std::string("\x2D\x01\0\0", 4));
    InsertChunk(chunky, chunky.size(), "zzzz", "after the data");
    Write("chunky.wav", chunky);

    std::vector<std::uint8_t> fmt18 = plain;  // "fmt " of 18 bytes: cbSize 0 after the PCM fields
    fmt18[16] = 18;
    fmt18.insert(fmt18.begin() + 36, {0, 0});
    Write("fmt18.wav", fmt18);

    ASSERT_TRUE(Sox("-R -r 44100 -c 1 -n -b 8 -e unsigned-integer odd8.wav synth 301s sine 440 vol 0.8"));
    std::vector<std::uint8_t> odd8 = Read("odd8.wav");  // 301 data bytes, then a chunk after the pad byte
    odd8.push_back(0);
    InsertChunk(odd8, odd8.size(), "LIST", "INFO");
    InsertChunk(odd8, 36, "abcd", "odd");
    Write("odd8_list.wav", odd8);
    std::vector<std::int16_t> want8 = SoxDecode("odd8.wav");

    const struct {
        const char* name;
        const std::vector<std::int16_t>& want;
    } cases[] = {{"chunky.wav", want}, {"fmt18.wav", want}, {"odd8_list.wav", want8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.name, 400), "");
        const std::vector<std::int16_t> got = Samples();
        EXPECT_EQ(std::vector<std::int16_t>(got.begin(), got.begin() + 301), c.want);
        EXPECT_EQ(got[301], 0);
    }
}

// The loop flag tiles the converted data: 100 samples at 22,050 Hz become 200 at 44,100 Hz.
TEST_F(WaveFileTest, LoopTilesTheConvertedData) {
    ASSERT_TRUE(Sox("-R -r 22050 -c 2 -n -b 16 -e signed-integer loop.wav synth 100s sine 440 vol 0.8"));
    Load("loop.wav", 1000, 0);
    const std::vector<std::int16_t> once = Samples();
    const auto last = std::find_if(once.rbegin(), once.rend(), [](std::int16_t v) { return v != 0; });
    const std::size_t length = std::size_t(once.rend() - last);
    EXPECT_NEAR(double(length), 200.0, 2.0);
    Load("loop.wav", 1000, 1);
    const std::vector<std::int16_t> tiled = Samples();
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(tiled[i], once[i % length]) << i;
}

// Files that are not wave files the decoder can read leave the sample as it was, with one log line
// naming the file; a file cut short in its data loads what is there.
TEST_F(WaveFileTest, CorruptAndTruncatedFiles) {
    ASSERT_TRUE(Sox("-R -r 44100 -c 2 -n -b 24 -e signed-integer full.wav synth 300s sine 440 vol 0.8"));
    const std::vector<std::uint8_t> full = Read("full.wav");
    const std::vector<std::int16_t> want = SoxDecode("full.wav");

    std::vector<std::uint8_t> badFormat = full;  // the extensible fmt chunk's format tag: unknown
    badFormat[20] = 0x34;
    badFormat[21] = 0x12;
    Write("badformat.wav", badFormat);
    std::vector<std::uint8_t> noChannels = full;
    noChannels[22] = noChannels[23] = 0;
    Write("nochannels.wav", noChannels);
    Write("header_cut.wav", std::vector<std::uint8_t>(full.begin(), full.begin() + 30));
    Write("stub.wav", {'R', 'I'});
    Write("notwave.wav", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '});
    std::vector<std::uint8_t> garbage(full.begin(), full.begin() + 12);
    for (int i = 0; i < 200; ++i) garbage.push_back(std::uint8_t(i * 37 + 11));
    Write("garbage.wav", garbage);

    for (const char* name :
         {"badformat.wav", "nochannels.wav", "header_cut.wav", "stub.wav", "notwave.wav", "garbage.wav"}) {
        SCOPED_TRACE(name);
        const std::string log = Load(name, 500);
        EXPECT_EQ(Samples(), std::vector<std::int16_t>(500, 9));
        EXPECT_NE(log.find(name), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }

    // Cut in the middle of frame 150: the 150 whole frames load.
    const std::size_t dataStart = full.size() - 300 * 6;
    Write("cut.wav",
          std::vector<std::uint8_t>(full.begin(), full.begin() + std::ptrdiff_t(dataStart + 150 * 6 + 4)));
    EXPECT_EQ(Load("cut.wav", 500), "");
    const std::vector<std::int16_t> got = Samples();
    for (std::size_t i = 0; i < 150; ++i) ASSERT_LE(std::abs(got[i] - want[i]), 1) << i;
    EXPECT_TRUE(std::all_of(got.begin() + 150, got.end(), [](std::int16_t v) { return v == 0; }));
}

// The music path decodes at the file's own rate and channel count.
TEST_F(WaveFileTest, MusicKeepsRateAndChannels) {
    ASSERT_TRUE(Sox("-R -r 22050 -c 2 -n -e ms-adpcm music.wav synth 300s sine 440 sine 1234 vol 0.8"));
    sound::Pcm16 pcm;
    std::string error;
    ASSERT_TRUE(sound::ReadWav((dir / "music.wav").string(), &pcm, &error)) << error;
    EXPECT_EQ(pcm.sampleRate, 22050);
    EXPECT_EQ(pcm.channels, 2);
    ASSERT_TRUE(Sox("music.wav -D -t raw -e signed-integer -b 16 music.raw"));
    const std::vector<std::uint8_t> raw = Read("music.raw");
    ASSERT_EQ(pcm.samples.size(), raw.size() / 2);
    for (std::size_t i = 0; i < pcm.samples.size(); ++i)
        ASSERT_EQ(pcm.samples[i], std::int16_t(raw[2 * i] | raw[2 * i + 1] << 8)) << i;

    EXPECT_FALSE(sound::ReadWav((dir / "absent.wav").string(), &pcm, &error));
    EXPECT_NE(error.find("absent.wav"), std::string::npos) << error;
}

}  // namespace
