// The replayer on its own: seeking lands where playing would have, the song's end is found, and bad
// songs play silence where they must without hanging the renderer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "project/text_format.h"
#include "sound/replayer.h"
#include "xm_builder.h"

namespace {

// The bytes are captured by reference and must outlive the call. A failed load comes back as null
// without recording a failure, so the tests assert on the result before they use it.
std::unique_ptr<sound::ModuleSong> Load(const std::vector<std::uint8_t>& bytes) {
    std::string error;
    return sound::LoadModule(sound::MemoryFileOps([&bytes](std::span<const std::uint8_t>* out) {
                                 *out = bytes;
                                 return true;
                             }),
                             "test.xm", {}, &error);
}

std::vector<std::uint8_t> ReadModule(const char* name) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    // An EXPECT, because a function that returns a value cannot use the fatal form. The test goes
    // on with whatever was read, and its own assert on the loaded song stops it.
    EXPECT_TRUE(
        project::ReadWholeFile(std::string(OPDEMO_SOURCE_DIR) + "/tests/data/" + name, &bytes, &error));
    return bytes;
}

std::vector<std::int16_t> Render(sound::Replayer& r, int frames) {
    // Two samples per frame. The vector starts out zeroed, so frames that Render left unwritten
    // would read as silence.
    std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames));
    r.Render(out.data(), frames);
    return out;
}

