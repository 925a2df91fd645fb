#include "platform/sim/calendar/recurrence.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>

#include "kestrune/support/local_time.h"

namespace kestrune::sim {
namespace {

// Whether a day of the month exists depends on the month and the year
// modulo 400: 4800 months make one full cycle.
constexpr long long kCycleMonths = 4800;

long long dayNumber(const LocalFields& f) {
  return std::chrono::sys_days(std::chrono::year(f.year) /
                               std::chrono::month(static_cast<unsigned>(f.month)) /
                               std::chrono::day(static_cast<unsigned>(f.day)))
      .time_since_epoch()
      .count();
}

long long monthNumber(const LocalFields& f) {
  return static_cast<long long>(f.year) * 12 + (f.month - 1);
}

double fractionOf(double instant) { return instant - std::floor(instant); }

bool dayExists(long long day) {
  std::chrono::year_month_day ymd{std::chrono::sys_days(std::chrono::days(day))};
  return localDayExists(static_cast<int>(ymd.year()),
                        static_cast<int>(static_cast<unsigned>(ymd.month())),
                        static_cast<int>(static_cast<unsigned>(ymd.day())));
}

// A zone skips a day once in decades at most: days are looked at one by one
// only within a year of a span's first day.
constexpr long long kLookedAtDays = 366;

// How many local days from `from` on come before `to`: a day the zone skips
// is none of them.
long long existingDaysBetween(long long from, long long to) {
  long long days = to - from;
  for (long long day = from + 1; day < to && day <= from + kLookedAtDays; ++day) {
    days -= !dayExists(day);
  }
  return days;
}

// The day `days` local days after `from`, counted as above.
long long existingDaysAfter(long long from, long long days) {
  long long day = from;
  for (; days > 0 && day < from + kLookedAtDays; ++day) days -= dayExists(day + 1);
  return day + days;
}

LocalFields midnightOf(long long day) {
  std::chrono::year_month_day ymd{std::chrono::sys_days(std::chrono::days(day))};
  return LocalFields{static_cast<int>(ymd.year()),
                     static_cast<int>(static_cast<unsigned>(ymd.month())),
                     static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

bool dayInMonth(long long month, int day) {
  auto ym = std::chrono::year(static_cast<int>(month / 12)) /
            std::chrono::month(static_cast<unsigned>(month % 12 + 1));
  return (ym / std::chrono::day(static_cast<unsigned>(day))).ok();
}

// "2026-03-29T02:30:00": a wall-clock time of the calendar, nothing else.
std::optional<LocalFields> wallClockFromText(const std::string& text) {
  if (text.size() != 19) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    char separator = i == 4 || i == 7 ? '-' : i == 10 ? 'T' : i == 13 || i == 16 ? ':' : 0;
    if (separator ? text[i] != separator : !digit) return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t n) { return std::stoi(text.substr(at, n)); };
  LocalFields f{number(0, 4),  number(5, 2),  number(8, 2),
                number(11, 2), number(14, 2), number(17, 2)};
  bool date = f.year >= 1 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
              std::chrono::year_month_day(std::chrono::year(f.year) /
                                          std::chrono::month(static_cast<unsigned>(f.month)) /
                                          std::chrono::day(static_cast<unsigned>(f.day)))
                  .ok();
  if (!date || f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  return f;
}

std::string wallClockText(const LocalFields& f) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                f.minute, f.second);
  return text;
}

}  // namespace

std::optional<Recurrence> recurrenceFromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  Recurrence rule;
  std::string frequency = stringMember(value, "frequency").value_or("weekly");
  if (frequency == "daily")
    rule.frequency = Recurrence::Frequency::daily;
  else if (frequency == "weekly")
    rule.frequency = Recurrence::Frequency::weekly;
  else if (frequency == "monthly")
    rule.frequency = Recurrence::Frequency::monthly;
  else if (frequency == "yearly")
    rule.frequency = Recurrence::Frequency::yearly;
  else
    return std::nullopt;
  if (auto n = exactInt64(value.value("interval", Json(1)))) rule.interval = *n;
  if (rule.interval < 1 || rule.interval > 1000) return std::nullopt;
  if (auto it = value.find("count"); it != value.end()) {
    if (auto n = exactInt64(*it); n && *n >= 1) rule.count = *n;
  }
  if (auto it = value.find("until"); it != value.end()) rule.until = jsonNumber(*it);
  if (auto text = stringMember(value, "firstStep")) rule.firstStep = wallClockFromText(*text);
  return rule;
}

Json recurrenceToJson(const Recurrence& rule) {
  static const char* const kNames[] = {"daily", "weekly", "monthly", "yearly"};
  Json out{{"frequency", kNames[static_cast<int>(rule.frequency)]}, {"interval", rule.interval}};
  if (rule.count) out["count"] = *rule.count;
  if (rule.until) out["until"] = *rule.until;
  if (rule.firstStep) out["firstStep"] = wallClockText(*rule.firstStep);
  return out;
}

