# geoquill: require() time beside the bare addon (bench/lumenframe.cmake builds
# it), time to the first answer, and warm requests.
# Run: cmake --build <dir> --target run_geoquill_bench
add_custom_target(run_geoquill_bench
  COMMAND ${CMAKE_COMMAND} -E env KESTRUNE_ADDON_DIR=${KESTRUNE_ADDON_DIR} KESTRUNE_SIM_WORLD= KESTRUNE_SIM_LOG=
          ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/geoquill_bench.mjs
  DEPENDS bare_addon geoquill kestrune_sim
  USES_TERMINAL)