// One replayer renders its way to a position and the other seeks there; both must report the same
// place in the song and then give identical samples. Both read the same song, but each has its own
// playing state.
TEST(Replayer, SeekLandsWherePlayingWould) {
    for (const char* name : {"heroes-heroes08.xm", "njam-dali.xm"}) {
        SCOPED_TRACE(name);
        const auto song = Load(ReadModule(name));
        ASSERT_TRUE(song);
        // At 125 BPM a tick is 882 frames, so the odd 123 and 7 frames put the targets inside a
        // tick, where a seek that stopped at tick boundaries would be found out. Position 0 checks
        // the seek that has nothing to skip.
        for (const std::int64_t at :
             {std::int64_t(0), std::int64_t(441'000) + 123, std::int64_t(44'100) * 61 + 7}) {
            sound::Replayer played(*song), sought(*song);
            Render(played, static_cast<int>(at));
            sought.Seek(at);
            EXPECT_EQ(sought.FramesPlayed(), at);
            EXPECT_EQ(sought.Order(), played.Order());
            EXPECT_EQ(sought.Row(), played.Row());
            EXPECT_EQ(sought.Tick(), played.Tick());
            // After the tick under way and one volume ramp the two render the same frames.
            const int settle = sought.TickFramesLeft() + 2 * sound::kRampFrames;
            // settle has to be read before these renders, since they move the sought replayer past
            // the tick it is in.
            const std::vector<std::int16_t> a = Render(played, 44'100), b = Render(sought, 44'100);
            int differing = 0;
            // settle counts frames and the index counts samples, hence the factor of two. From
            // there on the samples must be equal bit for bit, without a tolerance.
            for (std::size_t i = 2 * settle; i < a.size(); ++i) differing += a[i] != b[i];
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST(Replayer, FindsTheSongsEndAndLoops) {
    XmBuilder xm;
    xm.channels = 1;
    xm.songLength = 3;
    // The orders play pattern 0, 1, 0 and then go back to order 1, not 0. The end is thus the
    // return to a row already played, and the test can tell the restart order from the song's
    // beginning.
    xm.orders = {0, 1, 0};
    xm.restart = 1;
    XmBuilder::Pattern p;
    p.rows = 4;
    // 0x80 is a packed cell with no fields, so with one channel these four bytes are four empty
    // rows.
    p.packed.assign(4, 0x80);
    xm.patterns = {p, p};
    const auto song = Load(xm.Build());
    ASSERT_TRUE(song);
    sound::Replayer looping(*song);
    std::vector<std::int16_t> buffer(2 * 8192);
    std::vector<std::pair<int, int>> rows;
    // The limit of 100 rows ends the loop for a song whose end is never reported.
    while (!looping.Ended() && rows.size() < 100) {
        looping.RenderTick(buffer.data(), 8192);
        const std::pair<int, int> at{looping.Order(), looping.Row()};
        // Notes a row when its tick 0 is rendered, and not twice in succession. The list becomes
        // (0,0) to (0,3), (1,0) to (1,3), (2,0) to (2,3) and then (1,0) again, 13 entries.
        if (looping.Tick() == 0 && (rows.empty() || rows.back() != at)) rows.push_back(at);
    }
    EXPECT_TRUE(looping.Ended());
    ASSERT_EQ(rows.size(), 13u) << "three orders of four rows, then the restart order again";
    EXPECT_EQ(rows.back(), (std::pair<int, int>{1, 0}));
    // 882 less the frames left is what has been rendered of the current tick. Taking it off gives
    // the frame on which that tick began: 12 rows * 6 ticks * 882 = 63504.
    EXPECT_EQ(looping.FramesPlayed() - (882 - looping.TickFramesLeft()), 12 * 6 * 882)
        << "the end is found on the first tick of the row played again";

    sound::Replayer stopping(*song, {.stopAtEnd = true});
    // 100 blocks are 409600 frames, over six times the song, so the loop also ends if Finished()
    // never becomes true.
    for (int i = 0; i < 100 && !stopping.Finished(); ++i) Render(stopping, 4096);
    EXPECT_TRUE(stopping.Finished());
    // Render is called in blocks of 4096 frames, so the count may pass the end at 63504; two
    // blocks of slack are allowed.
    EXPECT_LT(stopping.FramesPlayed(), 12 * 6 * 882 + 2 * 4096);

    sound::Replayer second(*song);
    // The position is read after the first tick has been rendered, so this shows that playing
    // really begins at row 2 of order 1.
    second.StartAt(1, 2);
    second.RenderTick(buffer.data(), 8192);
    EXPECT_EQ(second.Order(), 1);
    EXPECT_EQ(second.Row(), 2);
}

// A one-channel module whose instrument has a looped 16-bit sample; `edit` breaks it.
std::vector<std::uint8_t> BadModule(const std::function<void(XmBuilder&)>& edit) {
    XmBuilder xm;
    xm.channels = 1;
    XmBuilder::Pattern p;
    p.rows = 8;
    p.packed = {0x80 | 0x03, 49, 1};  // C-4, instrument 1
    // One empty cell for each of the other seven rows, to complete the eight.
    p.packed.insert(p.packed.end(), 7, 0x80);
    xm.patterns = {p};
    XmBuilder::Instrument in;
    XmBuilder::Sample s;
    s.type = 0x10 | 1;
    // In bytes: the 1000 samples of 16 bits take 2000, and the loop covers them all.
    s.length = 2000, s.loopStart = 0, s.loopLength = 2000;
    std::vector<int> pcm(1000);
    // A saw of 50 samples from -15000 to 14400, loud enough that a case expected to be heard
    // cannot be taken for silence.
    for (int i = 0; i < 1000; ++i) pcm[i] = (i % 50) * 600 - 15000;
    s.data = Delta16(pcm);
    in.samples = {s};
    xm.instruments = {in};
    // Runs last, so an edit can overwrite anything set above, and Build then writes the broken
    // values out.
    edit(xm);
    return xm.Build();
}

TEST(Replayer, BadSongsPlaySilenceOrPlayOnButNeverHang) {
    struct Case {
        const char* name;
        std::function<void(XmBuilder&)> edit;
        // True asks for samples that are all exactly 0; false asks for at least one that is not.
        bool silent;
    };
    const Case cases[] = {
        {"zero BPM", [](XmBuilder& xm) { xm.bpm = 0; }, true},
        {"speed 0", [](XmBuilder& xm) { xm.tempo = 0; }, true},
        {"no orders", [](XmBuilder& xm) { xm.songLength = 0; }, true},
        {"F00 on the first row",
         [](XmBuilder& xm) {
             // Turns the flag byte 0x83 into 0x9B, which announces an effect and a parameter after
             // the note and instrument. They are inserted at index 3, behind those two, and the
             // cell becomes 9B 31 01 0F 00: speed 0 on the very row that starts the note.
             xm.patterns[0].packed[0] |= 0x18,
                 xm.patterns[0].packed.insert(xm.patterns[0].packed.begin() + 3, {0x0F, 0x00});
         },
         true},
        {"an order naming a pattern the file lacks (255 empty patterns)",
         [](XmBuilder& xm) { xm.orders = {255}; }, true},
        // The pattern decoder then reads 65535 cells a row and eats the instrument headers.
        {"65535 channels", [](XmBuilder& xm) { xm.channels = 65535; }, true},
        {"huge BPM", [](XmBuilder& xm) { xm.bpm = 65535; }, false},
        {"a loop past the sample's end",
         [](XmBuilder& xm) {
             // The loop starts at byte 1600 of 2000 and claims 60000 more, so it begins inside the
             // data and ends far outside it.
             xm.instruments[0].samples[0].loopStart = 1600, xm.instruments[0].samples[0].loopLength = 60000;
         },
         false},
        {"a ping-pong loop past the end",
         [](XmBuilder& xm) {
             auto& s = xm.instruments[0].samples[0];
             // Byte 1998 is the last 16-bit sample, so at most one sample of this loop exists.
             s.type = 0x10 | 2, s.loopStart = 1998, s.loopLength = 4000;
         },
         false},
        {"truncated sample data", [](XmBuilder& xm) { xm.instruments[0].samples[0].data.resize(100); },
         false},
        {"an instrument the song lacks", [](XmBuilder& xm) { xm.patterns[0].packed[2] = 9; }, true},
        {"a note map past the samples",
         [](XmBuilder& xm) {
             // Sends all notes to sample 15, while the instrument has one sample, number 0.
             std::fill(std::begin(xm.instruments[0].noteMap), std::end(xm.instruments[0].noteMap), 15);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = BadModule(c.edit);
        const auto song = Load(bytes);
        ASSERT_TRUE(song);
        sound::Replayer r(*song);
        // Ten seconds in blocks the size an audio callback asks for: it returns, every time.
        int peak = 0;
        // 441000 / 1024 is 430 in whole numbers, so slightly under ten seconds are rendered.
        for (int block = 0; block < 10 * 44'100 / 1024; ++block) {
            for (std::int16_t v : Render(r, 1024)) peak = std::max(peak, std::abs(int(v)));
        }
        // 430 * 1024 = 440320 frames. Time has to go on for silent songs too, or a caller that
        // follows the song by its frame count would stand still.
        EXPECT_EQ(r.FramesPlayed(), 10 * 44'100 / 1024 * 1024);
        if (c.silent) {
            EXPECT_EQ(peak, 0);
        } else {
            EXPECT_GT(peak, 0);
        }
        // This goes backwards, from frame 440320 to 220500, so the replayer cannot get there by
        // just playing on.
        r.Seek(44'100 * 5);  // and seeking through it returns too
        EXPECT_EQ(r.FramesPlayed(), 44'100 * 5);
    }
}

}  // namespace
