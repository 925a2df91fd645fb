// The calendars and events a new store file starts with, read from the
// world's "calendar" section (docs/world.md). Seed dates are epoch seconds
// or {"day": days from the day the store is made, "time": "HH:MM[:SS]"} in
// the local zone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestrune/support/json.h"
#include "kestrune/support/local_time.h"
#include "platform/sim/calendar/calendar_rows.h"

namespace kestrune::sim {

struct CalendarSeed {
  CalendarRow row;
  std::optional<std::string> color;  // the colour as stored: a JSON list, or "{}" for no list
  bool isDefault = false;
};

struct Seed {
  std::vector<CalendarSeed> calendars;
  std::vector<EventRow> events;
};

// `today` is the local date the store is made on; `newId` makes the
// identifiers the world leaves out.
Seed seedFromWorld(const Json& section, const LocalFields& today, std::string (*newId)());

}  // namespace kestrune::sim