struct Series::Step {
  LocalFields fields;  // the step's local wall-clock time
  bool inMonth;        // false: the month has no such day
};

Series::Series(double start, double end, const Recurrence& rule, bool allDay)
    : start_(start),
      first_(rule.firstStep && !allDay ? rule.firstStep : localFieldsOf(start)),
      duration_(end - start),
      end_(end),
      allDay_(allDay),
      rule_(rule) {
  using F = Recurrence::Frequency;
  byMonths_ = rule.frequency == F::monthly || rule.frequency == F::yearly;
  long long unit = rule.frequency == F::weekly ? 7 : rule.frequency == F::yearly ? 12 : 1;
  stepLength_ = unit * rule.interval;
  if (!allDay || !first_) return;
  // An all-day step is a date: its wall-clock time is the date's midnight,
  // which the zone reads as the date's first instant (01:00 where the clocks
  // go forward at midnight).
  first_->hour = first_->minute = first_->second = 0;
  // An all-day occurrence spans the days the zone has: a day it skipped
  // within the first one (Pacific/Apia's 2011-12-30) is none of them. One
  // that ends within its first day still spans that day.
  if (auto last = localFieldsOf(end); last && end > start) {
    spanDays_ = std::max(1LL, existingDaysBetween(dayNumber(*first_), dayNumber(*last)));
  }
}

// Absent once the step lies off the calendar (outside the years 1..9999).
std::optional<Series::Step> Series::step(long long k) const {
  const auto& first = first_;
  if (!first || k < 0 || k > 4000000) return std::nullopt;
  Step s{*first, true};
  if (byMonths_) {
    long long month = monthNumber(*first) + k * stepLength_;
    if (month < 12 || month >= 10000 * 12) return std::nullopt;
    s.fields.year = static_cast<int>(month / 12);
    s.fields.month = static_cast<int>(month % 12 + 1);
    s.inMonth = dayInMonth(month, first->day);
  } else {
    std::chrono::year_month_day ymd{
        std::chrono::sys_days(std::chrono::days(dayNumber(*first) + k * stepLength_))};
    if (ymd.year() < std::chrono::year(1) || ymd.year() > std::chrono::year(9999))
      return std::nullopt;
    s.fields.year = static_cast<int>(ymd.year());
    s.fields.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    s.fields.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  }
  return s;
}

// How many of the steps 0..k-1 are occurrences that count.
long long Series::countedBefore(long long k) const {
  const auto& first = first_;
  if (!byMonths_ || !first || first->day <= 28 || k <= 0) return std::max(k, 0LL);
  long long period = kCycleMonths / std::gcd(stepLength_, kCycleMonths);
  long long base = monthNumber(*first);
  auto valid = [&](long long j) {
    return dayInMonth((base + j * stepLength_) % kCycleMonths + 12 * 400, first->day);
  };
  long long perPeriod = 0;
  for (long long j = 0; j < period; ++j) perPeriod += valid(j);
  long long whole = k / period, counted = whole * perPeriod;
  for (long long j = whole * period; j < k; ++j) counted += valid(j);
  return counted;
}

// A step at or before the first one that can still reach `instant`.
long long Series::firstStepNear(double instant) const {
  const auto& first = first_;
  // Two days' margin covers every zone offset.
  auto target = localFieldsOf(std::max(instant - duration_ - 2 * 86400.0, start_));
  if (!first || !target) return 0;
  long long distance = byMonths_ ? monthNumber(*target) - monthNumber(*first)
                                 : dayNumber(*target) - dayNumber(*first);
  return std::max(0LL, distance / stepLength_ - 1);
}

// Step 0 is the series' own start: its wall-clock time read back would be
// the earlier of the two in an hour the clocks repeat.
std::optional<double> Series::instantOf(long long k, const Step& s) const {
  if (k == 0) return start_;
  auto at = instantOfLocal(s.fields);
  if (!at) return std::nullopt;
  return *at + fractionOfSteps();
}

// A timed step keeps the start's fraction of a second; an all-day step
// starts at its date's first instant.
double Series::fractionOfSteps() const { return allDay_ ? 0 : fractionOf(start_); }

// A step on a day the month lacks counts towards no count, but lies within
// the series while a step after it does.
void Series::walk(std::optional<double> from, const StepVisit& visit, bool pastTheEnd) const {
  long long k = from ? firstStepNear(*from) : 0;
  long long index = countedBefore(k);
  for (;; ++k) {
    auto s = step(k);
    if (!s) return;
    if (!pastTheEnd && rule_.count && index >= *rule_.count) return;
    bool shown = s->inMonth && localDayExists(s->fields.year, s->fields.month, s->fields.day);
    std::optional<double> place;
    if (!s->inMonth) {
      place = limitOfStep(k);
    } else if (auto at = instantOf(k, *s)) {
      place = limitOf(*at, shown);
    }
    if (!place) return;
    if (!pastTheEnd && rule_.until && *place > *rule_.until + kSameInstant) return;
    if (!visit(k, index, *place, shown)) return;
    index += s->inMonth;
  }
}

