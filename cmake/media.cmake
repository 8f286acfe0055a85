# Wave files (libsndfile) and their sample-rate conversion (libsoxr) for the sound operators and the music.
pkg_check_modules(OPDEMO_MEDIA REQUIRED IMPORTED_TARGET sndfile soxr)
target_link_libraries(opdemo_core PUBLIC PkgConfig::OPDEMO_MEDIA)
# Image formats stb_image and SDL2 do not read (DDS, PFM): FreeImage, which ships no pkg-config file.
find_library(OPDEMO_FREEIMAGE freeimage REQUIRED)
target_link_libraries(opdemo_core PUBLIC ${OPDEMO_FREEIMAGE})
