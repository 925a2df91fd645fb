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

# The glass surfaces' stand-in areas (paths, frame timing, notification
# centres) on their own, against the shared stand-in library.
# The application kit comes whole (its areas reach one another), apart from
# its attachment to the host's loop.
set(addon_sim_dir ${PROJECT_SOURCE_DIR}/platform/sim/addon)
file(GLOB surfaces_test_appkit CONFIGURE_DEPENDS ${addon_sim_dir}/appkit/*.cc)
list(FILTER surfaces_test_appkit EXCLUDE REGEX "(_test|_instance)\\.cc$")
kestrune_test(addon_surfaces_sim_tests SOURCES
  ${addon_sim_dir}/sim_addon_context.cc
  ${addon_sim_dir}/sim_main_queue.cc
  ${surfaces_test_appkit}
  ${addon_sim_dir}/surfaces/sim_frame_timing.cc
  ${addon_sim_dir}/surfaces/sim_notifications.cc
  ${addon_sim_dir}/surfaces/sim_paths.cc
  ${addon_sim_dir}/surfaces/sim_surfaces_test.cc
  LIBS kestrune_addon_sim_headers kestrune_platform kestrune_platform_backend)
