# CMake functions for Node-API addons (global once this file is included).
find_path(NODE_API_INCLUDE_DIR node_api.h PATHS /usr/include/node REQUIRED)
find_program(NODE_EXECUTABLE node REQUIRED)
set(NODE_ADDON_API_DIR ${PROJECT_SOURCE_DIR}/native/node_modules/node-addon-api
  CACHE PATH "node-addon-api headers (from npm, see scripts/bootstrap.sh)")
if(NOT EXISTS ${NODE_ADDON_API_DIR}/napi.h)
  message(FATAL_ERROR "node-addon-api is missing: run scripts/bootstrap.sh")
endif()
# Every .node file and the shared library they use go here, side by side.
set(KESTRUNE_ADDON_DIR ${CMAKE_BINARY_DIR}/addons CACHE INTERNAL "")

# Shared objects loaded into node: Node-API symbols resolve from the
# executable at load (so no -z defs), libstdc++ is node's own (no static copy,
# so objects cross between the addons and the shared library), symbols of the
# static libraries linked in stay inside, and the shared library is found
# beside the module.
function(kestrune_addon_link_rules target)
  get_target_property(options ${target} LINK_OPTIONS)
  if(options)
    list(REMOVE_ITEM options -static-libstdc++ -static-libgcc)
    set_target_properties(${target} PROPERTIES LINK_OPTIONS "${options}")
  endif()
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--enable-new-dtags)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${KESTRUNE_ADDON_DIR}
    POSITION_INDEPENDENT_CODE ON
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN")
endfunction()

# kestrune_addon(<name> SOURCES ... LIBS ...): builds <name>.node. Its entry
# is KESTRUNE_ADDON_MODULE (kestrune/addon/module_entry.h), so the module
# exports napi_register_module_v1 only (checked by the addon_exports test).
# The module links the addon frame, LIBS and the backend's addon area
# (kestrune_platform_addon), which only the module links: the logic in LIBS
# is checked for that (cmake/platform_seam.cmake).
function(kestrune_addon name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".node"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE kestrune_addon ${A_LIBS} kestrune_platform_addon)
  kestrune_addon_link_rules(${name})
  set(exports ${PROJECT_SOURCE_DIR}/native/addon/module_exports.map)
  target_link_options(${name} PRIVATE -Wl,--version-script=${exports})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${exports})
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_ADDON_TARGETS ${name})
endfunction()

# kestrune_node_test(<name> DIR <dir> | FILES <file>...): runs the *.test.mjs
# files of <dir> (found at configure time), or the files given, under node's
# test runner. The tests find the built modules in $KESTRUNE_ADDON_DIR
# (native/addon/test_support/harness.mjs). Not labelled "threaded": the
# ThreadSanitizer job cannot load instrumented modules into node.
function(kestrune_node_test name)
  if(NOT KESTRUNE_TESTS)
    return()
  endif()
  cmake_parse_arguments(N "" "DIR" "FILES" ${ARGN})
  set(files ${N_FILES})
  if(N_DIR)
    file(GLOB found CONFIGURE_DEPENDS ${N_DIR}/*.test.mjs)
    list(SORT found)
    list(APPEND files ${found})
  endif()
  if(NOT files)
    message(FATAL_ERROR "kestrune_node_test(${name}): no test files")
  endif()
  add_test(NAME ${name} COMMAND ${NODE_EXECUTABLE} --test --test-reporter=tap ${files})
  set(env "KESTRUNE_ADDON_DIR=${KESTRUNE_ADDON_DIR}" "KESTRUNE_SIM_WORLD=" "KESTRUNE_SIM_LOG=")
  if(KESTRUNE_SANITIZE STREQUAL "address")
    # An instrumented module needs the sanitizer runtime loaded before node.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
      OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND env "LD_PRELOAD=${asan_runtime}" "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${env}"
    FAIL_REGULAR_EXPRESSION "\n# tests 0\n"
    TIMEOUT 120)
endfunction()

# Every addon built here exports napi_register_module_v1 and nothing else.
function(kestrune_addon_exports_test)
  get_property(targets GLOBAL PROPERTY KESTRUNE_ADDON_TARGETS)
  set(files)
  foreach(target IN LISTS targets)
    list(APPEND files $<TARGET_FILE:${target}>)
  endforeach()
  add_test(NAME addon_exports
    COMMAND bash ${PROJECT_SOURCE_DIR}/native/addon/check_exports.sh ${files})
endfunction()
