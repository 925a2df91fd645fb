# lumenframe.node: every source of src/ but tests and fuzz targets (the glass
# surfaces' pure math comes from its own library), the JavaScript tests beside
# this file, and the unit tests of the deep-link queue.
file(GLOB lumenframe_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cc)
list(FILTER lumenframe_sources EXCLUDE REGEX "(_test|_fuzzer)\\.cc$")
get_target_property(lumenframe_geometry_sources lumenframe_geometry SOURCES)
list(REMOVE_ITEM lumenframe_sources ${lumenframe_geometry_sources})
kestrune_addon(lumenframe SOURCES ${lumenframe_sources} LIBS lumenframe_geometry)

kestrune_node_test(lumenframe_js DIR ${CMAKE_CURRENT_LIST_DIR})

kestrune_test(lumenframe_deep_link_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/deep_links.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/deep_links_test.cc
  LIBS Threads::Threads LABELS threaded)

# Deep links come from other processes (corpus beside the target).
kestrune_fuzzer(deep_link_fuzzer SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/deep_link_fuzzer.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/deep_links.cc
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/src/deep_link_corpus)
