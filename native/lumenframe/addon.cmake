# lumenframe's logic: every source of src/ but the entry (addon.cc), tests and
# fuzz targets; the glass surfaces' pure math comes from its own library. It
# links the platform's API and the addon frame only (the seam check sees it);
# lumenframe.node is the entry on top of it. Then the JavaScript tests beside
# this file, and the unit tests of the deep-link queue.
file(GLOB lumenframe_logic_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cc)
list(FILTER lumenframe_logic_sources EXCLUDE REGEX "(_test|_fuzzer)\\.cc$")
get_target_property(lumenframe_geometry_sources lumenframe_geometry SOURCES)
list(REMOVE_ITEM lumenframe_logic_sources ${lumenframe_geometry_sources}
  ${CMAKE_CURRENT_LIST_DIR}/src/addon.cc)
add_library(lumenframe_logic STATIC ${lumenframe_logic_sources})
target_link_libraries(lumenframe_logic PUBLIC kestrune_addon kestrune_platform lumenframe_geometry)
set_target_properties(lumenframe_logic PROPERTIES POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

kestrune_addon(lumenframe SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/addon.cc LIBS lumenframe_logic)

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
