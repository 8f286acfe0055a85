# OpenGL, EGL, SDL2 and X11 (desktop snapshot) for the device layer and the window/context code under src/platform/.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OPDEMO_GFX REQUIRED IMPORTED_TARGET epoxy sdl2 egl x11)
target_link_libraries(opdemo_core PUBLIC PkgConfig::OPDEMO_GFX)
