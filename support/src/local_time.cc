#include "kestrune/support/local_time.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace kestrune {
namespace {

namespace chr = std::chrono;

// Instants outside the years 1..9999 are not calendar dates here, and
// neither are instants whose local wall-clock time falls outside them.
constexpr double kFirstInstant = -62135596800.0;  // 0001-01-01T00:00:00Z
constexpr double kLastInstant = 253402300799.0;   // 9999-12-31T23:59:59Z
constexpr long long kFirstLocalDay = -719162;     // 0001-01-01 in days since 1970-01-01
constexpr long long kLastLocalDay = 2932896;      // 9999-12-31
constexpr long long kDay = 86400;

bool inRange(double instant) {
  return std::isfinite(instant) && instant >= kFirstInstant && instant < kLastInstant + 1;
}

long long floorDiv(long long a, long long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The offset from UTC at an instant, by the C library's reading of the zone
// TZ names (a zone name, a zone file's path after ":", or a POSIX rule;
// unset: the system's zone): it follows a zone file's rule for the years
// after its last listed change as well. localtime_r need not look at TZ
// again once it has read it (glibc's does not), so tzset is asked first; it
// does nothing more than compare while TZ stays the same.
std::optional<long long> offsetAt(long long instant) {
  tzset();
  time_t at = static_cast<time_t>(instant);
  struct tm fields {};
  if (!localtime_r(&at, &fields)) return std::nullopt;
  return static_cast<long long>(fields.tm_gmtoff);
}

struct LocalInstant {
  long long local;  // seconds since 1970-01-01T00:00:00 on the wall clock
  long long offset;
};

std::optional<LocalInstant> toLocal(double instant) {
  if (!inRange(instant)) return std::nullopt;
  auto at = static_cast<long long>(std::floor(instant));
  auto offset = offsetAt(at);
  if (!offset) return std::nullopt;
  long long local = at + *offset;
  long long day = floorDiv(local, kDay);
  if (day < kFirstLocalDay || day > kLastLocalDay) return std::nullopt;
  return LocalInstant{local, *offset};
}

chr::year_month_day civilDay(long long day) {
  return chr::year_month_day{chr::sys_days{chr::days{day}}};
}

LocalFields fieldsOf(long long local) {
  long long day = floorDiv(local, kDay);
  auto ymd = civilDay(day);
  long long second = local - day * kDay;
  return LocalFields{static_cast<int>(ymd.year()),
                     static_cast<int>(static_cast<unsigned>(ymd.month())),
                     static_cast<int>(static_cast<unsigned>(ymd.day())),
                     static_cast<int>(second / 3600),
                     static_cast<int>(second / 60 % 60),
                     static_cast<int>(second % 60)};
}

// Fields that roll over (day 32, hour 25, month 13) give the time they
// count to; nothing is asked of the zone here.
std::optional<long long> wallClock(long long year, long long month, long long day, long long hour,
                                   long long minute, long long second) {
  constexpr long long kLimit = 400000000;  // far outside the calendar in every unit
  for (long long v : {year, month, day, hour, minute, second}) {
    if (v > kLimit || v < -kLimit) return std::nullopt;
  }
  year += floorDiv(month - 1, 12);
  long long month0 = month - 1 - floorDiv(month - 1, 12) * 12;
  if (year < -30000 || year > 30000) return std::nullopt;  // the calendar types' years
  chr::sys_days first{chr::year(static_cast<int>(year)) /
                      chr::month(static_cast<unsigned>(month0 + 1)) / 1};
  return (first.time_since_epoch().count() + day - 1) * kDay + hour * 3600 + minute * 60 + second;
}

// The instant of a wall-clock time. Within a day of it the zone changes its
// offset at most once (no zone of the database changes it twice within four
// days): the offsets a day before and a day after are the only ones it can
// be read with. Of two readings that hold, the larger offset gives the
// earlier instant; when neither holds the time lies in a gap, and the offset
// before the gap moves it on by the gap's length.
std::optional<long long> instantOfWallClock(long long local) {
  auto before = offsetAt(local - kDay);
  auto after = offsetAt(local + kDay);
  if (!before || !after) return std::nullopt;
  for (long long offset : {std::max(*before, *after), std::min(*before, *after)}) {
    if (offsetAt(local - offset) == offset) return local - offset;
  }
  return local - *before;
}

}  // namespace

std::optional<double> instantOfLocal(const LocalFields& fields) {
  auto local =
      wallClock(fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second);
  if (!local) return std::nullopt;
  auto at = instantOfWallClock(*local);
  if (!at) return std::nullopt;
  auto instant = static_cast<double>(*at);
  if (!inRange(instant) || !toLocal(instant)) return std::nullopt;
  return instant;
}

std::optional<LocalFields> localFieldsOf(double instant) {
  auto local = toLocal(instant);
  if (!local) return std::nullopt;
  return fieldsOf(local->local);
}

namespace {

std::optional<double> shifted(double instant, long long days, long long months) {
  auto fields = localFieldsOf(instant);
  if (!fields) return std::nullopt;
  constexpr long long kLimit = 4000000;  // far beyond year 9999 in either unit
  if (days > kLimit || days < -kLimit || months > kLimit || months < -kLimit) return std::nullopt;
  double fraction = instant - std::floor(instant);
  if (months != 0) {
    auto month = wallClock(fields->year, fields->month + months, 1, 0, 0, 0);
    if (!month) return std::nullopt;
    auto ymd = civilDay(floorDiv(*month, kDay));
    auto target = ymd.year() / ymd.month() / chr::day(static_cast<unsigned>(fields->day));
    if (!target.ok()) return std::nullopt;
    fields->year = static_cast<int>(ymd.year());
    fields->month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  }
  fields->day = static_cast<int>(fields->day + days);
  auto result = instantOfLocal(*fields);
  if (!result) return std::nullopt;
  return *result + fraction;
}

}  // namespace

std::optional<double> addLocalDays(double instant, long long days) {
  return shifted(instant, days, 0);
}

std::optional<double> addLocalMonths(double instant, long long months) {
  return shifted(instant, 0, months);
}

// The day's first instant on the calendar: its local midnight, or the
// calendar's first instant when that midnight lies before it (year 1 east of
// UTC, where the first instant is already past midnight on the wall clock).
bool localDayExists(int year, int month, int day) {
  auto midnight = wallClock(year, month, day, 0, 0, 0);
  if (!midnight) return false;
  auto start = instantOfWallClock(*midnight);
  if (!start) return false;
  double first = std::max(static_cast<double>(*start), kFirstInstant);
  auto back = localFieldsOf(first);
  return back && back->year == year && back->month == month && back->day == day;
}

std::string isoLocalString(double instant) {
  auto local = toLocal(instant);
  if (!local) return "";
  LocalFields f = fieldsOf(local->local);
  char text[48];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day,
                        f.hour, f.minute, f.second);
  std::string out(text, static_cast<std::size_t>(n));
  long long offset = local->offset;
  if (offset == 0) return out + "Z";
  char sign = offset < 0 ? '-' : '+';
  long long magnitude = offset < 0 ? -offset : offset;
  if (magnitude % 60 == 0) {
    n = std::snprintf(text, sizeof text, "%c%02lld:%02lld", sign, magnitude / 3600,
                      magnitude / 60 % 60);
  } else {
    n = std::snprintf(text, sizeof text, "%c%02lld:%02lld:%02lld", sign, magnitude / 3600,
                      magnitude / 60 % 60, magnitude % 60);
  }
  return out + std::string(text, static_cast<std::size_t>(n));
}

}  // namespace kestrune
