// Shader records: marker and variable-block parsing, compiling into slots with the failure rules,
// and the two record types run from an assembled project.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crlf.h"
#include "project/engine.h"
#include "project/text_format.h"
#include "shaders/shader_records.h"

namespace {

using shaders::kIntegerVariable;
using shaders::ShaderSlot;

// A program pair in the shape projects write: markers, a variable block, CR LF line ends, and the last
// function closed by "};" (the compile leaves out the final character).
const std::string kPair = Crlf(
    "//vs:vs_bump\n"
    "//ps:ps_bump\n"
    "//vars\n"
    "int bumpV;\n"
    "sampler Tdiff:register (s0);\n"
    "sampler TNmap:register (s1);\n"
    "//endvars\n"
    "float4x4 mWVP;\n"
    "void vs_bump(inout float4 p : POSITION0, inout float2 uv : TEXCOORD0) { p = mul(p, mWVP); }\n"
    "float4 ps_bump(float2 uv : TEXCOORD0) : COLOR {\n"
    "    return tex2D(Tdiff, uv) * bumpV + tex2D(TNmap, uv);\n"
    "};");

// Keeps the slot a parse filled next to the count the parser returned, so one call gives a test
// both to check.
struct Parsed {
    ShaderSlot slot;
    // The parser's result: how many characters it looked at, without the terminating NUL.
    int n = 0;
};

// Parses into a fresh slot, so every name found afterwards came from this text. The size passed is
// one more than the string's length because the parser expects the terminator to be counted.
Parsed Parse(const std::string& text) {
    Parsed p;
    p.n = shaders::ParseShaderRecord(p.slot, text.c_str(), text.size() + 1);
    return p;
}

// Counts the named entries over the whole table, not just from entry 2, so comparing it with the
// expected number also catches an entry written where none belongs.
int VariableCount(const ShaderSlot& s) {
    int n = 0;
    for (const auto& v : s.variables) n += v.name[0] != '\0';
    return n;
}

TEST(ShaderRecordParseTest, MarkersAndVariableBlock) {
    Parsed p = Parse(kPair);
    // The size passed in included the NUL, the result does not.
    EXPECT_EQ(p.n, int(kPair.size()));
    EXPECT_STREQ(p.slot.vertexEntry, "vs_bump");  // no trailing CR
    EXPECT_STREQ(p.slot.pixelEntry, "ps_bump");
    EXPECT_STREQ(p.slot.variables[2].name, "bumpV");
    EXPECT_EQ(p.slot.variables[2].kind, kIntegerVariable);
    EXPECT_STREQ(p.slot.variables[3].name, "Tdiff");
    // For a sampler, kind is its register number, so 0 here means s0 and not "unset"; integers are
    // told apart by kIntegerVariable.
    EXPECT_EQ(p.slot.variables[3].kind, 0);
    EXPECT_STREQ(p.slot.variables[4].name, "TNmap");
    EXPECT_EQ(p.slot.variables[4].kind, 1);
    EXPECT_EQ(VariableCount(p.slot), 3);
    // Declarations fill the table from entry 2 on; entries 0 and 1 stay empty whatever the block
    // holds.
    EXPECT_EQ(p.slot.variables[0].name[0], '\0');
    EXPECT_EQ(p.slot.variables[1].name[0], '\0');
}

// Runs each text through the parser on its own slot. The expected values pin down what the parser
// does with odd input, including results that look surprising, so a change in any of them is a
// change in how existing project texts are read.
TEST(ShaderRecordParseTest, EdgeCasesOfTheMarkersAndTheBlock) {
    struct Case {
        const char* what;
        std::string text;
        const char* vertexEntry;                             // expected (the slot starts with "old_vs")
        std::vector<std::pair<std::string, int>> variables;  // entries 2, 3, ...
    };
    // Longer than the 31 characters a name can keep, for both the entry name and the variable name
    // cases.
    const std::string longName(40, 'n');
    // The parser drops the character before the line feed, taking it for the CR: "vs_main" with a
    // bare LF becomes "vs_mai". Only one digit of a register is read, so s12 gives 1. "int " is
    // matched anywhere, even at the end of "print". Without //endvars the block yields no
    // variables at all.
    const Case cases[] = {
        {"a name of 31 characters or more keeps 31",
         "//vs:" + longName + "\r\n",
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn",
         {}},
        {"29 characters: the CR goes",
         "//vs:" + std::string(29, 'a') + "\r\n",
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         {}},
        {"a LF line end loses the name's last character", "//vs:vs_main\n", "vs_mai", {}},
        {"a marker right before its line feed gives an empty name", "//vs:\nxx", "", {}},
        {"no line feed after the marker keeps the old name", "//vs:vs_new", "old_vs", {}},
        {"no marker keeps the old name", "float4 x;\r\n", "old_vs", {}},
        {"int w only", "//vars\r\nint w;\r\n//endvars\r\n", "old_vs", {{"w", -1}}},
        {"int matched inside a word", "//vars\r\nprint x;\r\n//endvars", "old_vs", {{"x", -1}}},
        {"single-digit sampler register",
         "//vars\r\nsampler TNmap:register (s12);\r\n//endvars",
         "old_vs",
         {{"TNmap", 1}}},
        {"sampler with spaces before the colon",
         "//vars\r\nsampler   Tx :register(s3);\r\n//endvars",
         "old_vs",
         {{"Tx", 3}}},
        {"other declarations are ignored",
         "//vars\r\nfloat4 k; // comment\r\nint a;\r\n//endvars",
         "old_vs",
         {{"a", -1}}},
        {"empty block", "//vars\r\n//endvars", "old_vs", {}},
        {"no //endvars", "//vars\r\nint a;\r\n", "old_vs", {}},
        {"a variable name longer than 31 characters is cut",
         "//vars\r\nint " + longName + ";\r\n//endvars",
         "old_vs",
         {{std::string(31, 'n'), -1}}},
    };
    for (const Case& c : cases) {
        // Adds the case's description to any failure below, since all cases share the same check
        // lines.
        SCOPED_TRACE(c.what);
        ShaderSlot slot;
        // A name already in the slot makes "kept" and "set to empty" distinguishable: a text
        // without a complete marker line must leave "old_vs", while "//vs:" directly before its
        // line feed must clear it.
        std::strcpy(slot.vertexEntry, "old_vs");
        shaders::ParseShaderRecord(slot, c.text.c_str(), c.text.size() + 1);
        EXPECT_STREQ(slot.vertexEntry, c.vertexEntry);
        // Checked before the entries themselves, so extra variables fail the case as well as
        // missing ones.
        EXPECT_EQ(VariableCount(slot), int(c.variables.size()));
        for (std::size_t i = 0; i < c.variables.size(); ++i) {
            EXPECT_EQ(slot.variables[2 + i].name, c.variables[i].first);
            EXPECT_EQ(slot.variables[2 + i].kind, c.variables[i].second);
        }
    }
}

// Of the 70 declarations, 62 fit: v0 goes to entry 2 and v61 to entry 63, and v62 to v69 are
// dropped without disturbing the ones already stored.
TEST(ShaderRecordParseTest, DeclarationsBeyondTheTableAreIgnoredAndTheTextIsBounded) {
    std::string text = "//vars\r\n";
    for (int i = 0; i < 70; ++i) text += "int v" + std::to_string(i) + ";\r\n";
    text += "//endvars\r\n";
    Parsed p = Parse(text);
    EXPECT_EQ(VariableCount(p.slot), 62);
    EXPECT_STREQ(p.slot.variables[2].name, "v0");
    EXPECT_STREQ(p.slot.variables[63].name, "v61");

    // Only the first 65,532 characters are looked at; the rest of a longer text is not read.
    std::string huge(70000, ' ');
    // The marker straddles the limit: its two slashes are characters 65530 and 65531, the last
    // ones looked at, and "vs:" starts at 65532. The 11 bytes copied leave out the literal's NUL,
    // so nothing ends the text early.
    std::memcpy(&huge[65530], "//vs:late\r\n", 11);
    ShaderSlot slot;
    EXPECT_EQ(shaders::ParseShaderRecord(slot, huge.data(), huge.size()), 65532);
    EXPECT_STREQ(slot.vertexEntry, "");
}

// The steps build on each other: all of them compile into slot 5 of one state, so each checks what
// the previous one left behind. Reordering them changes what "kept" refers to.
TEST(ShaderRecordCompileTest, CompilesBothProgramsKeepsThemOnFailureAndLogsTheSlot) {
    shaders::State state;
    os::MessageLog log;
    EXPECT_EQ(shaders::CompileShaderRecord(state, log, kPair.c_str(), kPair.size() + 1, 5), 0);
    // A reference, so the checks further down see the slot as each later compile leaves it.
    const ShaderSlot& s = state.slots[5];
    ASSERT_TRUE(s.hasVertex && s.hasPixel);
    EXPECT_NE(s.vertexTable.Find("mWVP"), nullptr);
    EXPECT_EQ(s.pixelTable.SamplerIndex("TNmap"), 1);
    EXPECT_NE(s.pixelTable.Find("bumpV"), nullptr);
    // Copied, because the next compile overwrites the slot's vertex code and the comparison needs
    // the earlier text.
    const std::string vertexGlsl = s.vertexCode.glsl;
    EXPECT_FALSE(s.vertexProgram || s.pixelProgram);  // no device, no device programs

    // The pixel entry does not compile: result 2, the vertex program is replaced, the pixel one kept.
    std::string broken = Crlf(
        "//vs:vs_main\n//ps:ps_missing\n"
        "void vs_main(inout float4 p : POSITION0) { p *= 2; }\n"
        "float4 ps_main() : COLOR { return 1; };");
    // This log is not quiet, so its messages go to stderr, where the test can read them.
    testing::internal::CaptureStderr();
    EXPECT_EQ(shaders::CompileShaderRecord(state, log, broken.c_str(), broken.size() + 1, 5),
              shaders::kPixelFailed);
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(s.vertexCode.glsl, vertexGlsl);
    EXPECT_NE(s.pixelTable.Find("bumpV"), nullptr);  // the previous pixel program and its table
    EXPECT_NE(logged.find("shader slot 5"), std::string::npos) << logged;
    EXPECT_NE(logged.find("ps_missing"), std::string::npos) << logged;

    // Both entries missing: 3. An empty text: 0, programs kept.
    std::string none = "//vs:nope\r\n//ps:nada\r\nfloat4 x;\r\n";
    testing::internal::CaptureStderr();
    // The result combines the failures: 2 stands for the pixel program alone, and 3 is returned
    // when both fail.
    EXPECT_EQ(shaders::CompileShaderRecord(state, log, none.c_str(), none.size() + 1, 5), 3);
    testing::internal::GetCapturedStderr();
    // A size of 1 is just the terminator.
    EXPECT_EQ(shaders::CompileShaderRecord(state, log, "", 1, 5), 0);
    // The failed compile had already stored its marker names, and the empty text has no markers to
    // replace them. An entry name can therefore differ from the program the slot still holds,
    // which is why the flags below remain true.
    EXPECT_STREQ(s.vertexEntry, "nope");
    EXPECT_TRUE(s.hasVertex && s.hasPixel);

    // A slot outside the table is refused.
    testing::internal::CaptureStderr();
    // 64 is the first number past the table and -1 the last before it. Both return the same 3 as
    // two failed programs, and the message is what tells the cases apart.
    EXPECT_EQ(shaders::CompileShaderRecord(state, log, kPair.c_str(), kPair.size() + 1, 64), 3);
    EXPECT_EQ(shaders::CompileShaderRecord(state, log, kPair.c_str(), kPair.size() + 1, -1), 3);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("slot 64"), std::string::npos);
}

