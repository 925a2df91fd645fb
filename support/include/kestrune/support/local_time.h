// Calendar arithmetic and ISO 8601 text in the local time zone. The zone is
// the one the TZ environment variable names, read anew at every call: a zone
// name ("Europe/Berlin"), a zone file's path after ":" or a POSIX rule
// ("EST5EDT,M3.2.0,M11.1.0"); the system's zone when TZ is unset, UTC when it
// is empty or names nothing known. Instants are seconds since
// 1970-01-01T00:00:00Z; a calendar day is 23, 24 or 25 hours long, and a
// zone may skip a whole day (Pacific/Apia skipped 2011-12-30). The rules come
// from the system's time-zone database, for the years after its last listed
// change too; an instant whose local time lies outside the years 1..9999 is
// no calendar date.
#pragma once

#include <optional>
#include <string>

namespace kestrune {

struct LocalFields {
  int year = 1970;
  int month = 1;  // 1-12
  int day = 1;    // 1-31; larger or smaller values roll over
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool operator==(const LocalFields&) const = default;
};

// The instant of a local wall-clock time. A time that occurs twice (the hour
// the clocks go back) gives the earlier instant; one that does not occur (the
// hour they go forward) is moved on by the length of the gap.
std::optional<double> instantOfLocal(const LocalFields& fields);

// Whether the local calendar has that day at all.
bool localDayExists(int year, int month, int day);

// The local wall-clock time of an instant (whole seconds, rounded down).
std::optional<LocalFields> localFieldsOf(double instant);

// The same wall-clock time `days` calendar days later (earlier when negative);
// the fraction of a second is kept.
std::optional<double> addLocalDays(double instant, long long days);

// The same day of the month and time `months` months later; absent when the
// target month has no such day (the 31st in a 30-day month).
std::optional<double> addLocalMonths(double instant, long long months);

// Internet date-time text in the local zone, e.g. "2025-03-04T09:30:00+01:00",
// "Z" for a zero offset, no fractional seconds. Empty for an instant the
// calendar cannot represent.
std::string isoLocalString(double instant);

}  // namespace kestrune
