# lumenframe's glass surfaces: the morph frame's math (path and easing), and a
# node script for the whole frame and install cycles in the stand-in. Run:
# cmake --build <dir> --target run_lumenframe_glass_bench
kestrune_bench(lumenframe_geometry_bench SOURCES lumenframe_geometry_bench.cc LIBS lumenframe_geometry)
add_custom_target(run_lumenframe_glass_bench
  COMMAND ${CMAKE_COMMAND} -E env KESTRUNE_ADDON_DIR=${KESTRUNE_ADDON_DIR} KESTRUNE_SIM_WORLD= KESTRUNE_SIM_LOG=
          ${NODE_EXECUTABLE} --expose-gc ${CMAKE_CURRENT_SOURCE_DIR}/lumenframe_glass_bench.mjs
  DEPENDS lumenframe kestrune_sim
  USES_TERMINAL)