// ---- the record types, from project text

std::vector<std::uint8_t> Assemble(const std::string& text) {
    std::vector<std::uint8_t> blob;
    project::TextError error;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one. The calling test goes on after a failure here.
    EXPECT_TRUE(project::Assemble(text, "test.proj", &blob, &error)) << error.Format();
    return blob;
}

TEST(ShaderRecordOpsTest, ShaderSourceCompilesTheRecordTextIntoItsSlot) {
    Engine e;
    e.messages.quiet = true;
    std::vector<std::uint8_t> blob = Assemble(
        "ProjectHeader \"t\"\n"
        "ShaderSource slot=7 <<HLSL\n"
        "//vs:vs_main\n"
        "//ps:ps_main\n"
        "//vars\n"
        "int amount;\n"
        "//endvars\n"
        "void vs_main(inout float4 p : POSITION0, inout float2 uv : TEXCOORD0) {}\n"
        "float4 ps_main(float2 uv : TEXCOORD0) : COLOR {\n"
        "    return float4(uv, amount / 255.0, 1);\n"
        "};\n"
        "HLSL\n");
    ASSERT_TRUE(e.project.Load(blob));
    e.cursor = project::kRecordSize;  // the record after the header
    // Confirms that the cursor is on the shader record before the handler runs, since the handler
    // gets only the engine and finds its record through the cursor.
    ASSERT_EQ(project::RecordType(e.project, e.cursor), 225);
    project::HandlerOf(e.registry, 225)(e);
    const ShaderSlot& s = e.shaders->slots[7];
    EXPECT_TRUE(s.hasVertex && s.hasPixel);
    EXPECT_STREQ(s.vertexEntry, "vs_main");
    EXPECT_STREQ(s.variables[2].name, "amount");
    EXPECT_NE(s.pixelTable.Find("amount"), nullptr);
    EXPECT_EQ(project::ParamNames(project::OperatorTable()[225])[0], "slot");
}

