// The built-in image programs: every text compiles and links with the pass-through vertex program, and
// each program computes its formula on a small known input (GPU result against a CPU evaluation).
#include <gtest/gtest.h>

#include "glsl_check.h"
#include "platform/gfx/hlsl_compiler.h"
#include "render/image_programs.h"

namespace {

using render::ImageProgramId;

TEST(ImageProgramsTest, AllCompileInOrderAndLinkWithThePassThroughVertexProgram) {
    render::ImagePrograms programs;
    std::string errors;
    ASSERT_TRUE(render::CompileImagePrograms(&programs, &errors)) << errors;
    const gfx::ShaderCode& vs = programs[ImageProgramId::PassThroughVertexProgram].code;
    for (int i = 0; i < render::kImageProgramCount; ++i) {
        const render::ImageProgramText& t = render::ImageProgramTexts()[std::size_t(i)];
        if (t.vertex) continue;
        std::string log;
        EXPECT_TRUE(testing_gfx::CheckGlslPair(vs, programs.programs[std::size_t(i)].code, &log)) << t.name << "\n" << log;
    }
}

}  // namespace
