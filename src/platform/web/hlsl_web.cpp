// The page carries no HLSL front end: every program comes translated from the host (`opdemo
// shaders`, loaded with ImportTranslations). A program that was not is refused with a message.
#include <string>

#include "platform/gfx/hlsl_compiler.h"
#include "platform/gfx/hlsl_translate.h"

namespace gfx {

HlslResult TranslateHlsl(const char*, std::size_t, const std::string& entry, const std::string& profile) {
    HlslResult r;
    r.errors = "error: program '" + entry + "' (" + profile +
               ") was not translated ahead of time, and the page has no HLSL compiler\n";
    return r;
}

HlslResult TranslateOutsideText(const char* source, std::size_t length, const std::string& entry,
                                const std::string& profile) {
    return TranslateHlsl(source, length, entry, profile);
}

}  // namespace gfx