// A compile error is told once, at the line of the project file, and against the program whose
// function holds it (both programs compile from the one text, so both fail).
TEST(ShaderRecordOpsTest, ShaderSourceErrorsNameTheProjectLineAndTheFailingProgram) {
    const struct {
        const char* vs;  // the three lines of the block after the markers
        const char* ps;
        const char* global;
        // Must follow the fixed start of the message directly.
        std::string says;     // the program named
        // Must appear nowhere in the message. The last case names both programs, so it uses
        // "\x01", a character the message does not contain.
        std::string notSays;  // a program not named
        int line;             // the project line of the error
    } cases[] = {
        {"void vs_main(inout float4 p : POSITION0) {}", "float4 ps_main() : COLOR { return lengthh(1); }",
         "float4 k;", "pixel program 'ps_main' does not compile", "vertex program", 6},
        {"void vs_main(inout float4 p : POSITION0) { p = nosuch; }", "float4 ps_main() : COLOR { return 1; }",
         "float4 k;", "vertex program 'vs_main' does not compile", "pixel program 'ps_main' does", 5},
        {"void vs_main(inout float4 p : POSITION0) {}", "float4 ps_main() : COLOR { return 1; }",
         "float4 k = undeclared;", "the text of vertex program 'vs_main' and pixel program 'ps_main'", "\x01", 7},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("ProjectHeader \"t\"\nShaderSource slot=7 <<HLSL\n//vs:vs_main\n//ps:ps_main\n") +
                                 c.vs + "\n" + c.ps + "\n" + c.global + "\n};\nHLSL\n";
        std::vector<std::uint8_t> blob;
        project::TextError error;
        project::SourceMap map;
        ASSERT_TRUE(project::Assemble(text, "test.proj", &blob, &error, nullptr, &map)) << error.Format();
        // A new engine for each case, so the list of record messages starts empty and its size can
        // be checked exactly.
        Engine e;
        e.messages.quiet = true;
        ASSERT_TRUE(e.project.Load(blob));
        // Has to come before the handler runs: the map ties the assembled record back to lines of
        // the project text, which the expected messages quote.
        project::SetProjectSource(e, map);
        e.cursor = project::kRecordSize;
        project::HandlerOf(e.registry, 225)(e);
        project::HandlerOf(e.registry, 225)(e);  // running again says nothing new
        ASSERT_EQ(e.recordMessages.list.size(), 1u) << c.ps;
        const std::string said = e.recordMessages.list[0].Format();
        EXPECT_EQ(said.rfind("test.proj:2: ShaderSource: shader slot 7: " + c.says, 0), 0u) << said;
        EXPECT_EQ(said.find(c.notSays), std::string::npos) << said;
        // The leading line feed requires the error to start a line of its own, and the colon after
        // the number keeps 5 from matching 50.
        EXPECT_NE(said.find("\ntest.proj:" + std::to_string(c.line) + ": error"), std::string::npos) << said;
    }
}

