// The module loader, the memory-file operations, the module-load operator and the tracker records.
#include "platform/res/resources.h"
#include "sound/module_song.h"
#include "sound/tracker.h"
#include "sound_fixture.h"
#include "xm_builder.h"

namespace {

// These are the record types handed to Run, which looks up the matching handler in the engine's
// registry. A record's parameters start two bytes after its type, so the first value in a Run list
// is p1.
constexpr int kModuleLoad = 137, kPatternHeader = 187;

// Goes through the same file operations as any other source, with the open callback handing out
// the whole vector as one span. A null result means the load failed, and a caller that passes
// `why` can then check the reason.
std::unique_ptr<sound::ModuleSong> Load(const std::vector<std::uint8_t>& bytes, std::string* why = nullptr,
                                        const sound::SampleLoader& loader = {}) {
    // The callback keeps a reference to `bytes`, not a copy. That holds because `ops` is used only
    // inside this call, while the caller's vector, even a temporary, is still alive.
    const sound::ModuleFileOps ops = sound::MemoryFileOps([&bytes](std::span<const std::uint8_t>* out) {
        *out = bytes;
        return true;
    });
    return sound::LoadModule(ops, "song.xm", loader, why);
}

// A module with one 2-row pattern and one instrument with one 8-bit sample.
XmBuilder Basic() {
    XmBuilder xm;
    // Each 0x80 is a packed cell with no fields, so four of them fill 2 rows of 2 channels.
    xm.patterns.push_back({2, {0x80, 0x80, 0x80, 0x80}});
    XmBuilder::Instrument inst;
    XmBuilder::Sample smp;
    smp.length = 4;
    // The running sums are 10, 0, 1, 3. Times 256 they give the 2560, 0, 256, 768 that the sample
    // test expects.
    smp.data = {10, 246, 1, 2};  // deltas 10, -10, 1, 2
    inst.samples.push_back(smp);
    xm.instruments.push_back(inst);
    return xm;
}

TEST(MemoryFile, ReadSeekTellStayInsideTheData) {
    const std::uint8_t data[5] = {1, 2, 3, 4, 5};
    sound::ModuleFile f{5, 0, data};
    std::uint8_t buf[8] = {};
    EXPECT_EQ(sound::MemoryRead(buf, 3, &f), 3);
    // Only 4 and 5 are left after the first read. They land at the start of `buf`, which is why
    // buf[1] is 5 below.
    EXPECT_EQ(sound::MemoryRead(buf, 8, &f), 2) << "a read is cut at the end";
    EXPECT_EQ(buf[1], 5);
    EXPECT_EQ(sound::MemoryRead(buf, 1, &f), 0);
    // Each seek starts where the one before ended, so the order of the rows matters. Mode 0 counts
    // from the start, 1 from the current position and 2 from the end: {1, 1} moves 2 to 3, and
    // {-1, 2} gives 5 - 1 = 4. Results are held to 0..5, so offset 100 stops at 5. An unknown mode
    // does not move to its offset.
    const struct {
        std::int64_t offset;
        int mode;
        std::int64_t position;
    } seeks[] = {{2, 0, 2}, {1, 1, 3}, {-1, 2, 4}, {100, 0, 5}, {-100, 1, 0}, {-9, 2, 0}, {3, 7, 0}};
    for (const auto& s : seeks) {
        sound::MemorySeek(&f, s.offset, s.mode);
        EXPECT_EQ(sound::MemoryTell(&f), s.position) << s.offset << " mode " << s.mode;
    }

    sound::ModuleFileOps installed =
        sound::MemoryFileOps([](std::span<const std::uint8_t>*) { return true; });
    // `installed` starts out complete, so the empty members checked below can only come from
    // InstallFileOps rejecting the incomplete set.
    sound::ModuleFileOps partial = installed;
    partial.tell = nullptr;
    sound::InstallFileOps(installed, partial);
    EXPECT_FALSE(installed.open || installed.close || installed.read || installed.seek || installed.tell)
        << "a set with an operation missing clears all five";
}

TEST(ModuleLoader, HeaderPatternsAndNotes) {
    XmBuilder xm = Basic();
    xm.songLength = 3;
    // The highest order is 3, so four patterns must exist although the builder holds two. Patterns
    // 2 and 3 are then made up with 64 rows each.
    xm.orders = {0, 3, 1};                                        // names patterns the file does not hold
    xm.patterns.push_back({3, {}});                               // packed size 0: empty rows
    // A first byte without the high bit is itself the note, and four more fields follow. With the
    // high bit set, the low bits say which fields follow: 0x8A has bits 1 and 3, so instrument and
    // effect but no note or volume. Cells run channel by channel within a row, so the third cell
    // is row 1, channel 0.
    xm.patterns[0].packed = {97,          200, 0x20, 0x0F, 0x06,  // full form: key-off, instrument above 128
                             0x80 | 0x0A, 130, 0x33,              // compressed: instrument 130, effect 3
                             0x80 | 0x01, 12,                     // note only
                             0x80};
    xm.tempo = 3, xm.bpm = 140, xm.restart = 1, xm.flags = 0;
    const auto song = Load(xm.Build());
    ASSERT_TRUE(song);
    EXPECT_EQ(song->songLength, 3);
    EXPECT_EQ(song->restart, 1);
    EXPECT_EQ(song->channels, 2);
    EXPECT_EQ(song->flags, 0);
    EXPECT_EQ(song->tempo, 3);
    EXPECT_EQ(song->bpm, 140);
    EXPECT_EQ(song->globalVolume, 64);
    ASSERT_EQ(song->patternCount, 4) << "1 + the highest pattern in the orders";
    EXPECT_EQ(song->patterns[1].rows, 3);
    EXPECT_EQ(song->patterns[2].rows, 64);
    EXPECT_EQ(song->patterns[3].rows, 64);
    // Five bytes per cell, 3 rows and 2 channels make 30 bytes, and all must be zero.
    EXPECT_EQ(std::count(song->patterns[1].notes.begin(), song->patterns[1].notes.end(), 0), 3 * 2 * 5);

    const std::uint8_t* n = song->Note(0, 0, 0);
    // Key-off 97 is stored as 255, and instrument 200 becomes 0 just as 130 does in the next cell.
    EXPECT_EQ(std::vector<int>(n, n + 5), (std::vector<int>{255, 0, 0x20, 0x0F, 0x06}));
    n = song->Note(0, 0, 1);
    EXPECT_EQ(std::vector<int>(n, n + 5), (std::vector<int>{0, 0, 0, 0x33, 0})) << "instrument 130 becomes 0";
    n = song->Note(0, 1, 0);
    EXPECT_EQ(n[0], 12);
    // Rows are numbered from 0, so row 2 is the first one outside this 2-row pattern. Callers of
    // Note must expect null for a bad row or pattern.
    EXPECT_EQ(song->Note(0, 2, 0), nullptr);
    EXPECT_EQ(song->Note(9, 0, 0), nullptr);
}

TEST(ModuleLoader, SampleWidthsLoopsAndGuards) {
    XmBuilder xm = Basic();
    std::vector<int> pcm(1000);
    // Neighbours differ by 977, or by -59023 where the modulo wraps. The latter does not fit in 16
    // bits, so decoding gives the right values only if the running sum wraps too.
    for (int i = 0; i < 1000; ++i) pcm[i] = (i * 977) % 60000 - 30000;  // deltas wrap around 16 bits
    XmBuilder::Sample wide;
    wide.type = 0x10 | 1;  // 16-bit, forward loop
    // The file counts these in bytes even for 16-bit data. The loaded sample counts in samples, so
    // 2000, 200 and 1000 become 1000, 100 and 500.
    wide.length = 2000, wide.loopStart = 200, wide.loopLength = 1000;
    wide.data = Delta16(pcm);
    XmBuilder::Sample pong = wide;
    pong.type = 0x10 | 2;
    // The type still asks for a forward loop. The zero length alone must turn it off and make the
    // loop cover the whole sample.
    XmBuilder::Sample zeroLoop = wide;
    zeroLoop.loopLength = 0;
    xm.instruments[0].samples.push_back(wide);
    xm.instruments[0].samples.push_back(pong);
    xm.instruments[0].samples.push_back(zeroLoop);
    const auto song = Load(xm.Build());
    ASSERT_TRUE(song);
    const sound::ModuleInstrument& inst = song->instruments[0];
    ASSERT_EQ(inst.sampleCount, 4);

    const sound::ModuleSample& eight = inst.Sample(0);  // no loop: loop over the whole sample
    EXPECT_EQ(eight.loopMode, sound::kLoopNone);
    EXPECT_EQ(eight.loopStart, 0u);
    EXPECT_EQ(eight.loopLength, 4u);
    EXPECT_EQ(std::vector<int>(eight.data.begin(), eight.data.begin() + 4),
              (std::vector<int>{2560, 0, 256, 768}))
        << "deltas summed, then x 256";

    const sound::ModuleSample& fwd = inst.Sample(1);
    EXPECT_EQ(fwd.length, 1000u);
    EXPECT_EQ(fwd.loopStart, 100u);
    EXPECT_EQ(fwd.loopLength, 500u);
    EXPECT_EQ(fwd.bits, 16);
    // The buffer holds 8 samples more than the length, which leaves room for a guard even when a
    // loop ends at the last sample.
    ASSERT_EQ(fwd.data.size(), 1008u);
    for (int i = 0; i < 1000; ++i) {
        // The loop ends at 100 + 500 = 600, and the guard replaces the decoded value there, so
        // this index is checked separately below.
        if (i != 600) {
            ASSERT_EQ(fwd.data[i], static_cast<std::int16_t>(pcm[i])) << i;
        }
    }
    EXPECT_EQ(fwd.data[600], fwd.data[100]) << "forward guard: the loop start repeats after the loop";
    // A ping-pong loop turns round at its end, so its guard repeats the last loop sample instead
    // of the first.
    EXPECT_EQ(inst.Sample(2).data[600], inst.Sample(2).data[599]) << "ping-pong guard";
    EXPECT_EQ(inst.Sample(2).loopMode, sound::kLoopPingPong);
    EXPECT_EQ(inst.Sample(3).loopMode, sound::kLoopNone);
    EXPECT_EQ(inst.Sample(3).loopLength, 1000u);
    EXPECT_EQ(inst.Sample(4).length, 0u) << "references past the count are the empty sample";

    // Neither Basic nor this test sets these fields, so the expected values depend on the defaults
    // in XmBuilder.
    EXPECT_EQ(inst.fadeout, 600u);
    EXPECT_EQ(inst.vibratoType, 1);
    EXPECT_EQ(inst.vibratoRate, 4);
}

TEST(ModuleLoader, EnvelopesWithTooFewOrTooManyPoints) {
    XmBuilder xm = Basic();
    xm.instruments.push_back(xm.instruments[0]);
    xm.instruments[0].volumeCount = 1;
    // A type other than 0 is needed here, or the check for 0 would pass even if the loader left
    // the envelope alone.
    xm.instruments[0].volumeType = 7;
    xm.instruments[1].volumeCount = 200;
    const auto song = Load(xm.Build());
    ASSERT_TRUE(song);
    EXPECT_EQ(song->instruments[0].volume.type, 0) << "fewer than 2 points: off";
    EXPECT_EQ(song->instruments[1].volume.count, 12) << "never more points than are stored";
    // Cutting the point count must not switch the envelope off, unlike the case with too few
    // points.
    EXPECT_EQ(song->instruments[1].volume.type, 1);
}

TEST(ModuleLoader, FailuresAndHostileSizes) {
    std::string why;
    XmBuilder xm = Basic();
    // One character differs and the length stays at 17, so the header fields after it keep their
    // places and only the comparison can fail.
    xm.magic = "Extended Module; ";
    EXPECT_FALSE(Load(xm.Build(), &why));
    EXPECT_NE(why.find("Extended Module"), std::string::npos);

    xm = Basic();
    xm.instruments[0].declaredSamples = 17;
    EXPECT_FALSE(Load(xm.Build(), &why));
    EXPECT_NE(why.find("17 samples"), std::string::npos);

    xm = Basic();
    // 65535 rows x 65535 channels x 5 bytes is 21,474,181,125, which does not fit in 32 bits. The
    // size has to be worked out in a wider type for the refusal to work.
    xm.channels = 65535;
    xm.patterns[0].rows = 65535;
    EXPECT_FALSE(Load(xm.Build(), &why)) << "a 21 GB pattern is refused, not allocated";
    EXPECT_NE(why.find("memory"), std::string::npos);

    xm = Basic();
    // This lies 16 below 2^32, so even a small amount of padding added in 32 bits could wrap to a
    // tiny buffer size.
    xm.instruments[0].samples[0].length = 0xFFFFFFF0u;
    xm.instruments[0].samples[0].loopStart = 0xFFFFFF00u;
    xm.instruments[0].samples[0].type = 1;
    EXPECT_FALSE(Load(xm.Build(), &why));

    xm = Basic();  // a loop far past the data: no guard written outside the buffer
    xm.instruments[0].samples[0].type = 2;
    // The loop end is 0xFFFFFFFE, which is -2 as a signed 32-bit number, while the sample has only
    // 4 bytes. A signed bounds check would let it through.
    xm.instruments[0].samples[0].loopStart = 0x7FFFFFFF;
    xm.instruments[0].samples[0].loopLength = 0x7FFFFFFF;
    EXPECT_TRUE(Load(xm.Build()));

    EXPECT_FALSE(Load({}, &why));
}

TEST(ModuleLoader, TruncatedModulesZeroFill) {
    XmBuilder xm = Basic();
    XmBuilder::Sample wide;
    wide.type = 0x10;
    wide.length = 200;
    wide.data = Delta16(std::vector<int>(100, 1234));  // 1234, then 99 zero deltas
    xm.instruments[0].samples.push_back(wide);
    const std::vector<std::uint8_t> whole = xm.Build();
    // The result is ignored on purpose, since either outcome is allowed. The loop starts at 0
    // bytes and stops one short of the whole module.
    for (std::size_t size = 0; size < whole.size(); ++size) {  // every prefix loads or fails cleanly
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + size);
        Load(cut);
    }
    // The cut is shorter than the 200 bytes of the last sample, so its first delta survives. Zero
    // deltas after it hold the sum at 1234, and the declared length stays 100.
    const auto song = Load(std::vector<std::uint8_t>(whole.begin(), whole.end() - 150));
    ASSERT_TRUE(song);
    const sound::ModuleSample& s = song->instruments[0].Sample(1);
    EXPECT_EQ(s.length, 100u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(s.data[i], 1234) << "missing deltas read as 0";
}

// A pattern that the end of the file cuts: the cells read hold their notes (a cell cut inside keeps
// the fields before the end), every later cell of the rows it claims is empty.
TEST(ModuleLoader, PatternCutByTheEndOfTheFileKeepsItsRowsAndReadsZeros) {
    XmBuilder xm = Basic();
    // Without instruments nothing follows the pattern data, so the file ends inside the pattern.
    xm.instruments.clear();
    // The ten bytes hold one full cell, then 0x83 with note and instrument, then 0x87, which
    // promises three fields but gets only the note 60.
    xm.patterns = {{256, {49, 1, 2, 3, 4, 0x83, 50, 7, 0x87, 60}}};
    const auto song = Load(xm.Build());
    ASSERT_TRUE(song);
    ASSERT_EQ(song->patternCount, 1);
    ASSERT_EQ(song->patterns[0].rows, 256);
    const std::uint8_t want[3][5] = {{49, 1, 2, 3, 4}, {50, 7, 0, 0, 0}, {60, 0, 0, 0, 0}};
    int nonZero = 0;
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < song->channels; ++c) {
            const std::uint8_t* note = song->Note(0, r, c);
            ASSERT_TRUE(note);
            const int cell = r * song->channels + c;
            for (int f = 0; f < 5; ++f) {
                ASSERT_EQ(note[f], cell < 3 ? want[cell][f] : 0) << "row " << r << " channel " << c << " field " << f;
                nonZero += note[f] != 0;
            }
        }
    // The three cells contribute 5 + 2 + 1 fields.
    EXPECT_EQ(nonZero, 8);
}

