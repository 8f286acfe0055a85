// The page's GL context: WebGL2 on the canvas (#canvas), always the device's ES path. The device
// draws into offscreen targets as everywhere; Present copies the back buffer to the canvas, which
// the browser shows when the frame's callback returns.
#include <emscripten/html5.h>

#include <string>

#include "platform/os/gl_context.h"

namespace os {

namespace {
int canvasMarker = 0;  // stands for the canvas where the desktop code keeps its window
}  // namespace

GlApi DefaultGlApi() {
    return GlApi::kGles3;
}

std::unique_ptr<GlContext> GlContext::Create(const ContextOptions& options, std::string* error) {
    (void)options;
    std::unique_ptr<GlContext> c(new GlContext);
    c->es_ = true;
    EmscriptenWebGLContextAttributes a;
    emscripten_webgl_init_context_attributes(&a);
    a.majorVersion = 2;
    a.minorVersion = 0;
    a.alpha = false;
    a.depth = false;
    a.stencil = false;
    a.antialias = false;
    a.preserveDrawingBuffer = true;  // the test mode reads the canvas after the frame
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE h = emscripten_webgl_create_context("#canvas", &a);
    if (h <= 0) {
        if (error) *error = "the page cannot make a WebGL2 context on its canvas";
        return nullptr;
    }
    emscripten_webgl_make_context_current(h);
    for (const char* ext : {"EXT_clip_control", "EXT_color_buffer_float", "EXT_texture_norm16",
                            "OES_texture_float_linear"})
        emscripten_webgl_enable_extension(h, ext);
    c->eglContext_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(h));
    c->window_ = &canvasMarker;
    return c;
}

GlContext::~GlContext() {
    if (eglContext_)
        emscripten_webgl_destroy_context(
            static_cast<EMSCRIPTEN_WEBGL_CONTEXT_HANDLE>(reinterpret_cast<std::intptr_t>(eglContext_)));
}

void GlContext::MakeCurrent() {
    if (eglContext_)
        emscripten_webgl_make_context_current(
            static_cast<EMSCRIPTEN_WEBGL_CONTEXT_HANDLE>(reinterpret_cast<std::intptr_t>(eglContext_)));
}

void GlContext::SwapBuffers() {}  // the browser shows the canvas when the frame callback returns

void GlContext::DrawableSize(int* width, int* height) const {
    *width = *height = 0;
    emscripten_get_canvas_element_size("#canvas", width, height);
}

void GlContext::Show() {}

void GlContext::SetTitle(const std::string& title) {
    emscripten_set_window_title(title.c_str());
}

std::string GlContext::Description() const {
    return "WebGL2";
}

}  // namespace os
