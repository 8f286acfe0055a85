/*
 * Rewrites one GLSL 4.30 stage as GLSL ES, line by line: ToGlslEs takes each line, splits off its
 * layout(...) list with ParseLayout and writes the declaration back unchanged, altered or not at
 * all. Between lines it remembers whether it is inside a uniform block and how many bytes that
 * block's members have taken, which gives the padding to insert. The scan is textual, so it relies
 * on a declaration standing on one line and on global declarations starting in the first column.
 * Bindings taken out of the text go back to the caller in the EsStage.
 */
#include "platform/gfx/glsl_es.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "platform/gfx/fixed_function.h"

namespace gfx {

namespace {

// Strips '\r' as well as blanks, so text with CRLF line ends scans the same; a string of blanks
// alone gives "".
std::string Trim(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    const std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

struct Layout {
    bool present = false;
    std::vector<std::pair<std::string, std::string>> items;  // key, value ("" without one)
    std::string rest;                                        // the declaration after layout(...)
    // Gives "" both for a missing key and for a flag without a value such as std140; ask Has first
    // where the two must be told apart.
    std::string Value(const std::string& key) const {
        for (const auto& [k, v] : items)
            if (k == key) return v;
        return "";
    }
    bool Has(const std::string& key) const {
        for (const auto& kv : items)
            if (kv.first == key) return true;
        return false;
    }
};

// "layout(location = 3) in vec4 x;" gives the item location = 3 and the rest "in vec4 x;". When
// the line has no complete parenthesised list, present stays false and rest is the whole trimmed
// line.
Layout ParseLayout(const std::string& line) {
    Layout l;
    const std::string t = Trim(line);
    if (t.rfind("layout", 0) != 0) {
        l.rest = t;
        return l;
    }
    const std::size_t open = t.find('(');
    const std::size_t close = t.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        l.rest = t;
        return l;
    }
    l.present = true;
    std::stringstream list(t.substr(open + 1, close - open - 1));
    std::string item;
    while (std::getline(list, item, ',')) {
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos)
            l.items.emplace_back(Trim(item), "");
        else
            l.items.emplace_back(Trim(item.substr(0, eq)), Trim(item.substr(eq + 1)));
    }
    l.rest = Trim(t.substr(close + 1));
    return l;
}

// Ends in a space so the declaration can follow directly. When every item is dropped the result is
// "" rather than an empty layout().
std::string LayoutText(const Layout& l, const std::vector<std::string>& drop) {
    std::string joined;
    for (const auto& [k, v] : l.items) {
        bool skip = false;
        for (const std::string& d : drop) skip = skip || k == d;
        if (skip) continue;
        joined += (joined.empty() ? "" : ", ") + k + (v.empty() ? "" : " = " + v);
    }
    return joined.empty() ? "" : "layout(" + joined + ") ";
}

// Brackets count as word characters, so "vec4 a[3];" gives "vec4" and "a[3]"; other punctuation
// only separates.
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> w;
    std::string cur;
    for (char c : s) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '[' || c == ']') {
            cur += c;
        } else {
            if (!cur.empty()) w.push_back(cur);
            cur.clear();
        }
    }
    if (!cur.empty()) w.push_back(cur);
    return w;
}

// The declared name of "TYPE NAME;" or "TYPE NAME[3];" (without the array part).
std::string DeclName(const std::string& decl) {
    std::string d = Trim(decl);
    if (!d.empty() && d.back() == ';') d.pop_back();
    const std::size_t bracket = d.find('[');
    if (bracket != std::string::npos) d = d.substr(0, bracket);
    d = Trim(d);
    const std::size_t space = d.find_last_of(" \t");
    return space == std::string::npos ? d : d.substr(space + 1);
}

// The type word of "[qualifiers] TYPE NAME;".
std::string DeclType(const std::string& decl) {
    const std::vector<std::string> w = Words(decl);
    // Stops one short of the last word, because that one is the name; a lone word therefore gives
    // "".
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
        const std::string& x = w[i];
        if (x == "flat" || x == "smooth" || x == "in" || x == "out" || x == "uniform" || x == "highp" ||
            x == "mediump" || x == "lowp" || x == "centroid" || x == "noperspective")
            continue;
        return x;
    }
    return "";
}

