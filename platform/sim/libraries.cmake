# System libraries of the stand-in, one block per area.

# Image canvases (application icons).
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(kestrune_platform PRIVATE PkgConfig::CAIRO)
