// The OpenGL context the device draws with: an EGL context on Mesa with no window at all (tests,
// offline rendering, machines without a display) or an SDL2 window with its GL context. The device
// renders into offscreen targets in both cases; only Present touches the window.
#pragma once

#include <memory>
#include <string>

namespace os {

// Which OpenGL the device draws with. kDefault takes the environment variable OPDEMO_GL: "es" (or
// "gles") asks for OpenGL ES 3 (the browser's WebGL2 feature set, which Mesa also offers natively),
// anything else for OpenGL 4.5 core.
enum class GlApi { kDefault, kGl45, kGles3 };

// The API kDefault stands for in this process.
GlApi DefaultGlApi();

struct ContextOptions {
    bool window = false;  // false: headless EGL context, no window
    int width = 1280;     // window size (ignored headless)
    int height = 720;
    std::string title;
    bool fullscreen = false;
    bool visible = false;  // windows start hidden unless asked; Show() reveals them
    bool vsync = true;
    GlApi api = GlApi::kDefault;
};

class GlContext {
  public:
    // Creates the context and makes it current. Null with `error` set when no OpenGL 4.5 core
    // context (or, for GlApi::kGles3, no OpenGL ES 3.0 context) can be had.
    static std::unique_ptr<GlContext> Create(const ContextOptions& options, std::string* error);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    bool HasWindow() const { return window_ != nullptr; }
    // True for an OpenGL ES context.
    bool IsEs() const { return es_; }
    void MakeCurrent();
    // Shows the window's back buffer (nothing headless).
    void SwapBuffers();
    // Size of the window's drawable in pixels (0 x 0 headless).
    void DrawableSize(int* width, int* height) const;
    void Show();
    void SetTitle(const std::string& title);
    // The SDL_Window*, for the shell's event handling; null headless.
    void* NativeWindow() const { return window_; }
    // "4.5 (Core Profile) Mesa ..." and the renderer name.
    std::string Description() const;

  private:
    GlContext() = default;
    bool CreateHeadless(std::string* error);
    bool es_ = false;
    bool CreateWindowed(const ContextOptions& options, std::string* error);

    // EGL objects (headless)
    void* eglDisplay_ = nullptr;
    void* eglContext_ = nullptr;
    // SDL objects (windowed)
    void* window_ = nullptr;
    void* sdlContext_ = nullptr;
};

}  // namespace os
