// libxmp, opened at run time as an independent oracle for the module loader and the replayer: the
// suites build without it and skip with a message where it is missing (scripts/setup installs it).
#pragma once

#include <dlfcn.h>

#if __has_include(<xmp.h>)
#include <xmp.h>
#define OPDEMO_HAVE_XMP_HEADER 1

// Loads libxmp with dlopen and collects the functions the comparison calls, so no test binary
// links against it. The types come from decltype on the header's declarations, which is
// unevaluated and needs no symbol at link time. A missing library or symbol leaves null pointers,
// so Ready must return true before a call. The object owns the handle and must outlive every
// context made through it.
struct Libxmp {
    void* handle = nullptr;
    decltype(&xmp_create_context) create = nullptr;
    decltype(&xmp_free_context) destroy = nullptr;
    decltype(&xmp_load_module) load = nullptr;
    decltype(&xmp_load_module_from_memory) loadMemory = nullptr;
    decltype(&xmp_release_module) release = nullptr;
    decltype(&xmp_get_module_info) info = nullptr;
    decltype(&xmp_start_player) start = nullptr;
    decltype(&xmp_play_frame) playFrame = nullptr;
    decltype(&xmp_get_frame_info) frameInfo = nullptr;
    decltype(&xmp_end_player) end = nullptr;

    Libxmp() {
        handle = dlopen("libxmp.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        Find(create, "xmp_create_context");
        Find(destroy, "xmp_free_context");
        Find(load, "xmp_load_module");
        Find(loadMemory, "xmp_load_module_from_memory");
        Find(release, "xmp_release_module");
        Find(info, "xmp_get_module_info");
        Find(start, "xmp_start_player");
        Find(playFrame, "xmp_play_frame");
        Find(frameInfo, "xmp_get_frame_info");
        Find(end, "xmp_end_player");
    }
    ~Libxmp() {
        if (handle) dlclose(handle);
    }
    // A copy would call dlclose for a reference it never opened.
    Libxmp(const Libxmp&) = delete;
    Libxmp& operator=(const Libxmp&) = delete;
    bool Ready() const {
        return handle && create && destroy && load && loadMemory && release && info && start && playFrame &&
               frameInfo && end;
    }

  private:
    template <typename F>
    void Find(F& f, const char* name) {
        // F is deduced from the member, so the cast gives the symbol the signature xmp.h declares;
        // dlsym returns null for an unknown name.
        f = reinterpret_cast<F>(dlsym(handle, name));
    }
};

#endif
