# System libraries of the stand-in, one block per area.

# Calendar store: its own file beside its sources.
include(${CMAKE_CURRENT_SOURCE_DIR}/sim/calendar/calendar.cmake)
