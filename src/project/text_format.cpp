#include "project/text_format.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "project/record_store.h"
#include "project/registry.h"

namespace project {

std::string TextError::Format() const {
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

namespace {

constexpr int kShaderTextSize = kShaderRecordSize - kShaderTextOffset;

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
        while (i < line.size() && (inString || !IsSpace(line[i]))) {
            if (!inString && line[i] == '#') break;
            if (line[i] == '"') {
                inString = !inString;
            } else if (inString && line[i] == '\\' && i + 1 < line.size()) {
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
    if (ec != std::errc() || ptr != s.data() + s.size() || magnitude > (1ull << 40)) return false;
    *value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
}

bool IsHexToken(std::string_view s) {
    return s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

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
                if (i + 2 >= body.size() ||
                    std::from_chars(digits, digits + 2, v, 16).ptr != digits + 2) {
                    *message = "\\x needs two hex digits";
                    return false;
                }
                if (v == 0) {
                    *message = "a name cannot contain a zero byte (use rawname=0x...)";
                    return false;
                }
                out->push_back(static_cast<char>(v));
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
// Assembler.

struct PendingLabel {
    std::string label;
    int byteOffset;  // where the int16 scene number goes
    int line, column;
};

class Assembler {
public:
    Assembler(std::string_view text, std::string file) : file_(std::move(file)) { SplitLines(text); }

    bool Run(std::vector<std::uint8_t>* blob, TextError* error, std::vector<std::string>* sceneLabels,
             SourceMap* map) {
        if (!Pass()) {
            *error = error_;
            return false;
        }
        for (const PendingLabel& ref : refs_) {
            auto it = labels_.find(ref.label);
            if (it == labels_.end()) {
                Fail(ref.line, ref.column, "unknown scene label @" + ref.label);
                *error = error_;
                return false;
            }
            WriteInt16(out_.data(), ref.byteOffset, it->second);
        }
        if (tail_) {
            out_.insert(out_.end(), tail_->begin(), tail_->end());
        } else {
            out_.push_back(0);
        }
        if (out_.size() > static_cast<size_t>(kImageSize)) {
            Fail(lines_.empty() ? 1 : lines_.back().number, 1,
                 "project is " + std::to_string(out_.size()) + " bytes; the project image holds " +
                     std::to_string(kImageSize));
            *error = error_;
            return false;
        }
        *blob = std::move(out_);
        if (map) {
            map->files = {file_};
            map->records = std::move(sources_);
        }
        if (sceneLabels) {
            sceneLabels->clear();
            for (const auto& [label, scene] : labels_) {
                if (scene < 1) continue;
                if (sceneLabels->size() < static_cast<size_t>(scene)) sceneLabels->resize(scene);
                (*sceneLabels)[scene - 1] = label;
            }
        }
        return true;
    }

private:
    void SplitLines(std::string_view text) {
        int number = 1;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string line(text.substr(start, end - start));
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines_.push_back({number++, std::move(line)});
            if (end == text.size()) break;
            start = end + 1;
        }
    }

    bool Fail(int line, int column, std::string message) {
        error_ = {file_, line, column, std::move(message)};
        return false;
    }

    // Reads a here-document body after line index `i`; leaves `i` on the terminator line.
    bool ReadBlock(size_t* i, const std::string& tag, int line, int column, std::vector<std::string>* body) {
        for (size_t j = *i + 1; j < lines_.size(); ++j) {
            std::string trimmed = lines_[j].text;
            trimmed.erase(0, trimmed.find_first_not_of(" \t"));
            while (!trimmed.empty() && IsSpace(trimmed.back())) trimmed.pop_back();
            if (trimmed == tag) {
                *i = j;
                return true;
            }
            body->push_back(lines_[j].text);
        }
        return Fail(line, column, "block <<" + tag + " has no closing line '" + tag + "'");
    }

    bool HexBytes(const std::vector<std::string>& body, size_t firstLine, std::vector<std::uint8_t>* bytes) {
        for (size_t k = 0; k < body.size(); ++k) {
            const std::string& text = body[k];
            int digit = -1;
            for (size_t c = 0; c < text.size(); ++c) {
                char ch = text[c];
                if (IsSpace(ch)) continue;
                if (ch == '#') break;
                int v = std::isxdigit(static_cast<unsigned char>(ch))
                            ? (std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : (std::tolower(ch) - 'a' + 10))
                            : -1;
                if (v < 0) {
                    return Fail(lines_[firstLine + k].number, static_cast<int>(c) + 1, "expected a hex digit");
                }
                if (digit < 0) {
                    digit = v;
                } else {
                    bytes->push_back(static_cast<std::uint8_t>(digit * 16 + v));
                    digit = -1;
                }
            }
            if (digit >= 0) {
                return Fail(lines_[firstLine + k].number, static_cast<int>(text.size()),
                            "odd number of hex digits on the line");
            }
        }
        return true;
    }

    bool Pass() {
        int sceneCount = 0;
        for (size_t i = 0; i < lines_.size(); ++i) {
            const Line& line = lines_[i];
            std::vector<Token> tokens;
            int column = 0;
            std::string message;
            if (!Tokenize(line.text, &tokens, &column, &message)) return Fail(line.number, column, message);
            if (tokens.empty()) continue;
            if (tail_) return Fail(line.number, tokens[0].column, "nothing may follow the .tail block");

            // Here-document opener on the last token.
            std::optional<std::string> blockTag;
            bool hexBlock = false;
            int blockColumn = 0;
            {
                const std::string& last = tokens.back().text;
                size_t at = last.find("<<");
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
                    const size_t first = i + 1;
                    if (!ReadBlock(&i, *blockTag, line.number, blockColumn, &body)) return false;
                    if (!HexBytes(body, first, &bytes)) return false;
                }
                tail_ = std::move(bytes);
                continue;
            }

            int type = 0;
            if (!TypeOfName(tokens[0].text, &type)) {
                return Fail(line.number, tokens[0].column, "unknown operator '" + tokens[0].text + "'");
            }
            const int size = SizeOfType(type);
            const int base = static_cast<int>(out_.size());
            out_.resize(out_.size() + size, 0);
            std::uint8_t* rec = out_.data() + base;
            rec[0] = static_cast<std::uint8_t>(type & 0xFF);
            rec[1] = static_cast<std::uint8_t>((type >> 8) & 0xFF);
            const OperatorInfo* info = ValidType(type) ? &OperatorTable()[type] : nullptr;
            static const OperatorInfo kNoInfo{0, nullptr, 0, kRoot, kRecordSize, nullptr, ""};
            if (!info) info = &kNoInfo;
            if (type == 2) ++sceneCount;
            RecordSource& source = sources_.emplace_back();
            source.offset = static_cast<std::uint32_t>(base);
            source.type = type;
            source.line = line.number;
            source.column = tokens[0].column;
            auto noteField = [&](int param, const Token& value) {
                source.fields.push_back({param, line.number, value.column, static_cast<int>(value.text.size())});
            };

            int positional = 1;
            bool assigned[kParamCount + 1] = {};
            bool haveName = false, haveLabel = false;
            auto setParam = [&](int index, long long value, int fieldColumn) -> bool {
                if (index < 1 || index > kParamCount) return Fail(line.number, fieldColumn, "no parameter p" + std::to_string(index));
                if (2 * index + 2 > size) return Fail(line.number, fieldColumn, "parameter outside the record");
                if (assigned[index]) return Fail(line.number, fieldColumn, "p" + std::to_string(index) + " given twice");
                assigned[index] = true;
                WriteInt16(rec, 2 * index, static_cast<int>(value));
                return true;
            };
            // `tok` is the value as written (for `name=value`, the part after '=').
            auto paramValue = [&](const Token& tok, std::string_view text, int index, int fieldColumn) -> bool {
                if (!text.empty() && text[0] == '@') {
                    std::string label(text.substr(1));
                    if (!IsLabelName(label)) return Fail(line.number, tok.column, "expected a label name after @");
                    if (!setParam(index, 0, fieldColumn)) return false;
                    refs_.push_back({label, base + 2 * index, line.number, tok.column});
                    noteField(index, tok);
                    return true;
                }
                long long v = 0;
                if (!ParseInteger(text, &v)) return Fail(line.number, tok.column, "expected an integer, got '" + std::string(text) + "'");
                const bool hex = IsHexToken(text[0] == '-' || text[0] == '+' ? text.substr(1) : text);
                if (v < -32768 || v > (hex ? 0xFFFF : 32767)) {
                    return Fail(line.number, tok.column, "value " + std::string(text) + " is outside the 16-bit range");
                }
                if (!setParam(index, v, fieldColumn)) return false;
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
                    if (name.size() > kNameSize - 1) {
                        return Fail(line.number, tok.column, "name is " + std::to_string(name.size()) + " bytes; at most 31 fit");
                    }
                    if (size < kNameOffset + kNameSize) return Fail(line.number, tok.column, "record has no name field");
                    std::memcpy(rec + kNameOffset, name.data(), name.size());
                    haveName = true;
                    noteField(0, tok);
                    continue;
                }
                if (s[0] == '@' && type == 2) {
                    if (haveLabel) return Fail(line.number, tok.column, "a scene has one label");
                    std::string label = s.substr(1);
                    if (!IsLabelName(label)) return Fail(line.number, tok.column, "expected a label name after @");
                    if (labels_.count(label)) return Fail(line.number, tok.column, "label @" + label + " is defined twice");
                    labels_[label] = sceneCount;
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
                long long v = 0;
                if (key.size() > 1 && (key[0] == 'w' || key[0] == 'b') &&
                    std::all_of(key.begin() + 1, key.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
                    // The index as written, however many digits: one too large for any record is
                    // outside it (never wrapped round into a small or negative one).
                    std::size_t index = 0;
                    const auto [end, ec] = std::from_chars(key.data() + 1, key.data() + key.size(), index);
                    const std::size_t slots = key[0] == 'w' ? std::size_t(size) / 4 : std::size_t(size);
                    const bool inside = ec == std::errc() && end == key.data() + key.size() && index < slots;
                    const int k = inside ? static_cast<int>(index) : 0;
                    if (!ParseInteger(value, &v)) return Fail(line.number, valueTok.column, "expected an integer");
                    if (key[0] == 'w') {
                        if (!inside)
                            return Fail(line.number, tok.column, "word " + key + " lies outside the record");
                        if (v < -2147483648LL || v > 0xFFFFFFFFLL) return Fail(line.number, valueTok.column, "value outside 32 bits");
                        const std::uint32_t u = static_cast<std::uint32_t>(v);
                        for (int b = 0; b < 4; ++b) rec[4 * k + b] = static_cast<std::uint8_t>(u >> (8 * b));
                    } else {
                        if (!inside)
                            return Fail(line.number, tok.column, "byte " + key + " lies outside the record");
                        if (v < -128 || v > 255) return Fail(line.number, valueTok.column, "byte value outside -128..255");
                        rec[k] = static_cast<std::uint8_t>(v);
                    }
                    noteField(-1, valueTok);
                    continue;
                }
                if (key == "rawname") {
                    if (haveName) return Fail(line.number, tok.column, "the name is given twice");
                    if (!IsHexToken(value) || value.size() - 2 > 2 * kNameSize || value.size() % 2 != 0) {
                        return Fail(line.number, valueTok.column, "rawname takes 0x and up to 64 hex digits");
                    }
                    for (size_t c = 2; c < value.size(); c += 2) {
                        unsigned byte = 0;
                        auto [ptr, ec] = std::from_chars(value.data() + c, value.data() + c + 2, byte, 16);
                        if (ec != std::errc() || ptr != value.data() + c + 2) return Fail(line.number, valueTok.column, "bad hex digit");
                        rec[kNameOffset + (c - 2) / 2] = static_cast<std::uint8_t>(byte);
                    }
                    haveName = true;
                    noteField(-1, valueTok);
                    continue;
                }
                const int index = ParamIndex(*info, key);
                if (index == 0) {
                    std::string known;
                    for (const std::string& n : ParamNames(*info)) {
                        if (!n.empty()) known += (known.empty() ? "" : ", ") + n;
                    }
                    return Fail(line.number, tok.column,
                                "unknown parameter '" + key + "' for " + tokens[0].text +
                                    (known.empty() ? " (use p1..p110)" : " (expected one of: " + known + ", or p1..p110)"));
                }
                if (!paramValue(valueTok, value, index, tok.column)) return false;
            }

            if (blockTag) {
                if (size != kShaderRecordSize) {
                    return Fail(line.number, blockColumn, "only ShaderSource records take a block");
                }
                std::vector<std::string> body;
                const size_t first = i + 1;
                if (first < lines_.size()) source.blockLine = lines_[first].number;
                if (!ReadBlock(&i, *blockTag, line.number, blockColumn, &body)) return false;
                std::vector<std::uint8_t> bytes;
                if (hexBlock) {
                    if (!HexBytes(body, first, &bytes)) return false;
                } else {
                    std::string text;
                    for (size_t k = 0; k < body.size(); ++k) {
                        if (k) text += "\r\n";
                        text += body[k];
                    }
                    bytes.assign(text.begin(), text.end());
                }
                if (bytes.size() > static_cast<size_t>(kShaderTextSize)) {
                    return Fail(line.number, blockColumn, "block is " + std::to_string(bytes.size()) + " bytes; at most " +
                                                              std::to_string(kShaderTextSize) + " fit");
                }
                if (!bytes.empty()) std::memcpy(rec + kShaderTextOffset, bytes.data(), bytes.size());
            }
        }
        return true;
    }

    std::string file_;
    std::vector<Line> lines_;
    std::vector<std::uint8_t> out_;
    std::map<std::string, int> labels_;
    std::vector<PendingLabel> refs_;
    std::vector<RecordSource> sources_;
    std::optional<std::vector<std::uint8_t>> tail_;
    TextError error_;
};

// ---------------------------------------------------------------------------------------------
// Disassembler.

void AppendHexLines(std::string* out, const std::uint8_t* data, size_t size) {
    static const char* kDigits = "0123456789abcdef";
    for (size_t i = 0; i < size; i += 32) {
        for (size_t j = i; j < std::min(size, i + 32); ++j) {
            out->push_back(kDigits[data[j] >> 4]);
            out->push_back(kDigits[data[j] & 15]);
        }
        out->push_back('\n');
    }
}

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
    size_t length = strnlen(reinterpret_cast<const char*>(text), size);
    if (length == 0) return false;
    for (size_t i = length; i < size; ++i) {
        if (text[i] != 0) return false;
    }
    std::string current;
    for (size_t i = 0; i < length; ++i) {
        const std::uint8_t c = text[i];
        if (c == '\r') {
            if (i + 1 >= length || text[i + 1] != '\n') return false;
            lines->push_back(current);
            current.clear();
            ++i;
        } else if (c == '\n' || (c < 0x20 && c != '\t') || c == 0x7F) {
            return false;
        } else {
            current.push_back(static_cast<char>(c));
        }
    }
    lines->push_back(current);
    // A line the assembler would take for the end of the block, or trailing blanks it would keep
    // but an editor may strip, forces the hex form.
    for (const std::string& l : *lines) {
        std::string trimmed = l;
        trimmed.erase(0, trimmed.find_first_not_of(" \t"));
        while (!trimmed.empty() && IsSpace(trimmed.back())) trimmed.pop_back();
        if (trimmed == "HLSL") return false;
        if (!l.empty() && (l.back() == ' ' || l.back() == '\t')) return false;
    }
    return true;
}

}  // namespace

const FieldSource* RecordSource::Param(int param) const {
    for (const FieldSource& f : fields) {
        if (f.param == param && param > 0) return &f;
    }
    return nullptr;
}

const RecordSource* SourceMap::RecordAt(std::uint32_t offset) const {
    // Records are in blob order: the last one starting at or before `offset`.
    auto it = std::upper_bound(records.begin(), records.end(), offset,
                               [](std::uint32_t o, const RecordSource& r) { return o < r.offset; });
    if (it == records.begin()) return nullptr;
    const RecordSource& r = *std::prev(it);
    const auto size = static_cast<std::uint32_t>(SizeOfType(r.type));
    return offset - r.offset < size ? &r : nullptr;
}

std::string SourceMap::Where(std::uint32_t offset) const {
    const RecordSource* r = RecordAt(offset);
    if (!r || r->file < 0 || static_cast<size_t>(r->file) >= files.size()) return "";
    return files[r->file] + ":" + std::to_string(r->line);
}

bool Assemble(std::string_view text, const std::string& fileName, std::vector<std::uint8_t>* blob,
              TextError* error, std::vector<std::string>* sceneLabels, SourceMap* map) {
    Assembler assembler(text, fileName);
    return assembler.Run(blob, error, sceneLabels, map);
}

std::string Disassemble(std::span<const std::uint8_t> blob) {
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
    while (size - offset > 1) {
        const int type = static_cast<std::int16_t>(data[offset] | (data[offset + 1] << 8));
        const int recSize = SizeOfType(type);
        if (size - offset < static_cast<size_t>(recSize)) break;
        records.push_back({offset, type, recSize});
        if (type == 2) ++scenes;
        offset += recSize;
    }

    std::string out;
    int scene = 0;
    for (const Rec& r : records) {
        const std::uint8_t* rec = data + r.offset;
        const OperatorInfo* info = ValidType(r.type) ? &OperatorTable()[r.type] : nullptr;
        static const std::vector<std::string> kNoNames;
        const std::vector<std::string>& names = info ? ParamNames(*info) : kNoNames;
        std::string line = TypeName(r.type);
        if (r.type == 2) {
            line += " @scene";
            line += std::to_string(++scene);
        }
        const bool shader = r.size == kShaderRecordSize;
        const int lastParam = shader ? 1 : kParamCount;
        for (int i = 1; i <= lastParam; ++i) {
            const int v = ReadInt16(rec, 2 * i);
            if (v == 0) continue;
            line += ' ';
            if (i <= static_cast<int>(names.size()) && !names[i - 1].empty()) {
                line += names[i - 1];
            } else {
                line += 'p';
                line += std::to_string(i);
            }
            line += '=';
            if (r.type == 31 && i == 1 && v >= 1 && v <= scenes) line += "@scene";
            line += std::to_string(v);
        }
        if (!shader) {
            const std::uint8_t* name = rec + kNameOffset;
            size_t used = kNameSize;
            while (used > 0 && name[used - 1] == 0) --used;
            const bool plain = used < kNameSize && std::memchr(name, 0, used) == nullptr;
            if (plain && used > 0) {
                line += " " + QuoteName(name, used);
            } else if (!plain) {
                std::string hex;
                AppendHexLines(&hex, name, used);
                hex.pop_back();
                line += " rawname=0x" + hex;
            }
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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
    if (!out.flush()) {
        if (error) *error = path + ": write error";
        return false;
    }
    return true;
}

bool LoadProjectFile(const std::string& path, std::vector<std::uint8_t>* blob, std::string* error,
                     std::vector<std::string>* sceneLabels, SourceMap* map) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes, error)) return false;
    if (sceneLabels) sceneLabels->clear();
    if (map) *map = SourceMap{};
    if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end()) {
        *blob = std::move(bytes);
        return true;
    }
    TextError textError;
    if (!Assemble(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path, blob,
                  &textError, sceneLabels, map)) {
        if (error) *error = textError.Format();
        return false;
    }
    return true;
}

}  // namespace project
