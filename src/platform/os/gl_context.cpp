/*
 * Creates an OpenGL or OpenGL ES context in one of two ways, through EGL with no surface or
 * through an SDL window, behind one class. Create picks the API, runs one of the two paths and
 * then checks the version of the context that is now current. Each path fills either the EGL or
 * the SDL handles, and later calls test those handles to know what to do. The destructor tests
 * them too, so a half-built object can simply be dropped. Headless contexts share a count that
 * decides when the display is terminated.
 */
#include "platform/os/gl_context.h"

#include <cstdlib>
#include <string>

#include <SDL.h>
#include <dlfcn.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <link.h>

namespace os {

namespace {

// Contexts alive on the shared surfaceless display; the last one to go terminates it, which also
// stops the rasteriser's worker threads before the process ends.
int eglContexts = 0;

// Keeps Mesa's driver module loaded once a display has brought it in: terminating the last display
// would otherwise unload it, and the next context would pay for loading and initialising it again.
void PinDriverModules() {
    // RTLD_NOLOAD makes dlopen find only modules already in memory, so nothing new is loaded, and
    // RTLD_NODELETE marks them to stay. Run this only after the display or context exists, or
    // there is no driver to find.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("_dri.so") != std::string::npos || name.find("libgallium") != std::string::npos)
                dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

bool CurrentVersionAtLeast(int wantMajor, int wantMinor) {
    // The zeros stay if a query fails, so the version then counts as too old. With 4.5 wanted, 4.6
    // passes on the minor number, 5.0 on the major, and 3.3 fails.
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    return major > wantMajor || (major == wantMajor && minor >= wantMinor);
}

}  // namespace

// Never returns kDefault, which lets Create compare the result directly. The match is exact: an
// unset variable or "ES" gives kGl45.
GlApi DefaultGlApi() {
    const char* v = std::getenv("OPDEMO_GL");
    const std::string s = v ? v : "";
    return s == "es" || s == "gles" ? GlApi::kGles3 : GlApi::kGl45;
}

std::unique_ptr<GlContext> GlContext::Create(const ContextOptions& options, std::string* error) {
    std::unique_ptr<GlContext> c(new GlContext);
    // Set before either path runs, because both choose their attributes by es_, and the destructor
    // reads it to bind the right API.
    c->es_ = (options.api == GlApi::kDefault ? DefaultGlApi() : options.api) == GlApi::kGles3;
    std::string why;
    const bool ok = options.window ? c->CreateWindowed(options, &why) : c->CreateHeadless(&why);
    if (!ok) {
        if (error) *error = why;
        return nullptr;
    }
    // The context is still current here, so Description can report what was obtained; returning
    // null then destroys it.
    if (c->es_ ? !CurrentVersionAtLeast(3, 0) : !CurrentVersionAtLeast(4, 5)) {
        if (error)
            *error = std::string(c->es_ ? "OpenGL ES 3.0" : "OpenGL 4.5 core") + " is required, got " +
                     c->Description();
        return nullptr;
    }
    return c;
}

bool GlContext::CreateHeadless(std::string* error) {
    // EGL_NO_DISPLAY asks for the client extensions, the ones that can be queried before a display
    // is open.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        *error = "EGL has no surfaceless platform";
        return false;
    }
    EGLDisplay display =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        *error = "cannot open the surfaceless EGL display";
        return false;
    }
    PinDriverModules();
    // eglCreateContext makes a context for the API bound on this thread, so this has to come
    // first.
    if (!eglBindAPI(es_ ? EGL_OPENGL_ES_API : EGL_OPENGL_API)) {
        *error = es_ ? "EGL cannot bind OpenGL ES" : "EGL cannot bind OpenGL";
        return false;
    }
    // Surface type 0 lifts the default demand for window support, which configs of a surfaceless
    // display need not have.
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, es_ ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_BIT,
                                    EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) {
        *error = es_ ? "no EGL config for OpenGL ES 3" : "no EGL config for OpenGL";
        return false;
    }
    const EGLint glAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                4,
                                EGL_CONTEXT_MINOR_VERSION,
                                5,
                                EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                EGL_NONE};
    const EGLint esAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, es_ ? esAttribs : glAttribs);
    if (context == EGL_NO_CONTEXT) {
        *error = es_ ? "cannot create an OpenGL ES 3 context with EGL"
                     : "cannot create an OpenGL 4.5 core context with EGL";
        return false;
    }
    // Stored and counted before eglMakeCurrent, so that if it fails the destructor destroys the
    // context and takes the count back.
    eglDisplay_ = display;
    eglContext_ = context;
    ++eglContexts;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        *error = "cannot make the EGL context current";
        return false;
    }
    return true;
}

bool GlContext::CreateWindowed(const ContextOptions& options, std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = std::string("SDL video: ") + SDL_GetError();
        return false;
    }
    // Without a reachable display SDL falls back to a driver that shows nothing; a window was
    // asked for, so that is a failure unless SDL_VIDEODRIVER chose such a driver on purpose.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && !(chosen && *chosen)) {
        *error = "no display to open a window on (SDL found none and fell back to its " + driver + " driver)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // SDL reads these attributes when it creates the window and the context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, es_ ? 3 : 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es_ ? 0 : 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                        es_ ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    Uint32 flags = SDL_WINDOW_OPENGL;
    flags |= options.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
    SDL_Window* w = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     options.width, options.height, flags);
    if (!w) {
        *error = std::string("SDL window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // From here the destructor destroys the window and leaves the video subsystem; the failures
    // above had to quit it themselves because window_ was still null.
    window_ = w;
    SDL_GLContext gl = SDL_GL_CreateContext(w);
    if (!gl) {
        *error = std::string("SDL GL context: ") + SDL_GetError();
        return false;
    }
    sdlContext_ = gl;
    SDL_GL_MakeCurrent(w, gl);
    PinDriverModules();
    SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);
    return true;
}

GlContext::~GlContext() {
    if (eglContext_) {
        eglBindAPI(es_ ? EGL_OPENGL_ES_API : EGL_OPENGL_API);  // the thread's API is the context's
        eglMakeCurrent(eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(eglDisplay_, eglContext_);
        // With two contexts alive, the first destructor takes the count to 1 and leaves the
        // display open for the other; the second reaches 0 and terminates it.
        if (--eglContexts == 0) {
            eglTerminate(eglDisplay_);
            eglReleaseThread();
        }
    }
    // The context goes before the window it draws to.
    if (sdlContext_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(sdlContext_));
    if (window_) {
        SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

void GlContext::MakeCurrent() {
    if (eglContext_) {
        eglBindAPI(es_ ? EGL_OPENGL_ES_API : EGL_OPENGL_API);
        eglMakeCurrent(eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, eglContext_);
    }
    if (sdlContext_) SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window_), sdlContext_);
}

void GlContext::SwapBuffers() {
    if (window_) SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_));
}

void GlContext::DrawableSize(int* width, int* height) const {
    *width = *height = 0;
    if (window_) SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window_), width, height);
}

void GlContext::Show() {
    if (window_) SDL_ShowWindow(static_cast<SDL_Window*>(window_));
}

void GlContext::SetTitle(const std::string& title) {
    if (window_) SDL_SetWindowTitle(static_cast<SDL_Window*>(window_), title.c_str());
}

// Needs a current context; a null string from glGetString becomes "?".
std::string GlContext::Description() const {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return std::string(version ? version : "?") + ", " + (renderer ? renderer : "?");
}

}  // namespace os
