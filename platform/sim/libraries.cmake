# System libraries of the stand-in, one block per area.

# Image canvases (application icons). Linked statically: the shared library
# brings the X11 and font stacks along (some twenty libraries), and loading
# them would cost every program several milliseconds at each start.
pkg_check_modules(CAIRO REQUIRED cairo)
target_include_directories(kestrune_platform SYSTEM PRIVATE ${CAIRO_INCLUDE_DIRS})
target_link_libraries(kestrune_platform PRIVATE
  -Wl,--push-state,-Bstatic
  cairo pixman-1 png16 fontconfig freetype expat brotlidec brotlicommon z
  xcb-shm xcb-render Xrender Xext X11 xcb Xau Xdmcp
  -Wl,--pop-state m)

# Calendar store (events and calendars kept in one file).
find_package(SQLite3 REQUIRED)
target_link_libraries(kestrune_platform PRIVATE SQLite::SQLite3)