class ModuleLoadTest : public SoundTest {
  protected:
    // The engine gets a plain pointer to the fixture's own table, so `resources` must outlive
    // every Run. A second call in one test has to take the place of the first module.
    void UseModule(std::vector<std::uint8_t> bytes) {
        resources.AddCopy(res::kTrackerModule, std::move(bytes));
        engine->resources = &resources;
    }
    res::Resources resources;
};

TEST_F(ModuleLoadTest, SamplesFromTheBank) {
    XmBuilder xm = Basic();
    XmBuilder::Sample wide;
    wide.type = 0x10 | 1;
    wide.length = 8, wide.loopStart = 0, wide.loopLength = 8;
    // Decoded from the file these would all be 9, so they cannot be mistaken for the bank values
    // expected below.
    wide.data = Delta16({9, 9, 9, 9});
    xm.instruments[0].samples.push_back(wide);
    xm.instruments.push_back(xm.instruments[0]);
    // The second instrument keeps only the 8-bit sample, enough to show which slot it reads.
    xm.instruments.back().samples.resize(1);
    UseModule(xm.Build());

    // In memory the slot begins with the bytes 02 01 FD FF, low byte first. Read as signed bytes
    // these are 2, 1, -3 and -1, which explains the 8-bit expectations.
    SetSamples({0x0102, -3, 0x7F00, 5, 6});
    Run(173, {1});  // StoreSample
    SetSamples({77, 77});
    Run(173, {2});
    // With p1 = 1 the sample data comes from the bank. Slots must therefore be stored before the
    // load, and instrument n reads slot n + 1.
    Run(kModuleLoad, {1});
    ASSERT_TRUE(s().song);
    EXPECT_TRUE(s().song->samplesFromBank);
    const sound::ModuleInstrument& first = s().song->instruments[0];
    // The 8-bit sample takes the first 4 bytes of slot 1 as signed bytes x 256, not delta-decoded.
    EXPECT_EQ(std::vector<int>(first.Sample(0).data.begin(), first.Sample(0).data.begin() + 4),
              (std::vector<int>{0x0200, 0x0100, -3 * 256, -1 * 256}));
    // The 16-bit sample takes slot 1 as plain PCM; both samples start at the slot's first byte.
    EXPECT_EQ(std::vector<int>(first.Sample(1).data.begin(), first.Sample(1).data.begin() + 3),
              (std::vector<int>{0x0102, -3, 0x7F00}));
    EXPECT_EQ(s().song->instruments[1].Sample(0).data[0], 77 * 256) << "instrument 1 reads slot 2";
}

