// Calendars of chronolet: the "list-calendars" answer, the writable and
// default calendars, and the matching of a name given by the host against
// the calendars of the store, pass by pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrune/platform/event_store.h"
#include "kestrune/support/json.h"

namespace kestrune::chronolet {

using platform::Calendar;

std::optional<std::string> hexColor(const std::optional<platform::CalendarColor>& color);
const char* calendarTypeName(int type);
Json calendarObject(const Calendar& calendar);

std::string normalizeName(std::string_view text);
std::optional<std::string> emailLocalPart(std::string_view text);
std::optional<std::string> strippingCalendarWord(std::string_view normalizedName);

std::vector<Calendar> preferringCalendar(std::vector<Calendar> calendars,
                                         const std::optional<Calendar>& preferred);
std::vector<Calendar> matchCalendars(const std::vector<Calendar>& calendars,
                                     std::string_view requested,
                                     const std::optional<Calendar>& preferred);

std::vector<Calendar> writableCalendars(platform::EventStore& store);
std::optional<Calendar> defaultWritableCalendar(platform::EventStore& store);

struct Resolved {
  std::vector<Calendar> calendars;
  bool unmatched = false;
};
Resolved resolveCalendars(platform::EventStore& store, const std::optional<std::string>& name);

// Events of the named calendars (all when none or unmatched) in the range,
// ascending by start date, ties in the store's order.
std::vector<platform::Event> fetchEvents(platform::EventStore& store, double start, double end,
                                         const std::optional<std::string>& name);
void sortByStart(std::vector<platform::Event>& events);

Json calendarTitles(const std::vector<Calendar>& calendars);

// The "list-calendars" answer.
Json listCalendars(platform::EventStore& store);

}  // namespace kestrune::chronolet
