/*
 * Finds two constructs in GLSL text by matching whole words and punctuation, with no real parsing:
 * the signature of main, and output declarations with a layout location. Each search starts at a
 * keyword, walks over white space and drops the candidate at the first thing that does not fit.
 * The text is taken as it stands, comments included. No state is kept between calls; results are
 * offsets into the text or copies of parts of it.
 */
#include "platform/gfx/glsl_scan.h"

#include <cctype>

namespace gfx {

namespace {

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::size_t SkipSpace(const std::string& s, std::size_t i) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

// The word starting at i (empty when s[i] does not start one).
std::string WordAt(const std::string& s, std::size_t i) {
    std::size_t j = i;
    while (j < s.size() && IsWordChar(s[j])) ++j;
    return s.substr(i, j - i);
}

// Positions of `word` as a whole word.
std::vector<std::size_t> WordPositions(const std::string& s, const std::string& word) {
    std::vector<std::size_t> at;
    // The search resumes one character after each hit. The two tests then reject hits inside
    // longer words: "main" in "main_2" fails because '_' counts as a word character.
    for (std::size_t i = s.find(word); i != std::string::npos; i = s.find(word, i + 1)) {
        const bool startOk = i == 0 || !IsWordChar(s[i - 1]);
        const bool endOk = i + word.size() >= s.size() || !IsWordChar(s[i + word.size()]);
        if (startOk && endOk) at.push_back(i);
    }
    return at;
}

}  // namespace

bool FindMainSignature(const std::string& s, std::size_t* begin, std::size_t* end) {
    for (std::size_t m : WordPositions(s, "main")) {
        // Backwards over white space to "void".
        std::size_t b = m;
        while (b > 0 && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
        // The four characters before b must be "void", and not the tail of a longer word: "avoid
        // main" fails on the 'a' before them.
        if (b < 4 || s.compare(b - 4, 4, "void") != 0 || (b > 4 && IsWordChar(s[b - 5])) || b == m) continue;
        std::size_t i = SkipSpace(s, m + 4);
        if (i >= s.size() || s[i] != '(') continue;
        i = SkipSpace(s, i + 1);
        if (WordAt(s, i) == "void") i = SkipSpace(s, i + 4);
        if (i >= s.size() || s[i] != ')') continue;
        *begin = b - 4;
        *end = i + 1;
        return true;
    }
    return false;
}

std::vector<LayoutOutput> LayoutOutputs(const std::string& s) {
    std::vector<LayoutOutput> outs;
    for (std::size_t at : WordPositions(s, "layout")) {
        std::size_t i = SkipSpace(s, at + 6);
        if (i >= s.size() || s[i] != '(') continue;
        const std::size_t close = s.find(')', i);
        if (close == std::string::npos) continue;
        // location = N inside the parentheses.
        int location = -1;
        const std::string inside = s.substr(i + 1, close - i - 1);
        for (std::size_t l : WordPositions(inside, "location")) {
            std::size_t k = SkipSpace(inside, l + 8);
            if (k < inside.size() && inside[k] == '=') {
                k = SkipSpace(inside, k + 1);
                const std::string n = WordAt(inside, k);
                // Fewer than six characters keeps std::stoi within the range of int. A location
                // given as a name is not resolved and leaves -1.
                if (!n.empty() && n.size() < 6 && std::isdigit(static_cast<unsigned char>(n[0])))
                    location = std::stoi(n);
            }
        }
        // Layouts that only give something else, such as a binding, end here.
        if (location < 0) continue;
        // Qualifier words up to "out"; anything else (in, uniform, a type) ends the search.
        std::size_t k = SkipSpace(s, close + 1);
        bool isOut = false;
        for (;;) {
            const std::string w = WordAt(s, k);
            if (w == "flat" || w == "smooth" || w == "noperspective" || w == "centroid" || w == "invariant") {
                k = SkipSpace(s, k + w.size());
                continue;
            }
            if (w == "out") {
                isOut = true;
                k = SkipSpace(s, k + 3);
            }
            break;
        }
        if (!isOut) continue;
        // For "layout(location = 1) flat out vec4 c;" this stores 1, "vec4" and "c".
        LayoutOutput o;
        o.location = location;
        o.type = WordAt(s, k);
        k = SkipSpace(s, k + o.type.size());
        o.name = WordAt(s, k);
        if (!o.type.empty() && !o.name.empty()) outs.push_back(o);
    }
    return outs;
}

}  // namespace gfx
