# The platform seam, checked on the build graph: component logic (every
# target named *_logic) may link the platform's API library (kestrune_platform),
# kestrune_support (with kestrune_local_time), the addons' frame
# (kestrune_addon, which links no backend either), other logic and system
# libraries, never a backend library (kestrune_platform_<area>,
# kestrune_platform_backend), the programs' dispatcher (kestrune_platform_loop)
# or the test harness. And on the sources:
# no component source but a test or a test-support module includes a
# stand-in header (cmake/platform_seam_includes.cmake).

# Every library `target` links, directly or through others.
function(kestrune_link_closure target out)
  set(seen "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(type ${current} TYPE)
    set(direct "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(linked ${current} LINK_LIBRARIES)
      if(linked)
        list(APPEND direct ${linked})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND direct ${interface})
    endif()
    foreach(item IN LISTS direct)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(item MATCHES "^\\$<" OR item IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${item})
      list(APPEND pending ${item})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The libraries of `target` that cross the seam.
function(kestrune_seam_violations target out)
  kestrune_link_closure(${target} closure)
  set(bad "")
  foreach(item IN LISTS closure)
    if(item MATCHES "^kestrune_" AND NOT item MATCHES "^kestrune_(platform|support|local_time|addon)$")
      list(APPEND bad ${item})
    endif()
  endforeach()
  set(${out} ${bad} PARENT_SCOPE)
endfunction()

function(kestrune_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kestrune_targets_in(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Writes one line per logic target that crosses the seam to
# platform_seam.txt, registers the tests that fail on any crossing, by link or
# by include, in the component directories `components`, and checks each
# check itself on a probe that crosses it on purpose.
function(kestrune_check_platform_seam components)
  kestrune_targets_in(${PROJECT_SOURCE_DIR} targets)
  set(report "")
  set(checked 0)
  foreach(target IN LISTS targets)
    if(NOT target MATCHES "_logic$")
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    kestrune_seam_violations(${target} bad)
    if(bad)
      string(APPEND report "${target} links ${bad}\n")
    endif()
  endforeach()
  add_library(platform_seam_probe INTERFACE)
  target_link_libraries(platform_seam_probe INTERFACE kestrune_platform_desktop)
  kestrune_seam_violations(platform_seam_probe probe)
  file(WRITE ${CMAKE_BINARY_DIR}/platform_seam.txt "${report}")
  file(WRITE ${CMAKE_BINARY_DIR}/platform_seam_probe.txt "${probe}")
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_test(NAME platform_seam COMMAND ${CMAKE_COMMAND} -DREPORT=${CMAKE_BINARY_DIR}/platform_seam.txt
    -DCHECKED=${checked} -P ${PROJECT_SOURCE_DIR}/cmake/platform_seam_test.cmake)
  add_test(NAME platform_seam_probe COMMAND ${CMAKE_COMMAND}
    -DREPORT=${CMAKE_BINARY_DIR}/platform_seam_probe.txt -DEXPECT_VIOLATION=ON
    -P ${PROJECT_SOURCE_DIR}/cmake/platform_seam_test.cmake)

  set(includes_check ${PROJECT_SOURCE_DIR}/cmake/platform_seam_includes.cmake)
  add_test(NAME platform_seam_includes COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}
    "-DDIRS=${components}" -P ${includes_check})
  # A component whose logic includes a stand-in, beside a test and a
  # test-support module that may: only the logic is reported.
  set(probe ${CMAKE_BINARY_DIR}/platform_seam_probe)
  set(include_sim "#include \"platform/sim/sim_world.h\"\n")
  file(WRITE ${probe}/component/probe_logic.cc "${include_sim}")
  file(WRITE ${probe}/component/probe_logic_test.cc "${include_sim}")
  file(WRITE ${probe}/component/test_support/probe_support.cc "${include_sim}")
  add_test(NAME platform_seam_includes_probe COMMAND ${CMAKE_COMMAND} -DROOT=${probe}
    -DDIRS=component -DEXPECT=component/probe_logic.cc -P ${includes_check})
endfunction()
