/*
 * Turns one compiled GLSL program into the stage texts the device uses, by renaming its main and
 * appending a new main that calls it and then runs extra code. MakeEsProgram starts from
 * MakeProgramText's result, wraps a vertex stage once more, and converts the texts to GLSL ES.
 */
#include "platform/gfx/program_text.h"

#include "platform/gfx/fixed_function.h"
#include "platform/gfx/glsl_es.h"
#include "platform/gfx/glsl_scan.h"

namespace gfx {

bool MakeProgramText(const ShaderCode& code, ProgramText* out, std::string* error) {
    *out = ProgramText{};
    std::size_t mainBegin = 0, mainEnd = 0;
    if (!FindMainSignature(code.glsl, &mainBegin, &mainEnd)) {
        *error = "program has no main";
        return false;
    }
    const std::string before = code.glsl.substr(0, mainBegin) + "void opd_program_main()";
    const std::string after = code.glsl.substr(mainEnd);
    if (code.stage == ShaderStage::kVertex) {
        out->main = before + after + "\nvoid main() {\n    opd_program_main();\n" + kFlipClipY + "}\n";
        // Location 3 sets bit 3, value 8. Locations from 32 up have no bit in the mask, and
        // shifting by them would be undefined.
        for (const LayoutOutput& o : LayoutOutputs(code.glsl))
            if (o.location < 32) out->outputs |= 1u << o.location;
        return true;
    }
    out->main = code.glsl;
    // Only a vec4 at location 0 gets the variant; any other pixel program falls back to its plain
    // text below, so alphaTest is filled either way.
    for (const LayoutOutput& o : LayoutOutputs(code.glsl))
        if (o.location == 0 && o.type == "vec4")
            out->alphaTest = before + after + "\n" + FixedBlockGlsl() + "void main() {\n    opd_program_main();\n" +
                             AlphaTestGlsl(o.name) + "}\n";
    if (out->alphaTest.empty()) out->alphaTest = out->main;
    return true;
}

bool MakeEsProgram(const ShaderCode& code, EsProgram* out, std::string* error) {
    *out = EsProgram{};
    // Callers may pass *error itself as `why`: out->error is assigned first, and the
    // self-assignment that follows changes nothing.
    auto fail = [&](const std::string& why) {
        *error = out->error = why;
        return false;
    };
    ProgramText text;
    if (!MakeProgramText(code, &text, error)) return fail(*error);
    out->outputs = text.outputs;
    std::string main = text.main;
    if (code.stage == ShaderStage::kVertex) {
        // The ES end after the stage's own main.
        std::size_t begin = 0, end = 0;
        if (!FindMainSignature(main, &begin, &end)) return fail("program has no main");
        main = main.substr(0, begin) + "void opd_stage_main()" + main.substr(end);
        // GLSL needs the block declared before use and rejects a second declaration in the same
        // stage, hence the search first and the place ahead of the new main.
        if (main.find("uniform OpdFixed") == std::string::npos) main += FixedBlockGlsl();
        main += std::string("void main() {\n    opd_stage_main();\n") + kEsVertexEnd + "}\n";
    }
    if (!ToGlslEs(main, code.stage, &out->main, error)) return fail(*error);
    // For a vertex stage out->alphaTest stays empty.
    if (code.stage == ShaderStage::kPixel && !ToGlslEs(text.alphaTest, code.stage, &out->alphaTest, error))
        return fail(*error);
    return true;
}

}  // namespace gfx
