# cmake -DPROGRAM=<path> -P one_runtime_check.cmake
#
# A program carries exactly one C++ runtime and exports none of it. Linked
# with the shared runtime, libstdc++.so is in its load list and no copy of
# the runtime is in the executable; linked statically, a copy is in the
# executable and libstdc++.so is nowhere in the load list (a shared library
# that needs it would load a second runtime beside the first). Either way the
# executable exports no runtime symbol: an exported one means some library
# binds to the executable's runtime instead of its own.
cmake_minimum_required(VERSION 3.25)

if(NOT PROGRAM OR NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "PROGRAM is not a file: ${PROGRAM}")
endif()

function(run_tool out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Every library the loader maps, those the program's libraries need included.
run_tool(loaded ldd "${PROGRAM}")
set(shared_runtime FALSE)
if(loaded MATCHES "libstdc\\+\\+\\.so")
  set(shared_runtime TRUE)
endif()

# A static copy defines the runtime's own entry points in the executable.
run_tool(defined nm --defined-only "${PROGRAM}")
set(static_runtime FALSE)
if(defined MATCHES "[ \n][TtWw] (__cxa_throw|__cxa_begin_catch|__gxx_personality_v0|_ZSt9terminatev)\n")
  set(static_runtime TRUE)
endif()

get_filename_component(name "${PROGRAM}" NAME)
if(shared_runtime AND static_runtime)
  string(REGEX MATCH "[^\n]*libstdc\\+\\+\\.so[^\n]*" line "${loaded}")
  message(FATAL_ERROR "${name} carries two C++ runtimes: a static copy, and in its load list "
    "${line}")
endif()
if(NOT shared_runtime AND NOT static_runtime)
  message(FATAL_ERROR "${name}: no C++ runtime found (is the executable stripped?)")
endif()

# The runtime's symbols: std:: (and its abbreviations), operator new and
# delete, the ABI support (__cxa_*, __gxx_*, __cxxabiv1, __gnu_cxx).
set(runtime_symbol
  "^(__cxa_|__gxx_|_Zn[wa]|_Zd[la]|_ZN?K?S[tsaiod]|_ZT[VISTHW]N?S[tsaiod]|_ZGVNSt|_ZN9__gnu_cxx|_Z[A-Z]*N10__cxxabiv1)")
run_tool(exported nm -D --defined-only "${PROGRAM}")
# An object of the shared runtime that the executable refers to is placed in
# the executable by a copy relocation and so shows as defined there; it is
# still the shared runtime's one object.
run_tool(relocations readelf -rW "${PROGRAM}")
set(copied "")
# A line: offset, info, type, value, then "name@version + addend".
string(REGEX MATCHALL "R_[A-Z0-9_]+_COPY +[0-9a-f]+ +[^ @\n]+" copy_lines "${relocations}")
foreach(line IN LISTS copy_lines)
  string(REGEX MATCH "[^ ]+$" symbol "${line}")
  list(APPEND copied "${symbol}")
endforeach()
string(REPLACE "\n" ";" exported_lines "${exported}")
set(offending "")
foreach(line IN LISTS exported_lines)
  string(REGEX MATCH "[^ ]+$" symbol "${line}")
  string(REGEX REPLACE "@.*" "" symbol "${symbol}")
  if(symbol MATCHES "${runtime_symbol}" AND NOT symbol IN_LIST copied)
    list(APPEND offending "${symbol}")
  endif()
endforeach()
list(LENGTH offending count)
if(count GREATER 0)
  list(SUBLIST offending 0 10 first)
  string(REPLACE ";" "\n  " first "${first}")
  message(FATAL_ERROR "${name} exports ${count} C++ runtime symbols, among them:\n  ${first}")
endif()
if(shared_runtime)
  message(STATUS "${name}: the shared C++ runtime, nothing of it exported")
else()
  message(STATUS "${name}: a static C++ runtime, no libstdc++.so loaded, nothing of it exported")
endif()
