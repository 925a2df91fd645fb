# The glass surfaces' pure geometry and easing (no platform calls), unit-tested
# on their own; the addon links the library.
add_library(lumenframe_geometry STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/easing.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/glass_path.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/notch_geometry.cc)
set_target_properties(lumenframe_geometry PROPERTIES POSITION_INDEPENDENT_CODE ON)

kestrune_test(lumenframe_geometry_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/easing_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/notch_geometry_test.cc
  LIBS lumenframe_geometry)