// Size and alignment in std140 of a non-struct type, false when it is not one.
bool Std140(const std::string& type, bool rowMajor, int* size, int* align) {
    static const char* kScalars[] = {"float", "int", "uint", "bool"};
    for (const char* s : kScalars)
        if (type == s) return *size = 4, *align = 4, true;
    static const char* kVectors[] = {"vec", "ivec", "uvec", "bvec"};
    for (const char* v : kVectors) {
        const std::string p = v;
        if (type.size() == p.size() + 1 && type.compare(0, p.size(), p) == 0) {
            // A vec3 takes 12 bytes but is aligned to 16, so a float placed right after it may use
            // the remaining 4.
            const int n = type.back() - '0';
            if (n < 2 || n > 4) return false;
            *size = 4 * n;
            *align = n == 2 ? 8 : 16;
            return true;
        }
    }
    if (type.rfind("mat", 0) == 0) {
        // In matCxR the columns come first. Each stored vector fills 16 bytes, so a mat4x3 takes
        // 64 bytes stored by columns and 48 as row_major.
        int columns = 0, rows = 0;
        if (type.size() == 4) {
            columns = rows = type[3] - '0';
        } else if (type.size() == 6 && type[4] == 'x') {
            columns = type[3] - '0';
            rows = type[5] - '0';
        }
        if (columns < 2 || columns > 4 || rows < 2 || rows > 4) return false;
        *size = 16 * (rowMajor ? rows : columns);
        *align = 16;
        return true;
    }
    return false;
}

// Elements of every array dimension of the declaration ("a[3][2]" gives 6; 1 without one).
int ArrayCount(const std::string& decl) {
    // atoi stops at the ']', and the lower limit of 1 keeps a dimension without a literal number
    // from turning the product into 0.
    int n = 1;
    for (std::size_t at = decl.find('['); at != std::string::npos; at = decl.find('[', at + 1))
        n *= std::max(1, std::atoi(decl.c_str() + at + 1));
    return n;
}

}  // namespace

