# -DBUILD=<build tree> -DPREFIX=<scratch prefix> -DEXPECTED=<files, relative, sorted>
# Installs the build tree into a fresh prefix and checks that exactly the
# expected files are laid out.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()
file(GLOB_RECURSE installed RELATIVE ${PREFIX} LIST_DIRECTORIES false ${PREFIX}/*)
list(SORT installed)
if(NOT installed STREQUAL EXPECTED)
  list(JOIN installed "\n  " got)
  list(JOIN EXPECTED "\n  " want)
  message(FATAL_ERROR "installed:\n  ${got}\nexpected:\n  ${want}")
endif()
file(REMOVE_RECURSE ${PREFIX})
list(LENGTH installed count)
message(STATUS "${count} files installed, as expected")
