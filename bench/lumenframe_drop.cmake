# lumenframe's file-drop strip: what a drag of many files costs the main
# thread on entering the band and on release, at 4,000 and 40,000 files. Run:
# cmake --build <dir> --target run_lumenframe_drop_bench
add_custom_target(run_lumenframe_drop_bench
  COMMAND ${CMAKE_COMMAND} -E env KESTRUNE_ADDON_DIR=${KESTRUNE_ADDON_DIR} KESTRUNE_SIM_WORLD= KESTRUNE_SIM_LOG=
          ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/lumenframe_drop_bench.mjs
  DEPENDS lumenframe kestrune_sim
  USES_TERMINAL)
