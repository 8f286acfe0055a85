/*
 * Turns HLSL of the profiles vs_3_0 and ps_3_0 into GLSL 4.30 with a table of its constants and
 * samplers. glslang parses the source and generates SPIR-V, SPIRV-Cross writes GLSL from that, and
 * text passes then correct the constant block and the stage interface. In between, registers are
 * assigned from the declarations as written and from what the SPIR-V still uses. TranslateHlsl
 * does all this in the calling process, while TranslateOutsideText does it in a forked child and
 * reads the serialized result from a pipe. Compile errors come back as text in the HlslResult.
 */
#include "platform/gfx/hlsl_compiler.h"
#include "platform/gfx/hlsl_translate.h"

#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <spirv_cross/spirv_glsl.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace gfx {
namespace {

// ---- glslang process state

void InitGlslangOnce() {
    // Several threads may translate at once, while glslang's process-wide setup must run once
    // before the first parse.
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// ---- messages

// glslang writes "ERROR: 0:12: 'x' : undeclared identifier"; we give "(12): error: 'x' : ...".
std::string FormatLog(const std::string& log) {
    std::istringstream in(log);
    std::string line, out;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        std::string kind;
        std::string rest;
        // Lines with neither prefix keep their wording and go through as they are.
        if (line.rfind("ERROR: ", 0) == 0) {
            kind = "error";
            rest = line.substr(7);
        } else if (line.rfind("WARNING: ", 0) == 0) {
            kind = "warning";
            rest = line.substr(9);
        }
        if (!kind.empty()) {
            // "N compilation errors.  No code generated." only counts what is listed above it.
            if (rest.find("compilation error") != std::string::npos) continue;
            std::size_t colon1 = rest.find(':');
            std::size_t colon2 = colon1 == std::string::npos ? colon1 : rest.find(':', colon1 + 1);
            // True for two numbers each followed by a colon. In "0:12: 'x' ..." the colons are at
            // 1 and 4, so the line number is "12". The first number is glslang's index of the
            // source string and is dropped, as only one string is passed in.
            bool located = colon2 != std::string::npos && colon1 > 0 &&
                           std::all_of(rest.begin(), rest.begin() + colon1, ::isdigit) &&
                           colon2 > colon1 + 1 &&
                           std::all_of(rest.begin() + colon1 + 1, rest.begin() + colon2, ::isdigit);
            if (located) {
                std::string lineNo = rest.substr(colon1 + 1, colon2 - colon1 - 1);
                std::string text = rest.substr(colon2 + 1);
                while (!text.empty() && text.front() == ' ') text.erase(text.begin());
                line = "(" + lineNo + "): " + kind + ": " + text;
            } else {
                // Without a position the message still gets its kind in front, in the same
                // lower-case form.
                line = kind + ": " + rest;
            }
        }
        out += line;
        out += '\n';
    }
    return out;
}

// ---- semantics

struct Semantic {
    std::string name;  // upper case, without the index: "TEXCOORD"
    int index = 0;
};

// Splits "TexCoord3" into TEXCOORD and 3; without digits the index is 0. Upper case makes the
// comparisons that follow independent of how the source spells a semantic.
Semantic ParseSemantic(const std::string& text) {
    Semantic s;
    std::string up;
    for (char c : text) up += char(std::toupper(static_cast<unsigned char>(c)));
    std::size_t end = up.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(up[end - 1]))) --end;
    s.name = up.substr(0, end);
    std::string digits = up.substr(end);
    // More than three digits become 9999, so std::stoi cannot overflow on a long run of digits.
    s.index = digits.empty() ? 0 : (digits.size() > 3 ? 9999 : std::stoi(digits));
    // The SV_ spellings are folded into the Direct3D 9 names, so later code tests one name for
    // each meaning. The index is kept: SV_Target1 becomes COLOR with index 1.
    if (s.name == "SV_POSITION") s.name = "POSITION";
    if (s.name == "SV_TARGET") s.name = "COLOR";
    if (s.name == "SV_DEPTH") s.name = "DEPTH";
    if (s.name == "SV_ISFRONTFACE") s.name = "VFACE";
    return s;
}

// The index is always written, so COLOR and COLOR0 give the same variable name.
std::string SemanticLabel(const Semantic& s) {
    return s.name + std::to_string(s.index);
}

// ---- declarations as written in the source (read from glslang's tree before I/O mapping)

struct GlobalDecl {
    std::string name;
    int explicitOffset = -1;  // byte offset from register(cN), -1 without a register
    glslang::TBasicType basic = glslang::EbtFloat;
};

struct SamplerDecl {
    std::string name;
    int explicitRegister = -1;  // N of register(sN), -1 without a register
};

struct SourceDecls {
    std::vector<GlobalDecl> globals;    // members of the global constant block, in declaration order
    std::vector<SamplerDecl> samplers;  // in declaration order
};

