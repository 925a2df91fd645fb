# System libraries of the stand-in, one block per area.

# Calendar store (events and calendars kept in one file): a library of its
# own, so that only the calendar tool maps SQLite at start.
find_package(SQLite3 REQUIRED)
add_library(kestrune_platform_calendar STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/sim/calendar/sim_event_store.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/sim/calendar/sim_calendar_database.cc)
target_include_directories(kestrune_platform_calendar PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/sim ${CMAKE_CURRENT_SOURCE_DIR}/sim/calendar)
target_link_libraries(kestrune_platform_calendar PUBLIC kestrune_platform PRIVATE SQLite::SQLite3)
