#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "project/record_store.h"
#include "project/text_format.h"

using namespace project;

namespace {

std::vector<std::uint8_t> Asm(const std::string& text) {
    std::vector<std::uint8_t> blob;
    TextError error;
    EXPECT_TRUE(Assemble(text, "t.proj", &blob, &error)) << error.Format();
    return blob;
}

TextError AsmError(const std::string& text) {
    std::vector<std::uint8_t> blob = {0xAB};
    TextError error;
    EXPECT_FALSE(Assemble(text, "bad.proj", &blob, &error)) << text;
    EXPECT_EQ(blob, std::vector<std::uint8_t>{0xAB}) << "nothing is written on error";
    return error;
}

std::int16_t At16(const std::vector<std::uint8_t>& b, size_t offset) {
    return static_cast<std::int16_t>(b[offset] | b[offset + 1] << 8);
}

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

TEST(TextFormat, FieldsLandAtTheirBytes) {
    const auto b = Asm(
        "ProjectHeader \"Title \\\"x\\\"\" 490 0 999\n"
        "  SceneCall scene=7 windowed=1 start=-5 length=0xFFFF p20=32767 p110=-32768 # comment\n"
        "op9 w3=0xFF8040C0 b222=7 b255=0x80\n");
    ASSERT_EQ(b.size(), 3u * 256 + 1);
    EXPECT_EQ(At16(b, 0), 1);
    EXPECT_EQ(At16(b, 2), 490);
    EXPECT_EQ(At16(b, 6), 999);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[223])), "Title \"x\"");
    const size_t call = 256;
    EXPECT_EQ(At16(b, call), 31);
    EXPECT_EQ(At16(b, call + 2), 7);
    EXPECT_EQ(At16(b, call + 4), 1);
    EXPECT_EQ(At16(b, call + 6), -5);
    EXPECT_EQ(At16(b, call + 10), -1);
    EXPECT_EQ(At16(b, call + 40), 32767);
    EXPECT_EQ(At16(b, call + 220), -32768);
    const size_t raw = 512;
    EXPECT_EQ(At16(b, raw), 9);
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
    EXPECT_EQ(At16(b, 256 + 2), 3);
    EXPECT_EQ(At16(b, 6 * 256 + 2), 1);
}

