#include "platform/sim/calendar/recurrence.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrune/support/local_time.h"
#include "testing/time_zone_for_test.h"

namespace kestrune::sim {
namespace {

using Zone = testing::TimeZoneForTest;

double at(int y, int m, int d, int h = 0) { return *instantOfLocal({y, m, d, h, 0, 0}); }

std::string day(double instant) { return isoLocalString(instant).substr(0, 10); }

// The local days of the occurrences that start before `until`, from `from` on.
std::vector<std::string> days(const Series& series, std::optional<double> from, double until,
                              std::vector<long long>* indexes = nullptr) {
  std::vector<std::string> out;
  series.forEach(from, [&](long long index, double start) {
    if (start >= until) return false;
    if (!from || start >= *from) {
      out.push_back(day(start));
      if (indexes) indexes->push_back(index);
    }
    return true;
  });
  return out;
}

// The starts of every occurrence, written in the local zone.
std::vector<std::string> startsOf(const Series& series) {
  std::vector<std::string> starts;
  series.forEach(std::nullopt, [&](long long, double s) {
    starts.push_back(isoLocalString(s));
    return true;
  });
  return starts;
}

Recurrence rule(Recurrence::Frequency f, long long interval = 1,
                std::optional<long long> count = std::nullopt) {
  Recurrence r;
  r.frequency = f;
  r.interval = interval;
  r.count = count;
  return r;
}

using F = Recurrence::Frequency;

TEST(Recurrence, OccurrencesByRule) {
  Zone zone("UTC");
  struct Case {
    const char* name;
    double start;
    Recurrence rule;
    std::vector<std::string> days;
  };
  const Case cases[] = {
      {"daily, count 3",
       at(2025, 1, 30),
       rule(F::daily, 1, 3),
       {"2025-01-30", "2025-01-31", "2025-02-01"}},
      {"every other week",
       at(2025, 1, 1),
       rule(F::weekly, 2, 3),
       {"2025-01-01", "2025-01-15", "2025-01-29"}},
      {"monthly on the 31st skips short months, uncounted",
       at(2025, 1, 31),
       rule(F::monthly, 1, 4),
       {"2025-01-31", "2025-03-31", "2025-05-31", "2025-07-31"}},
      {"yearly on 29 February",
       at(2024, 2, 29),
       rule(F::yearly, 1, 2),
       {"2024-02-29", "2028-02-29"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Series series(c.start, c.start + 3600, c.rule);
    EXPECT_EQ(days(series, std::nullopt, at(2100, 1, 1)), c.days);
  }
}

TEST(Recurrence, UntilIsTheLastPossibleStart) {
  Zone zone("UTC");
  Recurrence r = rule(F::daily);
  r.until = at(2025, 1, 3);
  Series series(at(2025, 1, 1), at(2025, 1, 1, 1), r);
  EXPECT_EQ(days(series, std::nullopt, at(2030, 1, 1)),
            (std::vector<std::string>{"2025-01-01", "2025-01-02", "2025-01-03"}));
}

TEST(Recurrence, AWalkJumpsToItsRangeAndKeepsTheIndexAndTheCount) {
  Zone zone("UTC");
  struct Case {
    const char* name;
    double start;
    Recurrence rule;
    double from;
    std::vector<std::string> days;
    std::vector<long long> indexes;
  };
  const Case cases[] = {
      {"daily since year 1",
       at(1, 1, 1, 9),
       rule(F::daily, 1, 4000000),
       at(2025, 6, 1),
       {"2025-06-01", "2025-06-02"},
       {739402, 739403}},
      {"daily since year 1, count ends before",
       at(1, 1, 1, 9),
       rule(F::daily, 1, 700000),
       at(2025, 6, 1),
       {},
       {}},
      {"monthly on the 31st since 1900",
       at(1900, 1, 31),
       rule(F::monthly, 1, 1000000),
       at(2025, 1, 15),
       {"2025-01-31"},
       {875}},
      {"yearly on 29 February since 1600",
       at(1600, 2, 29),
       rule(F::yearly),
       at(2024, 1, 1),
       {"2024-02-29"},
       {103}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Series series(c.start, c.start + 3600, c.rule);
    std::vector<long long> indexes;
    double until = c.from + 2 * 86400;
    if (c.rule.frequency != F::daily) until = c.from + 60 * 86400;
    EXPECT_EQ(days(series, c.from, until, &indexes), c.days);
    EXPECT_EQ(indexes, c.indexes);
    for (std::size_t i = 0; i < indexes.size(); ++i) {
      EXPECT_EQ(series.indexAt(*instantOfLocal(
                    {std::stoi(c.days[i].substr(0, 4)), std::stoi(c.days[i].substr(5, 2)),
                     std::stoi(c.days[i].substr(8, 2)), localFieldsOf(c.start)->hour, 0, 0})),
                indexes[i]);
    }
  }
}

TEST(Recurrence, ADayTheZoneSkipsCountsButShowsNoOccurrence) {
  Zone zone("Pacific/Apia");  // 2011-12-30 did not happen there
  Series series(at(2011, 12, 28), at(2011, 12, 28, 1), rule(F::daily, 1, 5));
  std::vector<long long> indexes;
  EXPECT_EQ(days(series, std::nullopt, at(2012, 2, 1), &indexes),
            (std::vector<std::string>{"2011-12-28", "2011-12-29", "2011-12-31", "2012-01-01"}));
  EXPECT_EQ(indexes, (std::vector<long long>{0, 1, 3, 4}));
}

TEST(Recurrence, KeepsTheWallClockAcrossDaylightSaving) {
  Zone zone("Europe/Berlin");
  Series series(at(2025, 3, 29, 9), at(2025, 3, 29, 10), rule(F::daily, 1, 2));
  EXPECT_EQ(startsOf(series),
            (std::vector<std::string>{"2025-03-29T09:00:00+01:00", "2025-03-30T09:00:00+02:00"}));
}

TEST(Recurrence, TheFirstOccurrenceIsTheSeriesOwnStartInTheRepeatedHour) {
  Zone zone("America/New_York");
  const double secondHalfPastOne = 1793514600;  // 2026-11-01T01:30:00-05:00
  Series series(secondHalfPastOne, secondHalfPastOne + 1800, rule(F::daily, 1, 2));
  EXPECT_EQ(startsOf(series),
            (std::vector<std::string>{"2026-11-01T01:30:00-05:00", "2026-11-02T01:30:00-05:00"}));
  EXPECT_EQ(series.indexAt(secondHalfPastOne), 0);
  EXPECT_EQ(series.stepAt(secondHalfPastOne), 0);
  EXPECT_EQ(series.startOfStep(0), secondHalfPastOne);
  Series allDay(secondHalfPastOne, secondHalfPastOne + 86400, rule(F::daily, 1, 2), true);
  EXPECT_EQ(allDay.endOf(secondHalfPastOne), secondHalfPastOne + 86400);
}

TEST(Recurrence, AllDayOccurrencesSpanTheirOwnLocalDays) {
  Zone zone("Europe/Berlin");
  Series allDay(at(2026, 3, 28), at(2026, 3, 29), rule(F::daily, 1, 3), true);
  EXPECT_EQ(allDay.endOf(at(2026, 3, 29)), at(2026, 3, 30));  // 23 hours
  Series timed(at(2026, 3, 28), at(2026, 3, 29), rule(F::daily, 1, 3));
  EXPECT_EQ(timed.endOf(at(2026, 3, 29)), at(2026, 3, 29) + 86400);
}

// Every occurrence as "start/end", written in the local zone.
std::vector<std::string> spansOf(const Series& series) {
  std::vector<std::string> spans;
  series.forEach(std::nullopt, [&](long long, double s) {
    spans.push_back(isoLocalString(s) + "/" + isoLocalString(series.endOf(s)));
    return true;
  });
  return spans;
}

// An all-day occurrence is its date: it starts at the date's first instant
// and ends where the date as many existing days later as the first spans
// begins, wherever the clocks change at midnight or the zone skips a day.
TEST(Recurrence, AllDayOccurrencesAreTheirOwnDates) {
  struct Case {
    const char* name;
    const char* zone;
    LocalFields start, end;
    Recurrence rule;
    std::vector<std::string> spans;
  };
  Recurrence until = rule(F::weekly);
  until.until = 1789268400;  // 2026-09-13T00:00:00-03:00
  const Case cases[] = {
      {"daily from the day before the clocks skip midnight",
       "America/Santiago",
       {2026, 9, 5},
       {2026, 9, 6},
       rule(F::daily, 1, 3),
       {"2026-09-05T00:00:00-04:00/2026-09-06T01:00:00-03:00",
        "2026-09-06T01:00:00-03:00/2026-09-07T00:00:00-03:00",
        "2026-09-07T00:00:00-03:00/2026-09-08T00:00:00-03:00"}},
      {"weekly from the day that begins at 01:00, until the next one's midnight",
       "America/Santiago",
       {2026, 9, 6},
       {2026, 9, 7},
       until,
       {"2026-09-06T01:00:00-03:00/2026-09-07T00:00:00-03:00",
        "2026-09-13T00:00:00-03:00/2026-09-14T00:00:00-03:00"}},
      {"daily across the midnight whose hour repeats",
       "America/Havana",
       {2026, 10, 31},
       {2026, 11, 1},
       rule(F::daily, 1, 3),
       {"2026-10-31T00:00:00-04:00/2026-11-01T00:00:00-04:00",
        "2026-11-01T00:00:00-04:00/2026-11-02T00:00:00-05:00",
        "2026-11-02T00:00:00-05:00/2026-11-03T00:00:00-05:00"}},
      {"weekly for two days, across the skipped day",
       "Pacific/Apia",
       {2011, 12, 22},
       {2011, 12, 24},
       rule(F::weekly, 1, 3),
       {"2011-12-22T00:00:00-10:00/2011-12-24T00:00:00-10:00",
        "2011-12-29T00:00:00-10:00/2012-01-01T00:00:00+14:00",
        "2012-01-05T00:00:00+14:00/2012-01-07T00:00:00+14:00"}},
      {"daily, the first over the skipped day",
       "Pacific/Apia",
       {2011, 12, 28},
       {2011, 12, 31},
       rule(F::daily, 1, 4),
       {"2011-12-28T00:00:00-10:00/2011-12-31T00:00:00+14:00",
        "2011-12-29T00:00:00-10:00/2012-01-01T00:00:00+14:00",
        "2011-12-31T00:00:00+14:00/2012-01-02T00:00:00+14:00"}},
      {"the first ends within its day: the others span theirs",
       "Europe/Berlin",
       {2026, 3, 28},
       {2026, 3, 28, 1},
       rule(F::daily, 1, 2),
       {"2026-03-28T00:00:00+01:00/2026-03-28T01:00:00+01:00",
        "2026-03-29T00:00:00+01:00/2026-03-30T00:00:00+02:00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Zone zone(c.zone);
    Series series(*instantOfLocal(c.start), *instantOfLocal(c.end), c.rule, true);
    EXPECT_EQ(spansOf(series), c.spans);
  }
}

TEST(Recurrence, AnAllDayStepIsADateWhateverItsFirstStep) {
  Zone zone("America/Santiago");
  Recurrence weekly = rule(F::weekly, 1, 2);
  weekly.firstStep = LocalFields{2026, 9, 6, 0, 30, 0};  // left by a timed part
  const double sunday = *instantOfLocal({2026, 9, 6});   // 01:00
  Series series(sunday, *instantOfLocal({2026, 9, 7}), weekly, true);
  EXPECT_EQ(series.startOfStep(1), *instantOfLocal({2026, 9, 13}));
  EXPECT_EQ(series.stepAt(*instantOfLocal({2026, 9, 13})), 1);
  EXPECT_EQ(series.fieldsOfStep(1), (LocalFields{2026, 9, 13}));
}

// A step on a day the month lacks shows nothing, but has a place, at the
// day it rolls over to, while the series has it.
TEST(Recurrence, AStepOnADayTheMonthLacksHasThePlaceItRollsOverTo) {
  Zone zone("UTC");
  Series series(at(2025, 1, 31, 9), at(2025, 1, 31, 10), rule(F::monthly, 1, 3));
  EXPECT_EQ(series.placeOfStep(1), at(2025, 3, 3, 9));  // the 31st of February
  EXPECT_EQ(series.startOfStep(1), std::nullopt);
  EXPECT_EQ(series.stepAt(at(2025, 3, 3, 9)), 1);
  EXPECT_EQ(series.stepAt(at(2025, 5, 1, 9)), 3);             // between two occurrences
  EXPECT_EQ(series.stepAt(at(2025, 7, 1, 9)), std::nullopt);  // after the third
  // Past the count's reach a place is still one of its step.
  EXPECT_EQ(series.stepOfPlace(at(2025, 7, 1, 9)), 5);  // the 31st of June
  EXPECT_EQ(series.stepOfPlace(at(2025, 7, 31, 9)), 6);
  EXPECT_EQ(series.stepOfPlace(at(2025, 7, 30, 9)), std::nullopt);
  EXPECT_EQ(series.stepOfPlace(at(2025, 3, 3, 9)), 1);
  Recurrence byUntil = rule(F::monthly);
  byUntil.until = at(2025, 3, 31, 9);
  Series ended(at(2025, 1, 31, 9), at(2025, 1, 31, 10), byUntil);
  EXPECT_EQ(ended.stepAt(at(2025, 5, 31, 9)), std::nullopt);
  EXPECT_EQ(ended.stepOfPlace(at(2025, 5, 31, 9)), 4);
  // Off the calendar a place is no step's, and answers at once.
  Series daily(at(2025, 1, 31, 9), at(2025, 1, 31, 10), rule(F::daily, 1, 3));
  EXPECT_EQ(daily.stepOfPlace(1e300), std::nullopt);
  EXPECT_EQ(daily.stepOfPlace(-1e300), std::nullopt);
  EXPECT_EQ(startsOf(series),
            (std::vector<std::string>{"2025-01-31T09:00:00Z", "2025-03-31T09:00:00Z",
                                      "2025-05-31T09:00:00Z"}));
}

TEST(Recurrence, PlacesAreCarriedStepForStepInWallClockTime) {
  Zone zone("Europe/Berlin");
  Recurrence weekly = rule(F::weekly, 1, 5);
  Series before(at(2026, 3, 23, 9), at(2026, 3, 23, 10), weekly);
  EXPECT_EQ(before.stepAt(at(2026, 4, 6, 9)), 2);
  EXPECT_EQ(before.stepAt(at(2026, 4, 6, 8)), std::nullopt);
  // A week later: step 2 of the old series is step 1 of the new one, at
  // nine o'clock although the clocks changed in between.
  Series after(at(2026, 3, 30, 9), at(2026, 3, 30, 10), weekly);
  EXPECT_EQ(after.startOfStep(2), at(2026, 4, 13, 9));
  // An until on the day of step 2 is step 2: of the new series step 1, or
  // step 2 where the new series starts at step 0 of the old.
  EXPECT_EQ(before.untilIn(at(2026, 4, 6, 12), after, 1), at(2026, 4, 6, 9));
  EXPECT_EQ(before.untilIn(at(2026, 4, 6, 12), after, 0), at(2026, 4, 13, 9));
  EXPECT_EQ(before.untilIn(at(2026, 3, 1), after, 0), std::nullopt);
}

// A limit is a step: the until given to a moved copy of a series is the
// instant the copy has for the last step the until let in, and the copy
// then lets in exactly the steps the series did.
TEST(Recurrence, AnUntilBecomesTheInstantOfTheSameLastStep) {
  // A local wall-clock time and seconds after it.
  struct Local {
    LocalFields wall;
    double plus = 0;
    double instant() const { return *instantOfLocal(wall) + plus; }
  };
  struct Case {
    const char* name;
    const char* zone;
    Recurrence rule;
    Local from, to, until, given;
    std::vector<std::string> days;  // of the copy with the until given
  };
  const double ms = 0.002;
  const Case cases[] = {
      {"daily, a day earlier across the night the clocks go back",
       "Europe/Berlin",
       rule(F::daily, 1),
       {{2026, 10, 20, 9}},
       {{2026, 10, 19, 9}},
       {{2026, 10, 25, 9}, -ms},
       {{2026, 10, 23, 9}},
       {"2026-10-19", "2026-10-20", "2026-10-21", "2026-10-22", "2026-10-23"}},
      // The 30th of February is a step; moved to the 30th of April, an
      // occurrence.
      {"monthly on the 30th, past a February without one, across the spring change",
       "Europe/Berlin",
       rule(F::monthly, 1),
       {{2026, 1, 30, 9}},
       {{2026, 3, 30, 9}},
       {{2026, 3, 30, 9}, -ms},
       {{2026, 4, 30, 9}},
       {"2026-03-30", "2026-04-30"}},
      {"yearly on 29 February, years after the last one",
       "Europe/Berlin",
       rule(F::yearly, 1),
       {{2024, 2, 29, 9}},
       {{2024, 3, 1, 9}},
       {{2027, 6, 1, 9}},
       {{2027, 3, 1, 9}},
       {"2024-03-01", "2025-03-01", "2026-03-01", "2027-03-01"}},
      {"monthly on the 1st, a week earlier into shorter months",
       "UTC",
       rule(F::monthly, 1),
       {{2026, 8, 1, 9}},
       {{2026, 7, 25, 9}},
       {{2026, 11, 1, 9}, -1},
       {{2026, 9, 25, 9}},
       {"2026-07-25", "2026-08-25", "2026-09-25"}},
      {"daily, a day later, where the until's image lies in the gap",
       "Europe/Berlin",
       rule(F::daily, 1),
       {{2026, 3, 26, 3, 15}},
       {{2026, 3, 27, 3, 15}},
       {{2026, 3, 28, 2, 59, 59}},
       {{2026, 3, 28, 3, 15}},
       {"2026-03-27", "2026-03-28"}},
      // The skipped 30th of December is step 1: the until lets the 31st out.
      {"daily, two days earlier onto the day the zone skips",
       "Pacific/Apia",
       rule(F::daily, 1),
       {{2011, 12, 31}},
       {{2011, 12, 29}},
       {{2012, 1, 2}, -ms},
       {{2011, 12, 31}, -ms},
       {"2011-12-29"}},
  };
  Zone zone;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.zone);
    zone.set(c.zone);
    Series from(c.from.instant(), c.from.instant() + 1800, c.rule);
    Series to(c.to.instant(), c.to.instant() + 1800, c.rule);
    auto given = from.untilIn(c.until.instant(), to, 0);
    ASSERT_TRUE(given);
    EXPECT_DOUBLE_EQ(*given, c.given.instant()) << isoLocalString(*given);
    Recurrence limited = c.rule;
    limited.until = *given;
    Series copy(c.to.instant(), c.to.instant() + 1800, limited);
    EXPECT_EQ(days(copy, std::nullopt, at(2030, 1, 1)), c.days);
    // Given to itself, an until stays what it is.
    EXPECT_EQ(copy.untilIn(*given, copy, 0), given);
  }
}

TEST(Recurrence, AStepsWallClockTimeOutlastsTheGapThatShowsItLater) {
  Zone zone("Europe/Berlin");
  Recurrence weekly = rule(F::weekly, 1, 3);
  Series series(at(2026, 3, 22, 2) + 1800, at(2026, 3, 22, 3) + 1800, weekly);
  auto gap = series.startOfStep(1);
  ASSERT_TRUE(gap);
  EXPECT_EQ(isoLocalString(*gap), "2026-03-29T03:30:00+02:00");
  // The part from there on keeps half past two.
  Recurrence rest = rule(F::weekly, 1, 2);
  rest.firstStep = series.fieldsOfStep(1);
  Series part(*gap, *gap + 3600, rest);
  EXPECT_EQ(startsOf(part),
            (std::vector<std::string>{"2026-03-29T03:30:00+02:00", "2026-04-05T02:30:00+02:00"}));
  EXPECT_TRUE(series.sameStepsAs(part, 1));
  EXPECT_FALSE(series.sameStepsAs(Series(*gap, *gap + 3600, rule(F::weekly, 1, 2)), 1));
  EXPECT_EQ(recurrenceFromJson(recurrenceToJson(rest)), rest);
  EXPECT_EQ(recurrenceToJson(rest)["firstStep"], "2026-03-29T02:30:00");
}

TEST(Recurrence, RulesFromTheWorld) {
  EXPECT_EQ(recurrenceFromJson(Json{{"frequency", "hourly"}}), std::nullopt);
  EXPECT_EQ(recurrenceFromJson(Json{{"frequency", 1}})->frequency, F::weekly);  // not a name
  EXPECT_EQ(recurrenceFromJson(Json{{"interval", 0}}), std::nullopt);
  auto r = recurrenceFromJson(Json{{"frequency", "monthly"}, {"count", 0}, {"until", 5}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->frequency, F::monthly);
  EXPECT_EQ(r->count, std::nullopt);
  EXPECT_EQ(r->until, 5.0);
  EXPECT_EQ(recurrenceFromJson(recurrenceToJson(*r)), r);
  for (const char* text : {"2026-02-30T02:30:00", "2026-03-29T24:00:00", "2026-3-29T02:30:00",
                           "+026-03-29T02:30:00", "2026-03-29 02:30:00", "2026-03-29T02:30"}) {
    EXPECT_EQ(recurrenceFromJson(Json{{"firstStep", text}})->firstStep, std::nullopt) << text;
  }
}

}  // namespace
}  // namespace kestrune::sim
