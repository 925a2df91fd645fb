kestrune_bench(frontsentry_bench SOURCES frontsentry_bench.cc LIBS kestrune_bench_support kestrune_testing
  PROGRAMS frontsentry exit_only)

# The monitor's idle CPU, a plain tool (one long measurement, not repetitions).
add_executable(frontsentry_idle frontsentry_idle.cc)
target_link_libraries(frontsentry_idle PRIVATE kestrune_testing)
target_compile_definitions(frontsentry_idle PRIVATE KESTRUNE_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(frontsentry_idle frontsentry)
