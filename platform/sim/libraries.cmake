# System libraries of the stand-in, one block per area.

# Image canvases (application icons).
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(kestrune_platform PRIVATE PkgConfig::CAIRO)

# Calendar store (events and calendars kept in one file).
find_package(SQLite3 REQUIRED)
target_link_libraries(kestrune_platform PRIVATE SQLite::SQLite3)
