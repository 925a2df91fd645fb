// What the calendar store stand-in keeps per calendar and per stored item.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestrune/platform/event_store.h"
#include "platform/sim/calendar/recurrence.h"

namespace kestrune::sim {

// One stored item: a single event, a detached occurrence, or a series.
struct EventRow {
  long long row = 0;
  std::string identifier;
  std::optional<std::string> externalId;
  std::optional<std::string> calendarId;
  std::optional<std::string> title;
  double start = 0;
  double end = 0;
  bool allDay = false;
  std::optional<std::string> location;
  std::optional<std::string> notes;
  std::optional<std::string> url;
  std::vector<platform::Participant> attendees;
  std::optional<Recurrence> recurrence;
  std::vector<double> exceptions;         // original starts of removed occurrences
  std::optional<long long> detachedFrom;  // the series a detached occurrence left
  std::optional<double> originalStart;
};

struct CalendarRow {
  platform::Calendar calendar;
  bool futureChanges = true;  // saves of "this and future" occurrences accepted
};

}  // namespace kestrune::sim