TEST_F(ModuleLoadTest, FailureShowsTheMessageAndLeavesNoSong) {
    UseModule(Basic().Build());
    Run(kModuleLoad, {2});
    EXPECT_FALSE(s().song);
    ASSERT_EQ(e().messages.shown.size(), 1u) << "no song after the record: the message";
    e().messages.shown.clear();
    Run(kModuleLoad, {0});
    ASSERT_TRUE(s().song);
    EXPECT_TRUE(e().messages.shown.empty());
    // The message depends on whether a song exists after the record, not on whether this record
    // loaded one. The earlier song stays, so nothing is shown, and the list is not cleared before
    // the count of 1 further down.
    Run(kModuleLoad, {2});
    EXPECT_TRUE(s().song) << "any other p1 loads nothing";

    XmBuilder bad = Basic();
    bad.magic = "Extended Module  ";
    UseModule(bad.Build());
    Run(kModuleLoad, {0});
    // A failed load also drops the song that was playing before it, unlike a p1 that loads
    // nothing.
    EXPECT_FALSE(s().song);
    ASSERT_EQ(e().messages.shown.size(), 1u);
    EXPECT_EQ(e().messages.shown[0].caption, "_");
    EXPECT_EQ(e().messages.shown[0].text, "loadxm failed");

    engine->resources = nullptr;  // nothing to open
    Run(kModuleLoad, {1});
    // The list still holds the message from the bad module, so this failure adds the second.
    EXPECT_EQ(e().messages.shown.size(), 2u);
}

