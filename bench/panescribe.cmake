kestrune_bench(panescribe_bench SOURCES panescribe_bench.cc LIBS panescribe_logic kestrune_testing_desktop)

# Peak memory with 300 MB of requests queued behind a stuck one (a plain main).
add_executable(panescribe_queued_memory panescribe_queued_memory.cc)
target_link_libraries(panescribe_queued_memory PRIVATE kestrune_testing)
target_compile_definitions(panescribe_queued_memory PRIVATE KESTRUNE_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(panescribe_queued_memory panescribe)