// Runs one record three times and changes only the library text in between, so the messages pile
// up and each count is checked against the runs before it.
TEST(ShaderRecordOpsTest, ShaderFromLibraryCompilesByNameAndReportsFailures) {
    Engine e;
    e.messages.quiet = true;
    std::vector<std::uint8_t> blob = Assemble("ProjectHeader \"t\"\nShaderFromLibrary slot=3 \"glow\"\n");
    ASSERT_TRUE(e.project.Load(blob));
    e.cursor = project::kRecordSize;
    auto handler = project::HandlerOf(e.registry, 208);

    // Nothing fills the library text: both compiles fail and say so under the name.
    testing::internal::CaptureStderr();
    handler(e);
    testing::internal::GetCapturedStderr();
    // A quiet log prints no box but still records it in shown, which is what the test reads.
    ASSERT_EQ(e.messages.shown.size(), 1u);
    EXPECT_EQ(e.messages.shown[0].caption, "glow");
    EXPECT_EQ(e.messages.shown[0].text, "error");
    // The name is stored for the slot even though both compiles failed.
    EXPECT_STREQ(e.shaders->libraryNames[3].data(), "glow");

    // The record's name "glow" selects vs_glow and ps_glow; ps_other shows that further functions
    // in the library do no harm.
    e.shaders->libraryText =
        "void vs_glow(inout float4 p : POSITION0) {}\n"
        "float4 ps_glow() : COLOR { return 1; }\n"
        "float4 ps_other() : COLOR { return 0; }\n";
    handler(e);
    // Still the one message from the first run: success adds none.
    EXPECT_EQ(e.messages.shown.size(), 1u);
    EXPECT_TRUE(e.shaders->slots[3].hasVertex && e.shaders->slots[3].hasPixel);

    // Without vs_glow only the vertex compile fails, and the text changes from "error" to "vs
    // error".
    e.shaders->libraryText = "float4 ps_glow() : COLOR { return 1; }\n";
    testing::internal::CaptureStderr();
    handler(e);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(e.messages.shown.size(), 2u);
    EXPECT_EQ(e.messages.shown[1].text, "vs error");
}

}  // namespace

