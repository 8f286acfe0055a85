/*
 * Parses GLSL text with glslang under OpenGL rules and, for a pair, links the two parsed stages.
 * Both checks go through Parse, which appends messages and the source to the log on failure.
 */
#include "glsl_check.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <memory>

namespace testing_gfx {

namespace {

std::unique_ptr<glslang::TShader> Parse(const gfx::ShaderCode& code, std::string* log) {
    glslang::InitializeProcess();  // counted by glslang; harmless when already done
    EShLanguage lang = code.stage == gfx::ShaderStage::kVertex ? EShLangVertex : EShLangFragment;
    auto shader = std::make_unique<glslang::TShader>(lang);
    // glslang keeps this pointer rather than a copy, so the text must stay alive until parse
    // returns.
    const char* text = code.glsl.c_str();
    shader->setStrings(&text, 1);
    shader->setEnvInput(glslang::EShSourceGlsl, lang, glslang::EShClientOpenGL, 100);
    shader->setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    // Version 430 core is only the default; a #version line in the text takes precedence.
    if (!shader->parse(GetDefaultResources(), 430, ECoreProfile, false, false, EShMsgDefault)) {
        *log += shader->getInfoLog();
        *log += "\n--- GLSL ---\n" + code.glsl;
        return nullptr;
    }
    return shader;
}

}  // namespace

bool CheckGlslStage(const gfx::ShaderCode& code, std::string* log) {
    return Parse(code, log) != nullptr;
}

bool CheckGlslPair(const gfx::ShaderCode& vs, const gfx::ShaderCode& ps, std::string* log) {
    // Both stages are parsed before the test, so the log covers each one that fails.
    auto v = Parse(vs, log);
    auto p = Parse(ps, log);
    if (!v || !p) return false;
    // Declared after the shaders so that it is destroyed first, because it holds plain pointers to
    // them.
    glslang::TProgram program;
    program.addShader(v.get());
    program.addShader(p.get());
    if (!program.link(EShMsgDefault)) {
        *log += program.getInfoLog();
        return false;
    }
    return true;
}

}  // namespace testing_gfx
