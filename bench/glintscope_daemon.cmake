add_executable(line_echo line_echo.c)
target_compile_definitions(line_echo PRIVATE _GNU_SOURCE)

kestrune_bench(glintscope_daemon_bench SOURCES glintscope_daemon_bench.cc
  LIBS kestrune_testing glintscope_logic PROGRAMS glintscope line_echo)
