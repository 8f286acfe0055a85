/*
 * Turns project text into a blob of operator records and back, and reads and writes such files.
 * PassFile takes the text line by line, appends a zero-filled record for an operator line and
 * fills in its fields; values go through Evaluate and Term, which know consts, musical time and
 * seconds. Scene labels are patched in after the last line, since a call may come before its
 * scene. Disassemble walks the records by size and writes forms the assembler reads. Both
 * directions rest on the operator table, SizeOfType and the integer tempo grid, so a change to
 * these has to suit both.
 */
#include "project/text_format.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>

#include "project/record_store.h"
#include "project/registry.h"

namespace project {

std::string TextError::Format() const {
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

namespace {

// 65,792 - 4 = 65,788 bytes. A block that fills them all is accepted, with no room kept for a
// closing zero.
constexpr int kShaderTextSize = kShaderRecordSize - kShaderTextOffset;

// The assembler, the disassembler and RecordAt all take record sizes from here, so they agree on
// where a record ends. A type outside the table, or one whose table size is not positive, counts
// as a standard 256-byte record.
int SizeOfType(int type) {
    return ValidType(type) && OperatorTable()[type].size > 0 ? OperatorTable()[type].size : kRecordSize;
}

// ---------------------------------------------------------------------------------------------
// Lexing of one record line.

struct Token {
    std::string text;  // the raw token (strings keep their quotes)
    int column = 0;    // 1-based
};

struct Line {
    int number = 0;
    std::string text;
};

// A carriage return counts as blank, so it separates tokens and is trimmed like a space.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits a record line into tokens; a quoted string is one token, '#' outside a string starts a
// comment. Returns false with `column`/`message` set on an unterminated string.
bool Tokenize(const std::string& line, std::vector<Token>* tokens, int* column, std::string* message) {
    size_t i = 0;
    while (i < line.size()) {
        if (IsSpace(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '#') break;
        const size_t start = i;
        bool inString = false;
        // Quotes toggle inString anywhere in a token, not just at its start, so a blank or #
        // between quotes stays part of the token.
        while (i < line.size() && (inString || !IsSpace(line[i]))) {
            if (!inString && line[i] == '#') break;
            if (line[i] == '"') {
                inString = !inString;
            } else if (inString && line[i] == '\\' && i + 1 < line.size()) {
                // Steps over the escaped character, so \" does not close the string. The escape
                // itself stays in the token for DecodeString.
                ++i;
            }
            ++i;
        }
        if (inString) {
            *column = static_cast<int>(start) + 1;
            *message = "unterminated string";
            return false;
        }
        tokens->push_back({line.substr(start, i - start), static_cast<int>(start) + 1});
    }
    return true;
}

// Reads an optional sign, then decimal or 0x digits. The magnitude is parsed unsigned, so a second
// sign as in +-5 is refused, and a bare 0x fails because its x is no decimal digit. Magnitudes
// above 2^40 are refused, which leaves Evaluate room to add terms in 64 bits.
bool ParseInteger(std::string_view s, long long* value) {
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    unsigned long long magnitude = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    // ptr has to reach the end, or 12abc would pass as 12.
    if (ec != std::errc() || ptr != s.data() + s.size() || magnitude > (1ull << 40)) return false;
    *value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
}

// Tests the spelling, not the digits: a number written in hex may go up to 0xFFFF in a 16-bit
// parameter.
bool IsHexToken(std::string_view s) {
    return s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

// A label may contain - and ., so @intro-2 is one label and not a subtraction. A + is not allowed
// in it.
bool IsLabelName(std::string_view s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    });
}

// Decodes a quoted string token; false with `message` on a bad escape.
bool DecodeString(std::string_view token, std::string* out, std::string* message) {
    std::string_view body = token.substr(1, token.size() - 2);
    out->clear();
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        if (++i >= body.size()) {
            *message = "string ends in a lone backslash";
            return false;
        }
        switch (body[i]) {
            case '\\': out->push_back('\\'); break;
            case '"': out->push_back('"'); break;
            case 'n': out->push_back('\n'); break;
            case 'r': out->push_back('\r'); break;
            case 't': out->push_back('\t'); break;
            case 'x': {
                unsigned v = 0;
                const char* digits = body.data() + i + 1;
                // i stands on the x, so the digits are at i + 1 and i + 2. from_chars has to
                // consume both: \x4g stops after one digit and is refused.
                if (i + 2 >= body.size() ||
                    std::from_chars(digits, digits + 2, v, 16).ptr != digits + 2) {
                    *message = "\\x needs two hex digits";
                    return false;
                }
                // A zero byte would end the name early, as RecordName stops at the first one.
                if (v == 0) {
                    *message = "a name cannot contain a zero byte (use rawname=0x...)";
                    return false;
                }
                out->push_back(static_cast<char>(v));
                // Puts i on the second digit; the loop's own ++i then moves past it.
                i += 2;
                break;
            }
            default:
                *message = std::string("unknown escape \\") + body[i];
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Decimals, the tempo grid and seconds, in exact integer arithmetic (no float rounding surprises).

struct Decimal {
    long long num = 0, den = 1;  // den is a power of ten
};

// [+-]digits[.digits] with at most `maxFraction` digits after the point and 7 before it.
bool ParseDecimal(std::string_view s, int maxFraction, Decimal* d) {
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const size_t dot = s.find('.');
    const std::string_view whole = s.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    // A point needs digits on both sides, so .5 and 5. are refused. The length limits keep num
    // below 10^13 at six decimals, so the product with 60 in Term fits 64 bits.
    if (whole.empty() || whole.size() > 7 || (dot != std::string_view::npos && fraction.empty()) ||
        fraction.size() > static_cast<size_t>(maxFraction))
        return false;
    long long num = 0, den = 1;
    for (char c : whole) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        num = num * 10 + (c - '0');
    }
    for (char c : fraction) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        // The fraction's digits go on into num while den counts their places: 12.5 ends as 125 /
        // 10.
        num = num * 10 + (c - '0');
        den *= 10;
    }
    // The sign is applied to the whole number at the end, so -0.5 keeps it although its whole part
    // is 0.
    d->num = negative ? -num : num;
    d->den = den;
    return true;
}

// Writes num / den, den being a power of ten, with as few decimals as give the exact value. For
// 125050 / 1000 the whole part is 125 and the rest, 50, yields the digits 050, which lose their
// trailing zero: 125.05.
std::string FormatDecimal(long long num, long long den) {
    std::string s = num < 0 ? "-" : "";
    const long long magnitude = num < 0 ? -num : num;
    s += std::to_string(magnitude / den);
    long long rest = magnitude % den;
    if (rest != 0) {
        std::string digits;
        for (long long d = den / 10; d >= 1; d /= 10) {
            digits += static_cast<char>('0' + rest / d);
            rest %= d;
        }
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        s += "." + digits;
    }
    return s;
}

// Division in C++ cuts towards zero, so a negative quotient with a remainder is moved one down: -5
// / 2 gives -2, then -3.
long long FloorDiv(long long a, long long b) {  // b > 0
    long long q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}

// Rounding up is rounding the negated value down: for 5 / 2, FloorDiv(-5, 2) is -3, so the result
// is 3.
long long CeilDiv(long long a, long long b) {  // b > 0
    return -FloorDiv(-a, b);
}

// num / den rounded to the nearest integer, halves up (2.5 -> 3, -2.5 -> -2).
long long RoundHalfUp(long long num, long long den) {
    // Adds one half and rounds down, with everything over 2 * den to stay in integers: -5 / 2
    // becomes FloorDiv(-8, 4) = -2.
    return FloorDiv(2 * num + den, 2 * den);
}

// Row k (0 = bar 1 beat 1 row 1) falls on frame origin + k * p / q.
struct Grid {
    // p / q is the length of a row in frames, kept as a fraction so that rows far from the origin
    // do not gather rounding error.
    long long p = 1, q = 1;
    long long originNum = 0, originDen = 1;
    int rowsPerBeat = 4, beatsPerBar = 4;
};

// Turns a tempo into frames per row, at 60 frames per second. A speed above 0 sets the row's
// length by itself; otherwise the beat is split into rowsPerBeat rows. At 125 BPM, speed 6 gives
// 900 / 125 and four rows to a beat give 3600 / 500, both 36 / 5 or 7.2 frames.
Grid GridOf(const Tempo& t) {
    Grid g;
    if (t.speed > 0) {  // a row lasts 2.5 * speed / BPM seconds: 150 * speed / BPM frames
        g.p = 150LL * t.speed * t.bpmDen;
        g.q = t.bpmNum;
    } else {  // a beat lasts 60 / bpm seconds: 3600 / bpm frames
        g.p = 3600LL * t.bpmDen;
        g.q = t.bpmNum * t.rowsPerBeat;
    }
    // Reducing the fraction keeps the products in RowFrame and RowAtFrame small.
    const long long d = std::gcd(g.p, g.q);
    g.p /= d;
    g.q /= d;
    g.originNum = t.originNum;
    g.originDen = t.originDen;
    g.rowsPerBeat = t.rowsPerBeat;
    g.beatsPerBar = t.beatsPerBar;
    return g;
}

// Puts the origin and the row's distance over one denominator and rounds once, so errors do not
// add up from row to row. At 36 / 5 with origin 0, row 4 is 28.8 and falls on frame 29. With the
// largest bar Term takes and the limits of ParseTempoFields, the sum stays below 2 * 10^17, inside
// 64 bits even when doubled for rounding.
long long RowFrame(const Grid& g, long long row) {
    return RoundHalfUp(g.originNum * g.q + row * g.p * g.originDen, g.originDen * g.q);
}

// The first row that falls on frame `frame` (rounded as the assembler rounds), -1 when none does.
long long RowAtFrame(const Grid& g, long long frame) {
    // The smallest row whose exact frame is at least frame - 1/2.
    long long row = CeilDiv((2 * frame - 1) * g.originDen * g.q - 2 * g.originNum * g.q, 2 * g.p * g.originDen);
    // Rows before the origin are not counted; the test below then decides whether row 0 itself
    // falls on the frame.
    if (row < 0) row = 0;
    // Rows can be several frames apart, so the candidate may land later than asked. With 36 / 5
    // and origin 0, frame 29 gives ceil(285 / 72) = 4, whose frame is 29; frame 30 gives row 5 on
    // frame 36, so no row falls on it.
    return RowFrame(g, row) == frame ? row : -1;
}

// The limit holds both ways: Term refuses a larger bar and MusicalTime does not write one.
constexpr int kMaxBar = 10000;

// "bar.beat.row" of row `row`, "" when the bar lies beyond what the assembler takes.
std::string MusicalTime(const Grid& g, long long row) {
    // With four rows to a beat and four beats to a bar, row 21 lies in bar 21 / 16 + 1 = 2, beat 5
    // % 4 + 1 = 2 and row 21 % 4 + 1 = 2, written 2.2.2. The row must not be negative; callers
    // drop the -1 of RowAtFrame first.
    const long long perBar = static_cast<long long>(g.rowsPerBeat) * g.beatsPerBar;
    const long long bar = row / perBar + 1;
    if (bar > kMaxBar) return "";
    return std::to_string(bar) + "." + std::to_string(row / g.rowsPerBeat % g.beatsPerBar + 1) + "." +
           std::to_string(row % g.rowsPerBeat + 1);
}

// Empty text does not count as digits, which lets callers hand the text to stoll once they have
// bounded its length.
bool IsDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// "a.b.c", three runs of digits.
bool LooksMusical(std::string_view s) {
    const size_t a = s.find('.');
    if (a == std::string_view::npos) return false;
    const size_t b = s.find('.', a + 1);
    if (b == std::string_view::npos) return false;
    return IsDigits(s.substr(0, a)) && IsDigits(s.substr(a + 1, b - a - 1)) && IsDigits(s.substr(b + 1));
}

// Reads the tempo fields; on error `column` is the index of the token at fault.
bool ParseTempoFields(const std::vector<std::string>& fields, Tempo* tempo, size_t* at, std::string* message) {
    // The fields are collected in a local Tempo, so the caller's one is unchanged on an error.
    Tempo t;
    bool haveBpm = false;
    std::vector<std::string> seen;
    for (size_t i = 0; i < fields.size(); ++i) {
        *at = i;
        const std::string& f = fields[i];
        const size_t eq = f.find('=');
        if (eq == std::string::npos) {
            *message = "tempo fields are name=value (bpm, speed, rows_per_beat, beats_per_bar, origin)";
            return false;
        }
        const std::string key = f.substr(0, eq), value = f.substr(eq + 1);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            *message = "tempo field " + key + " given twice";
            return false;
        }
        seen.push_back(key);
        Decimal d;
        long long n = 0;
        // The length test comes before stoll, which would throw on a number too long for it. n is
        // set on the way and used by the branch that called.
        auto smallInt = [&](int lo, int hi) {
            return IsDigits(value) && value.size() < 6 && (n = std::stoll(value)) >= lo && n <= hi;
        };
        if (key == "bpm") {
            // The limits are compared as num against limit * den, without dividing: 0.999 is 999 /
            // 1000, and 999 < 1000 refuses it.
            if (!ParseDecimal(value, 3, &d) || d.num < d.den || d.num > 1000 * d.den) {
                *message = "bpm takes a number from 1 to 1000 (at most 3 decimals), got '" + value + "'";
                return false;
            }
            t.bpmNum = d.num;
            t.bpmDen = d.den;
            haveBpm = true;
        } else if (key == "speed") {
            if (!smallInt(1, 31)) {
                *message = "speed takes the tracker's ticks per row, 1..31, got '" + value + "'";
                return false;
            }
            t.speed = static_cast<int>(n);
        } else if (key == "rows_per_beat" || key == "beats_per_bar") {
            if (!smallInt(1, 64)) {
                *message = key + " takes 1..64, got '" + value + "'";
                return false;
            }
            (key == "rows_per_beat" ? t.rowsPerBeat : t.beatsPerBar) = static_cast<int>(n);
        } else if (key == "origin") {
            if (!ParseDecimal(value, 3, &d) || d.num < -32768 * d.den || d.num > 32767 * d.den) {
                *message = "origin takes the frame of bar 1 beat 1, -32768..32767 (at most 3 decimals), got '" +
                           value + "'";
                return false;
            }
            t.originNum = d.num;
            t.originDen = d.den;
        } else {
            *message = "unknown tempo field '" + key + "' (bpm, speed, rows_per_beat, beats_per_bar, origin)";
            return false;
        }
    }
    // No field is at fault here, so the index points one past the last; TempoLine then falls back
    // to the column of the tempo keyword.
    if (!haveBpm) {
        *at = fields.size();
        *message = "tempo needs bpm=";
        return false;
    }
    *tempo = t;
    return true;
}

// ---------------------------------------------------------------------------------------------
// What the assembler knows about particular parameters: which count frames (and so take musical
// time and seconds), and which have a useful range that a value outside earns a warning for.

enum class TimeKind {
    kNone,      // no times
    kPosition,  // a frame of the part's clock: bar.beat.row, seconds or frames
    kDuration,  // a number of frames: seconds or frames
    kAny,       // a const's value: anything
};

struct NamedParam {
    int type;
    int param;
};

// Looks an operator and a parameter up by name, so the tables below need no type numbers. An
// unknown operator gives type -1 and an unknown parameter gives index 0, which matches no real
// parameter, as these start at 1. TypeOfName also takes op<N> beyond the table, hence the
// ValidType test.
NamedParam Resolve(const char* op, const char* param) {
    int type = -1;
    if (!TypeOfName(op, &type) || !ValidType(type)) return {-1, 0};
    return {type, ParamIndex(OperatorTable()[type], param)};
}

TimeKind TimeKindOf(int type, int param) {
    struct Entry {
        NamedParam at;
        TimeKind kind;
    };
    // Built on the first call, as the entries need lookups in the operator table; later calls only
    // search it.
    static const std::vector<Entry> kTimes = {
        {Resolve("SceneCall", "start"), TimeKind::kPosition},
        {Resolve("SceneCall", "length"), TimeKind::kDuration},
        {Resolve("KeyCamera", "time"), TimeKind::kPosition},
        {Resolve("TextLine", "revealStart"), TimeKind::kPosition},
    };
    for (const Entry& e : kTimes) {
        if (e.at.type == type && e.at.param == param) return e.kind;
    }
    // A parameter not listed takes plain numbers: Term refuses bar.beat.row and seconds for it.
    return TimeKind::kNone;
}

// One rule stands for its operators combined with its parameters; RangeOf skips the pairs an
// operator does not have.
struct RangeRule {
    const char* ops;     // operator names, space-separated
    const char* params;  // parameter names, space-separated
    int lo, hi;
    const char* what;
};

// Values the handlers take but that do nothing useful: a colour byte keeps its low 8 bits (or spills
// into the next channel), a number outside a table names no entry. Negative texture and material
// numbers are meaningful (no texture, the current material), so those rules bound only the top.
constexpr RangeRule kRangeRules[] = {
    {"SpotRect ColourRect Ellipse PlasmaQuad TextLine TextPage Curve FogOn", "red green blue", 0, 255,
     "a colour byte"},
    {"ClearColour SamplerAddress", "red green blue alpha", 0, 255, "a colour byte"},
    {"GradientQuad", "bottomR bottomG bottomB topR topG topB", 0, 255, "a colour byte"},
    {"Checkerboard", "redA greenA blueA redB greenB blueB", 0, 255, "a colour byte"},
    {"PointLight DirectionalLight LightCamera", "light", 0, 7, "a light number"},
    {"SetMaterial ShaderMaterial", "material", 0, 255, "a material number"},
    {"MeshQuad MeshSphere MeshCylinder MeshPlane MeshTorus MeshBox MeshTree MeshShards MeshParticleQuads "
     "DrawGeometrySlot DrawMeshFile InstanceCloud InstanceCloudOutlined InstanceCloudTethered "
     "InstanceTrackGroups InstanceTailMesh TextureAndMaterial BumpProgram",
     "material material_b material_c", -32768, 255, "a material number"},
    {"MeshQuad MeshSphere MeshCylinder MeshPlane MeshTorus MeshBox MeshTree MeshShards MeshParticleQuads "
     "DrawGeometrySlot DrawMeshFile InstanceCloud InstanceCloudOutlined InstanceCloudTethered "
     "InstanceTrackGroups InstanceTailMesh TextureAndMaterial",
     "texture", -32768, 58, "a texture slot"},
    {"CopyTargetToSlot CopyScreenToSlot ShowSlot LoadImage DesktopToSlot RecreateSlot ReadbackSlot", "slot", 0,
     58, "a texture slot"},
    {"SetRenderTarget", "target", -1, 58, "-1 (the screen) or a texture slot"},
    {"StoreStaging CaptureNow CaptureClear CaptureBegin DrawGeometrySlot", "slot", 0, 63, "a geometry slot"},
    {"LoadMeshFile DrawMeshFile", "slot", 0, 99, "a mesh file slot"},
    {"ShaderSource UseShader ShaderQuad ShaderFromLibrary", "slot", 0, 63, "a program slot"},
    {"StoreMix StoreSample", "slot", 0, 63, "a sound slot"},
    {"MixSlots", "slot_a slot_b", 0, 63, "a sound slot"},
    {"PathCapture PathFollow PathCamera", "path", 0, 255, "a path number"},
};

struct Range {
    int lo, hi;
    const char* what;
};

// The useful range of parameter `param` of `type`, nullptr when it has none listed.
const Range* RangeOf(int type, int param) {
    // Expands the rules once, on the first call, into a map keyed by type and parameter index. If
    // two rules name the same pair, the later one replaces the earlier.
    static const std::map<std::pair<int, int>, Range> kRanges = [] {
        std::map<std::pair<int, int>, Range> ranges;
        for (const RangeRule& rule : kRangeRules) {
            std::istringstream ops(rule.ops);
            for (std::string op; ops >> op;) {
                std::istringstream params(rule.params);
                for (std::string param; params >> param;) {
                    const NamedParam at = Resolve(op.c_str(), param.c_str());
                    // A pair that does not resolve adds nothing, so a rule may list parameters
                    // that only some of its operators have. A misspelt name in a rule is dropped
                    // just as silently.
                    if (at.type >= 0 && at.param > 0) ranges[{at.type, at.param}] = {rule.lo, rule.hi, rule.what};
                }
            }
        }
        return ranges;
    }();
    auto it = kRanges.find({type, param});
    // The map is static, so the pointer stays valid after the call.
    return it == kRanges.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------------------------
// "Did you mean": the closest name by edit distance (adjacent swaps count once, case is ignored).

int EditDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b. The first
    // row and column are pure insertions and deletions, and the last cell is the answer.
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
    for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            const int cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            // Takes the cheapest of deleting a character, inserting one, or replacing one, which
            // is free when the letters match.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two neighbours in swapped order cost 1 instead of two replacements, so tmepo is 1
            // away from tempo.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

// " (did you mean 'X'?)" for the closest candidate near enough to be a slip, "" otherwise.
std::string DidYouMean(std::string_view word, const std::vector<std::string>& candidates) {
    // The distance table grows with both lengths, so a very long word gets no suggestion.
    if (word.size() > 64) return "";
    // Longer words may hold more slips: 1 up to four characters, 2 up to eight, 3 beyond.
    const int allowed = word.size() <= 4 ? 1 : word.size() <= 8 ? 2 : 3;
    const std::string* best = nullptr;
    // Starts one above what is allowed, so the < below serves both as the limit and as the search
    // for the nearest. On a tie the earlier candidate stays.
    int bestDistance = allowed + 1;
    for (const std::string& c : candidates) {
        if (c.empty() || c == word) continue;
        // The distance is at least the difference in length: such a name cannot come nearer.
        const std::size_t gap = c.size() > word.size() ? c.size() - word.size() : word.size() - c.size();
        // As nearer names are found, bestDistance shrinks and this test saves more of the costly
        // comparisons.
        if (gap >= static_cast<std::size_t>(bestDistance)) continue;
        const int d = EditDistance(word, c);
        if (d < bestDistance) {
            bestDistance = d;
            best = &c;
        }
    }
    return best ? " (did you mean '" + *best + "'?)" : "";
}

const std::vector<std::string>& OperatorNames() {
    static const std::vector<std::string> kNames = [] {
        // These three are no operators but stand in the same place on a line, so a misspelt one
        // gets a suggestion too.
        std::vector<std::string> names = {"tempo", "const", "include"};
        for (const OperatorInfo& info : OperatorTable()) {
            if (info.name) names.push_back(info.name);
        }
        return names;
    }();
    return kNames;
}

// The first character cannot be a digit, which is how Term tells a name from a number, a musical
// time or seconds. No + or - may occur, as Evaluate cuts values there.
bool IsIdentifier(std::string_view s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Keeps the closing slash, so a relative name can be appended directly. A path without a slash
// gives an empty folder.
std::string ParentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// `path` without "." components and doubled slashes.
std::string Tidy(const std::string& path) {
    // One spelling for a path lets the include checks compare strings: ./a//b/./c becomes a/b/c. A
    // .. component is kept as it is.
    std::string out;
    size_t start = 0;
    const bool absolute = !path.empty() && path[0] == '/';
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        // The first part gets a slash in front only when the path was absolute; later parts are
        // joined with one.
        if (!part.empty() && part != ".") out += (out.empty() && !absolute ? "" : "/") + part;
        start = end + 1;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Assembler.

struct PendingLabel {
    std::string label;
    int byteOffset;  // where the int16 scene number goes
    int file, line, column;
};

struct Constant {
    long long value = 0;
    bool hex = false;  // written in hex, so it may stand for a 16-bit pattern up to 0xFFFF
    int file = 0, line = 0;
};

struct Value {
    long long value = 0;
    bool hex = false;
};

// Counts the included files, not the assembled one. The stack holds that too, so another include
// is refused once 17 files are open.
constexpr int kMaxIncludeDepth = 16;

// Gives at least one line, even for empty text. The carriage return at a line's end is dropped, so
// CR LF and LF files read alike. Text that ends in a newline yields one more, empty, line.
std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    int number = 1;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back({number++, std::move(line)});
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

// Assembles one project and is meant for a single Run, which moves members out into the results.
// PassFile reads a file and comes back to itself through IncludeLine; records, labels, consts and
// the tempo are shared by all the files, in reading order. The first error ends the work: Fail
// stores it and returns false, which the callers pass up.
class Assembler {
public:
    // SplitLines copies the text, so the view need not outlive the constructor.
    Assembler(std::string_view text, std::string file) : lines_(SplitLines(text)) {
        files_.push_back(std::move(file));
    }

    // Reads all lines, then fills in scene numbers, adds the tail, checks the size and only then
    // hands out the results. blob and error must not be null; the other pointers may be. On an
    // error blob, sceneLabels and warnings are left as they were, while map is reset and gets the
    // file names.
    bool Run(std::vector<std::uint8_t>* blob, TextError* error, std::vector<std::string>* sceneLabels,
             SourceMap* map, std::vector<TextError>* warnings) {
        // Tidied, because IncludeLine looks for tidied paths in the stack to find a cycle.
        includeStack_.push_back(Tidy(files_[0]));
        if (map) *map = SourceMap{};
        if (!PassFile(0, lines_)) {
            if (map) map->files = files_;  // what was read up to the error, so a watcher can follow it
            *error = error_;
            return false;
        }
        // References wait until here, as a call may stand before its scene or in another file. The
        // 0 stored meanwhile is replaced by the scene's number.
        for (const PendingLabel& ref : refs_) {
            auto it = labels_.find(ref.label);
            if (it == labels_.end()) {
                // Fail names the file at curFile_, but reading is over by now, so it is set to the
                // file that holds the reference.
                curFile_ = ref.file;
                std::vector<std::string> known;
                for (const auto& [label, scene] : labels_) known.push_back(label);
                // Suggested as written in a call, with its @.
                std::string hint = DidYouMean(ref.label, known);
                // Puts the @ behind the first quote, so 'intro' in the hint becomes '@intro'.
                if (!hint.empty()) hint.insert(hint.find('\'') + 1, "@");
                Fail(ref.line, ref.column, "unknown scene label @" + ref.label + hint);
                if (map) map->files = files_;
                *error = error_;
                return false;
            }
            // WriteInt16 drops a write beyond the image size; a project that reaches so far is
            // refused below.
            WriteInt16(out_.data(), ref.byteOffset, it->second);
        }
        // Without a .tail line the project ends in one zero byte. An empty .tail adds nothing, so
        // the two cases differ.
        if (tail_) {
            out_.insert(out_.end(), tail_->begin(), tail_->end());
        } else {
            out_.push_back(0);
        }
        // Tested after the tail, whose bytes count as well. No single line is at fault, so the
        // error points at the last line of the assembled file.
        if (out_.size() > static_cast<size_t>(kImageSize)) {
            curFile_ = 0;
            Fail(lines_.empty() ? 1 : lines_.back().number, 1,
                 "project is " + std::to_string(out_.size()) + " bytes; the project image holds " +
                     std::to_string(kImageSize));
            if (map) map->files = files_;
            *error = error_;
            return false;
        }
        *blob = std::move(out_);
        if (map) {
            map->files = files_;
            map->records = std::move(sources_);
            map->tempo = tempo_;
        }
        if (warnings) *warnings = std::move(warnings_);
        if (sceneLabels) {
            sceneLabels->clear();
            // Scene n goes to entry n - 1. Unlabelled scenes in between stay empty strings, and
            // those after the last labelled one get no entry.
            for (const auto& [label, scene] : labels_) {
                if (scene < 1) continue;
                if (sceneLabels->size() < static_cast<size_t>(scene)) sceneLabels->resize(scene);
                (*sceneLabels)[scene - 1] = label;
            }
        }
        return true;
    }

private:
    // Returns false so that callers can write return Fail(...). The line has to belong to the file
    // at curFile_, whose name goes into the error.
    bool Fail(int line, int column, std::string message) {
        error_ = {files_[static_cast<size_t>(curFile_)], line, column, std::move(message)};
        return false;
    }

    void Warn(int line, int column, std::string message) {
        warnings_.push_back({files_[static_cast<size_t>(curFile_)], line, column, std::move(message)});
    }

    // Reads a here-document body after line index `i`; leaves `i` on the terminator line.
    bool ReadBlock(const std::vector<Line>& lines, size_t* i, const std::string& tag, int line, int column,
                   std::vector<std::string>* body) {
        // Only the file being read is searched, so a block cannot begin in one file and end in
        // another.
        for (size_t j = *i + 1; j < lines.size(); ++j) {
            std::string trimmed = lines[j].text;
            trimmed.erase(0, trimmed.find_first_not_of(" \t"));
            while (!trimmed.empty() && IsSpace(trimmed.back())) trimmed.pop_back();
            // Blanks around the closing tag are ignored, so it may be indented; body lines are
            // kept as written.
            if (trimmed == tag) {
                *i = j;
                return true;
            }
            body->push_back(lines[j].text);
        }
        return Fail(line, column, "block <<" + tag + " has no closing line '" + tag + "'");
    }

    // Reads pairs of hex digits, with blanks allowed even inside a pair and # starting a comment.
    // A pair may not span two lines. firstLine is the index in lines of the body's first line and
    // serves to name the line of an error.
    bool HexBytes(const std::vector<Line>& lines, const std::vector<std::string>& body, size_t firstLine,
                  std::vector<std::uint8_t>* bytes) {
        for (size_t k = 0; k < body.size(); ++k) {
            const std::string& text = body[k];
            // The first digit of a pair waits here, -1 when none does: 4 and then F gives 4 * 16 +
            // 15 = 79.
            int digit = -1;
            for (size_t c = 0; c < text.size(); ++c) {
                char ch = text[c];
                if (IsSpace(ch)) continue;
                if (ch == '#') break;
                int v = std::isxdigit(static_cast<unsigned char>(ch))
                            ? (std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : (std::tolower(ch) - 'a' + 10))
                            : -1;
                if (v < 0) {
                    return Fail(lines[firstLine + k].number, static_cast<int>(c) + 1, "expected a hex digit");
                }
                if (digit < 0) {
                    digit = v;
                } else {
                    bytes->push_back(static_cast<std::uint8_t>(digit * 16 + v));
                    digit = -1;
                }
            }
            if (digit >= 0) {
                return Fail(lines[firstLine + k].number, static_cast<int>(text.size()),
                            "odd number of hex digits on the line");
            }
        }
        return true;
    }

    // The line after `line` of the file being read that defines const `name`, 0 when none does.
    int LaterConstLine(std::string_view name, int line) const {
        // Serves the error message alone: the raw lines are scanned so that a const used too early
        // is told apart from an unknown name. The name ends at a blank or at =, which covers both
        // NAME = value and NAME=value.
        if (!curLines_) return 0;
        for (const Line& l : *curLines_) {
            if (l.number <= line) continue;
            std::string_view t = l.text;
            while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
            if (t.substr(0, 6) != "const " && t.substr(0, 6) != "const\t") continue;
            t.remove_prefix(6);
            while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
            size_t end = 0;
            while (end < t.size() && !IsSpace(t[end]) && t[end] != '=') ++end;
            if (t.substr(0, end) == name) return l.number;
        }
        return 0;
    }

    // One term of a value: an integer, bar.beat.row, seconds (12.5s) or a const's name.
    bool Term(const Token& tok, std::string_view text, int column, TimeKind kind, const std::string& what,
              Value* out) {
        const int line = currentLine_;
        // The other valid forms start with a digit, Evaluate having taken off the sign, so a
        // letter or _ in front can only mean a const.
        if (IsIdentifier(text)) {
            auto it = consts_.find(std::string(text));
            if (it == consts_.end()) {
                std::vector<std::string> names;
                for (const auto& [name, c] : consts_) names.push_back(name);
                const int later = LaterConstLine(text, line);
                if (later > 0)
                    return Fail(line, column,
                                "const " + std::string(text) + " is used before its definition at line " +
                                    std::to_string(later) + ": a const holds for the lines after it");
                return Fail(line, column,
                            "unknown name '" + std::string(text) + "': expected a number or a const" +
                                DidYouMean(text, names));
            }
            *out = {it->second.value, it->second.hex};
            // From here on the const is a plain number: whether it was written as a time is not
            // kept, only whether it was hex.
            return true;
        }
        if (LooksMusical(text)) {
            // Musical time names a place on the clock, so it suits a position or a const and is
            // refused for durations and plain numbers.
            if (kind == TimeKind::kNone)
                return Fail(line, column, what + " is not a time: bar.beat.row is taken by start, until, time and revealStart");
            if (kind == TimeKind::kDuration)
                return Fail(line, column,
                            what + " counts frames: give frames, seconds (7.68s) or the window's end as until=bar.beat.row");
            if (!tempo_)
                return Fail(line, column, "musical time " + std::string(text) + " needs a tempo line before it");
            const Grid g = GridOf(*tempo_);
            const size_t a = text.find('.'), b = text.find('.', a + 1);
            const std::string_view parts[3] = {text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1)};
            long long n[3] = {};
            // A part longer than six digits is replaced by a number beyond the limits tested
            // below, as stoll could throw on it.
            for (int k = 0; k < 3; ++k) n[k] = parts[k].size() > 6 ? 1'000'000 : std::stoll(std::string(parts[k]));
            if (n[0] < 1 || n[0] > kMaxBar)
                return Fail(line, column, "bar " + std::string(parts[0]) + " is outside 1.." + std::to_string(kMaxBar));
            if (n[1] < 1 || n[1] > g.beatsPerBar)
                return Fail(line, column, "beat " + std::string(parts[1]) + " is outside 1.." +
                                              std::to_string(g.beatsPerBar) + " (beats to a bar)");
            if (n[2] < 1 || n[2] > g.rowsPerBeat)
                return Fail(line, column, "row " + std::string(parts[2]) + " is outside 1.." +
                                              std::to_string(g.rowsPerBeat) + " (rows to a beat)");
            // The parts count from 1 and the row from 0: with four beats and four rows, 2.2.2 is
            // ((2 - 1) * 4 + 1) * 4 + 1 = 21. MusicalTime is the inverse.
            const long long row = ((n[0] - 1) * g.beatsPerBar + (n[1] - 1)) * g.rowsPerBeat + (n[2] - 1);
            *out = {RowFrame(g, row), false};
            return true;
        }
        if (text.size() > 1 && text.back() == 's' && !IsHexToken(text)) {
            Decimal d;
            if (!ParseDecimal(text.substr(0, text.size() - 1), 6, &d))
                return Fail(line, column, "expected seconds such as 12.5s, got '" + std::string(text) + "'");
            // Past this test, seconds become frames at 60 per second: 12.5s is 125 / 10, so 125 *
            // 60 / 10 = 750. A time between two frames goes to the nearest, halves up.
            if (kind == TimeKind::kNone) return Fail(line, column, what + " is not a time: it takes no seconds");
            *out = {RoundHalfUp(d.num * 60, d.den), false};
            return true;
        }
        long long v = 0;
        if (!ParseInteger(text, &v)) {
            return Fail(line, column, "expected an integer, got '" + std::string(tok.text) + "'");
        }
        *out = {v, IsHexToken(text)};
        return true;
    }

    // A value: terms joined by + and - (each term as Term reads it). `tok` is the value as written.
    bool Evaluate(const Token& tok, std::string_view text, TimeKind kind, const std::string& what, Value* out) {
        // Cuts the text at + and - and adds the terms from left to right, so intro+30 is one value
        // made of a const and a number.
        long long total = 0;
        // Stays true while the terms are all written in hex: 0xFF00+0xFF may pass as a 16-bit
        // pattern, 0xFF00+255 may not.
        bool allHex = true;
        size_t i = 0;
        int terms = 0;
        // terms == 0 lets empty text in once, so that it ends in the message below instead of
        // passing as 0.
        while (i < text.size() || terms == 0) {
            int sign = 1;
            const size_t signAt = i;
            if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
                sign = text[i] == '-' ? -1 : 1;
                ++i;
            } else if (terms > 0) {
                return Fail(currentLine_, tok.column + static_cast<int>(i), "expected + or -");
            }
            size_t end = i;
            while (end < text.size() && text[end] != '+' && text[end] != '-') ++end;
            // Reached by empty text, by a lone sign and by doubled signs such as 1+-2.
            if (end == i) {
                return Fail(currentLine_, tok.column + static_cast<int>(signAt),
                            terms == 0 && signAt == i ? "expected a value" : "expected a value after the sign");
            }
            Value term;
            if (!Term(tok, text.substr(i, end - i), tok.column + static_cast<int>(i), kind, what, &term)) return false;
            total += sign * term.value;
            allHex = allHex && term.hex;
            // Tested after each term. A term is at most 2^41, the largest a const can be, so the
            // sum cannot leave 64 bits before the test.
            if (total < -(1LL << 41) || total > (1LL << 41))
                return Fail(currentLine_, tok.column, "value " + std::string(text) + " is too large");
            i = end;
            ++terms;
        }
        *out = {total, allHex};
        return true;
    }

    bool TempoLine(const std::vector<Token>& tokens, int line) {
        // One tempo holds for the whole project, included files too, so a second one is refused
        // wherever it stands.
        if (tempo_)
            return Fail(line, tokens[0].column, "tempo given twice (first at " + tempoWhere_ + ")");
        std::vector<std::string> fields;
        for (size_t t = 1; t < tokens.size(); ++t) fields.push_back(tokens[t].text);
        Tempo tempo;
        size_t at = 0;
        std::string message;
        if (!ParseTempoFields(fields, &tempo, &at, &message)) {
            // The fields begin at token 1, so field number at is token at + 1.
            return Fail(line, at + 1 < tokens.size() ? tokens[at + 1].column : tokens[0].column, message);
        }
        tempo_ = tempo;
        tempoWhere_ = files_[static_cast<size_t>(curFile_)] + ":" + std::to_string(line);
        return true;
    }

    bool ConstLine(const std::vector<Token>& tokens, int line) {
        // const NAME = value, or const NAME=value
        Token name, value;
        // The value has to be one token: const A = 1+2 makes four tokens, while const A = 1 + 2
        // makes six and is refused.
        if (tokens.size() == 4 && tokens[2].text == "=") {
            name = tokens[1];
            value = tokens[3];
        } else if (tokens.size() == 2 && tokens[1].text.find('=') != std::string::npos) {
            const size_t eq = tokens[1].text.find('=');
            name = {tokens[1].text.substr(0, eq), tokens[1].column};
            // The value begins one past the =, and its own column lets an error inside it point at
            // the right place.
            value = {tokens[1].text.substr(eq + 1), tokens[1].column + static_cast<int>(eq) + 1};
        } else {
            return Fail(line, tokens[0].column, "expected const NAME = value");
        }
        if (!IsIdentifier(name.text))
            return Fail(line, name.column, "a const name is a letter or _ then letters, digits and _");
        // The consts of all files share one map, so including a file that defines some twice ends
        // here.
        if (auto it = consts_.find(name.text); it != consts_.end()) {
            return Fail(line, name.column, "const " + name.text + " is already defined at " +
                                               files_[static_cast<size_t>(it->second.file)] + ":" +
                                               std::to_string(it->second.line));
        }
        if (value.text.empty()) return Fail(line, value.column, "expected a value after =");
        if (value.text[0] == '@') return Fail(line, value.column, "a const holds a number; write @label where it is used");
        if (value.text[0] == '"') return Fail(line, value.column, "a const holds a number, not a string");
        Value v;
        if (!Evaluate(value, value.text, TimeKind::kAny, "const " + name.text, &v)) return false;
        // The value is worked out first and stored as a number, so a const can build on earlier
        // ones but not on itself.
        consts_[name.text] = {v.value, v.hex, curFile_, line};
        return true;
    }

    bool IncludeLine(const std::vector<Token>& tokens, int line) {
        if (tokens.size() != 2 || tokens[1].text[0] != '"')
            return Fail(line, tokens[0].column, "expected include \"file.proj\"");
        const Token& tok = tokens[1];
        std::string relative, message;
        if (!DecodeString(tok.text, &relative, &message)) return Fail(line, tok.column, message);
        if (relative.empty()) return Fail(line, tok.column, "include needs a file name");
        if (relative.find('\0') != std::string::npos)
            return Fail(line, tok.column, "a file name cannot contain a zero byte");
        if (relative[0] == '/')
            return Fail(line, tok.column, "include takes a path relative to this file's folder, not the absolute '" +
                                              relative + "'");
        if (relative.find('\\') != std::string::npos)
            return Fail(line, tok.column, "include separates folders with /, not \\: '" + relative + "'");
        // Compares whole components, so a name such as a..b passes. After a closing slash start
        // equals the size, which compare accepts.
        for (size_t start = 0; start <= relative.size();) {
            size_t end = relative.find('/', start);
            if (end == std::string::npos) end = relative.size();
            if (relative.compare(start, end - start, "..") == 0)
                return Fail(line, tok.column, "include stays in this file's folder and below: '..' is refused");
            start = end + 1;
        }
        // The path counts from the file that holds the include line, not from the assembled one.
        const std::string path = Tidy(ParentFolder(files_[static_cast<size_t>(curFile_)]) + relative);
        // Only the files open at this moment matter: a file may be included twice in a row, but
        // not from within itself.
        if (std::find(includeStack_.begin(), includeStack_.end(), path) != includeStack_.end()) {
            std::string chain;
            for (const std::string& f : includeStack_) chain += f + " -> ";
            return Fail(line, tok.column, "include cycle: " + chain + path);
        }
        if (static_cast<int>(includeStack_.size()) > kMaxIncludeDepth)
            return Fail(line, tok.column, "includes nest deeper than " + std::to_string(kMaxIncludeDepth) + " files");
        std::vector<std::uint8_t> bytes;
        std::string why;
        if (!ReadWholeFile(path, &bytes, &why)) return Fail(line, tok.column, "cannot include " + why);
        // LoadProjectFile takes a zero byte as the sign of a blob; an include can only be text, so
        // here it is an error.
        if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end())
            return Fail(line, tok.column, "cannot include " + path + ": it is not project text (it holds zero bytes)");
        const std::vector<Line> lines =
            SplitLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        // A file included again keeps its first index, so files_ lists it once. The index is
        // worked out before push_back, which can invalidate the iterator.
        auto known = std::find(files_.begin(), files_.end(), path);
        const int index = static_cast<int>(known - files_.begin());
        if (known == files_.end()) files_.push_back(path);
        // PassFile overwrites curFile_ and curLines_, so both are kept for going on with the outer
        // file.
        const int outer = curFile_;
        const std::vector<Line>* outerLines = curLines_;
        includeStack_.push_back(path);
        const bool ok = PassFile(index, lines);
        includeStack_.pop_back();
        curLines_ = outerLines;  // `lines` goes with this call
        // curFile_ need not be put back after a failure, as error_ already holds the file's name.
        if (!ok) return false;
        curFile_ = outer;
        return true;
    }

    // Reads one file from top to bottom. A keyword line changes the assembler's state and an
    // operator line appends a record to out_. Reading a block moves i to its closing line, so the
    // loop goes on behind it.
    bool PassFile(int file, const std::vector<Line>& lines) {
        curFile_ = file;
        curLines_ = &lines;
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line& line = lines[i];
            // Term and Evaluate report their errors at this line. An include leaves the inner
            // file's number here until the next line sets it again.
            currentLine_ = line.number;
            std::vector<Token> tokens;
            int column = 0;
            std::string message;
            if (!Tokenize(line.text, &tokens, &column, &message)) return Fail(line.number, column, message);
            if (tokens.empty()) continue;
            // Blank and comment lines may still follow, as they have no tokens. The test also
            // covers the lines after an include whose file ended in .tail.
            if (tail_) return Fail(line.number, tokens[0].column, "nothing may follow the .tail block");

            // Here-document opener on the last token.
            std::optional<std::string> blockTag;
            bool hexBlock = false;
            int blockColumn = 0;
            {
                const std::string& last = tokens.back().text;
                size_t at = last.find("<<");
                // A quoted name may contain << and is no opener.
                if (at != std::string::npos && last[0] != '"') {
                    std::string prefix = last.substr(0, at);
                    std::string tag = last.substr(at + 2);
                    if (prefix != "" && prefix != "hex") {
                        return Fail(line.number, tokens.back().column, "expected <<TAG or hex<<TAG");
                    }
                    if (tag.empty() || !IsLabelName(tag)) {
                        return Fail(line.number, tokens.back().column + static_cast<int>(at) + 2,
                                    "expected a block tag after <<");
                    }
                    blockTag = tag;
                    hexBlock = prefix == "hex";
                    blockColumn = tokens.back().column;
                    // Taken off so that the field loop below does not see it; the tag, the form
                    // and the column were copied before.
                    tokens.pop_back();
                    if (tokens.empty()) return Fail(line.number, blockColumn, "expected an operator name");
                }
            }

            if (tokens[0].text == ".tail") {
                if (tokens.size() != 1) return Fail(line.number, tokens[1].column, "unexpected field after .tail");
                std::vector<std::uint8_t> bytes;
                if (blockTag) {
                    if (!hexBlock) return Fail(line.number, blockColumn, ".tail takes a hex<<TAG block");
                    std::vector<std::string> body;
                    // ReadBlock moves i, so the index of the body's first line is noted before the
                    // call.
                    const size_t first = i + 1;
                    if (!ReadBlock(lines, &i, *blockTag, line.number, blockColumn, &body)) return false;
                    if (!HexBytes(lines, body, first, &bytes)) return false;
                }
                // Set even when there are no bytes, which tells Run to leave out the closing zero
                // byte.
                tail_ = std::move(bytes);
                continue;
            }

            const std::string& keyword = tokens[0].text;
            if (keyword == "tempo" || keyword == "const" || keyword == "include") {
                if (blockTag) return Fail(line.number, blockColumn, keyword + " takes no block");
                const bool ok = keyword == "tempo"   ? TempoLine(tokens, line.number)
                                : keyword == "const" ? ConstLine(tokens, line.number)
                                                     : IncludeLine(tokens, line.number);
                if (!ok) return false;
                continue;
            }

            int type = 0;
            if (!TypeOfName(tokens[0].text, &type)) {
                return Fail(line.number, tokens[0].column,
                            "unknown operator '" + tokens[0].text + "'" + DidYouMean(tokens[0].text, OperatorNames()));
            }
            const int size = SizeOfType(type);
            const int base = static_cast<int>(out_.size());
            // The new bytes are zero, so a parameter not given is 0 and a short name is already
            // ended by a zero.
            out_.resize(out_.size() + size, 0);
            // Holds until out_ grows again, which happens with the next record; nothing further
            // down in this pass of the loop resizes it.
            std::uint8_t* rec = out_.data() + base;
            rec[0] = static_cast<std::uint8_t>(type & 0xFF);
            rec[1] = static_cast<std::uint8_t>((type >> 8) & 0xFF);
            const OperatorInfo* info = ValidType(type) ? &OperatorTable()[type] : nullptr;
            // Stands in for a type beyond the table. It names no parameters, so messages call them
            // p1, p2 and so on.
            static const OperatorInfo kNoInfo{0, nullptr, 0, kRoot, kRecordSize, nullptr, ""};
            if (!info) info = &kNoInfo;
            const std::vector<std::string>& names = ParamNames(*info);
            auto paramName = [&](int index) {
                if (index >= 1 && index <= static_cast<int>(names.size()) && !names[index - 1].empty())
                    return names[index - 1];
                std::string p = "p";
                p += std::to_string(index);
                return p;
            };
            // Scenes are numbered from 1 in reading order, across files. The count goes up before
            // the fields are read, so a label on this line gets this scene's number.
            if (type == 2) ++sceneCount_;
            // The reference stays valid while this record is read, as the next emplace_back comes
            // with the next record.
            RecordSource& source = sources_.emplace_back();
            source.offset = static_cast<std::uint32_t>(base);
            source.type = type;
            source.file = curFile_;
            source.line = line.number;
            source.column = tokens[0].column;
            // param is the index of a parameter, 0 for the name and -1 for a label, a raw word or
            // byte and rawname. RecordSource::Param finds only the first kind.
            auto noteField = [&](int param, const Token& value) {
                source.fields.push_back({param, line.number, value.column, static_cast<int>(value.text.size())});
            };

            // Counts just the values given without a name: after p1=5 a bare 7 is still meant for
            // p1 and is refused as given twice.
            int positional = 1;
            // One entry more than there are parameters, so that 1..110 index it directly.
            bool assigned[kParamCount + 1] = {};
            bool haveName = false, haveLabel = false;
            // SceneCall's until=: the first frame after the window, turned into the length once the
            // whole line (and so the start) is read.
            constexpr int kLengthParam = 5;
            std::optional<Value> until;
            int untilColumn = 0;
            // Named, positional and until values are stored through here, which is what catches a
            // parameter given twice. Raw wN= and bN= fields write to the record directly and do
            // not mark anything as assigned.
            auto setParam = [&](int index, long long value, int fieldColumn) -> bool {
                if (index < 1 || index > kParamCount) return Fail(line.number, fieldColumn, "no parameter p" + std::to_string(index));
                if (2 * index + 2 > size) return Fail(line.number, fieldColumn, "parameter outside the record");
                if (assigned[index]) {
                    return Fail(line.number, fieldColumn,
                                until && index == kLengthParam ? "length and until both given"
                                                               : paramName(index) + " given twice");
                }
                assigned[index] = true;
                // Keeps the low 16 bits, so 0xFFFF is stored as -1.
                WriteInt16(rec, 2 * index, static_cast<int>(value));
                return true;
            };
            // `tok` is the value as written (for `name=value`, the part after '=').
            auto paramValue = [&](const Token& tok, std::string_view text, int index, int fieldColumn) -> bool {
                // The scene may come later, so 0 is stored and the place noted for Run. The place
                // is an offset into out_, as a pointer would not survive the vector growing.
                if (!text.empty() && text[0] == '@') {
                    std::string label(text.substr(1));
                    if (!IsLabelName(label)) return Fail(line.number, tok.column, "expected a label name after @");
                    if (!setParam(index, 0, fieldColumn)) return false;
                    refs_.push_back({label, base + 2 * index, curFile_, line.number, tok.column});
                    noteField(index, tok);
                    return true;
                }
                Value v;
                if (!Evaluate(tok, text, TimeKindOf(type, index), paramName(index), &v)) return false;
                // A value written wholly in hex may reach 0xFFFF as a bit pattern: 0x9C40 is
                // taken, while the same number written 40000 is refused.
                if (v.value < -32768 || v.value > (v.hex ? 0xFFFF : 32767)) {
                    std::string shown(text);
                    // With a const or a sum the text does not show the number, so the result is
                    // added in brackets.
                    if (shown != std::to_string(v.value)) shown += " (" + std::to_string(v.value) + ")";
                    return Fail(line.number, tok.column, "value " + shown + " is outside the 16-bit range");
                }
                if (!setParam(index, v.value, fieldColumn)) return false;
                noteField(index, tok);
                return true;
            };

            for (size_t t = 1; t < tokens.size(); ++t) {
                const Token& tok = tokens[t];
                const std::string& s = tok.text;
                if (s[0] == '"') {
                    if (haveName) return Fail(line.number, tok.column, "the name is given twice");
                    std::string name;
                    if (!DecodeString(s, &name, &message)) return Fail(line.number, tok.column, message);
                    // One of the 32 bytes has to stay zero to end the name; content that fills
                    // them all needs rawname.
                    if (name.size() > kNameSize - 1) {
                        return Fail(line.number, tok.column, "name is " + std::to_string(name.size()) + " bytes; at most 31 fit");
                    }
                    if (size < kNameOffset + kNameSize) return Fail(line.number, tok.column, "record has no name field");
                    std::memcpy(rec + kNameOffset, name.data(), name.size());
                    haveName = true;
                    noteField(0, tok);
                    continue;
                }
                // On a scene line a bare @name defines the label. On other records it is a
                // reference and goes to paramValue as a positional value.
                if (s[0] == '@' && type == 2) {
                    if (haveLabel) return Fail(line.number, tok.column, "a scene has one label");
                    std::string label = s.substr(1);
                    if (!IsLabelName(label)) return Fail(line.number, tok.column, "expected a label name after @");
                    if (auto known = labels_.find(label); known != labels_.end())
                        return Fail(line.number, tok.column, "label @" + label + " is defined twice");
                    labels_[label] = sceneCount_;
                    haveLabel = true;
                    noteField(-1, tok);
                    continue;
                }
                const size_t eq = s.find('=');
                if (eq == std::string::npos) {
                    if (!paramValue(tok, s, positional++, tok.column)) return false;
                    continue;
                }
                const std::string key = s.substr(0, eq);
                const std::string value = s.substr(eq + 1);
                Token valueTok{value, tok.column + static_cast<int>(eq) + 1};
                // Tested before the parameter names, so w or b followed by digits means a raw word
                // or byte in any record.
                if (key.size() > 1 && (key[0] == 'w' || key[0] == 'b') &&
                    std::all_of(key.begin() + 1, key.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
                    // The index as written, however many digits: one too large for any record is
                    // outside it (never wrapped round into a small or negative one).
                    std::size_t index = 0;
                    const auto [end, ec] = std::from_chars(key.data() + 1, key.data() + key.size(), index);
                    // A 256-byte record has the words w0..w63 and the bytes b0..b255.
                    const std::size_t slots = key[0] == 'w' ? std::size_t(size) / 4 : std::size_t(size);
                    const bool inside = ec == std::errc() && end == key.data() + key.size() && index < slots;
                    const int k = inside ? static_cast<int>(index) : 0;
                    Value v;
                    if (!Evaluate(valueTok, value, TimeKind::kNone, key, &v)) return false;
                    if (key[0] == 'w') {
                        if (!inside)
                            return Fail(line.number, tok.column, "word " + key + " lies outside the record");
                        if (v.value < -2147483648LL || v.value > 0xFFFFFFFFLL) return Fail(line.number, valueTok.column, "value outside 32 bits");
                        const std::uint32_t u = static_cast<std::uint32_t>(v.value);
                        // Stored little-endian, so w1 covers bytes 4..7, the place of p2 and p3.
                        // An overlap with these is not tested for.
                        for (int b = 0; b < 4; ++b) rec[4 * k + b] = static_cast<std::uint8_t>(u >> (8 * b));
                    } else {
                        if (!inside)
                            return Fail(line.number, tok.column, "byte " + key + " lies outside the record");
                        if (v.value < -128 || v.value > 255) return Fail(line.number, valueTok.column, "byte value outside -128..255");
                        rec[k] = static_cast<std::uint8_t>(v.value);
                    }
                    noteField(-1, valueTok);
                    continue;
                }
                if (key == "rawname") {
                    if (haveName) return Fail(line.number, tok.column, "the name is given twice");
                    // At most 32 bytes of two digits each, and no half byte. Unlike a quoted name
                    // this may fill the field and hold zeros.
                    if (!IsHexToken(value) || value.size() - 2 > 2 * kNameSize || value.size() % 2 != 0) {
                        return Fail(line.number, valueTok.column, "rawname takes 0x and up to 64 hex digits");
                    }
                    for (size_t c = 2; c < value.size(); c += 2) {
                        unsigned byte = 0;
                        auto [ptr, ec] = std::from_chars(value.data() + c, value.data() + c + 2, byte, 16);
                        if (ec != std::errc() || ptr != value.data() + c + 2) return Fail(line.number, valueTok.column, "bad hex digit");
                        // c starts behind the 0x and moves two digits at a time, so c = 2 is byte
                        // 0 of the name and c = 4 is byte 1.
                        rec[kNameOffset + (c - 2) / 2] = static_cast<std::uint8_t>(byte);
                    }
                    haveName = true;
                    noteField(-1, valueTok);
                    continue;
                }
                if (key == "until" && type == 31) {
                    if (until) return Fail(line.number, tok.column, "until given twice");
                    Value v;
                    if (!Evaluate(valueTok, value, TimeKind::kPosition, key, &v)) return false;
                    // Set before setParam is called, so that a clash with length is reported as
                    // both given, whichever of them came first.
                    until = v;
                    untilColumn = valueTok.column;
                    // Claims the length with 0 for now, as start may still follow on the line.
                    if (!setParam(kLengthParam, 0, tok.column)) return false;
                    noteField(kLengthParam, valueTok);
                    source.fields.back().windowEnd = true;
                    continue;
                }
                const int index = ParamIndex(*info, key);
                if (index == 0) {
                    std::string known;
                    std::vector<std::string> candidates = {"rawname"};
                    for (const std::string& n : names) {
                        if (!n.empty()) known += (known.empty() ? "" : ", ") + n;
                        candidates.push_back(n);
                    }
                    // until is no registered parameter, so it is added by hand to the list and to
                    // the suggestions.
                    if (type == 31) {
                        known += ", until";
                        candidates.push_back("until");
                    }
                    return Fail(line.number, tok.column,
                                "unknown parameter '" + key + "' for " + tokens[0].text + DidYouMean(key, candidates) +
                                    (known.empty() ? " (use p1..p110)" : " (expected one of: " + known + ", or p1..p110)"));
                }
                if (!paramValue(valueTok, value, index, tok.column)) return false;
            }

            if (until) {
                // p3 is the start. It is read back from the record, so it counts in whatever form
                // it was given, and is 0 when it was not.
                const long long start = ReadInt16(rec, 2 * 3);
                // With start 100 and until 200 the length is 99, and start + length is 199, the
                // window's last frame. An until one past the start gives 0, the smallest length.
                // Disassemble goes back with start + length + 1.
                const long long length = until->value - start - 1;
                if (until->value <= start) {
                    return Fail(line.number, untilColumn, "until (frame " + std::to_string(until->value) +
                                                              ") must come after start (frame " + std::to_string(start) + ")");
                }
                // start can be negative, so the length may be too large even for an until that
                // fits: -32768 and 32767 give 65534.
                if (length > 32767) {
                    return Fail(line.number, untilColumn, "until gives a length of " + std::to_string(length) +
                                                              " frames, outside the 16-bit range");
                }
                WriteInt16(rec, 2 * kLengthParam, static_cast<int>(length));
            }

            // Values the handler takes but that do nothing useful: warnings, since stored projects may
            // rely on them.
            for (int index = 1; index <= kParamCount; ++index) {
                // A zero that nobody wrote is no slip, so only parameters given on the line are
                // tested.
                if (!assigned[index]) continue;
                const Range* range = RangeOf(type, index);
                if (!range) continue;
                // Read back signed, so 0xFF00 is tested as -256. A parameter given as @label still
                // reads 0 here.
                const int v = ReadInt16(rec, 2 * index);
                if (v >= range->lo && v <= range->hi) continue;
                const FieldSource* f = source.Param(index);
                // -32768 is the lowest value a parameter can hold, so a range that starts there
                // has only its upper end to show.
                const std::string span = range->lo == -32768 ? "at most " + std::to_string(range->hi)
                                                             : std::to_string(range->lo) + ".." + std::to_string(range->hi);
                Warn(line.number, f ? f->column : tokens[0].column,
                     tokens[0].text + " " + paramName(index) + "=" + std::to_string(v) + " is outside " + span + " (" +
                         range->what + ")");
            }

            if (blockTag) {
                // Judged by the record's size, as a standard record has no room for the text.
                if (size != kShaderRecordSize) {
                    return Fail(line.number, blockColumn, "only ShaderSource records take a block");
                }
                std::vector<std::string> body;
                const size_t first = i + 1;
                if (first < lines.size()) source.blockLine = lines[first].number;
                if (!ReadBlock(lines, &i, *blockTag, line.number, blockColumn, &body)) return false;
                std::vector<std::uint8_t> bytes;
                if (hexBlock) {
                    if (!HexBytes(lines, body, first, &bytes)) return false;
                } else {
                    std::string text;
                    for (size_t k = 0; k < body.size(); ++k) {
                        // CR LF goes between lines and not after the last, whatever endings the
                        // file has. TextBlockFits relies on this form.
                        if (k) text += "\r\n";
                        text += body[k];
                    }
                    bytes.assign(text.begin(), text.end());
                }
                if (bytes.size() > static_cast<size_t>(kShaderTextSize)) {
                    return Fail(line.number, blockColumn, "block is " + std::to_string(bytes.size()) + " bytes; at most " +
                                                              std::to_string(kShaderTextSize) + " fit");
                }
                // data() of an empty vector may be null, which memcpy does not allow even for zero
                // bytes.
                if (!bytes.empty()) std::memcpy(rec + kShaderTextOffset, bytes.data(), bytes.size());
            }
        }
        return true;
    }

    std::vector<Line> lines_;           // the file assembled
    std::vector<std::string> files_;    // [0] the file assembled, then included files
    // Tidied paths of the files being read, outermost first. Run puts in the assembled file, and
    // IncludeLine adds and removes the others.
    std::vector<std::string> includeStack_;
    // Index into files_ of the file being read; Fail and Warn name this one.
    int curFile_ = 0;
    int currentLine_ = 0;
    const std::vector<Line>* curLines_ = nullptr;  // the lines of the file being read
    int sceneCount_ = 0;
    std::vector<std::uint8_t> out_;
    // Scene number by label, counted from 1.
    std::map<std::string, int> labels_;
    std::map<std::string, Constant> consts_;
    std::optional<Tempo> tempo_;
    std::string tempoWhere_;
    // Uses of @label in reading order, so the first unknown one is the one reported.
    std::vector<PendingLabel> refs_;
    std::vector<RecordSource> sources_;
    std::vector<TextError> warnings_;
    // Without a value no .tail line was seen; an empty vector means a .tail with no bytes.
    std::optional<std::vector<std::uint8_t>> tail_;
    TextError error_;
};

// ---------------------------------------------------------------------------------------------
// Disassembler.

void AppendHexLines(std::string* out, const std::uint8_t* data, size_t size) {
    // Writes 32 bytes, or 64 digits, to a line; the last may be shorter. A size of 0 writes
    // nothing, not even a newline.
    static const char* kDigits = "0123456789abcdef";
    for (size_t i = 0; i < size; i += 32) {
        for (size_t j = i; j < std::min(size, i + 32); ++j) {
            out->push_back(kDigits[data[j] >> 4]);
            out->push_back(kDigits[data[j] & 15]);
        }
        out->push_back('\n');
    }
}

// Writes what DecodeString reads back. \x takes exactly two digits there, so a digit that follows
// in the name is not mistaken for part of the escape. The caller passes no zero byte, as \x00
// would be refused.
std::string QuoteName(const std::uint8_t* name, size_t size) {
    std::string s = "\"";
    for (size_t i = 0; i < size; ++i) {
        const std::uint8_t c = name[i];
        if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            s += buf;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s + "\"";
}

// Shader text that the text block form reproduces exactly: printable lines joined by CR LF, then zeros.
bool TextBlockFits(const std::uint8_t* text, size_t size, std::vector<std::string>* lines) {
    // Text that fills the whole field has no closing zero; strnlen then gives size.
    size_t length = strnlen(reinterpret_cast<const char*>(text), size);
    if (length == 0) return false;
    // A text block would lose bytes behind the first zero, so these have to be zero too.
    for (size_t i = length; i < size; ++i) {
        if (text[i] != 0) return false;
    }
    std::string current;
    for (size_t i = 0; i < length; ++i) {
        const std::uint8_t c = text[i];
        if (c == '\r') {
            // A carriage return without its newline would not come back, as the assembler puts CR
            // LF between lines.
            if (i + 1 >= length || text[i + 1] != '\n') return false;
            lines->push_back(current);
            current.clear();
            ++i;
        } else if (c == '\n' || (c < 0x20 && c != '\t') || c == 0x7F) {
            // A lone newline would come back as CR LF. Tab is the one control character let
            // through.
            return false;
        } else {
            current.push_back(static_cast<char>(c));
        }
    }
    // Text that ends in CR LF gives an empty last line here, which brings that ending back on
    // assembling.
    lines->push_back(current);
    // A line the assembler would take for the end of the block, or trailing blanks it would keep
    // but an editor may strip, forces the hex form.
    for (const std::string& l : *lines) {
        std::string trimmed = l;
        trimmed.erase(0, trimmed.find_first_not_of(" \t"));
        while (!trimmed.empty() && IsSpace(trimmed.back())) trimmed.pop_back();
        // Disassemble closes its text blocks with HLSL, so a line holding just that word would end
        // the block early.
        if (trimmed == "HLSL") return false;
        if (!l.empty() && (l.back() == ' ' || l.back() == '\t')) return false;
    }
    return true;
}

}  // namespace

const FieldSource* RecordSource::Param(int param) const {
    for (const FieldSource& f : fields) {
        // The name and the fields noted with -1 have no parameter index, so asking for 0 or less
        // finds nothing.
        if (f.param == param && param > 0) return &f;
    }
    return nullptr;
}

const RecordSource* SourceMap::RecordAt(std::uint32_t offset) const {
    // Records are in blob order: the last one starting at or before `offset`.
    auto it = std::upper_bound(records.begin(), records.end(), offset,
                               [](std::uint32_t o, const RecordSource& r) { return o < r.offset; });
    // The offset lies before the first record, or there are no records.
    if (it == records.begin()) return nullptr;
    const RecordSource& r = *std::prev(it);
    const auto size = static_cast<std::uint32_t>(SizeOfType(r.type));
    // A place behind the last record, such as the tail, belongs to none. If a 256-byte record at
    // 256 is the last, offset 300 is 44 bytes into it and found, while 512 is not.
    return offset - r.offset < size ? &r : nullptr;
}

std::string SourceMap::Where(std::uint32_t offset) const {
    const RecordSource* r = RecordAt(offset);
    if (!r || r->file < 0 || static_cast<size_t>(r->file) >= files.size()) return "";
    return files[r->file] + ":" + std::to_string(r->line);
}

bool Assemble(std::string_view text, const std::string& fileName, std::vector<std::uint8_t>* blob,
              TextError* error, std::vector<std::string>* sceneLabels, SourceMap* map,
              std::vector<TextError>* warnings) {
    // fileName is used in messages and gives the folder that includes start from; that file is not
    // read here.
    Assembler assembler(text, fileName);
    return assembler.Run(blob, error, sceneLabels, map, warnings);
}

double FramesPerBeat(const Tempo& tempo) {
    const Grid g = GridOf(tempo);
    // At 125 BPM with four rows to a beat, a row lasts 7.2 frames and a beat 28.8. With a speed
    // set, rowsPerBeat rows of that length make the beat.
    return double(g.p) / double(g.q) * tempo.rowsPerBeat;
}

double OriginFrame(const Tempo& tempo) {
    return double(tempo.originNum) / double(tempo.originDen);
}

std::string FrameAsMusicalTime(const Tempo& tempo, long long frame) {
    const Grid g = GridOf(tempo);
    // A frame between two rows has no musical time and gives an empty string, so a time returned
    // here stands for exactly this frame.
    const long long row = RowAtFrame(g, frame);
    return row < 0 ? std::string() : MusicalTime(g, row);
}

bool IsMusicalTime(std::string_view text) {
    // Tests the form alone: 0.9.9 passes, although Term refuses bar 0.
    return LooksMusical(text);
}

std::string Tempo::Line() const {
    // Written in the form ParseTempoFields reads. Four rows to a beat, four beats to a bar, no
    // speed and origin 0 are left out.
    std::string s = "tempo bpm=" + FormatDecimal(bpmNum, bpmDen);
    if (speed > 0) s += " speed=" + std::to_string(speed);
    if (rowsPerBeat != 4) s += " rows_per_beat=" + std::to_string(rowsPerBeat);
    if (beatsPerBar != 4) s += " beats_per_bar=" + std::to_string(beatsPerBar);
    if (originNum != 0) s += " origin=" + FormatDecimal(originNum, originDen);
    return s;
}

std::string SuggestOperator(std::string_view name) {
    // Unlike OperatorNames this offers operators only, without tempo, const and include.
    std::vector<std::string> names;
    for (const OperatorInfo& info : OperatorTable())
        if (info.name) names.push_back(info.name);
    return DidYouMean(name, names);
}

bool ParseTempo(std::string_view fields, Tempo* tempo, std::string* error) {
    // Blanks separate the fields as on a tempo line, but # and quotes have no meaning here. The
    // index of the field at fault is dropped.
    std::vector<std::string> words;
    std::istringstream in{std::string(fields)};
    for (std::string w; in >> w;) words.push_back(w);
    size_t at = 0;
    return ParseTempoFields(words, tempo, &at, error);
}

std::string Disassemble(std::span<const std::uint8_t> blob) {
    return Disassemble(blob, DisassembleOptions{});
}

// Works in two passes: the first cuts the blob into records and counts the scenes, the second
// writes them. So a call can name a scene that comes later in the blob.
std::string Disassemble(std::span<const std::uint8_t> blob, const DisassembleOptions& options) {
    const std::uint8_t* data = blob.data();
    const size_t size = blob.size();

    // Find the records and number the scenes.
    struct Rec {
        size_t offset;
        int type;
        int size;
    };
    std::vector<Rec> records;
    size_t offset = 0;
    int scenes = 0;
    // offset stays at or below size, so the unsigned difference cannot wrap. Two bytes are needed
    // to read a type.
    while (size - offset > 1) {
        const int type = static_cast<std::int16_t>(data[offset] | (data[offset + 1] << 8));
        const int recSize = SizeOfType(type);
        // A record that is cut off is not decoded; its bytes go into the .tail block.
        if (size - offset < static_cast<size_t>(recSize)) break;
        records.push_back({offset, type, recSize});
        if (type == 2) ++scenes;
        offset += recSize;
    }

    std::string out;
    std::optional<Grid> grid;
    if (options.tempo) {
        grid = GridOf(*options.tempo);
        // The tempo line goes first, as Term refuses musical time without a tempo before it.
        out += options.tempo->Line() + "\n";
    }
    // bar.beat.row for frame `frame` when that assembles to it, "" otherwise.
    auto musical = [&](long long frame) -> std::string {
        if (!grid) return "";
        const long long row = RowAtFrame(*grid, frame);
        return row < 0 ? "" : MusicalTime(*grid, row);
    };
    int scene = 0;
    for (const Rec& r : records) {
        const std::uint8_t* rec = data + r.offset;
        const OperatorInfo* info = ValidType(r.type) ? &OperatorTable()[r.type] : nullptr;
        static const std::vector<std::string> kNoNames;
        const std::vector<std::string>& names = info ? ParamNames(*info) : kNoNames;
        std::string line = TypeName(r.type);
        if (r.type == 2) {
            // Labels follow the scene's number, counted in the same order as by the assembler.
            line += " @scene";
            line += std::to_string(++scene);
        }
        const bool shader = r.size == kShaderRecordSize;
        // The text of a shader record starts at byte 4, which is the place of p2, so p1 is its one
        // parameter.
        const int lastParam = shader ? 1 : kParamCount;
        for (int i = 1; i <= lastParam; ++i) {
            const int v = ReadInt16(rec, 2 * i);
            // The assembler fills a new record with zeros, so a 0 can be left out.
            if (v == 0) continue;
            line += ' ';
            if (r.type == 31 && i == 5 && grid) {
                // The window's end as until= (the first frame after it) when that is a musical time.
                const long long end = static_cast<long long>(ReadInt16(rec, 2 * 3)) + v + 1;
                // Start 100 and length 99 give the end 200. A length of 0 or less, or an end
                // beyond 32767, is written as a plain length.
                const std::string at = v > 0 && end <= 32767 ? musical(end) : "";
                if (!at.empty()) {
                    line += "until=" + at;
                    continue;
                }
            }
            if (i <= static_cast<int>(names.size()) && !names[i - 1].empty()) {
                line += names[i - 1];
            } else {
                line += 'p';
                line += std::to_string(i);
            }
            line += '=';
            // The number is added below, so scene 3 becomes @scene3. A number without such a scene
            // stays plain, as its label would be unknown to the assembler.
            if (r.type == 31 && i == 1 && v >= 1 && v <= scenes) line += "@scene";
            // Durations stay in frames, since Term refuses bar.beat.row for them.
            const std::string at = TimeKindOf(r.type, i) == TimeKind::kPosition ? musical(v) : "";
            line += at.empty() ? std::to_string(v) : at;
        }
        if (!shader) {
            const std::uint8_t* name = rec + kNameOffset;
            // used becomes the length without trailing zeros, which the assembler supplies by
            // itself.
            size_t used = kNameSize;
            while (used > 0 && name[used - 1] == 0) --used;
            // The quoted form needs a zero at the end and none inside; other content goes out as
            // rawname.
            const bool plain = used < kNameSize && std::memchr(name, 0, used) == nullptr;
            if (plain && used > 0) {
                line += " " + QuoteName(name, used);
            } else if (!plain) {
                std::string hex;
                AppendHexLines(&hex, name, used);
                // Removes the newline that AppendHexLines puts at the end. At most 32 bytes make a
                // single line, and there is at least one byte, as an all-zero name counts as
                // plain.
                hex.pop_back();
                line += " rawname=0x" + hex;
            }
            // Byte 222 lies between p110, which ends at 221, and the name, and byte 255 behind the
            // name, so both are written as raw bytes.
            if (rec[222]) line += " b222=" + std::to_string(rec[222]);
            if (rec[255]) line += " b255=" + std::to_string(rec[255]);
            out += line + "\n";
            continue;
        }
        const std::uint8_t* text = rec + kShaderTextOffset;
        const size_t textSize = kShaderTextSize;
        std::vector<std::string> lines;
        if (TextBlockFits(text, textSize, &lines)) {
            out += line + " <<HLSL\n";
            for (const std::string& l : lines) out += l + "\n";
            out += "HLSL\n";
        } else {
            // Trailing zeros need no digits, and a text of nothing but zeros needs no block.
            size_t used = textSize;
            while (used > 0 && text[used - 1] == 0) --used;
            if (used == 0) {
                out += line + "\n";
            } else {
                out += line + " hex<<DATA\n";
                AppendHexLines(&out, text, used);
                out += "DATA\n";
            }
        }
    }
    const size_t tail = size - offset;
    // A single zero byte is what the assembler adds by itself. Anything else is spelled out, and a
    // blob that ends right after its records gets an empty .tail to keep that byte away.
    if (!(tail == 1 && data[offset] == 0)) {
        if (tail == 0) {
            out += ".tail\n";
        } else {
            out += ".tail hex<<DATA\n";
            AppendHexLines(&out, data + offset, tail);
            out += "DATA\n";
        }
    }
    return out;
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error) {
    // A folder opens like a file, and reading it throws from inside the stream.
    std::error_code ec;
    // The form with ec does not throw. For a missing file it gives false, and opening the file
    // then reports the error.
    if (std::filesystem::is_directory(path, ec)) {
        if (error) *error = path + ": cannot read: " + std::strerror(EISDIR);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    try {
        bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        // Turns the exception into stream state, so both ways of failing end in the test below.
        in.setstate(std::ios::badbit);
    }
    if (in.bad()) {
        if (error) *error = path + ": read error";
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        if (error) *error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Writes are buffered, so an error such as a full disk may show only when flushing.
    if (!out.flush()) {
        if (error) *error = path + ": write error";
        return false;
    }
    return true;
}

bool LoadProjectFile(const std::string& path, std::vector<std::uint8_t>* blob, std::string* error,
                     std::vector<std::string>* sceneLabels, SourceMap* map, std::vector<TextError>* warnings) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes, error)) return false;
    // Cleared first, because a blob sets none of these and the caller would otherwise keep those
    // of an earlier project.
    if (sceneLabels) sceneLabels->clear();
    if (map) *map = SourceMap{};
    if (warnings) warnings->clear();
    // One zero byte marks the file as a blob, which is handed on as it is. An empty file counts as
    // text and assembles to a single zero byte.
    if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end()) {
        *blob = std::move(bytes);
        return true;
    }
    // error may be null here, but Assemble needs somewhere to write its own.
    TextError textError;
    if (!Assemble(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path, blob,
                  &textError, sceneLabels, map, warnings)) {
        if (error) *error = textError.Format();
        return false;
    }
    return true;
}

}  // namespace project