// Reads the global symbols from the linker-objects node of glslang's tree. It has to run before
// mapIO, which gives bindings to declarations that had none; after that, a register written in the
// source could not be told from an assigned one. Without a tree the lists are empty.
SourceDecls CollectDecls(const glslang::TIntermediate* intermediate) {
    SourceDecls decls;
    if (!intermediate || !intermediate->getTreeRoot()) return decls;
    const glslang::TIntermAggregate* root = intermediate->getTreeRoot()->getAsAggregate();
    if (!root) return decls;
    for (const TIntermNode* node : root->getSequence()) {
        const glslang::TIntermAggregate* objects = node ? node->getAsAggregate() : nullptr;
        if (!objects || objects->getOp() != glslang::EOpLinkerObjects) continue;
        for (const TIntermNode* object : objects->getSequence()) {
            const glslang::TIntermSymbol* symbol = object ? object->getAsSymbolNode() : nullptr;
            if (!symbol) continue;
            const glslang::TType& type = symbol->getType();
            if (type.getBasicType() == glslang::EbtBlock &&
                type.getQualifier().storage == glslang::EvqUniform && type.getStruct()) {
                for (const glslang::TTypeLoc& member : *type.getStruct()) {
                    GlobalDecl g;
                    g.name = member.type->getFieldName().c_str();
                    const glslang::TQualifier& q = member.type->getQualifier();
                    // The register arrives as a byte offset: register(c5) gives 80.
                    if (q.hasOffset()) g.explicitOffset = q.layoutOffset;
                    g.basic = member.type->getBasicType();
                    decls.globals.push_back(g);
                }
            } else if (type.getBasicType() == glslang::EbtSampler) {
                SamplerDecl s;
                s.name = symbol->getName().c_str();
                if (type.getQualifier().hasBinding())
                    s.explicitRegister = int(type.getQualifier().layoutBinding);
                decls.samplers.push_back(s);
            }
        }
    }
    return decls;
}

// ---- text fix-ups on SPIRV-Cross's output

std::vector<std::string> SplitLines(const std::string& text) {
    // A final newline adds no empty line, so JoinLines gives back the same text, or the text with
    // a newline added when the last line had none.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            if (start < text.size()) lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) {
        out += l;
        out += '\n';
    }
    return out;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    // The length is tested first, since the subtraction would wrap for a string shorter than the
    // tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What to do with one stage input or output declaration after SPIRV-Cross has written it.
struct InterfaceFix {
    std::string name;         // the GLSL name we gave the variable
    std::string glslType;     // its type as SPIRV-Cross writes it: "vec2"
    std::string replacement;  // lines that replace the declaration ("" = keep it)
    std::string mainTail;     // statement appended to the end of main ("" = none)
};

// Fills the missing components with 0, 0, 1: a vec2 uv becomes vec4(uv, 0.0, 1.0). Varyings cross
// between the stages as vec4, so a vertex program and a pixel program that declare different
// widths still match.
std::string WidenExpression(const std::string& type, const std::string& name) {
    if (type == "float") return "vec4(" + name + ", 0.0, 0.0, 1.0)";
    if (type == "vec2") return "vec4(" + name + ", 0.0, 1.0)";
    if (type == "vec3") return "vec4(" + name + ", 1.0)";
    return name;
}

// The reading side of WidenExpression: picks the declared components out of a vec4. A vec4, or any
// type not listed, needs no swizzle.
std::string NarrowSwizzle(const std::string& type) {
    if (type == "float") return ".x";
    if (type == "vec2") return ".xy";
    if (type == "vec3") return ".xyz";
    return "";
}

// Gives "" for anything but a plain float scalar or vector, such as an integer, a matrix or an
// array; callers take that as "do not widen" or as an error.
std::string GlslVectorType(const spirv_cross::SPIRType& t) {
    if (t.basetype != spirv_cross::SPIRType::Float || t.columns != 1 || !t.array.empty()) return "";
    switch (t.vecsize) {
        case 1:
            return "float";
        case 2:
            return "vec2";
        case 3:
            return "vec3";
        case 4:
            return "vec4";
        default:
            return "";
    }
}