// The shader record of the format guide's example compiles as it stands.
TEST(ShaderRecords, FormatGuideExampleCompiles) {
    const std::string doc = [] {
        FILE* f = std::fopen(OPDEMO_SOURCE_DIR "/docs/project-format.md", "rb");
        std::string text;
        char buffer[4096];
        for (size_t n; f && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        if (f) std::fclose(f);
        return text;
    }();
    const size_t section = doc.find("## A complete example");
    // Finds the first bare fence after the heading and skips its four characters, three backticks
    // and the line feed, so the project text starts at its first line.
    const size_t begin = doc.find("```\n", section) + 4;
    std::vector<std::uint8_t> blob;
    project::TextError error;
    ASSERT_TRUE(project::Assemble(doc.substr(begin, doc.find("```", begin) - begin), "example", &blob, &error))
        << error.Format();
    // Walks the blob in steps of 256 bytes, reading each type as two bytes with the low one first,
    // until it meets 225, the ShaderSource type.
    size_t at = 0;
    while (at + 2 <= blob.size() && (blob[at] | blob[at + 1] << 8) != 225) at += 256;
    // Stops the test if no such record was found or if it would not fit in the blob, before the
    // text pointer below is formed.
    ASSERT_LT(at + project::kShaderRecordSize, blob.size());
    Engine engine;
    engine.messages.quiet = true;
    const char* text = reinterpret_cast<const char*>(&blob[at + project::kShaderTextOffset]);
    // The size is that of the record's whole text field, not the length of the text in it. Without
    // a device argument only the compile is tested.
    EXPECT_EQ(shaders::CompileShaderRecord(*engine.shaders, engine.messages, text,
                                           project::kShaderRecordSize - project::kShaderTextOffset, 1),
              0);
}
