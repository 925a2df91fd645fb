# songloom: "status" round trips against a C line echo over the same pipes,
# and one web request through songloom against the same request made with
# bare libcurl, both against one simulated service; and the floor for any
# such child: a one-thread C program that makes the same request per line.
pkg_check_modules(SONGLOOM_BENCH_CURL REQUIRED IMPORTED_TARGET libcurl)
kestrune_bench(songloom_bench SOURCES songloom_bench.cc
  LIBS kestrune_bench_support kestrune_testing kestrune_music_service_sim PkgConfig::SONGLOOM_BENCH_CURL)
if(NOT TARGET line_echo)
  add_executable(line_echo line_echo.c)
  target_compile_definitions(line_echo PRIVATE _GNU_SOURCE)
endif()
add_executable(curl_line curl_line.c)
target_link_libraries(curl_line PRIVATE PkgConfig::SONGLOOM_BENCH_CURL)
add_dependencies(songloom_bench songloom line_echo curl_line)

# songloom's first milliseconds: when its SIGTERM handler is in place after
# the spawn, against a C program that installs one first (a plain main).
add_executable(sigterm_first sigterm_first.c)
add_executable(songloom_sigterm_window songloom_sigterm_window.cc)
target_compile_definitions(songloom_sigterm_window PRIVATE KESTRUNE_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(songloom_sigterm_window songloom sigterm_first)