// The member lines of the constant block, rewritten with their register offsets, sorted by offset
// (GLSL wants increasing offsets), without the members the program never reads.
bool RewriteConstantBlock(std::string* glsl, const std::string& blockName, const std::string& instance,
                          const std::map<std::string, int>& offsetByMember, std::string* error) {
    // Matches the exact way SPIRV-Cross prints a block head, a layout list followed by this text,
    // so it depends on that library's formatting.
    std::string header = " uniform " + blockName + "\n{\n";
    std::size_t at = glsl->find(header);
    if (at == std::string::npos) return true;  // the block is not used at all
    // Goes back to the start of the line so that the layout(...) in front of "uniform" is part of
    // what is replaced.
    std::size_t lineStart = glsl->rfind('\n', at);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    std::size_t bodyStart = at + header.size();
    std::string footer = "} " + instance + ";\n";
    std::size_t bodyEnd = glsl->find(footer, bodyStart);
    if (bodyEnd == std::string::npos) {
        *error = "error: unexpected constant block layout in the translated program";
        return false;
    }
    std::string headLine = glsl->substr(lineStart, bodyStart - lineStart);
    std::vector<std::pair<int, std::string>> members;
    for (const std::string& raw : SplitLines(glsl->substr(bodyStart, bodyEnd - bodyStart))) {
        std::string line = raw;
        std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        line = line.substr(first);
        // Qualifiers such as row_major are kept and only the offset is exchanged. With 64 recorded
        // for c_world, "layout(row_major, offset = 0) mat4 c_world;" becomes "layout(row_major,
        // offset = 64) mat4 c_world;".
        std::vector<std::string> qualifiers;
        if (line.rfind("layout(", 0) == 0) {
            std::size_t close = line.find(')');
            if (close == std::string::npos) continue;
            std::string list = line.substr(7, close - 7);
            std::stringstream ss(list);
            std::string q;
            while (std::getline(ss, q, ',')) {
                std::size_t b = q.find_first_not_of(' ');
                if (b == std::string::npos) continue;
                q = q.substr(b);
                if (q.rfind("offset", 0) == 0) continue;
                qualifiers.push_back(q);
            }
            line = line.substr(close + 1);
            line = line.substr(line.find_first_not_of(' '));
        }
        // "mat4 name[3];" -> name
        std::string decl = line;
        if (!decl.empty() && decl.back() == ';') decl.pop_back();
        std::size_t bracket = decl.find('[');
        if (bracket != std::string::npos) decl = decl.substr(0, bracket);
        std::size_t space = decl.rfind(' ');
        std::string name = space == std::string::npos ? decl : decl.substr(space + 1);
        // The lookup goes by the name as printed in the text, so the names recorded by
        // TranslateStage must be spelled exactly as SPIRV-Cross writes them.
        auto it = offsetByMember.find(name);
        if (it == offsetByMember.end()) continue;  // never read: not part of the register file
        qualifiers.push_back("offset = " + std::to_string(it->second));
        std::string joined;
        for (std::size_t i = 0; i < qualifiers.size(); ++i) joined += (i ? ", " : "") + qualifiers[i];
        members.emplace_back(it->second, "    layout(" + joined + ") " + line);
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string block;
    // GLSL does not allow a block without members, so when none is left the whole declaration is
    // removed.
    if (!members.empty()) {
        block = headLine;
        for (const auto& m : members) block += m.second + "\n";
        block += footer;
    }
    glsl->replace(lineStart, bodyEnd + footer.size() - lineStart, block);
    return true;
}

// Replaces the declarations named by the fixes and appends their closing statements to main. The
// text is written back only at the end, so a failure leaves it as it was.
bool ApplyInterfaceFixes(std::string* glsl, const std::vector<InterfaceFix>& fixes, std::string* error) {
    std::vector<std::string> lines = SplitLines(*glsl);
    std::string tail;
    for (const InterfaceFix& fix : fixes) {
        if (!fix.mainTail.empty()) tail += "    " + fix.mainTail + "\n";
        if (fix.replacement.empty()) continue;
        // The space in front and the semicolon behind make the match cover the whole name: the
        // suffix for opd_v_COLOR1 does not match opd_v_COLOR10.
        std::string suffix = " " + fix.name + ";";
        bool found = false;
        for (std::string& line : lines) {
            if (line.rfind("    ", 0) == 0) continue;  // inside a function or a struct
            bool io = line.find(" in ") != std::string::npos || line.find(" out ") != std::string::npos ||
                      line.rfind("in ", 0) == 0 || line.rfind("out ", 0) == 0;
            if (io && EndsWith(line, suffix)) {
                line = fix.replacement;
                found = true;
                break;
            }
        }
        // Going on would leave a program whose body uses the old declaration while the other stage
        // expects the new one, so this is an error.
        if (!found) {
            *error = "error: translated program lacks the declaration of " + fix.name;
            return false;
        }
    }
    std::string out = JoinLines(lines);
    if (!tail.empty()) {
        std::size_t mainAt = out.find("\nvoid main()\n");
        // The last brace of the text is taken as the end of main, so main has to be the last
        // function written. The statements go just in front of it and run after the program has
        // computed its outputs.
        std::size_t close = out.rfind('}');
        if (mainAt == std::string::npos || close == std::string::npos || close < mainAt) {
            *error = "error: translated program has no main function";
            return false;
        }
        out.insert(close, tail);
    }
    *glsl = out;
    return true;
}

// Turns each run of underscores into one, so "a__b" becomes "a_b"; GLSL reserves names with two in
// a row. Names recorded for the constant block go through this too, so they stay the same in the
// final text.
std::string SanitizeName(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '_' && !out.empty() && out.back() == '_') continue;
        out += c;
    }
    return out;
}

// ---- a guard for the front end

