// Recurrence rules of the calendar store stand-in and the occurrences they
// give. Step k of a rule lies k × interval days, weeks, months or years after
// the first occurrence, at the same local wall-clock time (step 0 is the
// series' start itself, also in an hour the clocks repeat); an all-day step
// is a date, and starts at the date's first instant. A step on a day
// the month lacks (the 31st of April) is no occurrence and does not count
// towards the rule's count; a step on a day the local zone skips altogether
// counts, but shows no occurrence, so that it never doubles the next one.
#pragma once

#include <functional>
#include <optional>

#include "kestrune/support/json.h"
#include "kestrune/support/local_time.h"

namespace kestrune::sim {

struct Recurrence {
  enum class Frequency { daily, weekly, monthly, yearly };
  Frequency frequency = Frequency::daily;
  long long interval = 1;
  std::optional<long long> count;  // occurrences in the whole series
  std::optional<double> until;     // last possible occurrence start
  // The wall-clock time of step 0 when the series' start cannot show it: a
  // part split off, unmoved, at an occurrence a gap in the clocks shows
  // later keeps stepping at its series' time.
  std::optional<LocalFields> firstStep;

  bool operator==(const Recurrence&) const = default;
};

// {"frequency", "interval", "count", "until", "firstStep"}; absent when not
// a rule. "firstStep" is local wall-clock text, "2026-03-29T02:30:00".
std::optional<Recurrence> recurrenceFromJson(const Json& value);
Json recurrenceToJson(const Recurrence& rule);

// An occurrence's original start identifies it; sums of doubles may differ
// in the last bits, so comparisons allow a millisecond.
inline constexpr double kSameInstant = 1e-3;

class Series {
 public:
  // An all-day series' steps are dates: a later occurrence starts at its
  // date's first instant and spans as many local days as the first one does
  // (23 or 25 hours across a change of daylight-saving time, a day the zone
  // skips counting as none); the occurrences of other series last as many
  // seconds as the first. The first occurrence is the series' own start and
  // end. An all-day series steps from its start's date, whatever its rule's
  // `firstStep`.
  Series(double start, double end, const Recurrence& rule, bool allDay = false);

  // Calls visit(index, start) for each occurrence in order, index counting
  // from 0 over the whole series, until visit returns false or the series
  // ends. Occurrences that end before `from` may be skipped: the walk starts
  // near `from` by arithmetic, however long the series has run.
  using Visit = std::function<bool(long long index, double start)>;
  void forEach(std::optional<double> from, const Visit& visit) const;

  // The index of the occurrence that starts at `start`, if there is one.
  std::optional<long long> indexAt(double start) const;

  // The end of the occurrence that starts at `start`.
  double endOf(double start) const;

  // Step k lies k intervals after the first occurrence. The step of the
  // occurrence that starts at `start`, and the start of a step, when that
  // step is an occurrence (the rule's count and until aside).
  std::optional<long long> stepAt(double start) const;
  std::optional<double> startOfStep(long long k) const;

  // The step whose place is `place`, among every step of the series, also
  // those past the reach of its count or until: a removed or detached place
  // that a move took beyond the series' end is still a place of its step.
  std::optional<long long> stepOfPlace(double place) const;

  // The place of step k in the series, the start it shows at; a step on a
  // day the zone skips shows nothing, and its place lies just before the
  // instant it reads as (that of the next day's step, for a daily series);
  // one on a day the month lacks shows nothing either, and lies at the day
  // it rolls over to (the 31st of April at the 1st of May). `stepAt` finds
  // the step of a place while the series has it.
  std::optional<double> placeOfStep(long long k) const;

  // The index step k has, or would have, among the occurrences: how many
  // steps before it count (a day the zone skips does, a day the month lacks
  // does not).
  long long indexOfStep(long long k) const { return countedBefore(k); }

  // The wall-clock time of step k, also where a gap in the clocks shows it
  // later, or a month lacks its day.
  std::optional<LocalFields> fieldsOfStep(long long k) const;

  // Whether every step k of `other` is this series' step k + offset: the
  // same rule, wall-clock time and instants.
  bool sameStepsAs(const Series& other, long long offset) const;

  // An until is a step: `until`, given to `to`, a changed copy of this
  // series whose step 0 is this series' step `offset`, is the instant of
  // `to`'s step for the last step the until lets in here. Steps count as
  // the walk counts them: a day the zone skips is one, and so is a day the
  // month lacks (as the day it rolls over to), which may be an occurrence
  // of `to`. Absent when the until lets in no step from `offset` on.
  std::optional<double> untilIn(double until, const Series& to, long long offset) const;

 private:
  struct Step;
  // Calls visit(k, index, place, shown) for every step from near `from` on,
  // up to the rule's count and until unless `pastTheEnd`; `place` is the
  // start of a step shown.
  using StepVisit = std::function<bool(long long k, long long index, double place, bool shown)>;
  void walk(std::optional<double> from, const StepVisit& visit, bool pastTheEnd = false) const;
  std::optional<long long> stepPlacedAt(double place, bool pastTheEnd) const;
  std::optional<double> instantOf(long long k, const Step& s) const;
  double fractionOfSteps() const;
  std::optional<double> instantOfStep(long long k) const;
  static double limitOf(double instant, bool shown);
  std::optional<double> limitOfStep(long long k) const;
  std::optional<long long> lastStepBy(double until) const;
  std::optional<Step> step(long long k) const;
  long long countedBefore(long long k) const;
  long long firstStepNear(double instant) const;

  double start_;
  std::optional<LocalFields> first_;  // step 0's wall-clock time (an all-day one's midnight)
  double duration_;
  long long spanDays_ = 0;  // local days of an all-day occurrence
  double end_;
  bool allDay_;
  Recurrence rule_;
  bool byMonths_;
  long long stepLength_;  // days or months
};

}  // namespace kestrune::sim
