add_executable(line_echo line_echo.c)
target_compile_definitions(line_echo PRIVATE _GNU_SOURCE)

kestrune_bench(glintscope_daemon_bench SOURCES glintscope_daemon_bench.cc
  LIBS kestrune_bench_support kestrune_testing glintscope_logic PROGRAMS glintscope line_echo)


# An input map while an application hangs in the middle of the walk (a plain main).
add_executable(glintscope_hung_walk glintscope_hung_walk.cc)
target_link_libraries(glintscope_hung_walk PRIVATE kestrune_testing)
target_compile_definitions(glintscope_hung_walk PRIVATE KESTRUNE_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(glintscope_hung_walk glintscope)

# The daemon's peak thread count under a flood of input maps (a plain main).
add_executable(glintscope_thread_flood glintscope_thread_flood.cc)
target_link_libraries(glintscope_thread_flood PRIVATE kestrune_testing)
target_compile_definitions(glintscope_thread_flood PRIVATE KESTRUNE_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(glintscope_thread_flood glintscope)