void Series::forEach(std::optional<double> from, const Visit& visit) const {
  walk(from, [&](long long, long long index, double start, bool shown) {
    return !shown || visit(index, start);
  });
}

std::optional<long long> Series::indexAt(double start) const {
  std::optional<long long> found;
  forEach(start, [&](long long index, double at) {
    if (at > start + kSameInstant) return false;
    if (std::fabs(at - start) < kSameInstant) {
      found = index;
      return false;
    }
    return true;
  });
  return found;
}

// The first occurrence is the event itself. A later all-day one ends where
// the date as many local days after its own as the first one spans begins.
double Series::endOf(double start) const {
  if (!allDay_) return start + duration_;
  if (std::fabs(start - start_) < kSameInstant) return end_;
  auto fields = localFieldsOf(start);
  if (!fields) return start + duration_;
  auto end = instantOfLocal(midnightOf(existingDaysAfter(dayNumber(*fields), spanDays_)));
  if (!end) return start + duration_;
  return std::max(*end, start);
}

std::optional<long long> Series::stepAt(double start) const { return stepPlacedAt(start, false); }

std::optional<long long> Series::stepOfPlace(double place) const {
  return stepPlacedAt(place, true);
}

// A place off the calendar (a number another program stored) is no step's:
// the walk would otherwise step through every day to the year 9999.
std::optional<long long> Series::stepPlacedAt(double at, bool pastTheEnd) const {
  if (!localFieldsOf(at)) return std::nullopt;
  std::optional<long long> found;
  walk(
      at,
      [&](long long k, long long, double place, bool) {
        if (std::fabs(place - at) < kSameInstant) {
          found = k;
          return false;
        }
        return place < at;
      },
      pastTheEnd);
  return found;
}

std::optional<double> Series::instantOfStep(long long k) const {
  auto s = step(k);
  if (!s || !s->inMonth) return std::nullopt;
  return instantOf(k, *s);
}

std::optional<double> Series::startOfStep(long long k) const {
  auto s = step(k);
  if (!s || !s->inMonth || !localDayExists(s->fields.year, s->fields.month, s->fields.day)) {
    return std::nullopt;
  }
  return instantOfStep(k);
}

std::optional<double> Series::placeOfStep(long long k) const { return limitOfStep(k); }

std::optional<LocalFields> Series::fieldsOfStep(long long k) const {
  auto s = step(k);
  if (!s) return std::nullopt;
  return s->fields;
}

bool Series::sameStepsAs(const Series& other, long long offset) const {
  auto there = step(offset);
  auto at = instantOfStep(offset);
  return rule_.frequency == other.rule_.frequency && rule_.interval == other.rule_.interval &&
         there && other.first_ && at && there->fields == *other.first_ &&
         std::fabs(*at - other.start_) < kSameInstant;
}

// The instant an until must reach to let a step in: the step's instant. A
// step on a day the zone skips reads as the instant after the gap, where
// the next day's step may lie too; it comes just before that.
double Series::limitOf(double instant, bool shown) {
  return shown ? instant : instant - 2 * kSameInstant;
}

// A step on a day the month lacks counts as the day it rolls over to (the
// 30th of February as the 2nd of March): after the step before it and
// before the next, as the steps themselves are.
std::optional<double> Series::limitOfStep(long long k) const {
  auto s = step(k);
  if (!s) return std::nullopt;
  if (!s->inMonth) {
    auto at = instantOfLocal(s->fields);
    if (!at) return std::nullopt;
    return *at + fractionOfSteps();
  }
  auto at = instantOf(k, *s);
  if (!at) return std::nullopt;
  return limitOf(*at, localDayExists(s->fields.year, s->fields.month, s->fields.day));
}

std::optional<long long> Series::lastStepBy(double until) const {
  auto lets = [&](long long k) {
    auto limit = limitOfStep(k);
    return limit && *limit <= until + kSameInstant;
  };
  long long k = firstStepNear(until);
  while (k > 0 && !lets(k)) --k;
  if (!lets(k)) return std::nullopt;
  while (lets(k + 1)) ++k;
  return k;
}

std::optional<double> Series::untilIn(double until, const Series& to, long long offset) const {
  // Past the calendar's last day it lets every step in, here and there.
  if (until > start_ && !localFieldsOf(until)) return until;
  auto k = lastStepBy(until);
  if (!k || *k < offset) return std::nullopt;
  return to.limitOfStep(*k - offset);
}

}  // namespace kestrune::sim
