/*
 * Checks the assembler that turns project text into records of bytes, the disassembler that turns
 * them back, and the loading of project files with their includes. Layout tests send text through
 * Asm and read the bytes with At16; error tests compare the line, the column and part of the
 * message that Assemble reports. The round-trip tests go from bytes to text and back and demand
 * identical bytes, partly on random blobs from fixed seeds. The include tests write their files
 * into a fresh folder made by TempDir.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "project/record_store.h"
#include "project/text_format.h"

using namespace project;

namespace {

// For text that must assemble. A function that returns a value cannot use ASSERT_TRUE, so a
// failure is recorded and the blob is returned as it stands; tests that index into it rely on
// their text being valid.
std::vector<std::uint8_t> Asm(const std::string& text) {
    std::vector<std::uint8_t> blob;
    TextError error;
    EXPECT_TRUE(Assemble(text, "t.proj", &blob, &error)) << error.Format();
    return blob;
}

// For text that must be refused. The blob starts with one marker byte, so the second check shows
// that a failed Assemble leaves the caller's output as it was.
TextError AsmError(const std::string& text) {
    std::vector<std::uint8_t> blob = {0xAB};
    TextError error;
    EXPECT_FALSE(Assemble(text, "bad.proj", &blob, &error)) << text;
    EXPECT_EQ(blob, std::vector<std::uint8_t>{0xAB}) << "nothing is written on error";
    return error;
}

std::int16_t At16(const std::vector<std::uint8_t>& b, size_t offset) {
    // Low byte first. The two bytes are joined as an int, and the cast back to 16 bits brings in
    // the sign: FF FF is 65535 before the cast and -1 after it.
    return static_cast<std::int16_t>(b[offset] | b[offset + 1] << 8);
}

// Takes the first fenced block after the heading. The search wants three backticks directly
// followed by a newline, so the opening fence in the document must carry no language tag; the 4
// steps over those four characters.
std::string DocExample() {
    std::ifstream in(std::string(OPDEMO_SOURCE_DIR) + "/docs/project-format.md");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string doc = ss.str();
    const size_t section = doc.find("## A complete example");
    const size_t begin = doc.find("```\n", section) + 4;
    const size_t end = doc.find("```", begin);
    return doc.substr(begin, end - begin);
}

}  // namespace

// Pins the record layout: the type is in bytes 0 and 1, pN at byte 2N, wN at byte 4N and bN at
// byte N. So p110 ends at byte 221, and b222 is the first byte behind the numbered parameters.
TEST(TextFormat, FieldsLandAtTheirBytes) {
    const auto b = Asm(
        "ProjectHeader \"Title \\\"x\\\"\" 490 0 999\n"
        "  SceneCall scene=7 windowed=1 start=-5 length=0xFFFF p20=32767 p110=-32768 # comment\n"
        "op9 w3=0xFF8040C0 b222=7 b255=0x80\n");
    // Three records of 256 bytes, and one zero byte that the assembler adds at the end; the last
    // check of this test reads it.
    ASSERT_EQ(b.size(), 3u * 256 + 1);
    EXPECT_EQ(At16(b, 0), 1);
    EXPECT_EQ(At16(b, 2), 490);
    EXPECT_EQ(At16(b, 6), 999);
    // Read as a C string from byte 223, so the comparison also needs a zero right after the title.
    // The escaped quotes are stored without their backslashes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[223])), "Title \"x\"");
    const size_t call = 256;
    EXPECT_EQ(At16(b, call), 31);
    EXPECT_EQ(At16(b, call + 2), 7);
    EXPECT_EQ(At16(b, call + 4), 1);
    EXPECT_EQ(At16(b, call + 6), -5);
    // length=0xFFFF is accepted as a 16-bit pattern and reads back as -1, whereas the decimal
    // 32768 is refused in the error test below.
    EXPECT_EQ(At16(b, call + 10), -1);
    EXPECT_EQ(At16(b, call + 40), 32767);
    EXPECT_EQ(At16(b, call + 220), -32768);
    const size_t raw = 512;
    EXPECT_EQ(At16(b, raw), 9);
    // w3 begins at byte 12 with its lowest byte: 0xFF8040C0 puts C0 at 12 and FF at 15.
    EXPECT_EQ(b[raw + 12], 0xC0);
    EXPECT_EQ(b[raw + 15], 0xFF);
    EXPECT_EQ(b[raw + 222], 7);
    EXPECT_EQ(b[raw + 255], 0x80);
    EXPECT_EQ(b.back(), 0);
}

TEST(TextFormat, LabelsResolveToSceneNumbersForwardAndBackward) {
    const auto b = Asm(
        "ProjectHeader\n"
        "SceneCall @b\n"
        "RootSceneBegin\n"  // not counted as a scene
        "SceneBegin @a\n"
        "SceneBegin\n"
        "SceneBegin @b\n"
        "SceneCall scene=@a\n");
    // SceneBegin records are numbered from 1 in the order they appear, with or without a label: @a
    // is 1, the unnamed one 2 and @b 3. This call stands before @b is defined, so labels can be
    // resolved only once the rest of the text is read.
    EXPECT_EQ(At16(b, 256 + 2), 3);
    EXPECT_EQ(At16(b, 6 * 256 + 2), 1);
}

TEST(TextFormat, ShaderBlocksAreStoredWithCrLf) {
    const auto b = Asm("ShaderSource 5 <<END\n//vs:a\r\n  //ps:b\n\nEND\nProjectEnd\n");
    // A shader record is 65,792 bytes long, 257 times a plain record, so the record after it
    // starts there and not at 256.
    ASSERT_EQ(b.size(), 65'792u + 256 + 1);
    EXPECT_EQ(At16(b, 0), 225);
    EXPECT_EQ(At16(b, 2), 5);
    const std::string text(reinterpret_cast<const char*>(&b[4]));
    // The lines of the block are joined with CR LF, whichever ending they had, and the line break
    // before END is not part of the text. The final CR LF comes from the blank third line; without
    // that line the text would end at "b". Leading spaces are kept.
    EXPECT_EQ(text, "//vs:a\r\n  //ps:b\r\n");
    EXPECT_EQ(At16(b, 65'792), 33);
    // An empty block (text or hex) leaves the text area zero.
    for (const char* empty : {"ShaderSource 5 <<END\nEND\n", "ShaderSource 5 hex<<END\nEND\n"}) {
        const auto e = Asm(empty);
        ASSERT_EQ(e.size(), 65'792u + 1) << empty;
        EXPECT_EQ(At16(e, 0), 225);
        // Starts at byte 4, behind the type and the slot number.
        EXPECT_TRUE(std::all_of(e.begin() + 4, e.begin() + 65'792, [](std::uint8_t x) { return x == 0; }))
            << empty;
    }
}

// Lines and columns count from 1, and the column is that of the offending word: in "SceneCall 1
// scene=2" it is 13, where the second scene begins. A positional value, a name and a pN that mean
// the same parameter collide, as red and p6 do for ColourRect.
TEST(TextFormat, ErrorsNameTheLineAndColumn) {
    struct Case {
        const char* text;
        int line, column;
        const char* message;
    } cases[] = {
        {"Nope 1", 1, 1, "unknown operator 'Nope'"},
        {"ProjectHeader\nSceneCall 32768", 2, 11, "outside the 16-bit range"},
        {"ProjectHeader\nSceneCall 0x10000", 2, 11, "outside the 16-bit range"},
        {"SceneCall lenght=3", 1, 11, "unknown parameter 'lenght' for SceneCall"},
        {"SceneCall 1 scene=2", 1, 13, "scene given twice"},
        {"ColourRect red=1 p6=2", 1, 18, "red given twice"},
        {"SceneCall 1 2 3 4 5 p4=1", 1, 21, "p4 given twice"},
        {"SceneCall x", 1, 11, "unknown name 'x'"},
        {"SceneCall 1+", 1, 12, "expected a value after the sign"},
        {"SceneCall 1.5", 1, 11, "expected an integer, got '1.5'"},
        {"  MeshTorsu 1", 1, 3, "unknown operator 'MeshTorsu' (did you mean 'MeshTorus'?)"},
        {"scenecall 1", 1, 1, "(did you mean 'SceneCall'?)"},
        {"SceneCall lenght=3", 1, 11, "(did you mean 'length'?)"},
        {"SceneCall untill=3", 1, 11, "(did you mean 'until'?)"},
        {"SceneCall @nowhere", 1, 11, "unknown scene label @nowhere"},
        {"SceneBegin @title\nSceneCall @titel", 2, 11, "unknown scene label @titel (did you mean '@title'?)"},
        {"SceneBegin @a\nSceneBegin @a", 2, 12, "defined twice"},
        {"ProjectHeader \"0123456789012345678901234567890123\"", 1, 15, "at most 31 fit"},
        {"ProjectHeader \"abc", 1, 15, "unterminated string"},
        {"ProjectHeader \"a\\x00\"", 1, 15, "zero byte"},
        {"ProjectHeader w64=1", 1, 15, "outside the record"},
        // Indices too large for an int are outside too (not wrapped round to a small or negative one).
        {"ProjectHeader w1073741824=1", 1, 15, "outside the record"},
        {"ProjectHeader w000000000001024819115206086=6", 1, 15, "outside the record"},
        {"ProjectHeader b2147483648=1", 1, 15, "outside the record"},
        {"ProjectHeader b4294967296=1", 1, 15, "outside the record"},
        {"ProjectHeader p111=1", 1, 15, "unknown parameter"},
        {"ShaderSource 1 <<END\nabc\n", 1, 16, "no closing line 'END'"},
        {"SceneBegin <<END\nEND", 1, 12, "only ShaderSource records take a block"},
        {"ShaderSource 1 hex<<D\n0g\nD", 2, 2, "expected a hex digit"},
        {".tail\nProjectEnd", 2, 1, "nothing may follow"},
    };
    // The index cases are chosen at the edges: w64 would start at byte 256, the first one past the
    // record, and w1073741824 would start at byte 2^32, which 32-bit arithmetic turns into 0, the
    // record's type.
    for (const Case& c : cases) {
        const TextError e = AsmError(c.text);
        EXPECT_EQ(e.file, "bad.proj");
        EXPECT_EQ(e.line, c.line) << c.text << " -> " << e.Format();
        EXPECT_EQ(e.column, c.column) << c.text << " -> " << e.Format();
        // Only a telling part of each message is compared, so the rest of the wording can change
        // without touching the table.
        EXPECT_NE(e.message.find(c.message), std::string::npos) << c.text << " -> " << e.Format();
    }
}

TEST(TextFormat, DocumentedExampleRoundTrips) {
    const std::string example = DocExample();
    // Stops here if the extraction found some other text, because the round trip alone could pass
    // on it.
    ASSERT_NE(example.find("ProjectHeader"), std::string::npos);
    const auto blob = Asm(example);
    const std::string text = Disassemble(blob);
    // Bytes are compared and not text, since the disassembler writes its own layout and labels.
    EXPECT_EQ(Asm(text), blob);
    // The blob keeps scene numbers and no label names, so the disassembler makes labels up from
    // the number.
    EXPECT_NE(text.find("SceneCall scene=@scene2"), std::string::npos) << text;
    EXPECT_NE(text.find("<<HLSL\n//vs:vs_main\n"), std::string::npos) << text;
}

TEST(TextFormat, AnyBlobDisassemblesToTextThatReassemblesByteIdentical) {
    // With a fixed seed this generator gives the same sequence on every run, so the round number
    // in a failure message is enough to repeat the case.
    std::mt19937 rng(1234);
    auto byte = [&] { return static_cast<std::uint8_t>(rng() & 0xFF); };
    for (int round = 0; round < 60; ++round) {
        std::vector<std::uint8_t> blob;
        const int records = rng() % 6;
        for (int r = 0; r < records; ++r) {
            const int choice = rng() % 8;
            // Half of the records get a type from 0 to 245. The rest favour the special cases: one
            // in eight is a shader record, one in eight has any 16-bit type, including negative
            // ones and those beyond the table, and two in eight are SceneCall, whose scene numbers
            // the disassembler may write as labels.
            int type = choice < 4 ? int(rng() % 246) : choice == 4 ? 225 : choice == 5 ? int(rng() % 65536) - 32768 : 31;
            if (type == 0) type = 2;
            // Must agree with the sizes the disassembler steps by; otherwise the records that
            // follow would be read from the wrong bytes and the chosen types would not be tested.
            const size_t size = type == 225 ? 65'792 : 256;
            const size_t at = blob.size();
            blob.resize(at + size, 0);
            // Low byte first, and the masks also suit negative types: -2 is stored as FE FF.
            blob[at] = type & 0xFF;
            blob[at + 1] = (type >> 8) & 0xFF;
            const int mode = rng() % 3;  // all random, sparse, or text-like
            // Starts at 2 to leave the type alone. In text-like mode a shader record is filled up
            // to byte 299 and the rest stays zero, so its text has an end.
            for (size_t i = 2; i < (type == 225 && mode == 2 ? 300 : size); ++i) {
                if (mode == 0 || (mode == 1 && rng() % 16 == 0)) blob[at + i] = byte();
                // The set holds seven characters, so the index never reaches the terminating zero.
                // It gives lone CRs and LFs as well as pairs; a text block, stored with CR LF
                // between its lines, would not give a lone LF back, so the disassembler needs
                // another way to write it.
                if (mode == 2) blob[at + i] = type == 225 && i >= 4 ? "ab\r\n \t;"[rng() % 7] : 0;
            }
        }
        const int tail = rng() % 4;  // the usual zero, nothing, junk, or a cut record
        if (tail == 0) blob.push_back(0);
        // The loop runs down to and including 0, so it adds one to five bytes.
        if (tail == 2) for (int i = rng() % 5; i >= 0; --i) blob.push_back(byte());
        if (tail == 3) for (int i = 0; i < 100; ++i) blob.push_back(byte());
        const std::string text = Disassemble(blob);
        std::vector<std::uint8_t> again;
        TextError error;
        // Assemble must accept whatever Disassemble wrote. A shader record can make the text very
        // long, so the message shows its first 2000 characters.
        ASSERT_TRUE(Assemble(text, "dis.proj", &again, &error)) << error.Format() << "\n" << text.substr(0, 2000);
        ASSERT_EQ(again, blob) << "round " << round;
    }
}

// The same project loaded as text and as an assembled blob must give the same bytes, and errors
// must name the file.
TEST(TextFormat, ProjectFilesAreTextOrBlob) {
    const std::string dir = testing::TempDir();
    const std::string text = dir + "/p.proj", bin = dir + "/p.bin";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(text) << "ProjectHeader \"x\"\nProjectEnd\n";
    std::vector<std::uint8_t> fromText, fromBlob;
    std::string error;
    ASSERT_TRUE(LoadProjectFile(text, &fromText, &error)) << error;
    ASSERT_TRUE(WriteWholeFile(bin, fromText, &error));
    ASSERT_TRUE(LoadProjectFile(bin, &fromBlob, &error)) << error;
    EXPECT_EQ(fromText, fromBlob);
    EXPECT_FALSE(LoadProjectFile(dir + "/missing.proj", &fromBlob, &error));
    EXPECT_NE(error.find("missing.proj"), std::string::npos);
    std::ofstream(text) << "ProjectHeader\nBogus\n";
    EXPECT_FALSE(LoadProjectFile(text, &fromBlob, &error));
    // For text that does not assemble, the error has the form file:line:column: message. It is
    // searched for and not compared whole, because the temporary folder stands in front of the
    // name.
    EXPECT_NE(error.find("p.proj:2:1: unknown operator 'Bogus'"), std::string::npos) << error;
}

TEST(TextFormat, SourceMapNamesEachRecordsLineAndValueSpans) {
    const std::string text =
        "ProjectHeader \"demo\"\n"
        "# a comment\n"
        "SceneBegin @intro screen=1\n"
        "  ColourRect 0 0 width=-50 red=0x7F\n"
        "ShaderSource slot=2 <<HLSL\n"
        "float4 main() : COLOR { return 0; }\n"
        "HLSL\n"
        "ProjectEnd\n";
    std::vector<std::uint8_t> blob;
    TextError error;
    SourceMap map;
    ASSERT_TRUE(Assemble(text, "m.proj", &blob, &error, nullptr, &map)) << error.Format();
    ASSERT_EQ(map.files, std::vector<std::string>{"m.proj"});
    // The comment line gives no record, and the shader block with its three lines gives one.
    ASSERT_EQ(map.records.size(), 5u);
    const RecordSource& rect = map.records[2];
    EXPECT_EQ(rect.offset, 2u * kRecordSize);
    EXPECT_EQ(rect.type, 4);
    EXPECT_EQ(rect.line, 4);
    EXPECT_EQ(rect.column, 3);
    // Positional values, a named one (the value after '=') and a hex one, each as written.
    const std::string lineText = "  ColourRect 0 0 width=-50 red=0x7F";
    struct Span { int param, column; const char* value; };
    // Parameter number, column and text as written. For a named value the column is that of the
    // value: width starts at 18, its = is at 23 and -50 at 24.
    for (Span s : {Span{1, 14, "0"}, Span{2, 16, "0"}, Span{4, 24, "-50"}, Span{6, 32, "0x7F"}}) {
        const FieldSource* f = rect.Param(s.param);
        ASSERT_NE(f, nullptr) << "p" << s.param;
        EXPECT_EQ(f->line, 4);
        EXPECT_EQ(f->column, s.column) << "p" << s.param;
        // Columns count from 1 and substr from 0, hence the minus one.
        EXPECT_EQ(lineText.substr(f->column - 1, f->length), s.value) << "p" << s.param;
    }
    // A parameter the line does not give has no span, so callers must be ready for a null pointer.
    EXPECT_EQ(rect.Param(3), nullptr);
    EXPECT_EQ(map.records[3].blockLine, 6);
    // Any byte inside a record leads to its line, here byte 17 of the third record. An offset
    // behind the last record gives an empty string.
    EXPECT_EQ(map.Where(2 * kRecordSize + 17), "m.proj:4");
    EXPECT_EQ(map.Where(static_cast<std::uint32_t>(blob.size()) + 10), "");
    const std::uint32_t shaderEnd = map.records[4].offset;
    // The shader record starts at 768 and the next one at 66,560, so byte 66,559 must still belong
    // to the shader.
    EXPECT_EQ(map.RecordAt(shaderEnd - 1), &map.records[3]) << "a shader record spans its whole size";
}

namespace {

// p`param` of the first record of `text`.
int FirstParam(const std::string& text, int param) {
    const auto b = Asm(text);
    // Tempo and const lines make no record, so the record read here is the first one after them.
    // The fallback lies outside 16 bits and therefore cannot equal an expected frame.
    return b.size() >= kRecordSize ? At16(b, 2 * param) : -99999;
}

}  // namespace

// There are 60 frames in a second, so a beat at 125 BPM takes 3600 / 125 = 28.8 frames. A time is
// the origin plus its whole bars, beats and rows, rounded once at the end: 5.1.1 is 4 * 115.2 =
// 460.8, which gives 461, and with origin 2.4 it is 463.2, which gives 463. Speed sets the ticks
// per row, so speed 3 halves both row and beat.
TEST(TextFormat, MusicalTimesAndSecondsAssembleToFrames) {
    // At 125 BPM, speed 6: a row is 7.2 frames, a beat 28.8, a bar 115.2.
    const std::string song = "tempo bpm=125 speed=6\n";
    struct Case {
        std::string text;
        int param;
        int frames;
    } cases[] = {
        {song + "SceneCall start=1.1.1", 3, 0},          // bar 1 beat 1 is the origin
        {song + "SceneCall start=1.1.2", 3, 7},          // 7.2
        {song + "SceneCall start=1.2.1", 3, 29},         // 28.8
        {song + "SceneCall start=5.1.1", 3, 461},        // 460.8
        {song + "SceneCall start=33.4.2", 3, 3780},      // 32 bars, 3 beats, 1 row: 3780.0
        {song + "SceneCall start=285.1.1", 3, 32717},    // near the top of the 16-bit range
        {song + "SceneCall start=461", 3, 461},          // a plain frame stays a frame
        {song + "SceneCall start=5.1.1+2", 3, 463},      // a sum adds frames
        {song + "SceneCall start=5.1.1 until=13.1.1", 5, 920},  // 1382 - 461 - 1: the window ends before bar 13
        {song + "KeyCamera time=17.1.1", 9, 1843},
        {song + "KeyCamera 0 0 0 0 0 0 0 1 17.1.1", 9, 1843},  // positional too
        {song + "TextLine revealStart=2.1.1", 13, 115},
        {"tempo bpm=125 speed=6 origin=2.4\nSceneCall start=1.1.1", 3, 2},  // part two's grid
        {"tempo bpm=125 speed=6 origin=2.4\nSceneCall start=5.1.1", 3, 463},  // 463.2
        {"tempo bpm=125 speed=3\nSceneCall start=1.2.1", 3, 14},  // speed 3: a row is 3.6 frames
        {"tempo bpm=125\nSceneCall start=2.1.1", 3, 115},          // 125 beats a minute, 4 rows a beat
        {"tempo bpm=127.5\nSceneCall start=1.2.1", 3, 28},         // 28.235...
        {"tempo bpm=120 rows_per_beat=2 beats_per_bar=3\nSceneCall start=2.1.2", 3, 105},  // 7 rows of 15
        // Halves round up, also below zero.
        {"tempo bpm=120\nSceneCall start=1.1.2", 3, 8},                 // 7.5
        {"tempo bpm=120 origin=-1\nSceneCall start=1.1.2", 3, 7},       // 6.5
        {"tempo bpm=120 origin=-2.5\nSceneCall start=1.1.1", 3, -2},    // -2.5
        // Seconds need no tempo; they count from the part's frame 0.
        {"SceneCall start=12.5s length=1.5s", 3, 750},
        {"SceneCall start=12.5s length=1.5s", 5, 90},
        {"SceneCall start=0.0075s", 3, 0},   // 0.45
        {"SceneCall start=0.025s", 3, 2},    // 1.5
        {"SceneCall start=-0.025s", 3, -2},  // a minus negates the rounded 1.5
    };
    // Parameter 3 of SceneCall is start and 5 is length; until has no place of its own and is
    // stored as a length. The sign of a value is applied after rounding: -0.025s gives -2, whereas
    // rounding -1.5 itself half up would give -1.
    for (const Case& c : cases) EXPECT_EQ(FirstParam(c.text, c.param), c.frames) << c.text;
}

TEST(TextFormat, ConstantsStandForNumbersAndTimes) {
    const auto b = Asm(
        "tempo bpm=125 speed=6\n"
        "const DROP = 33.1.1      # a time, kept as its frame\n"
        "const FLASH=3\n"
        "const GREY = 0x80\n"
        "const PATTERN = 0xFF8040C0\n"
        "SceneCall 1 1 DROP-FLASH length=FLASH\n"
        "ColourRect red=GREY green=GREY+1 blue=-GREY w8=PATTERN\n"
        "const TOP = 0xFFFF\n"
        "ColourRect x=TOP\n");
    // DROP is 32 bars of 115.2 frames, 3686.4, and is rounded to 3686 where it is defined. The sum
    // then works on whole frames and gives 3683.
    EXPECT_EQ(At16(b, 6), 3686 - 3);
    EXPECT_EQ(At16(b, 10), 3);
    // The ColourRect is the second record, since the const lines take no space. Its red, green and
    // blue are p6 to p8, at bytes 12, 14 and 16.
    EXPECT_EQ(At16(b, 256 + 12), 0x80);
    EXPECT_EQ(At16(b, 256 + 14), 0x81);
    EXPECT_EQ(At16(b, 256 + 16), -0x80);
    EXPECT_EQ(b[256 + 32], 0xC0);
    EXPECT_EQ(b[256 + 35], 0xFF);
    // Written in decimal, a const above 32767 is refused when it is used, as BIG = 40000 is in the
    // next test.
    EXPECT_EQ(At16(b, 512 + 2), -1) << "a hex const keeps the 16-bit pattern form";
}

// For a named value the column is that of the value, and inside a sum that of the faulty term: in
// start=2.1.1+1.1.1+x the x is at 29. The 16-bit limit is checked on the result: 300.1.1 is 299 *
// 115.2 = 34444.8, so 34445. Used as until with no start it gives a length of 34445 - 0 - 1 =
// 34444.
TEST(TextFormat, TimeConstAndTempoErrors) {
    const std::string song = "tempo bpm=125 speed=6\n";
    struct Case {
        std::string text;
        int line, column;
        const char* message;
    } cases[] = {
        {"SceneCall start=1.1.1", 1, 17, "musical time 1.1.1 needs a tempo line before it"},
        {"SceneCall start=1.1.1\ntempo bpm=125", 1, 17, "needs a tempo line before it"},
        {song + "SceneCall start=300.1.1", 2, 17, "value 300.1.1 (34445) is outside the 16-bit range"},
        {song + "SceneCall start=10001.1.1", 2, 17, "bar 10001 is outside 1..10000"},
        {song + "SceneCall start=0.1.1", 2, 17, "bar 0 is outside"},
        {song + "SceneCall start=1.5.1", 2, 17, "beat 5 is outside 1..4"},
        {song + "SceneCall start=1.1.0", 2, 17, "row 0 is outside 1..4"},
        {song + "SceneCall start=1.1.1.1", 2, 17, "expected an integer"},
        {song + "SceneCall start=2.1.1+1.1.1+x", 2, 29, "unknown name 'x'"},
        {song + "ColourRect red=1.1.1", 2, 16, "red is not a time"},
        {song + "ColourRect red=2s", 2, 16, "red is not a time"},
        {song + "SceneCall length=2.1.1", 2, 18, "length counts frames"},
        {song + "SceneCall start=5.1.1 until=5.1.1", 2, 29, "until (frame 461) must come after start (frame 461)"},
        {song + "SceneCall start=3 length=3 until=2.1.1", 2, 28, "length and until both given"},
        {song + "SceneCall start=3 until=2.1.1 until=3.1.1", 2, 31, "until given twice"},
        {song + "SceneCall until=300.1.1", 2, 17, "until gives a length of 34444 frames"},
        {"SceneCall start=1..5s", 1, 17, "expected seconds such as 12.5s"},
        {"tempo speed=6", 1, 1, "tempo needs bpm="},
        {"tempo bpm=0", 1, 7, "bpm takes a number from 1 to 1000"},
        {"tempo bpm=125 speed=32", 1, 15, "speed takes the tracker's ticks per row, 1..31"},
        {"tempo bpm=125 rows_per_beat=0", 1, 15, "rows_per_beat takes 1..64"},
        {"tempo bpm=125 origin=1.2345", 1, 15, "origin takes the frame of bar 1 beat 1"},
        {"tempo bpm=125 swing=1", 1, 15, "unknown tempo field 'swing'"},
        {"tempo bpm=125 bpm=126", 1, 15, "tempo field bpm given twice"},
        {"tempo bpm=125\n\ntempo bpm=126", 3, 1, "tempo given twice (first at bad.proj:1)"},
        {"const A = 1\nconst A = 2", 2, 7, "const A is already defined at bad.proj:1"},
        {"const 1A = 2", 1, 7, "a const name is a letter or _"},
        {"const A = @intro", 1, 11, "a const holds a number"},
        {"const A =", 1, 1, "expected const NAME = value"},
        {"const A = B", 1, 11, "unknown name 'B'"},
        {"ColourRect red=GOLD\n# later\n  const GOLD = 200", 1, 16,
         "const GOLD is used before its definition at line 3: a const holds for the lines after it"},
        {"const A = B\nconst BB = 2", 1, 11, "unknown name 'B'"},
        {"const DROP = 1\nSceneCall DORP", 2, 11, "unknown name 'DORP': expected a number or a const (did you mean 'DROP'?)"},
        {"const BIG = 40000\nSceneCall BIG", 2, 11, "value BIG (40000) is outside the 16-bit range"},
        {"const A = 1.1.1", 1, 11, "needs a tempo line"},
        {"tempo bpm=125 <<X\nX", 1, 15, "tempo takes no block"},
    };
    // A const that is defined further down gets a message of its own with the line, while a name
    // that merely resembles a later one stays unknown.
    for (const Case& c : cases) {
        const TextError e = AsmError(c.text);
        EXPECT_EQ(e.line, c.line) << c.text << " -> " << e.Format();
        EXPECT_EQ(e.column, c.column) << c.text << " -> " << e.Format();
        EXPECT_NE(e.message.find(c.message), std::string::npos) << c.text << " -> " << e.Format();
    }
}

TEST(TextFormat, ValuesOutsideAnOperatorsRangeWarn) {
    struct Case {
        const char* text;
        int column;          // of the warning; 0: no warning
        const char* message;
    } cases[] = {
        {"ColourRect red=256", 16, "ColourRect red=256 is outside 0..255 (a colour byte)"},
        {"ClearColour 0 0 0 -1", 19, "alpha=-1 is outside 0..255"},
        {"Checkerboard blueB=999", 20, "blueB=999 is outside 0..255"},
        {"PointLight light=8", 18, "light=8 is outside 0..7 (a light number)"},
        {"SetMaterial material=256", 22, "outside 0..255 (a material number)"},
        {"MeshSphere material=300", 21, "material=300 is outside at most 255"},
        {"LoadImage slot=59 \"a.png\"", 16, "slot=59 is outside 0..58 (a texture slot)"},
        {"SetRenderTarget target=-2", 24, "outside -1..58"},
        {"ShaderQuad slot=64", 17, "(a program slot)"},
        {"ColourRect red=255 green=0", 0, ""},
        {"SetRenderTarget target=-1", 0, ""},
        {"MeshQuad texture=-1 material=-1", 0, ""},  // no texture, the current material
        {"op4 p6=999", 8, "red=999"},               // by type number too
        {"ColourRect w3=0xFFFFFFFF", 0, ""},         // only parameters given as such
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> blob;
        TextError error;
        std::vector<TextError> warnings;
        // A value outside its range does not stop the assembly: the call succeeds and the finding
        // arrives in the warnings list.
        ASSERT_TRUE(Assemble(c.text, "w.proj", &blob, &error, nullptr, nullptr, &warnings)) << error.Format();
        if (c.column == 0) {
            // warnings[0] is evaluated only when the check has failed, and then the list is not
            // empty.
            EXPECT_TRUE(warnings.empty()) << c.text << " -> " << warnings[0].Format();
            continue;
        }
        // Exactly one, so the values beside the wrong one must pass without a warning. A raw w3
        // covers red and green at once and is not checked against their ranges.
        ASSERT_EQ(warnings.size(), 1u) << c.text;
        EXPECT_EQ(warnings[0].file, "w.proj");
        EXPECT_EQ(warnings[0].line, 1);
        EXPECT_EQ(warnings[0].column, c.column) << c.text << " -> " << warnings[0].Format();
        EXPECT_NE(warnings[0].message.find(c.message), std::string::npos) << c.text << " -> " << warnings[0].Format();
    }
}

TEST(TextFormat, DisassemblyWithATempoWritesMusicalTimesThatReassemble) {
    const std::string text =
        "tempo bpm=125 speed=6\n"
        "SceneCall scene=1 windowed=1 start=5.1.1 until=13.1.1\n"
        "SceneCall scene=1 windowed=1 start=33.4.2 length=3\n"
        "SceneCall scene=1 windowed=1 start=700 length=100\n"
        "KeyCamera keyed=1 time=17.1.1\n"
        "KeyCamera time=32500\n"
        "TextLine revealStart=2.1.2 spacing=1.1.1\n";  // spacing is no time: a const-free plain number
    std::vector<std::uint8_t> blob;
    TextError error;
    // Fails on purpose: spacing is not a time, so 1.1.1 is refused there although the tempo is
    // known. The rest of the test uses the text without that last field.
    ASSERT_FALSE(Assemble(text, "t.proj", &blob, &error));
    EXPECT_NE(error.message.find("spacing is not a time"), std::string::npos) << error.Format();
    // Cutting at the last " spacing" also removes the final newline, which is put back.
    const std::string good = text.substr(0, text.rfind(" spacing")) + "\n";
    blob = Asm(good);
    DisassembleOptions options;
    std::string why;
    // The assignment inside the argument gives options.tempo a value first, so that ParseTempo has
    // an object to fill.
    ASSERT_TRUE(ParseTempo("bpm=125 speed=6", &*(options.tempo = Tempo{}), &why)) << why;
    const std::string out = Disassemble(blob, options);
    EXPECT_EQ(out.substr(0, out.find('\n')), "tempo bpm=125 speed=6");
    // A frame is written as a musical time only where that time rounds back to it. Rows 97 and 98
    // after the origin fall on 698 and 706, so 700 stays a number. The window from 461 with length
    // 920 ends before 461 + 920 + 1 = 1382, which is bar 13, so it becomes until=13.1.1; the one
    // from 3780 with length 3 would end before 3784, which is on no row.
    for (const char* expected : {"start=5.1.1 until=13.1.1", "start=33.4.2 length=3", "start=700 length=100",
                                 "time=17.1.1", "time=32500", "revealStart=2.1.2"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    EXPECT_EQ(Asm(out), blob);
    EXPECT_EQ(Disassemble(blob).find("tempo"), std::string::npos) << "no tempo unless asked";
}

TEST(TextFormat, AnyBlobDisassembledOnAnyTempoReassemblesByteIdentical) {
    std::mt19937 rng(4321);
    const char* tempos[] = {"bpm=125 speed=6", "bpm=125 speed=6 origin=2.4", "bpm=1000 rows_per_beat=16",
                            "bpm=1 speed=31 beats_per_bar=64 rows_per_beat=64", "bpm=97.125 origin=-300.5",
                            "bpm=120 rows_per_beat=2 beats_per_bar=3 origin=32767"};
    // The tempos take turns by round number. Among them are very short rows, very long bars and
    // origins far from zero, where rounding or the 16-bit limits could spoil the way back.
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> blob;
        for (int r = 0; r < 4; ++r) {
            const size_t at = blob.size();
            blob.resize(at + 256, 0);
            // A narrow choice of types, with SceneCall (31) and ColourRect (4) among them, so that
            // most rounds hold parameters that are times next to some that are not.
            const int type = std::array{31, 129, 40, 4}[rng() % 4];
            blob[at] = static_cast<std::uint8_t>(type);
            for (size_t i = 2; i < 40; ++i) {
                // Small values, many near musical frames, some at the edges of 16 bits.
                const int v = rng() % 4 == 0 ? int(rng() % 65536) - 32768 : int(rng() % 3000) - 100;
                // Clearing the lowest bit keeps the offset even: i = 6 and i = 7 both write at 6.
                // Each parameter thus has two chances in three draws to be set, and those not hit
                // stay zero.
                if (rng() % 3 == 0) WriteInt16(blob.data() + at, static_cast<int>(i & ~size_t(1)), v);
            }
        }
        // The closing zero byte that the assembler itself puts at the end.
        blob.push_back(0);
        DisassembleOptions options;
        options.tempo = Tempo{};
        std::string why;
        ASSERT_TRUE(ParseTempo(tempos[round % std::size(tempos)], &*options.tempo, &why)) << why;
        const std::string text = Disassemble(blob, options);
        std::vector<std::uint8_t> again;
        TextError error;
        ASSERT_TRUE(Assemble(text, "dis.proj", &again, &error)) << error.Format() << "\n" << text;
        ASSERT_EQ(again, blob) << text;
    }
}

namespace {

// A folder for one test, with a subfolder named sub. Each test passes its own name, because the
// constructor deletes whatever an earlier run or another test left under it. Nothing is removed at
// the end, so the files can be looked at after a failure.
struct TempDir {
    std::string path;
    explicit TempDir(const std::string& name)
        : path((std::filesystem::path(testing::TempDir()) / name).lexically_normal().string()) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path + "/sub");
    }
    // Replaces the file if it exists, and has closed it by the time the path is returned. The
    // whole string is written, zero bytes included. The folder must exist already, which holds for
    // the top one and for sub.
    std::string Write(const std::string& name, const std::string& text) const {
        std::ofstream(path + "/" + name) << text;
        return path + "/" + name;
    }
};

}  // namespace

TEST(TextFormat, IncludesShareRecordsAndConstantsAndTheSourceMapNamesTheirFiles) {
    TempDir dir("include_ok");
    dir.Write("song.proj", "tempo bpm=125 speed=6\nconst TITLE = 5.1.1\n");
    dir.Write("sub/scenes.proj", "# scenes\nSceneBegin @title\ninclude \"more.proj\"\nSceneReturn\n");
    dir.Write("sub/more.proj", "ColourRect red=999\n");
    const std::string top = dir.Write("main.proj",
                                      "include \"song.proj\"\n"
                                      "ProjectHeader\n"
                                      "SceneCall @title 1 TITLE until=13.1.1\n"
                                      "ProjectEnd\n"
                                      "include \"./sub/scenes.proj\"\n");
    std::vector<std::uint8_t> blob;
    std::string error;
    SourceMap map;
    std::vector<TextError> warnings;
    ASSERT_TRUE(LoadProjectFile(top, &blob, &error, nullptr, &map, &warnings)) << error;
    // The six records are, in this order, the header, the call, ProjectEnd, and SceneBegin,
    // ColourRect and SceneReturn from the two nested files: included records land where the
    // include line stands.
    ASSERT_EQ(blob.size(), 6u * 256 + 1);
    EXPECT_EQ(At16(blob, 256 + 2), 1) << "the label is defined in an included file";
    // TITLE and the tempo both come from song.proj, so what an included file defines holds for the
    // lines after the include.
    EXPECT_EQ(At16(blob, 256 + 6), 461);
    EXPECT_EQ(At16(blob, 256 + 10), 920);
    const std::vector<std::string> files = {top, dir.path + "/song.proj", dir.path + "/sub/scenes.proj",
                                            dir.path + "/sub/more.proj"};
    // Files are listed in the order they are first read, with the top file at 0. Each include is
    // looked up from the folder of the file that names it, so more.proj is found in sub, and the
    // "./" is gone from the path.
    EXPECT_EQ(map.files, files);
    ASSERT_EQ(map.records.size(), 6u);
    struct Where { int file, line; } expected[] = {{0, 2}, {0, 3}, {0, 4}, {2, 2}, {3, 1}, {2, 4}};
    for (size_t r = 0; r < std::size(expected); ++r) {
        EXPECT_EQ(map.records[r].file, expected[r].file) << r;
        EXPECT_EQ(map.records[r].line, expected[r].line) << r;
    }
    EXPECT_EQ(map.Where(4 * 256 + 9), dir.path + "/sub/more.proj:1");
    // The warning about red=999 names the included file and its own line, not the include line
    // that led there.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].file, dir.path + "/sub/more.proj");
    EXPECT_EQ(warnings[0].line, 1);
}

TEST(TextFormat, IncludeErrorsNameTheFileAndLine) {
    TempDir dir("include_bad");
    dir.Write("a.proj", "ProjectHeader\ninclude \"b.proj\"\n");
    dir.Write("b.proj", "# b\ninclude \"a.proj\"\n");
    dir.Write("self.proj", "include \"self.proj\"\n");
    dir.Write("broken.proj", "SceneBegin\nColourRect red=x\n");
    // The length is given because a plain C string would end at the zero byte. The two bytes are
    // type 1, a ProjectHeader, as an assembled blob would begin.
    dir.Write("blob.proj", std::string("\x01\x00", 2));
    struct Case {
        std::string text;
        std::string file;
        int line, column;
        std::string message;
    } cases[] = {
        {"\ninclude \"missing.proj\"", "main.proj", 2, 9, "cannot include " + dir.path + "/missing.proj: cannot open"},
        {"include \"a.proj\"", "b.proj", 2, 9,
         "include cycle: " + dir.path + "/main.proj -> " + dir.path + "/a.proj -> " + dir.path + "/b.proj -> " +
             dir.path + "/a.proj"},
        {"include \"self.proj\"", "self.proj", 1, 9, "include cycle"},
        {"include \"broken.proj\"", "broken.proj", 2, 16, "unknown name 'x'"},
        {"include \"blob.proj\"", "main.proj", 1, 9, "not project text"},
        {"include \"../a.proj\"", "main.proj", 1, 9, "'..' is refused"},
        {"include \"sub/../a.proj\"", "main.proj", 1, 9, "'..' is refused"},
        {"include \"/etc/hostname\"", "main.proj", 1, 9, "relative to this file's folder, not the absolute '/etc/hostname'"},
        {"include \"sub\\\\a.proj\"", "main.proj", 1, 9, "include separates folders with /, not \\"},
        {"include a.proj", "main.proj", 1, 1, "expected include \"file.proj\""},
        {"include \"\"", "main.proj", 1, 9, "include needs a file name"},
        // A folder is no file (reading one used to throw), nor is a name cut short by a zero byte.
        {"include \"sub\"", "main.proj", 1, 9, "cannot include " + dir.path + "/sub: cannot read: Is a directory"},
        {std::string("include \"sub\0/a.proj\"", 21), "main.proj", 1, 9, "cannot contain a zero byte"},
    };
    for (const Case& c : cases) {
        const std::string main = dir.Write("main.proj", c.text);
        std::vector<std::uint8_t> blob;
        TextError error;
        // The text is passed directly, and the path says which folder its includes are looked up
        // in and which name errors carry.
        ASSERT_FALSE(Assemble(c.text, main, &blob, &error)) << c.text;
        EXPECT_EQ(error.file, dir.path + "/" + c.file) << c.text << " -> " << error.Format();
        EXPECT_EQ(error.line, c.line) << c.text << " -> " << error.Format();
        EXPECT_EQ(error.column, c.column) << c.text << " -> " << error.Format();
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.text << " -> " << error.Format();
    }
    std::vector<std::uint8_t> blob;
    std::string why;
    // Opened as the project itself, a folder fails with the same reason, but without a line, since
    // no include led to it.
    EXPECT_FALSE(LoadProjectFile(dir.path + "/sub", &blob, &why));
    EXPECT_EQ(why, dir.path + "/sub: cannot read: Is a directory");
}

// Errors found after the last line is read (a scene label never defined, a project too large) still
// give the files read, so that a watch follows the included file that defines the labels.
TEST(TextFormat, ErrorsAfterTheLastLineGiveTheFilesRead) {
    TempDir dir("include_late_error");
    dir.Write("scenes.proj", "SceneBegin @title\nSceneReturn\n");
    std::string big;
    for (int i = 0; i < 10001; ++i) big += "op9\n";  // 256 bytes each, one more than the image holds
    dir.Write("big.proj", big);
    const struct {
        const char* text;
        std::string included, message;
    } cases[] = {
        {"include \"scenes.proj\"\nSceneCall @titel\n", dir.path + "/scenes.proj", "unknown scene label @titel"},
        {"include \"big.proj\"\n", dir.path + "/big.proj", "the project image holds"},
    };
    for (const auto& c : cases) {
        const std::string main = dir.Write("main.proj", c.text);
        std::vector<std::uint8_t> blob;
        TextError error;
        SourceMap map;
        ASSERT_FALSE(Assemble(c.text, main, &blob, &error, nullptr, &map)) << c.text;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.Format();
        // Checked before front() is called, which needs a list that is not empty.
        ASSERT_FALSE(map.files.empty()) << c.text;
        EXPECT_EQ(map.files.front(), main);
        EXPECT_NE(std::find(map.files.begin(), map.files.end(), c.included), map.files.end()) << c.text;
    }
}
