#include "kestrune/support/local_time.h"

#include <date/date.h>
#include <date/tz.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace kestrune {
namespace {

using std::chrono::seconds;

// Instants outside the years 1..9999 are not calendar dates here, and
// neither are instants whose local wall-clock time falls outside them.
constexpr double kFirstInstant = -62135596800.0;  // 0001-01-01T00:00:00Z
constexpr double kLastInstant = 253402300799.0;   // 9999-12-31T23:59:59Z
constexpr long long kFirstLocalDay = -719162;     // 0001-01-01 in days since 1970-01-01
constexpr long long kLastLocalDay = 2932896;      // 9999-12-31

bool inRange(double instant) {
  return std::isfinite(instant) && instant >= kFirstInstant && instant < kLastInstant + 1;
}

// The zone that TZ names (a leading ":" allowed), else the system's zone.
// A name the time-zone database does not know (a POSIX rule such as
// "EST5EDT,M3.2.0,M11.1.0" included) is read as UTC. Looked up on every
// call, since TZ may change; the lookup of the last name is kept.
const date::time_zone* localZone() {
  static std::mutex lock;
  static std::string lastName = "\x01";  // no zone has this name
  static const date::time_zone* lastZone = nullptr;
  const char* tz = std::getenv("TZ");
  std::string name = tz ? tz : "";
  if (!name.empty() && name.front() == ':') name.erase(0, 1);
  std::lock_guard<std::mutex> guard(lock);
  if (name == lastName) return lastZone;
  const date::time_zone* zone = nullptr;
  try {
    zone = name.empty() ? date::current_zone() : date::locate_zone(name);
  } catch (const std::exception&) {
    try {
      zone = date::locate_zone("UTC");
    } catch (const std::exception&) {
      zone = nullptr;  // no database at all: UTC by hand
    }
  }
  lastName = name;
  lastZone = zone;
  return zone;
}

struct LocalInstant {
  date::local_seconds local;
  seconds offset;
};

std::optional<LocalInstant> toLocal(double instant) {
  if (!inRange(instant)) return std::nullopt;
  date::sys_seconds sys{seconds(static_cast<long long>(std::floor(instant)))};
  seconds offset{0};
  if (const auto* zone = localZone()) offset = zone->get_info(sys).offset;
  date::local_seconds local{sys.time_since_epoch() + offset};
  auto day = date::floor<date::days>(local).time_since_epoch().count();
  if (day < kFirstLocalDay || day > kLastLocalDay) return std::nullopt;
  return LocalInstant{local, offset};
}

LocalFields fieldsOf(date::local_seconds local) {
  auto day = date::floor<date::days>(local);
  date::year_month_day ymd{day};
  date::hh_mm_ss<seconds> time{local - day};
  return LocalFields{static_cast<int>(ymd.year()),
                     static_cast<int>(static_cast<unsigned>(ymd.month())),
                     static_cast<int>(static_cast<unsigned>(ymd.day())),
                     static_cast<int>(time.hours().count()),
                     static_cast<int>(time.minutes().count()),
                     static_cast<int>(time.seconds().count())};
}

// Fields that roll over (day 32, hour 25, month 13) give the time they
// count to; nothing is asked of the zone here.
std::optional<date::local_seconds> wallClock(long long year, long long month, long long day,
                                             long long hour, long long minute, long long second) {
  constexpr long long kLimit = 400000000;  // far outside the calendar in every unit
  for (long long v : {year, month, day, hour, minute, second}) {
    if (v > kLimit || v < -kLimit) return std::nullopt;
  }
  long long month0 = month - 1;
  year += month0 >= 0 ? month0 / 12 : (month0 - 11) / 12;
  month0 -= (month0 >= 0 ? month0 / 12 : (month0 - 11) / 12) * 12;
  if (year < -30000 || year > 30000) return std::nullopt;  // the date library's years
  date::local_days first{date::year(static_cast<int>(year)) /
                         date::month(static_cast<unsigned>(month0 + 1)) / 1};
  return date::local_seconds{first} + date::days(day - 1) +
         seconds(hour * 3600 + minute * 60 + second);
}

}  // namespace

std::optional<double> instantOfLocal(const LocalFields& fields) {
  auto local =
      wallClock(fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second);
  if (!local) return std::nullopt;
  seconds offset{0};
  if (const auto* zone = localZone()) {
    // A repeated time takes its first offset (the earlier instant); a missing
    // one takes the offset before the gap, which moves it on by the gap's
    // length.
    offset = zone->get_info(*local).first.offset;
  }
  double instant = static_cast<double>((local->time_since_epoch() - offset).count());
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
    date::year_month_day ymd{date::floor<date::days>(*month)};
    auto target = ymd.year() / ymd.month() / date::day(static_cast<unsigned>(fields->day));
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

bool localDayExists(int year, int month, int day) {
  auto start = instantOfLocal({year, month, day, 0, 0, 0});
  if (!start) return false;
  auto back = localFieldsOf(*start);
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
  long offset = static_cast<long>(local->offset.count());
  if (offset == 0) return out + "Z";
  char sign = offset < 0 ? '-' : '+';
  long magnitude = offset < 0 ? -offset : offset;
  if (magnitude % 60 == 0) {
    n = std::snprintf(text, sizeof text, "%c%02ld:%02ld", sign, magnitude / 3600,
                      magnitude / 60 % 60);
  } else {
    n = std::snprintf(text, sizeof text, "%c%02ld:%02ld:%02ld", sign, magnitude / 3600,
                      magnitude / 60 % 60, magnitude % 60);
  }
  return out + std::string(text, static_cast<std::size_t>(n));
}

}  // namespace kestrune