// glslang reads released memory when a declaration qualified in, out or inout has a type but no name
// ("in float;", "void f(out float4)", a text cut after "in"): it words an error with the missing
// name. Such declarations are errors anyway; find them first and report them ourselves.
std::string FindNamelessInOut(const char* src, std::size_t length) {
    auto isWordStart = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
    auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    struct Token {
        std::string text;  // a word, or one punctuation character; empty at the end
        int line;
    };
    // First the text is cut into tokens without comments and preprocessor lines, then each in, out
    // and inout is checked against the tokens after it.
    std::vector<Token> tokens;
    int line = 1;
    for (std::size_t i = 0; i < length;) {
        char c = src[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == '/' && i + 1 < length && src[i + 1] == '/') {
            while (i < length && src[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < length && src[i + 1] == '*') {
            i += 2;
            // Newlines inside the comment are counted, so the line numbers reported after it stay
            // right.
            while (i < length && !(src[i] == '*' && i + 1 < length && src[i + 1] == '/'))
                line += src[i++] == '\n';
            // For a comment that is not closed this steps past the end, which simply ends the
            // outer loop.
            i += 2;
        } else if (c == '#') {
            while (i < length && src[i] != '\n') ++i;
        } else if (isWordStart(c)) {
            std::size_t start = i;
            while (i < length && isWord(src[i])) ++i;
            tokens.push_back({std::string(src + start, i - start), line});
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else {
            // Digits come here too and become tokens of one character, which isWordStart refuses,
            // so a number is not taken for a type or a name.
            tokens.push_back({std::string(1, c), line});
            ++i;
        }
    }
    static const char* const kQualifiers[] = {
        "in",        "out",         "inout",  "uniform",         "const",
        "static",    "extern",      "shared", "volatile",        "precise",
        "centroid",  "linear",      "sample", "nointerpolation", "noperspective",
        "row_major", "column_major"};
    // Qualifiers may stand between the direction and the type, as in "in uniform float x", and
    // must not be taken for the type.
    auto isQualifier = [&](const std::string& t) {
        for (const char* q : kQualifiers)
            if (t == q) return true;
        return false;
    };
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const std::string& t = tokens[k].text;
        if (t != "in" && t != "out" && t != "inout") continue;
        std::size_t j = k + 1;
        while (j < tokens.size() && isQualifier(tokens[j].text)) ++j;
        bool named = false;
        if (j < tokens.size() && isWordStart(tokens[j].text[0])) {
            ++j;  // the type
            // A type with arguments, as in "out vector<float, 4> v": the depth returns to 0 at the
            // '>' and the next token is the name.
            if (j < tokens.size() && tokens[j].text == "<") {
                int depth = 0;
                for (; j < tokens.size(); ++j) {
                    depth += tokens[j].text == "<" ? 1 : tokens[j].text == ">" ? -1 : 0;
                    if (depth == 0) break;
                }
                ++j;
            }
            // In "in float;" the token after the type is ';', so there is no name. A qualifier in
            // this place does not count as one either.
            named = j < tokens.size() && isWordStart(tokens[j].text[0]) && !isQualifier(tokens[j].text);
        }
        if (!named)
            return "(" + std::to_string(tokens[k].line) + "): error: '" + t +
                   "' : declaration without a name\n";
    }
    return "";
}

// ---- the translation

struct StageInfo {
    // What differs between the two stages; everything else in TranslateStage is shared.
    ShaderStage stage;
    EShLanguage language;
    // Size of the constant register file in registers of 16 bytes. Constants have to fit inside
    // it, and its end also serves as the parking offset for unread block members.
    int floatRegisters;
    // Texture unit of sampler register s0 in this stage.
    int samplerUnitBase;
    int constantBinding;
    // The block, its instance and the samplers are named differently for each stage, so the names
    // of a vertex and a pixel program do not clash when both are linked together.
    const char* blockName;
    const char* blockInstance;
    const char* samplerPrefix;
};

// Runs the whole translation for one stage. Up to the SPIR-V the first failing step returns its
// own log; after that, interface, sampler and constant errors are collected so that one run
// reports them together. The code is filled in along the way and reset when a later step fails, so
// callers should look at ok before using it.
HlslResult TranslateStage(const char* source, std::size_t length, const std::string& entry,
                          const StageInfo& info) {
    HlslResult result;
    result.code.stage = info.stage;
    // glslang takes the length as an int.
    if (length > std::size_t(INT_MAX)) {
        result.errors = "error: source too long\n";
        return result;
    }
    if (entry.empty()) {
        result.errors = "error: no entry point name\n";
        return result;
    }
    // A null source counts as an empty text here and in the calls below.
    if (std::string nameless = FindNamelessInOut(source, source ? length : 0); !nameless.empty()) {
        result.errors = nameless;
        return result;
    }
    InitGlslangOnce();

    const EShMessages messages = EShMessages(EShMsgSpvRules | EShMsgReadHlsl | EShMsgHlslDX9Compatible);
    glslang::TShader shader(info.language);
    const char* strings[] = {source ? source : ""};
    const int lengths[] = {source ? int(length) : 0};
    shader.setStringsWithLengths(strings, lengths, 1);
    // The SPIR-V entry point is called main, while the function in the source keeps the name the
    // caller gave.
    shader.setEntryPoint("main");
    shader.setSourceEntryPoint(entry.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, info.language, glslang::EShClientOpenGL, 450);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Makes glslang keep the HLSL semantics as decorations in the SPIR-V; the loops over inputs
    // and outputs below read them to find out what each variable is.
    shader.setEnvTargetHlslFunctionality1();
    shader.setHlslIoMapping(true);
    // SPIR-V for OpenGL needs a binding or location on each resource. The ones filled in here are
    // provisional: those that matter are set again further down from registers and semantics.
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
        result.errors = FormatLog(std::string(shader.getInfoLog()) + shader.getInfoDebugLog());
        if (result.errors.empty()) result.errors = "error: the program does not compile\n";
        return result;
    }
    // Has to come before link and mapIO, while only registers written in the source carry an
    // offset or binding.
    const SourceDecls decls = CollectDecls(shader.getIntermediate());

    // Declared after the shader so that it is destroyed first, as glslang requires of a program
    // and the shaders linked into it.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages) || !program.mapIO()) {
        std::string log = std::string(program.getInfoLog()) + program.getInfoDebugLog();
        // Replaces glslang's wording by one that names the entry point the caller asked for.
        if (log.find("Entry point not found") != std::string::npos) {
            result.errors = "error: entry point '" + entry + "' not found\n";
            return result;
        }
        result.errors = FormatLog(log);
        if (result.errors.empty()) result.errors = "error: the program does not link\n";
        return result;
    }
    std::vector<unsigned int> spirv;
    spv::SpvBuildLogger logger;
    glslang::SpvOptions options;
    glslang::GlslangToSpv(*program.getIntermediate(info.language), spirv, &logger, &options);
    if (spirv.empty()) {
        result.errors = FormatLog(logger.getAllMessages());
        if (result.errors.empty()) result.errors = "error: no code generated\n";
        return result;
    }

    // SPIRV-Cross reports what it cannot handle by throwing; the handler below turns that into a
    // compile error.
    try {
        spirv_cross::CompilerGLSL glsl(std::move(spirv));
        // Limits the interface to variables the program really uses, so an input that is declared
        // but not read gets no declaration and cannot cause an unsupported-semantic error.
        auto active = glsl.get_active_interface_variables();
        glsl.set_enabled_interface_variables(active);
        spirv_cross::ShaderResources res = glsl.get_shader_resources(active);
        std::vector<InterfaceFix> fixes;
        std::string errors;
        const bool vertex = info.stage == ShaderStage::kVertex;

        // Stage inputs.
        for (const spirv_cross::Resource& r : res.stage_inputs) {
            std::string semanticText = glsl.get_decoration_string(r.id, spv::DecorationUserSemantic);
            Semantic sem = ParseSemantic(semanticText);
            const spirv_cross::SPIRType& type = glsl.get_type(r.type_id);
            std::string typeName = GlslVectorType(type);
            if (vertex) {
                std::string name = "opd_a_" + SemanticLabel(sem);
                glsl.set_name(r.id, name);
                // A negative location means the semantic has no attribute slot. The location that
                // was assigned automatically is then removed, since it could coincide with the
                // slot of another input.
                int location = VertexInputLocation(sem.name, sem.index);
                if (location >= 0)
                    glsl.set_decoration(r.id, spv::DecorationLocation, location);
                else
                    glsl.unset_decoration(r.id, spv::DecorationLocation);
                continue;
            }
            std::string name = "opd_v_" + SemanticLabel(sem);
            glsl.set_name(r.id, name);
            InterfaceFix fix;
            fix.name = name;
            fix.glslType = typeName;
            // For the pixel in column 3, gl_FragCoord.x is 3.5: VPOS gives 3.0, while POSITION
            // passes 3.5 on. The declaration is replaced by a macro, so the body can go on using
            // the input's name.
            if (sem.name == "VPOS" || (sem.name == "POSITION" && sem.index == 0)) {
                // Pixel position: Direct3D 9 puts pixel centres at integers, GL at .5.
                std::string pos =
                    sem.name == "VPOS" ? "(gl_FragCoord - vec4(0.5, 0.5, 0.0, 0.0))" : "gl_FragCoord";
                if (typeName.empty()) {
                    errors += "error: input " + semanticText + " must be a float vector\n";
                    continue;
                }
                fix.replacement = "#define " + name + " (" + pos + NarrowSwizzle(typeName) + ")";
            } else if (sem.name == "VFACE") {
                if (typeName != "float") {
                    errors += "error: input VFACE must be a float\n";
                    continue;
                }
                // A bool in GL, a signed number here: positive for front faces, negative for back
                // faces.
                fix.replacement = "#define " + name + " (gl_FrontFacing ? 1.0 : -1.0)";
            } else {
                // Both stages get their locations from this function by semantic, so they match
                // whatever order the two programs declare their varyings in.
                int location = VaryingLocation(sem.name, sem.index);
                if (location < 0) {
                    errors += "error: pixel program input semantic '" + semanticText + "' is not supported\n";
                    continue;
                }
                glsl.set_decoration(r.id, spv::DecorationLocation, location);
                // A narrower input is read from a vec4: "in vec2 opd_v_TEXCOORD0" becomes an input
                // vec4 opd_w_TEXCOORD0 and a macro that reads its .xy. A vec4 leaves the
                // replacement empty, so ApplyInterfaceFixes keeps its line.
                if (!typeName.empty() && typeName != "vec4") {
                    std::string wide = "opd_w_" + SemanticLabel(sem);
                    fix.replacement = "layout(location = " + std::to_string(location) + ") in vec4 " + wide +
                                      ";\n#define " + name + " (" + wide + NarrowSwizzle(typeName) + ")";
                }
            }
            fixes.push_back(fix);
        }

        // Stage outputs.
        for (const spirv_cross::Resource& r : res.stage_outputs) {
            std::string semanticText = glsl.get_decoration_string(r.id, spv::DecorationUserSemantic);
            Semantic sem = ParseSemantic(semanticText);
            const spirv_cross::SPIRType& type = glsl.get_type(r.type_id);
            std::string typeName = GlslVectorType(type);
            if (vertex) {
                // The position goes to gl_Position instead of a varying, so its location is
                // removed before the variable is marked as that built-in.
                if (sem.name == "POSITION" && sem.index == 0) {
                    glsl.unset_decoration(r.id, spv::DecorationLocation);
                    glsl.set_decoration(r.id, spv::DecorationBuiltIn, spv::BuiltInPosition);
                    continue;
                }
                std::string name = "opd_v_" + SemanticLabel(sem);
                glsl.set_name(r.id, name);
                int location = VaryingLocation(sem.name, sem.index);
                if (location < 0) {
                    errors +=
                        "error: vertex program output semantic '" + semanticText + "' is not supported\n";
                    continue;
                }
                glsl.set_decoration(r.id, spv::DecorationLocation, location);
                // The body writes to this name, so it becomes an ordinary global variable, and the
                // end of main copies it into the vec4 output. For a vec2 the added statement is
                // "opd_w_TEXCOORD0 = vec4(opd_v_TEXCOORD0, 0.0, 1.0);", which also defines the
                // components the program leaves out.
                if (!typeName.empty() && typeName != "vec4") {
                    InterfaceFix fix;
                    fix.name = name;
                    fix.glslType = typeName;
                    std::string wide = "opd_w_" + SemanticLabel(sem);
                    fix.replacement = typeName + " " + name +
                                      ";\nlayout(location = " + std::to_string(location) + ") out vec4 " +
                                      wide + ";";
                    fix.mainTail = wide + " = " + WidenExpression(typeName, name) + ";";
                    fixes.push_back(fix);
                }
                continue;
            }
            std::string name = "opd_o_" + SemanticLabel(sem);
            glsl.set_name(r.id, name);
            // With the macro in place of the declaration, assignments to the output go straight to
            // gl_FragDepth.
            if (sem.name == "DEPTH" && sem.index == 0) {
                InterfaceFix fix;
                fix.name = name;
                fix.replacement = "#define " + name + " gl_FragDepth";
                fixes.push_back(fix);
                continue;
            }
            // COLOR0 to COLOR3 are the four render targets, and the index is used directly as the
            // output location.
            if (sem.name != "COLOR" || sem.index > 3) {
                errors += "error: pixel program output semantic '" + semanticText + "' is not supported\n";
                continue;
            }
            glsl.set_decoration(r.id, spv::DecorationLocation, sem.index);
        }

        // Samplers: registered ones on their register, the others in declaration order on the free
        // registers. Pixel sampler sN is texture unit N, vertex sampler sN unit base + N.
        std::unordered_map<std::string, const spirv_cross::Resource*> samplerByName;
        for (const spirv_cross::Resource& r : res.sampled_images) samplerByName[glsl.get_name(r.id)] = &r;
        if (!res.separate_images.empty() || !res.separate_samplers.empty() || !res.storage_images.empty())
            errors += "error: only shader-model-3 samplers are supported\n";
        // One entry for each of the sampler registers s0 to s15.
        std::vector<bool> samplerTaken(16, false);
        std::vector<std::pair<const spirv_cross::Resource*, int>> samplerRegisters;
        std::vector<std::string> placedSamplers;
        // Written registers are claimed first; otherwise a sampler without one could take a
        // register that a later declaration asks for. Samplers the program does not use are
        // skipped and take none.
        for (const SamplerDecl& s : decls.samplers) {
            auto it = samplerByName.find(s.name);
            if (it == samplerByName.end() || s.explicitRegister < 0) continue;
            if (s.explicitRegister >= 16) {
                errors += "error: sampler register s" + std::to_string(s.explicitRegister) + " of '" +
                          s.name + "' is out of range\n";
                continue;
            }
            samplerTaken[s.explicitRegister] = true;
            samplerRegisters.emplace_back(it->second, s.explicitRegister);
            placedSamplers.push_back(s.name);
        }
        // Gives a sampler the lowest free register unless it already has one. With s0 and s2
        // claimed by the source, the next two samplers get s1 and s3.
        auto placeFree = [&](const std::string& samplerName, const spirv_cross::Resource* r) {
            if (std::find(placedSamplers.begin(), placedSamplers.end(), samplerName) != placedSamplers.end())
                return;
            auto freeIt = std::find(samplerTaken.begin(), samplerTaken.end(), false);
            if (freeIt == samplerTaken.end()) {
                errors += "error: too many samplers\n";
                return;
            }
            *freeIt = true;
            samplerRegisters.emplace_back(r, int(freeIt - samplerTaken.begin()));
            placedSamplers.push_back(samplerName);
        };
        for (const SamplerDecl& s : decls.samplers) {
            auto it = samplerByName.find(s.name);
            if (it != samplerByName.end()) placeFree(s.name, it->second);
        }
        // Catches samplers that the list of declarations does not contain; those placed already
        // are passed over.
        for (const spirv_cross::Resource& r : res.sampled_images) placeFree(glsl.get_name(r.id), &r);
        for (const auto& [r, reg] : samplerRegisters) {
            ShaderConstant c;
            // Read before the variable is renamed below, so the table holds the name from the
            // source, without the stage's prefix.
            c.name = glsl.get_name(r->id);
            c.set = RegisterSet::kSampler;
            // The register within the stage, not the texture unit; the unit base is added only in
            // the binding below.
            c.registerIndex = reg;
            c.registerCount = 1;
            c.rows = c.columns = 1;
            result.code.constants.push_back(c);
            glsl.set_name(r->id, info.samplerPrefix + SanitizeName(c.name));
            glsl.unset_decoration(r->id, spv::DecorationLocation);
            glsl.unset_decoration(r->id, spv::DecorationDescriptorSet);
            glsl.set_decoration(r->id, spv::DecorationBinding, info.samplerUnitBase + reg);
        }

        // The constant block: the register file.
        std::map<std::string, int> offsetByMember;
        // glslang gathers global constants into one block, so a second one means the source
        // declares a constant buffer of its own.
        if (res.uniform_buffers.size() > 1) errors += "error: only global constants are supported\n";
        if (!res.uniform_buffers.empty()) {
            const spirv_cross::Resource& block = res.uniform_buffers[0];
            const spirv_cross::SPIRType& blockType = glsl.get_type(block.base_type_id);
            // Members the program does not read are left out of the table and take no register.
            std::vector<bool> used(blockType.member_types.size(), false);
            for (const spirv_cross::BufferRange& range : glsl.get_active_buffer_ranges(block.id))
                if (range.index < used.size()) used[range.index] = true;

            struct Member {
                std::uint32_t index;
                ShaderConstant constant;
                int explicitRegister;
            };
            std::vector<Member> members;
            for (std::uint32_t i = 0; i < blockType.member_types.size(); ++i) {
                if (!used[i]) continue;
                const spirv_cross::SPIRType& mt = glsl.get_type(blockType.member_types[i]);
                Member m;
                m.index = i;
                ShaderConstant& c = m.constant;
                c.name = glsl.get_member_name(blockType.self, i);
                const GlobalDecl* decl = nullptr;
                for (const GlobalDecl& g : decls.globals)
                    if (g.name == c.name) decl = &g;
                // -1 asks for an automatic place. A constant that fails the range check below is
                // marked -2, so it is not placed after all.
                m.explicitRegister = -1;
                if (decl && decl->explicitOffset >= 0) {
                    if (decl->explicitOffset % 16 != 0) {
                        errors += "error: constant '" + c.name + "' does not start at a register\n";
                        continue;
                    }
                    m.explicitRegister = decl->explicitOffset / 16;
                }
                // The type comes from the source declaration, because a bool in a uniform block is
                // stored as an unsigned integer in SPIR-V.
                glslang::TBasicType basic = decl ? decl->basic : glslang::EbtFloat;
                c.set = RegisterSet::kFloat;
                c.type = basic == glslang::EbtBool                                 ? ConstantType::kBool
                         : (basic == glslang::EbtInt || basic == glslang::EbtUint) ? ConstantType::kInt
                                                                                   : ConstantType::kFloat;
                int perElement = 1;
                if (mt.basetype == spirv_cross::SPIRType::Struct) {
                    std::size_t bytes = glsl.get_declared_struct_size(mt);
                    // Rounded up to whole registers: a struct of 20 bytes takes two.
                    perElement = int((bytes + 15) / 16);
                    c.rows = 1;
                    c.columns = 4;
                } else if (mt.columns > 1) {
                    // glslang turns an HLSL matrix's rows into SPIR-V columns. With RowMajor each
                    // 16-byte register holds one HLSL column (the Direct3D 9 default packing).
                    c.rows = int(mt.columns);
                    c.columns = int(mt.vecsize);
                    c.matrixRows = !glsl.has_member_decoration(blockType.self, i, spv::DecorationRowMajor);
                    // A float4x3 has 4 rows and 3 columns. Packed by columns it takes 3 registers,
                    // packed by rows 4.
                    perElement = c.matrixRows ? c.rows : c.columns;
                } else {
                    c.rows = 1;
                    c.columns = int(mt.vecsize);
                }
                c.elements = 1;
                for (std::size_t d = 0; d < mt.array.size(); ++d)
                    c.elements *= mt.array_size_literal[d] ? int(mt.array[d]) : 1;
                // Each array element starts a new register, so float a[4] takes four and an array
                // of two float4x3 packed by columns takes six.
                c.registerCount = perElement * c.elements;
                members.push_back(m);
            }

            // Placed in two passes like the samplers: first the constants with a written register,
            // then the others in the gaps. The range check before claim keeps its indices inside
            // this vector.
            std::vector<bool> taken(std::size_t(info.floatRegisters), false);
            auto claim = [&](int start, int count) {
                for (int k = start; k < start + count; ++k) taken[std::size_t(k)] = true;
            };
            for (Member& m : members) {
                if (m.explicitRegister < 0) continue;
                int start = m.explicitRegister, count = m.constant.registerCount;
                if (start + count > info.floatRegisters) {
                    errors += "error: constant '" + m.constant.name + "' at c" + std::to_string(start) +
                              " lies outside the register file\n";
                    m.explicitRegister = -2;
                    continue;
                }
                // Reports the first shared register only, so a long overlap gives one message for
                // each constant.
                for (int k = start; k < start + count; ++k) {
                    if (taken[std::size_t(k)]) {
                        errors += "error: overlapping register semantics at c" + std::to_string(k) + " ('" +
                                  m.constant.name + "')\n";
                        break;
                    }
                }
                claim(start, count);
                m.constant.registerIndex = start;
            }
            // Takes the first run of free registers that is long enough. With c0 to c3 and c6
            // taken, a constant of two registers gets c4, and one of four placed after it gets c7.
            for (Member& m : members) {
                if (m.explicitRegister != -1) continue;
                int count = m.constant.registerCount;
                int start = -1;
                for (int s = 0; s + count <= info.floatRegisters && start < 0; ++s) {
                    bool fits = true;
                    for (int k = s; k < s + count && fits; ++k) fits = !taken[std::size_t(k)];
                    if (fits) start = s;
                }
                if (start < 0) {
                    errors += "error: too many constants: no room for '" + m.constant.name + "'\n";
                    continue;
                }
                claim(start, count);
                m.constant.registerIndex = start;
            }
            int end = 0;
            // All members are first moved past the end of the register file, so an unread one
            // cannot share an offset with one that is placed. The loop below then sets the real
            // offsets, and RewriteConstantBlock deletes the lines of the rest.
            for (std::uint32_t i = 0; i < blockType.member_types.size(); ++i)
                glsl.set_member_decoration(blockType.self, i, spv::DecorationOffset,
                                           std::uint32_t(16 * info.floatRegisters));
            for (Member& m : members) {
                ShaderConstant& c = m.constant;
                // One register is 16 bytes, so c5 lies at byte 80.
                c.blockOffset = 16 * c.registerIndex;
                end = std::max(end, c.registerIndex + c.registerCount);
                std::string memberName = "c_" + SanitizeName(c.name);
                glsl.set_member_name(blockType.self, m.index, memberName);
                glsl.set_member_decoration(blockType.self, m.index, spv::DecorationOffset,
                                           std::uint32_t(c.blockOffset));
                // Must be the same spelling that was just set as the member name, since
                // RewriteConstantBlock finds the offset by it.
                offsetByMember[memberName] = c.blockOffset;
                result.code.constants.push_back(c);
            }
            // Reaches to the end of the highest register in use, gaps included: with single
            // constants at c0 and c10 the block has 176 bytes.
            result.code.blockSize = 16 * end;
            glsl.set_name(blockType.self, info.blockName);
            glsl.set_name(block.id, info.blockInstance);
            glsl.unset_decoration(block.id, spv::DecorationDescriptorSet);
            glsl.set_decoration(block.id, spv::DecorationBinding, std::uint32_t(info.constantBinding));
        }

        // Nothing has been generated yet. The code is reset so that the partly filled constant
        // table does not reach the caller.
        if (!errors.empty()) {
            result.errors = errors;
            result.code = ShaderCode{};
            return result;
        }

        spirv_cross::CompilerGLSL::Options glslOptions;
        glslOptions.version = 430;
        glslOptions.es = false;
        glslOptions.vulkan_semantics = false;
        glsl.set_common_options(glslOptions);
        // Names and decorations have to be final by now; what comes after works on the text alone.
        std::string text = glsl.compile();

        // The block first, then the interface; both put a message into errors when the text does
        // not have the expected form.
        if (!RewriteConstantBlock(&text, info.blockName, info.blockInstance, offsetByMember, &errors) ||
            !ApplyInterfaceFixes(&text, fixes, &errors)) {
            result.errors = errors + "\n";
            result.code = ShaderCode{};
            return result;
        }
        // The register offsets need explicit block layouts (core only from GLSL 4.40).
        const std::string extension = "#extension GL_ARB_enhanced_layouts : require\n";
        // Goes after the first line because #version has to stay in front. A program without
        // constants has no offsets and does not need it.
        if (!offsetByMember.empty() && text.find(extension) == std::string::npos) {
            std::size_t versionEnd = text.find('\n');
            text.insert(versionEnd == std::string::npos ? text.size() : versionEnd + 1, extension);
        }
        result.code.glsl = std::move(text);
        // Set last, so every earlier way out reports failure.
        result.ok = true;
        return result;
    } catch (const std::exception& e) {
        result.errors = std::string("error: translation failed: ") + e.what() + "\n";
        result.code = ShaderCode{};
        return result;
    }
}

