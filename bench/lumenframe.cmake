# lumenframe: require() time against a bare addon, and live objects after many
# window cycles. Run: cmake --build <dir> --target run_lumenframe_bench
add_library(bare_addon MODULE ${CMAKE_CURRENT_SOURCE_DIR}/bare_addon.c)
set_target_properties(bare_addon PROPERTIES PREFIX "" SUFFIX ".node")
target_include_directories(bare_addon SYSTEM PRIVATE ${NODE_API_INCLUDE_DIR})
kestrune_addon_link_rules(bare_addon)
add_custom_target(run_lumenframe_bench
  COMMAND ${CMAKE_COMMAND} -E env KESTRUNE_ADDON_DIR=${KESTRUNE_ADDON_DIR} KESTRUNE_SIM_WORLD= KESTRUNE_SIM_LOG=
          ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/lumenframe_bench.mjs
  DEPENDS bare_addon lumenframe kestrune_sim
  USES_TERMINAL)
