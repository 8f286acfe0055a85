// Edits of project text rewrite only the value that changed; undo restores the file byte for byte.
#include "studio/text_edit.h"

#include <gtest/gtest.h>

namespace {

project::SourceMap MapOf(const std::string& text) {
    std::vector<std::uint8_t> blob;
    project::TextError error;
    project::SourceMap map;
    EXPECT_TRUE(project::Assemble(text, "t.proj", &blob, &error, nullptr, &map)) << error.Format();
    return map;
}

// Replaces `from` with `to` once in `text`: the only difference an edit may make.
std::string With(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

const std::string kProject =
    "# a comment that stays\r\n"
    "ProjectHeader \"t\" p1=490\r\n"
    "RootSceneBegin screen=1\r\n"
    "SceneCall scene=@a windowed=1   start=0x10 length=600  # tail comment\r\n"
    "ColourRect 0 0 4000\t4000\r\n"
    "SceneCall @a windowed=1 \"named\"\r\n"
    "FrameTime\r\n"
    "ProjectEnd\r\n"
    "SceneBegin @a screen=1\r\n"
    "ShaderSource slot=1 <<HLSL\r\n"
    "//vs:vs_main\r\n"
    "float4 vs_main() : POSITION { return 0; };\r\n"
    "HLSL\r\n"
    "SceneReturn\r\n";

TEST(StudioTextEdit, RewritesOnlyTheValueOrAppendsTheParameterOnItsLine) {
    const project::SourceMap map = MapOf(kProject);
    struct Case {
        int record, param;
        const char* name;
        const char* value;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {2, 5, "length", "1382", "length=600", "length=1382"},       // named, before a comment
        {2, 3, "start", "461", "start=0x10", "start=461"},           // hex written, decimal back
        {3, 4, "p4", "-1", "4000\t4000", "4000\t-1"},                // positional, tab kept
        {3, 7, "p7", "5", "0 0 4000\t4000", "0 0 4000\t4000 p7=5"},  // unwritten: appended
        {4, 5, "length", "60", "windowed=1 \"named\"", "windowed=1 \"named\" length=60"},  // after the name
    };
    for (const Case& c : cases) {
        std::string text = kProject, error;
        ASSERT_TRUE(
            studio::SetParameter(&text, map.records[std::size_t(c.record)], c.param, c.name, c.value, &error))
            << error;
        EXPECT_EQ(text, With(kProject, c.from, c.to)) << c.name;
        MapOf(text);  // still assembles
    }
}

TEST(StudioTextEdit, ReplacesAShaderBlockWithTheFilesLineEnds) {
    const project::SourceMap map = MapOf(kProject);
    const project::RecordSource& shader = map.records[8];
    ASSERT_EQ(shader.type, 225);
    EXPECT_EQ(studio::BlockBody(kProject, shader.line, shader.blockLine),
              "//vs:vs_main\nfloat4 vs_main() : POSITION { return 0; };");
    std::string text = kProject, error;
    ASSERT_TRUE(
        studio::SetBlock(&text, shader.line, shader.blockLine, "//vs:a\nline two\nline three;", &error));
    EXPECT_EQ(text, With(kProject, "//vs:vs_main\r\nfloat4 vs_main() : POSITION { return 0; };\r\n",
                         "//vs:a\r\nline two\r\nline three;\r\n"));
    EXPECT_FALSE(
        studio::SetBlock(&text, shader.line - 1, shader.blockLine, "x", &error));  // not a block line
}

TEST(StudioEditHistory, UndoAndRedoWalkTheStepsAndAnOutsideEditDropsThatFilesSteps) {
    studio::EditHistory h;
    h.Push({0, "a", "b", "", 0});
    h.Push({1, "x", "y", "", 0});
    h.Push({0, "b", "c", "", 0});
    ASSERT_NE(h.Undo(), nullptr);
    const studio::EditStep* step = h.Undo();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->before, "x");
    step = h.Redo();
    EXPECT_EQ(step->after, "y");
    h.Push({0, "b", "d", "", 0});  // a new step drops the redo
    EXPECT_EQ(h.RedoCount(), 0u);
    // Quick steps of one value become one, which undoes to before the first.
    h.Push({0, "d", "e", "r3:1", 1000});
    h.Push({0, "e", "f", "r3:1", 1500});
    h.Push({0, "f", "g", "r3:1", 2400});
    EXPECT_EQ(h.UndoCount(), 4u);
    EXPECT_EQ(h.Undo()->before, "d");
    h.Redo();
    h.Push({0, "g", "h", "r3:1", 9000});  // too late to merge
    EXPECT_EQ(h.UndoCount(), 5u);
    h.Undo();
    h.Undo();
    h.Forget(0);
    EXPECT_EQ(h.UndoCount(), 1u);
    EXPECT_EQ(h.Undo()->file, 1);
    EXPECT_EQ(h.Undo(), nullptr);
}

}  // namespace

// A time written in bars stays in bars where the new frame falls on a row; until= takes the first
// frame after the window for a new length; plain values and off-grid frames are written as numbers.
TEST(StudioTextEdit, TimesKeepTheirMusicalFormAndUntilTakesTheWindowsEnd) {
    // 125 BPM at speed 6: a row is 7.2 frames, a beat 28.8, a bar 115.2; bar 1 at frame 0.
    const std::string text =
        "tempo bpm=125 speed=6\n"
        "ProjectHeader\nRootSceneBegin screen=1\n"
        "SceneCall scene=@a windowed=1 start=2.1.1 until=4.1.1\n"
        "SceneCall scene=@a windowed=1 start=30 length=10\n"
        "FrameTime\nProjectEnd\nSceneBegin @a screen=1\nSceneReturn\n";
    std::vector<std::uint8_t> blob;
    project::TextError error;
    project::SourceMap map;
    ASSERT_TRUE(project::Assemble(text, "t.proj", &blob, &error, nullptr, &map)) << error.Format();
    const project::RecordSource& bars = map.records[2];
    const project::RecordSource& frames = map.records[3];
    struct Case {
        const project::RecordSource* record;
        int param;
        std::string value, written;
    } cases[] = {
        {&bars, 3, "230", "3.1.1"},     // frame 230.4 rounds to 230: bar 3
        {&bars, 3, "231", "231"},       // no row falls on 231
        {&bars, 5, "230", "4.1.1"},     // start 115 + 230 + 1 = 346, bar 4 (345.6 rounded)
        {&bars, 5, "100", "2.4.3"},     // 115 + 100 + 1 = 216, row 30: bar 2 beat 4 row 3
        {&bars, 5, "101", "217"},       // 217: no row, plain frames
        {&frames, 3, "230", "230"},     // written as frames: stays frames
        {&frames, 5, "12", "12"},
        {&bars, 3, "@a", "@a"},         // not a number: as given
    };
    for (const Case& c : cases)
        EXPECT_EQ(studio::ValueAsWritten(text, map, blob, *c.record, c.param, c.value), c.written)
            << c.param << " " << c.value;
}