// ---- running the translation in a child process

// glslang's front end is not safe against every malformed text (fuzzed shader texts have made it
// dereference null and read released memory). Text that is outside input is therefore translated
// in a forked child that sends the result back through a pipe; a child that dies or hangs becomes
// a compile error, and the engine carries on.

constexpr int kChildTimeoutMs = 30'000;

// The front end builds its tables of built-in functions on the first parse of each stage. Doing
// that once here, before any fork, lets every child start with them.
void WarmUpBeforeForking() {
    static std::once_flag once;
    std::call_once(once, [] {
        // One small program for each stage, since the tables of one stage do not serve the other.
        const std::string vs = "float4 vs_main(float4 p : POSITION) : POSITION { return p; }";
        const std::string ps = "float4 ps_main() : COLOR { return 0; }";
        // Calls TranslateHlsl, not CompileHlsl: the caller may be CompileHlsl itself, which holds
        // the cache's lock during a translation, and a second lock on the same thread would hang.
        // The results are not needed.
        TranslateHlsl(vs.data(), vs.size(), "vs_main", "vs_3_0");
        TranslateHlsl(ps.data(), ps.size(), "ps_main", "ps_3_0");
    });
}

// The child translates, serializes the result and writes it to the pipe; the parent reads until
// the end of the data or the deadline, then collects the child and checks how it ended. The source
// needs no copying, because the child has the parent's memory as it was at the fork.
HlslResult TranslateInChild(const char* source, std::size_t length, const std::string& entry,
                            const std::string& profile) {
    WarmUpBeforeForking();
    int fds[2];
    // O_CLOEXEC keeps both ends out of programs that other threads may start meanwhile; a stray
    // copy of the writing end would delay the end of the data.
    if (pipe2(fds, O_CLOEXEC) != 0) return TranslateHlsl(source, length, entry, profile);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return TranslateHlsl(source, length, entry, profile);
    }
    if (pid == 0) {
        close(fds[0]);
        const std::string bytes = SerializeResult(TranslateHlsl(source, length, entry, profile));
        // write may take only part of the bytes, or be interrupted by a signal, so it is repeated
        // until everything is sent.
        for (std::size_t at = 0; at < bytes.size();) {
            ssize_t n = write(fds[1], bytes.data() + at, bytes.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) _exit(2);
            at += std::size_t(n);
        }
        // _exit leaves without running exit handlers or flushing stdio buffers, which are copies
        // of the parent's and would otherwise take effect twice.
        _exit(0);
    }
    // The parent has to give up its own writing end, or read would never report the end of the
    // data after the child exits.
    close(fds[1]);
    std::string bytes;
    bool timedOut = false;
    // One deadline for the whole translation, not for each read, so a child that sends a little at
    // a time cannot extend it. A steady clock is not affected when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChildTimeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // 0 means the time ran out; a negative value is a failure of poll itself and is not
        // reported as a timeout.
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        char buffer[16384];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // 0 is the end of the data: the child has closed its end, normally by exiting. Reading
        // comes before waitpid because a result larger than the pipe's buffer would leave the
        // child stuck in write while the parent waits for it.
        if (n <= 0) break;
        bytes.append(buffer, std::size_t(n));
    }
    close(fds[0]);
    // The child has to be stopped before the wait below, which has no time limit of its own.
    if (timedOut) kill(pid, SIGKILL);
    int status = 0;
    // Collects the child so that it does not remain as a zombie; a signal that interrupts the wait
    // only starts it again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    HlslResult result;
    // A program with compile errors also comes back this way, as a complete result with ok false
    // and an exit status of 0. Only a child that broke off or sent incomplete bytes goes on to the
    // messages below.
    if (!timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0 && DeserializeResult(bytes, &result))
        return result;
    // DeserializeResult may have filled part of it before it failed.
    result = HlslResult{};
    if (timedOut)
        result.errors = "error: the compiler did not finish this program\n";
    else if (WIFSIGNALED(status))
        result.errors =
            "error: the compiler stopped on this program (signal " + std::to_string(WTERMSIG(status)) + ")\n";
    else
        result.errors = "error: the compiler stopped on this program\n";
    return result;
}

}  // namespace

