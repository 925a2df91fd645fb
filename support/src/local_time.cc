#include "kestrune/support/local_time.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace kestrune {
namespace {

// Instants outside the years 1..9999 are not calendar dates here.
constexpr double kFirstInstant = -62135596800.0;
constexpr double kLastInstant = 253402300799.0;

bool inRange(double instant) {
  return std::isfinite(instant) && instant >= kFirstInstant && instant < kLastInstant + 1;
}

std::tm toTm(const LocalFields& f) {
  std::tm tm{};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  return tm;
}

LocalFields fromTm(const std::tm& tm) {
  return LocalFields{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

bool sameFields(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// Rolls fields like day 32 over without any time-zone rule getting involved.
std::optional<std::tm> normalized(std::tm tm) {
  tm.tm_isdst = 0;
  errno = 0;
  std::time_t t = timegm(&tm);
  if (t == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
  return tm;
}

std::optional<std::time_t> mktimeWith(std::tm tm, int isdst) {
  tm.tm_isdst = isdst;
  tm.tm_wday = -1;
  std::time_t t = std::mktime(&tm);
  if (tm.tm_wday == -1) return std::nullopt;  // mktime failed (-1 is also a valid instant)
  return t;
}

}  // namespace

std::optional<double> instantOfLocal(const LocalFields& fields) {
  tzset();
  auto wanted = normalized(toTm(fields));
  if (!wanted) return std::nullopt;
  std::optional<std::time_t> best;
  for (int isdst : {0, 1}) {
    auto t = mktimeWith(*wanted, isdst);
    if (!t) continue;
    std::tm back{};
    if (localtime_r(&*t, &back) == nullptr || !sameFields(back, *wanted)) continue;
    if (!best || *t < *best) best = *t;
  }
  if (!best) best = mktimeWith(*wanted, -1);  // inside a gap: moved on by its length
  if (!best || !inRange(static_cast<double>(*best))) return std::nullopt;
  return static_cast<double>(*best);
}

std::optional<LocalFields> localFieldsOf(double instant) {
  if (!inRange(instant)) return std::nullopt;
  tzset();
  std::time_t t = static_cast<std::time_t>(std::floor(instant));
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  return fromTm(tm);
}

namespace {

std::optional<double> shifted(double instant, long long days, long long months) {
  auto fields = localFieldsOf(instant);
  if (!fields) return std::nullopt;
  constexpr long long kLimit = 4000000;  // far beyond year 9999 in either unit
  if (days > kLimit || days < -kLimit || months > kLimit || months < -kLimit) return std::nullopt;
  double fraction = instant - std::floor(instant);
  long long month0 = static_cast<long long>(fields->month - 1) + months;
  long long year = fields->year + (month0 >= 0 ? month0 / 12 : (month0 - 11) / 12);
  month0 -= (year - fields->year) * 12;
  if (year < 1 || year > 9999) return std::nullopt;
  LocalFields target = *fields;
  target.year = static_cast<int>(year);
  target.month = static_cast<int>(month0) + 1;
  if (months != 0) {
    auto check = normalized(toTm(target));
    if (!check || check->tm_mday != fields->day) return std::nullopt;
  }
  target.day = static_cast<int>(fields->day + days);
  auto result = instantOfLocal(target);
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

std::string isoLocalString(double instant) {
  if (!inRange(instant)) return "";
  tzset();
  std::time_t t = static_cast<std::time_t>(std::floor(instant));
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return "";
  char text[48];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(text, static_cast<std::size_t>(n));
  long offset = tm.tm_gmtoff;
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