TEST(TextFormat, ShaderBlocksAreStoredWithCrLf) {
    const auto b = Asm("ShaderSource 5 <<END\n//vs:a\r\n  //ps:b\n\nEND\nProjectEnd\n");
    ASSERT_EQ(b.size(), 65'792u + 256 + 1);
    EXPECT_EQ(At16(b, 0), 225);
    EXPECT_EQ(At16(b, 2), 5);
    const std::string text(reinterpret_cast<const char*>(&b[4]));
    EXPECT_EQ(text, "//vs:a\r\n  //ps:b\r\n");
    EXPECT_EQ(At16(b, 65'792), 33);
    // An empty block (text or hex) leaves the text area zero.
    for (const char* empty : {"ShaderSource 5 <<END\nEND\n", "ShaderSource 5 hex<<END\nEND\n"}) {
        const auto e = Asm(empty);
        ASSERT_EQ(e.size(), 65'792u + 1) << empty;
        EXPECT_EQ(At16(e, 0), 225);
        EXPECT_TRUE(std::all_of(e.begin() + 4, e.begin() + 65'792, [](std::uint8_t x) { return x == 0; }))
            << empty;
    }
}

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
        {"SceneCall 1 scene=2", 1, 13, "p1 given twice"},
        {"SceneCall x", 1, 11, "expected an integer"},
        {"SceneCall @nowhere", 1, 11, "unknown scene label @nowhere"},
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
    for (const Case& c : cases) {
        const TextError e = AsmError(c.text);
        EXPECT_EQ(e.file, "bad.proj");
        EXPECT_EQ(e.line, c.line) << c.text << " -> " << e.Format();
        EXPECT_EQ(e.column, c.column) << c.text << " -> " << e.Format();
        EXPECT_NE(e.message.find(c.message), std::string::npos) << c.text << " -> " << e.Format();
    }
}

TEST(TextFormat, DocumentedExampleRoundTrips) {
    const std::string example = DocExample();
    ASSERT_NE(example.find("ProjectHeader"), std::string::npos);
    const auto blob = Asm(example);
    const std::string text = Disassemble(blob);
    EXPECT_EQ(Asm(text), blob);
    EXPECT_NE(text.find("SceneCall scene=@scene2"), std::string::npos) << text;
    EXPECT_NE(text.find("<<HLSL\n//vs:vs_main\n"), std::string::npos) << text;
}

TEST(TextFormat, AnyBlobDisassemblesToTextThatReassemblesByteIdentical) {
    std::mt19937 rng(1234);
    auto byte = [&] { return static_cast<std::uint8_t>(rng() & 0xFF); };
    for (int round = 0; round < 60; ++round) {
        std::vector<std::uint8_t> blob;
        const int records = rng() % 6;
        for (int r = 0; r < records; ++r) {
            const int choice = rng() % 8;
            int type = choice < 4 ? int(rng() % 246) : choice == 4 ? 225 : choice == 5 ? int(rng() % 65536) - 32768 : 31;
            if (type == 0) type = 2;
            const size_t size = type == 225 ? 65'792 : 256;
            const size_t at = blob.size();
            blob.resize(at + size, 0);
            blob[at] = type & 0xFF;
            blob[at + 1] = (type >> 8) & 0xFF;
            const int mode = rng() % 3;  // all random, sparse, or text-like
            for (size_t i = 2; i < (type == 225 && mode == 2 ? 300 : size); ++i) {
                if (mode == 0 || (mode == 1 && rng() % 16 == 0)) blob[at + i] = byte();
                if (mode == 2) blob[at + i] = type == 225 && i >= 4 ? "ab\r\n \t;"[rng() % 7] : 0;
            }
        }
        const int tail = rng() % 4;  // the usual zero, nothing, junk, or a cut record
        if (tail == 0) blob.push_back(0);
        if (tail == 2) for (int i = rng() % 5; i >= 0; --i) blob.push_back(byte());
        if (tail == 3) for (int i = 0; i < 100; ++i) blob.push_back(byte());
        const std::string text = Disassemble(blob);
        std::vector<std::uint8_t> again;
        TextError error;
        ASSERT_TRUE(Assemble(text, "dis.proj", &again, &error)) << error.Format() << "\n" << text.substr(0, 2000);
        ASSERT_EQ(again, blob) << "round " << round;
    }
}

TEST(TextFormat, ProjectFilesAreTextOrBlob) {
    const std::string dir = testing::TempDir();
    const std::string text = dir + "/p.proj", bin = dir + "/p.bin";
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
    ASSERT_EQ(map.records.size(), 5u);
    const RecordSource& rect = map.records[2];
    EXPECT_EQ(rect.offset, 2u * kRecordSize);
    EXPECT_EQ(rect.type, 4);
    EXPECT_EQ(rect.line, 4);
    EXPECT_EQ(rect.column, 3);
    // Positional values, a named one (the value after '=') and a hex one, each as written.
    const std::string lineText = "  ColourRect 0 0 width=-50 red=0x7F";
    struct Span { int param, column; const char* value; };
    for (Span s : {Span{1, 14, "0"}, Span{2, 16, "0"}, Span{4, 24, "-50"}, Span{6, 32, "0x7F"}}) {
        const FieldSource* f = rect.Param(s.param);
        ASSERT_NE(f, nullptr) << "p" << s.param;
        EXPECT_EQ(f->line, 4);
        EXPECT_EQ(f->column, s.column) << "p" << s.param;
        EXPECT_EQ(lineText.substr(f->column - 1, f->length), s.value) << "p" << s.param;
    }
    EXPECT_EQ(rect.Param(3), nullptr);
    EXPECT_EQ(map.records[3].blockLine, 6);
    EXPECT_EQ(map.Where(2 * kRecordSize + 17), "m.proj:4");
    EXPECT_EQ(map.Where(static_cast<std::uint32_t>(blob.size()) + 10), "");
    const std::uint32_t shaderEnd = map.records[4].offset;
    EXPECT_EQ(map.RecordAt(shaderEnd - 1), &map.records[3]) << "a shader record spans its whole size";
}