// Translates in the calling process and without the cache. The profile must match exactly;
// anything else, including other shader models, is refused with an error before the source is
// looked at.
HlslResult TranslateHlsl(const char* source, std::size_t length, const std::string& entry,
                         const std::string& profile) {
    if (profile == "vs_3_0") {
        return TranslateStage(
            source, length, entry,
            StageInfo{ShaderStage::kVertex, EShLangVertex, kFloatRegistersVertex, kVertexSamplerUnitBase,
                      kVertexConstantBinding, "VSConstants", "vsc", "opd_vs_"});
    }
    if (profile == "ps_3_0") {
        // Pixel samplers start at texture unit 0, so sN is simply unit N.
        return TranslateStage(source, length, entry,
                              StageInfo{ShaderStage::kPixel, EShLangFragment, kFloatRegistersPixel, 0,
                                        kPixelConstantBinding, "PSConstants", "psc", "opd_ps_"});
    }
    HlslResult result;
    result.errors = "error: unsupported profile '" + profile + "' (vs_3_0 or ps_3_0)\n";
    return result;
}

// The entry for text from outside the program. It gives the same result as TranslateHlsl for text
// the compiler can finish, at the price of a fork for each call.
HlslResult TranslateOutsideText(const char* source, std::size_t length, const std::string& entry,
                                const std::string& profile) {
    return TranslateInChild(source, length, entry, profile);
}

}  // namespace gfx
