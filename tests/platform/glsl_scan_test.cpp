/*
 * Runs the GLSL text scanner over small sources and checks the span it reports for main's
 * signature and the outputs it lists with their locations.
 */
#include <gtest/gtest.h>

#include "platform/gfx/glsl_scan.h"

using namespace gfx;

TEST(GlslScan, FindsMainAndLocatedOutputs) {
    const std::string text =
        "#version 430\n"
        "void mainly() {}\n"
        "layout(location = 16) flat out vec4 c0;\n"
        "layout(location=3) in vec4 t;\n"
        "layout(std140, binding = 0) uniform B { vec4 x; };\n"
        "layout(location = 0) out vec4 _entryPointOutput;\n"
        "void\n main ( void ) { }\n";
    std::size_t b = 0, e = 0;
    ASSERT_TRUE(FindMainSignature(text, &b, &e));
    // The end is exclusive and stops before the body's brace.
    EXPECT_EQ(text.substr(b, e - b), "void\n main ( void )");
    const auto outs = LayoutOutputs(text);
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_EQ(outs[0].location, 16);
    EXPECT_EQ(outs[0].name, "c0");
    EXPECT_EQ(outs[1].location, 0);
    EXPECT_EQ(outs[1].type, "vec4");
    EXPECT_EQ(outs[1].name, "_entryPointOutput");
    // An int main does not match, nor does a longer name beginning with main.
    EXPECT_FALSE(FindMainSignature("int main() {}\nvoid mainx() {}", &b, &e));
}
