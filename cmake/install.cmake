# What `cmake --install` lays out, as the host ships it:
#   bin/        the six programs
#   lib/node/   lumenframe.node and geoquill.node, beside
#               libkestrune_platform_addon.so, which they load through their
#               RUNPATH $ORIGIN (it stands in for the system's frameworks; a
#               macOS build has none)
# Never the test-support addon. The test install_layout installs into a
# scratch prefix and checks exactly this list.
set(kestrune_installed_addons lumenframe geoquill)
set(kestrune_install_expected "")
foreach(program ${kestrune_programs})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
    list(APPEND kestrune_install_expected bin/${program})
  endif()
endforeach()
foreach(addon ${kestrune_installed_addons} kestrune_platform_addon)
  if(TARGET ${addon})
    install(TARGETS ${addon} LIBRARY DESTINATION lib/node)
  endif()
endforeach()
if(TARGET kestrune_platform_addon)
  foreach(addon ${kestrune_installed_addons})
    list(APPEND kestrune_install_expected lib/node/${addon}.node)
  endforeach()
  list(APPEND kestrune_install_expected lib/node/libkestrune_platform_addon.so)
endif()

if(BUILD_TESTING AND KESTRUNE_TESTS)
  list(SORT kestrune_install_expected)
  add_test(NAME install_layout COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
    -DPREFIX=${CMAKE_BINARY_DIR}/install_layout_prefix "-DEXPECTED=${kestrune_install_expected}"
    -P ${PROJECT_SOURCE_DIR}/cmake/install_check.cmake)
  set_tests_properties(install_layout PROPERTIES TIMEOUT 120)
endif()