TEST_F(ModuleLoadTest, TheEmbeddedSongLoads) {
    engine->resources = &res::EmbeddedResources();
    Run(kModuleLoad, {0});
    ASSERT_TRUE(s().song);
    EXPECT_EQ(s().song->channels, 16);
    EXPECT_EQ(s().song->instruments.size(), 8u);
    EXPECT_EQ(s().song->instruments[1].Sample(0).bits, 16);
}

// Pattern header records resize the run of row records after them in both images.
class PatternHeaderTest : public SoundTest {
  protected:
    // Reads the type of the first eight records, 256 bytes apart. That is two more than Layout
    // writes, so records pushed back by growth stay visible.
    std::vector<int> Types(const std::uint8_t* image) {
        std::vector<int> types;
        for (int at = 0; at < 8 * 256; at += 256) types.push_back(project::ReadInt16(image, at));
        return types;
    }
    void Layout(std::uint8_t* image) {
        // 187 is the header, and both 188 and 189 count as rows of its run. 190 is the first
        // record after the run and must move, not be overwritten.
        const int types[] = {1, 187, 188, 189, 190, 33};
        for (int i = 0; i < 6; ++i) project::WriteInt16(image, i * 256, types[i]);
        project::WriteInt16(image, 5 * 256 + 2, 4242);  // a parameter that must move with its record
    }
};

