// The translation cache of the HLSL compiler, and translations made ahead of time: shared by the
// native build (which translates on a miss) and the web build (which has no HLSL front end and
// answers from translations made on the host).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/hlsl_compiler.h"
#include "platform/gfx/hlsl_translate.h"
#include "platform/gfx/program_text.h"

namespace gfx {
namespace {

// Each number takes eight bytes in the machine's own byte order, so the writer and the reader have
// to share that order.
void PutNumber(std::string* out, std::int64_t v) {
    out->append(reinterpret_cast<const char*>(&v), sizeof v);
}
// The length goes first, so the text may hold newlines or zero bytes without any escaping.
void PutText(std::string* out, const std::string& text) {
    PutNumber(out, std::int64_t(text.size()));
    out->append(text);
}

// Reads what PutNumber and PutText wrote. It only refers to the bytes, so the string must outlive
// it. Once ok is false it stays false, which lets callers read a run of fields and test it once at
// the end.
struct Reader {
    const std::string& bytes;
    std::size_t at = 0;
    bool ok = true;

    std::int64_t Number() {
        std::int64_t v = 0;
        if (at + sizeof v > bytes.size()) {
            ok = false;
            return 0;
        }
        std::memcpy(&v, bytes.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    std::string Text() {
        std::int64_t n = Number();
        // at does not pass the end of the bytes, so the subtraction cannot wrap, and a damaged
        // length is refused before any text is copied.
        if (!ok || n < 0 || std::size_t(n) > bytes.size() - at) {
            ok = false;
            return {};
        }
        std::string t = bytes.substr(at, std::size_t(n));
        at += std::size_t(n);
        return t;
    }
};

}  // namespace

// The order of the fields is the format: DeserializeResult reads the same sequence without tags. A
// change here needs the same change there, and a new number in kExportMagic, because exported
// files hold these bytes.
std::string SerializeResult(const HlslResult& r) {
    std::string out;
    PutNumber(&out, r.ok);
    PutText(&out, r.errors);
    PutNumber(&out, std::int64_t(r.code.stage));
    PutText(&out, r.code.glsl);
    PutNumber(&out, r.code.blockSize);
    PutNumber(&out, std::int64_t(r.code.constants.size()));
    for (const ShaderConstant& c : r.code.constants) {
        PutText(&out, c.name);
        for (std::int64_t v :
             {std::int64_t(c.set), std::int64_t(c.registerIndex), std::int64_t(c.registerCount),
              std::int64_t(c.type), std::int64_t(c.rows), std::int64_t(c.columns), std::int64_t(c.elements),
              std::int64_t(c.matrixRows), std::int64_t(c.blockOffset)})
            PutNumber(&out, v);
    }
    // The flag is written even when there is no ES program, so the reader knows whether that part
    // follows.
    PutNumber(&out, r.code.hasEs);
    if (r.code.hasEs) {
        const EsProgram& es = r.code.es;
        for (const EsStage* st : {&es.main, &es.alphaTest}) {
            PutText(&out, st->text);
            for (const std::vector<EsBinding>* list : {&st->samplers, &st->blocks}) {
                PutNumber(&out, std::int64_t(list->size()));
                for (const EsBinding& b : *list) {
                    PutText(&out, b.name);
                    PutNumber(&out, b.unit);
                }
            }
        }
        PutNumber(&out, es.outputs);
        PutText(&out, es.error);
    }
    return out;
}

// Expects a freshly made result, since constants are appended to what r already holds. After
// false, r may be half filled and must be discarded.
bool DeserializeResult(const std::string& bytes, HlslResult* r) {
    Reader in{bytes};
    r->ok = in.Number() != 0;
    r->errors = in.Text();
    r->code.stage = ShaderStage(in.Number());
    r->code.glsl = in.Text();
    r->code.blockSize = int(in.Number());
    std::int64_t count = in.Number();
    // The limit keeps a damaged count from driving a very long loop; the ok test in the loop ends
    // it as soon as the bytes run out.
    if (!in.ok || count < 0 || count > 100'000) return false;
    for (std::int64_t i = 0; i < count && in.ok; ++i) {
        ShaderConstant c;
        c.name = in.Text();
        c.set = RegisterSet(in.Number());
        c.registerIndex = int(in.Number());
        c.registerCount = int(in.Number());
        c.type = ConstantType(in.Number());
        c.rows = int(in.Number());
        c.columns = int(in.Number());
        c.elements = int(in.Number());
        c.matrixRows = in.Number() != 0;
        c.blockOffset = int(in.Number());
        r->code.constants.push_back(std::move(c));
    }
    r->code.hasEs = in.Number() != 0;
    r->code.es = EsProgram{};
    if (r->code.hasEs) {
        EsProgram& es = r->code.es;
        for (EsStage* st : {&es.main, &es.alphaTest}) {
            st->text = in.Text();
            for (std::vector<EsBinding>* list : {&st->samplers, &st->blocks}) {
                const std::int64_t n = in.Number();
                if (!in.ok || n < 0 || n > 64) return false;
                for (std::int64_t i = 0; i < n && in.ok; ++i) {
                    EsBinding b;
                    b.name = in.Text();
                    b.unit = int(in.Number());
                    list->push_back(std::move(b));
                }
            }
        }
        es.outputs = std::uint32_t(in.Number());
        es.error = in.Text();
    }
    // Bytes left over are a failure as well, which catches data written with a different sequence
    // of fields.
    return in.ok && in.at == bytes.size();
}


namespace {

// ---- the cache

struct Cache {
    // Guards all the fields below; the functions that use the cache hold it for as long as they
    // touch them.
    std::mutex mutex;
    // Keyed by profile, entry point and source text, each on its own line start.
    std::unordered_map<std::string, HlslResult> results;
    // Programs translated on a miss; hits and imported entries do not count.
    std::size_t translations = 0;
    bool precompiledOnly = false;
};

// The file's first line names its format. Format 1 held the GLSL 4.30 text, rewritten to GLSL ES
// in the page; format 2 holds the GLSL ES 3.00 stages as the ES device compiles them.
constexpr char kExportMagic[] = "opdemo-translations-2\n";
// The part of the first line that is common to the formats, so that an import can tell another
// format from an unrelated file.
constexpr char kExportFamily[] = "opdemo-translations-";

// Being local to the function, the cache is built on the first call, so code that runs during
// static initialisation can use it too.
Cache& TheCache() {
    static Cache cache;
    return cache;
}

}  // namespace

// The lock is held through the translation, so two threads asking for the same program translate
// it once and the second gets the stored result. Failures are stored like successes. The origin
// only selects how a miss is translated; it is not part of the key.
HlslResult CompileHlsl(const char* source, std::size_t length, const std::string& entry,
                       const std::string& profile, HlslSource origin) {
    std::string key = profile;
    key += '\n';
    key += entry;
    key += '\n';
    if (source) key.append(source, length);
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.results.find(key);
    if (it != cache.results.end()) return it->second;
    // This answer is not stored, so importing the program later still makes the same call succeed.
    if (cache.precompiledOnly) {
        HlslResult missing;
        missing.errors = "error: program '" + entry + "' (" + profile +
                         ") was not translated ahead of time; export the project again\n";
        return missing;
    }
    ++cache.translations;
    HlslResult result = origin == HlslSource::kBuiltIn ? TranslateHlsl(source, length, entry, profile)
                                                       : TranslateOutsideText(source, length, entry, profile);
    cache.results.emplace(std::move(key), result);
    return result;
}

std::string ExportTranslations(std::size_t* count) {
    Cache& cache = TheCache();
    // Held to the end, because sorted keeps pointers to results inside the cache.
    std::lock_guard<std::mutex> lock(cache.mutex);
    // In key order, so that the same programs always give the same bytes.
    std::map<std::string, const HlslResult*> sorted;
    for (const auto& [key, result] : cache.results) sorted[key] = &result;
    std::string out = kExportMagic;
    if (count) *count = sorted.size();
    PutNumber(&out, std::int64_t(sorted.size()));
    for (const auto& [key, result] : sorted) {
        PutText(&out, key);
        // What the ES device compiles, in place of the 4.30 text it is made from; a program ES
        // cannot express keeps the reason, and is refused with it where it is created.
        HlslResult shipped = *result;
        if (shipped.ok && !shipped.code.hasEs) {
            std::string why;
            MakeEsProgram(shipped.code, &shipped.code.es, &why);
            shipped.code.hasEs = true;
        }
        shipped.code.glsl.clear();
        PutText(&out, SerializeResult(shipped));
    }
    return out;
}

// Reads and checks the whole file before it touches the cache, so a damaged file adds nothing.
bool ImportTranslations(const std::string& bytes, std::string* error) {
    const std::string magic = kExportMagic, family = kExportFamily;
    if (bytes.compare(0, magic.size(), magic) != 0) {
        if (bytes.compare(0, family.size(), family) == 0) {
            // The family text is 20 characters long without a newline, so the end is at least 20
            // and at most 12 characters of the version are quoted. A missing newline falls back to
            // the limit of 32.
            const std::size_t end = std::min(bytes.find('\n'), std::size_t(32));
            *error = "translated programs in format " + bytes.substr(family.size(), end - family.size()) +
                     ", this build reads format " +
                     magic.substr(family.size(), magic.size() - family.size() - 1) +
                     " (GLSL ES 3.00 made on the host): export the project again";
        } else {
            *error = "not a file of translated programs";
        }
        return false;
    }
    const std::string body = bytes.substr(magic.size());
    Reader in{body};
    const std::int64_t count = in.Number();
    if (!in.ok || count < 0 || count > 1'000'000) {
        *error = "damaged file of translated programs (count)";
        return false;
    }
    std::vector<std::pair<std::string, HlslResult>> entries;
    // A count larger than the data ends in an error at the first entry that cannot be read.
    for (std::int64_t i = 0; i < count; ++i) {
        std::string key = in.Text();
        const std::string serialized = in.Text();
        HlslResult r;
        if (!in.ok || !DeserializeResult(serialized, &r)) {
            *error = "damaged file of translated programs (entry " + std::to_string(i) + ")";
            return false;
        }
        entries.emplace_back(std::move(key), std::move(r));
    }
    if (in.at != body.size()) {
        *error = "damaged file of translated programs (bytes after the last entry)";
        return false;
    }
    // Only the merge needs the lock; the parsing above works on local data.
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // A program already translated here keeps its result: it has the 4.30 text too, which the
    // OpenGL 4.5 device needs and the file leaves out.
    for (auto& [key, r] : entries) cache.results.try_emplace(key, std::move(r));
    return true;
}

// Affects misses only: programs already in the cache are still answered from it.
void SetPrecompiledOnly(bool only) {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.precompiledOnly = only;
}

std::size_t HlslTranslationCount() {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.translations;
}

}  // namespace gfx
