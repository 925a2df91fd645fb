# Calendar store (events and calendars kept in one file): a library of its
# own, so that only the calendar tool maps SQLite and the time-zone database
# at start. Included from platform/sim/libraries.cmake.
find_package(SQLite3 REQUIRED)
find_package(date REQUIRED)
set(KESTRUNE_CALENDAR_DIR ${CMAKE_CURRENT_SOURCE_DIR}/sim/calendar)
file(GLOB KESTRUNE_CALENDAR_SOURCES CONFIGURE_DEPENDS ${KESTRUNE_CALENDAR_DIR}/*.cc)
list(FILTER KESTRUNE_CALENDAR_SOURCES EXCLUDE REGEX "_(test|fuzzer)\\.cc$")
add_library(kestrune_platform_calendar STATIC ${KESTRUNE_CALENDAR_SOURCES})
target_include_directories(kestrune_platform_calendar PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/sim ${KESTRUNE_CALENDAR_DIR})
target_link_libraries(kestrune_platform_calendar
  PUBLIC kestrune_platform kestrune_local_time
  PRIVATE SQLite::SQLite3 date::date-tz)

file(GLOB KESTRUNE_CALENDAR_TESTS CONFIGURE_DEPENDS ${KESTRUNE_CALENDAR_DIR}/*_test.cc)
if(KESTRUNE_CALENDAR_TESTS)
  kestrune_test(platform_calendar_tests SOURCES ${KESTRUNE_CALENDAR_TESTS}
    LIBS kestrune_platform_calendar kestrune_platform_sim_headers SQLite::SQLite3 date::date-tz)
endif()

# World seeds and their series, on arbitrary input (corpus beside it).
kestrune_fuzzer(calendar_seed_fuzzer SOURCES ${KESTRUNE_CALENDAR_DIR}/calendar_seed_fuzzer.cc
  LIBS kestrune_platform_calendar kestrune_platform_sim_headers date::date-tz)