TEST_F(PatternHeaderTest, GrowsAndShrinksTheRunInBothImages) {
    // The layout goes into the master image before the frame begins, so that the current image
    // starts with the same records. Run then rewrites only record 1, which is the header already.
    Layout(engine->project.Master());
    engine->project.BeginFrame();
    Run(kPatternHeader, {3, 0, 11, 22});  // p1 + 1 = 4 rows
    EXPECT_EQ(s().patternSettings[0], 11);
    EXPECT_EQ(s().patternSettings[1], 22);
    std::vector<int> current = Types(engine->project.Current());
    // The two existing rows stay as they are, and the two missing ones are added behind them as
    // type 188.
    EXPECT_EQ(current, (std::vector<int>{1, 187, 188, 189, 188, 188, 190, 33}));
    engine->project.EndFrame();
    EXPECT_EQ(Types(engine->project.Master()), (std::vector<int>{1, 187, 188, 189, 188, 188, 190, 33}));
    // The last record moved from index 5 to 7, and its parameter came along with it.
    EXPECT_EQ(project::ReadInt16(engine->project.Master(), 7 * 256 + 2), 4242);

    engine->project.BeginFrame();
    Run(kPatternHeader, {3, 0, 11, 22});
    EXPECT_EQ(Types(engine->project.Current()), current) << "already the right size: nothing moves";
    Run(kPatternHeader, {0, 0, 0, 0});  // one row
    EXPECT_EQ(Types(engine->project.Current()), (std::vector<int>{1, 187, 188, 190, 33, 0, 0, 0}));
    // p1 + 1 is -99, which counts as no rows at all. The header stays, and the freed space at the
    // end is filled with zeros.
    Run(kPatternHeader, {-100, 0, 0, 0});
    EXPECT_EQ(Types(engine->project.Current()), (std::vector<int>{1, 187, 190, 33, 0, 0, 0, 0}));
    engine->project.EndFrame();
}

TEST_F(PatternHeaderTest, NeverWritesOutsideTheImage) {
    std::uint8_t* image = engine->project.Master();
    // Offset of the last whole record in the image; a row written after it would be out of bounds.
    const std::int32_t last = project::kImageSize - 256;
    project::WriteInt16(image, last, 187);
    EXPECT_FALSE(sound::ResizePatternRun(image, last, 10)) << "no room after the last record";
    project::WriteInt16(image, last - 256, 187);
    EXPECT_TRUE(sound::ResizePatternRun(image, last - 256, 32767));
    EXPECT_EQ(project::ReadInt16(image, last), 188) << "grows only up to the end of the image";
    Layout(image);
    // From record 1 the run now fills the rest of the image, and the records that followed it are
    // pushed off the end.
    EXPECT_TRUE(sound::ResizePatternRun(image, 256, 32767));
    EXPECT_EQ(project::ReadInt16(image, last), 188);
    // An offset before the image or just past it is refused, so a caller can rely on the result
    // instead of checking the range first.
    EXPECT_FALSE(sound::ResizePatternRun(image, -256, 3));
    EXPECT_FALSE(sound::ResizePatternRun(image, project::kImageSize, 3));
}

}  // namespace
