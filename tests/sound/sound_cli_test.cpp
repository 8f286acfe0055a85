// The sound commands of the opdemo executable, end to end.
#include <gtest/gtest.h>

#include "../run_opdemo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "project/text_format.h"
#include "sound/module_song.h"

namespace {

// Read errors are dropped and the vector is returned as it is, so a caller has to check its size
// before it indexes into it.
std::vector<std::uint8_t> Slurp(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    project::ReadWholeFile(path, &bytes, &error);
    return bytes;
}

// Needs four bytes from `at` on. The bytes 88 58 01 00 give 0x15888 = 88200. The top byte is
// widened before its shift, because a byte of 0x80 or more moved up by 24 bits does not fit a
// signed int.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

const std::string kProject = std::string(OPDEMO_SOURCE_DIR) + "/data/sound.proj";

// Runs the executable and checks the file it writes at the fixed offsets of a 44-byte WAVE header:
// channels at 22, rate at 24, bits per sample at 34, data size at 40.
TEST(SoundCommand, WritesTheWorkingSampleOrASlotAsWave) {
    const std::string wav = testing::TempDir() + "/opdemo_sound.wav";
    std::string out;
    ASSERT_EQ(RunOpdemo("sound " + kProject + " -o " + wav, &out), 0) << out;
    std::vector<std::uint8_t> b = Slurp(wav);
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(b[22], 1) << "mono";
    EXPECT_EQ(Le32(b, 24), 44100u);
    EXPECT_EQ(b[34], 16);
    EXPECT_EQ(Le32(b, 40), 2u * 44100) << "the project's last sample (the pluck) is 1 second long";
    EXPECT_EQ(b.size(), 44u + 2 * 44100);
    // The RIFF size leaves out its own eight bytes: the file has 44 + 88200 = 88244 bytes, and the
    // field holds 88236.
    EXPECT_EQ(Le32(b, 4), b.size() - 8);

    ASSERT_EQ(RunOpdemo("sound " + kProject + " -o " + wav + " --slot 3", &out), 0) << out;
    // The command wrote to the same path again, so the file has to be read anew. 5292 samples at
    // 44.1 kHz are the 0.12 s.
    b = Slurp(wav);
    EXPECT_EQ(Le32(b, 40), 2u * 5292) << "slot 3 (the hat) holds 0.12 s";

    // A failing command must show it in its exit code, and here the message must also name the
    // slot that was asked for.
    EXPECT_NE(RunOpdemo("sound " + kProject + " -o " + wav + " --slot 9", &out), 0);
    EXPECT_NE(out.find("slot 9"), std::string::npos) << out;
    EXPECT_NE(RunOpdemo("sound /nonexistent.proj -o " + wav, &out), 0);
}

TEST(MusicCommand, RendersModulesAndProjectsToTheirEnd) {
    const std::string wav = testing::TempDir() + "/opdemo_music.wav";
    std::string out;
    // A module file, to its end: njam-dali plays 84.48 s before it loops back.
    ASSERT_EQ(
        RunOpdemo("music " + std::string(OPDEMO_SOURCE_DIR) + "/tests/data/njam-dali.xm -o " + wav, &out), 0)
        << out;
    std::vector<std::uint8_t> b = Slurp(wav);
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(b[22], 2) << "stereo";
    EXPECT_EQ(Le32(b, 24), 44100u);
    // Two channels of two bytes. The divisions by 4.0 below rest on it, as they turn data bytes
    // into frames.
    EXPECT_EQ(b[32], 4) << "block align";
    const double seconds = Le32(b, 40) / 4.0 / 44100;
    // The module has 11 orders of 64 rows at 6 ticks of 20 ms, which is 704 * 6 * 0.02 = 84.48 s.
    // The tolerance leaves room for about seven ticks at the end.
    EXPECT_NEAR(seconds, 84.48, 0.15);
    EXPECT_NE(out.find("to the song's end"), std::string::npos) << out;

    // --seconds stops it early, exactly.
    ASSERT_EQ(RunOpdemo("music " + std::string(OPDEMO_SOURCE_DIR) + "/tests/data/njam-dali.xm -o " + wav +
                            " --seconds 2",
                        &out),
              0)
        << out;
    // Compared exactly: 2 s are 88200 frames of four bytes, or 352800 bytes, even though the song
    // has much more to play.
    EXPECT_EQ(Le32(Slurp(wav), 40), 4u * 88200);

    // A sound project: its instruments into the bank, then the song it loads; the production's song
    // lasts both parts (part two ends 265.8 s after the music starts).
    ASSERT_EQ(RunOpdemo("music " + kProject + " -o " + wav, &out), 0) << out;
    b = Slurp(wav);
    const double song = Le32(b, 40) / 4.0 / 44100;
    EXPECT_GT(song, 265.9);
    EXPECT_LT(song, 268.0);
    int peak = 0;
    // Starts behind the header and joins two bytes to a little-endian sample. The cast to 16 bits
    // brings the sign back: 0x8000 is -32768, and widening it to int lets abs give 32768. As the
    // peak must stay below 32767, a sample at either end of the range fails the test.
    for (size_t i = 44; i + 1 < b.size(); i += 2)
        peak = std::max(peak, std::abs(int(std::int16_t(b[i] | b[i + 1] << 8))));
    EXPECT_GT(peak, 8000) << "the song is heard";
    EXPECT_LT(peak, 32767) << "and does not clip";

    EXPECT_NE(RunOpdemo("music /nonexistent.xm -o " + wav, &out), 0);
    EXPECT_NE(
        RunOpdemo("music " + std::string(OPDEMO_SOURCE_DIR) + "/tests/sound/fixture/no_song.proj -o " + wav,
                  &out),
        0)
        << "a project that loads no song";
    EXPECT_NE(out.find("no song"), std::string::npos) << out;
}

// Looks for pieces of the printed text, so spaces and commas are part of what is checked. The
// module is then loaded a second time in the test itself, to compare its decoded sample data with
// the checksum the command prints.
TEST(ModuleInfoCommand, PrintsTheSongAndFailsCleanly) {
    const std::string path = std::string(OPDEMO_SOURCE_DIR) + "/tests/data/njam-dali.xm";
    std::string out;
    ASSERT_EQ(RunOpdemo("module-info " + path, &out), 0) << out;
    for (const char* field :
         {"\"song_length\": 11,", "\"restart\": 0,", "\"channels\": 4,", "\"flags\": 0,", "\"tempo\": 6,",
          "\"bpm\": 125,", "\"orders\": [1, 0, 0, 0, 0, 2, 0, 0, 0, 2, 3],",
          "\"patterns\": [64, 64, 64, 64],", "\"note_map\": [", "\"volume_envelope\": {\"points\": [",
          "\"vibrato\": {\"type\": 0", "\"loop_mode\": 1"}) {
        EXPECT_NE(out.find(field), std::string::npos) << field;
    }
    // The CRC-32 of the first sample's 16-bit data, little-endian, as the loader decodes it.
    const std::vector<std::uint8_t> bytes = Slurp(path);
    const auto song = sound::LoadModule(sound::MemoryFileOps([&bytes](std::span<const std::uint8_t>* o) {
                                            *o = bytes;
                                            return true;
                                        }),
                                        path, {});
    ASSERT_TRUE(song);
    const sound::ModuleSample& s = song->instruments[0].Sample(0);
    // The usual CRC-32: start with all bits set, take the bytes in order, and invert the result,
    // which happens where it is printed below.
    std::uint32_t crc = 0xFFFFFFFFu;
    // length counts 16-bit samples, so the loop runs over twice as many bytes. Even k takes the
    // low byte and odd k the high one, whatever the byte order of the machine.
    for (std::uint32_t k = 0; k < 2 * s.length; ++k) {
        const auto v = static_cast<std::uint16_t>(s.data[k / 2]);
        crc ^= (k % 2) ? v >> 8 : v & 0xFF;
        // 0u - (crc & 1) is all ones when the lowest bit is set and 0 otherwise, so the polynomial
        // is applied only when a 1 is shifted out.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    char expected[64];
    std::snprintf(expected, sizeof expected, "\"length\": %u, ", s.length);
    const size_t first = out.find(expected);
    ASSERT_NE(first, std::string::npos);
    std::snprintf(expected, sizeof expected, "\"crc32\": \"%08x\"", crc ^ 0xFFFFFFFFu);
    // Comparing positions shows that the first checksum printed is the expected one; the same
    // value further down would belong to another sample and fail. The %08x keeps leading zeros, so
    // the text always has eight digits.
    EXPECT_EQ(out.find("\"crc32\": \""), out.find(expected)) << "first sample's CRC";

    // Envelope points as [x, y] pairs and a ping-pong loop, from the instrument-rich module.
    ASSERT_EQ(
        RunOpdemo("module-info " + std::string(OPDEMO_SOURCE_DIR) + "/tests/data/heroes-heroes08.xm", &out),
        0);
    const size_t points = out.find("\"points\": [[0, ");
    ASSERT_NE(points, std::string::npos);
    // points + 12 is the 0 of the first pair, behind the two opening brackets, so the search finds
    // the bracket that closes this pair. "], [" there means that another pair follows.
    EXPECT_EQ(out.compare(out.find("]", points + 12), 4, "], ["), 0) << "points as [x, y] pairs";
    EXPECT_NE(out.find("\"loop_mode\": 4"), std::string::npos) << "a ping-pong sample";

    // The project file exists but is no module, so this tests the format check; the path below
    // tests a file that cannot be opened.
    EXPECT_NE(RunOpdemo("module-info " + kProject, &out), 0);
    EXPECT_NE(out.find("Extended Module"), std::string::npos) << out;
    EXPECT_NE(RunOpdemo("module-info /nonexistent.xm", &out), 0);
}

}  // namespace
