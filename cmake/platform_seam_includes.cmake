# -DROOT=<tree> -DDIRS=<component directories under it, ;-separated>
# [-DEXPECT=<the one file, relative to ROOT, that must be reported>]
# Component sources never include a stand-in header (platform/sim/...): the
# backend comes to them as the platform's interfaces. Tests and test-support
# modules script the stand-ins and may.
set(found "")
foreach(dir IN LISTS DIRS)
  file(GLOB_RECURSE sources RELATIVE ${ROOT}
    ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.cc ${ROOT}/${dir}/*.mm)
  foreach(source IN LISTS sources)
    if(source MATCHES "(^|/)(node_modules|test_support)/" OR source MATCHES "_test[^/]*$")
      continue()
    endif()
    file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]platform/sim/")
    if(lines)
      list(APPEND found ${source})
    endif()
  endforeach()
endforeach()
if(DEFINED EXPECT)
  if(NOT found STREQUAL EXPECT)
    message(FATAL_ERROR "the include check reported \"${found}\", not \"${EXPECT}\" alone")
  endif()
  return()
endif()
if(found)
  list(JOIN found "\n  " list)
  message(FATAL_ERROR "component sources include stand-in headers:\n  ${list}")
endif()
message(STATUS "no component source includes a stand-in header")