// Writes to out as it goes, so after a false return it holds the text up to the failing line and
// should not be compiled.
bool ToGlslEs(const std::string& glsl, ShaderStage stage, EsStage* out, std::string* error) {
    out->text.clear();
    out->samplers.clear();
    out->blocks.clear();
    const bool vertex = stage == ShaderStage::kVertex;
    std::istringstream in(glsl);
    std::string line;
    std::string& o = out->text;
    bool inBlock = false;   // inside a uniform block's member list
    bool padBlock = false;  // that block places its members at explicit offsets
    int blockEnd = 0;       // bytes the members so far take
    int pads = 0;
    while (std::getline(in, line)) {
        const std::string t = Trim(line);
        // The prologue takes the place of the #version line, which must come first in a GLSL text.
        if (t.rfind("#version", 0) == 0) {
            o += kEsPrologue;
            continue;
        }
        if (t.rfind("#extension", 0) == 0) continue;  // the 4.30 layout extensions
        if (inBlock) {
            if (t.rfind('}', 0) == 0) {
                inBlock = false;
                o += line + "\n";
                continue;
            }
            if (t == "{" || t.empty()) {
                o += line + "\n";
                continue;
            }
            const Layout l = ParseLayout(t);
            if (!padBlock) {
                o += line + "\n";
                continue;
            }
            const bool rowMajor = l.Has("row_major");
            const std::string type = DeclType(l.rest);
            int size = 0, align = 0;
            if (!Std140(type, rowMajor, &size, &align)) {
                *error = "constant '" + DeclName(l.rest) + "' of type " + type +
                         " has no place in a GLSL ES constant block";
                return false;
            }
            const int count = ArrayCount(l.rest);
            // std140 rounds each array element up to 16 bytes: float a[3] takes 48 bytes, not 12.
            if (l.rest.find('[') != std::string::npos) size = ((size + 15) / 16) * 16 * count;
            // A member without an offset is placed at the next free byte.
            const int offset = l.Has("offset") ? std::atoi(l.Value("offset").c_str()) : blockEnd;
            if (offset < blockEnd || offset % align != 0) {
                *error = "constant '" + DeclName(l.rest) + "' overlaps the one before it";
                return false;
            }
            // Floats fill up the current register, then one vec4 array covers the whole registers
            // left. With 4 bytes used and the next member at 48, three floats reach 16 and a
            // vec4[2] reaches 48. The pad counter runs through the whole stage, so no two pads
            // share a name.
            while (blockEnd < offset && blockEnd % 16 != 0) {
                o += "    float opd_pad" + std::to_string(pads++) + ";\n";
                blockEnd += 4;
            }
            if (blockEnd < offset) {
                o += "    vec4 opd_pad" + std::to_string(pads++) + "[" + std::to_string((offset - blockEnd) / 16) +
                     "];\n";
                blockEnd = offset;
            }
            // Only the offset goes; row_major has to stay, since it decides how the matrix bytes
            // are read.
            o += "    " + LayoutText(l, {"offset"}) + l.rest + "\n";
            blockEnd = offset + size;
            continue;
        }
        const Layout l = ParseLayout(t);
        // Indentation tells global declarations from function bodies, whose lines pass through
        // untouched.
        const bool global = !line.empty() && line[0] != ' ' && line[0] != '\t';
        if (!global || !l.present) {
            if (global && t.rfind("out gl_PerVertex", 0) == 0) {
                // A redeclared built-in block (4.30 only): skip it to its end.
                while (line.find("};") == std::string::npos && std::getline(in, line)) {
                }
                continue;
            }
            o += line + "\n";
            continue;
        }
        const std::vector<std::string> words = Words(l.rest);
        const bool isUniform = !words.empty() && words[0] == "uniform";
        if (isUniform && words.size() >= 2 && words[1].find("sampler") != std::string::npos) {
            if (l.Has("binding"))
                out->samplers.push_back({DeclName(l.rest), std::atoi(l.Value("binding").c_str())});
            // The location goes too: GLSL ES 3.00 accepts one on vertex inputs and fragment
            // outputs, not on uniforms.
            o += LayoutText(l, {"binding", "location"}) + l.rest + "\n";
            continue;
        }
        if (isUniform && words.size() >= 2) {
            // A uniform block: "layout(std140, binding = N) uniform NAME [{]".
            if (l.Has("binding")) out->blocks.push_back({words[1], std::atoi(l.Value("binding").c_str())});
            std::string layout = LayoutText(l, {"binding"});
            // Without std140 the driver could choose the member offsets itself, and the padding
            // would no longer put them where the device writes.
            if (layout.empty()) layout = "layout(std140) ";
            o += layout + l.rest + "\n";
            inBlock = true;
            blockEnd = 0;
            // Blocks written with register offsets keep them through padding; the others (the
            // fixed-function block) are laid out as std140 already.
            padBlock = words[1] != "OpdFixed";
            continue;
        }
        // Whole words are compared, so a name that merely contains "in" or "out" does not count as
        // a direction.
        const bool isIn = std::find(words.begin(), words.end(), "in") != words.end();
        const bool isOut = std::find(words.begin(), words.end(), "out") != words.end();
        if (!l.Has("location") || (!isIn && !isOut)) {
            o += line + "\n";
            continue;
        }
        const std::string location = l.Value("location");
        const std::string name = DeclName(l.rest);
        if (vertex && isIn) {
            if (location == "2" || location == "11") {
                // Colours arrive as the bytes B, G, R, A read as RGBA.
                const std::string type = DeclType(l.rest);
                // The bytes B, G, R, A arrive as x, y, z, w, and .zyxw turns them back into R, G,
                // B, A. The attribute is declared vec4 whatever the program asked for, so the
                // swizzle is valid, and the narrower type is cut out of it afterwards.
                const std::string narrow = type == "float" ? ".x" : type == "vec2" ? ".xy" : type == "vec3" ? ".xyz" : "";
                o += "layout(location = " + location + ") in vec4 opd_bgra" + location + ";\n";
                o += "#define " + name + " (opd_bgra" + location + ".zyxw" + narrow + ")\n";
            } else {
                o += line + "\n";
            }
            continue;
        }
        // Pixel outputs keep their line, because GLSL ES 3.00 allows a location on them.
        if (!vertex && isOut) {
            o += line + "\n";
            continue;
        }
        // A varying: placed by name.
        std::string decl = l.rest;
        // Searches from the end, since a short name can also occur in the type: "c" is found in
        // "out vec4 c;" at the name, not inside "vec4". Qualifiers such as flat stay in front.
        const std::size_t at = decl.rfind(name);
        decl.replace(at, name.size(), "opd_v" + location);
        o += decl + "\n#define " + name + " opd_v" + location + "\n";
    }
    return true;
}

}  // namespace gfx
