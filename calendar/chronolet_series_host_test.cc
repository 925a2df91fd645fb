// Edits of recurring events through chronolet, checked against a small model
// of the occurrences the user expects: moves of the whole series and of this
// and future occurrences, detached and removed occurrences, counts and until
// dates, across a change of daylight-saving time. The model steps local
// wall-clock time with the C library, apart from the store's own arithmetic.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "calendar/calendar_world.h"
#include "testing/time_zone_for_test.h"

namespace kestrune::chronolet_test {
namespace {

const char* const kZone = "Europe/Berlin";  // clocks go forward on 2026-03-29

// A local wall-clock time of the model's zone.
struct Wall {
  int year, month, day, hour = 9, minute = 0;

  Wall plus(int days, int minutes = 0) const {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day + days;
    t.tm_hour = hour;
    t.tm_min = minute + minutes;
    std::time_t utc = timegm(&t);  // plain calendar arithmetic
    std::tm out{};
    gmtime_r(&utc, &out);
    return {out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min};
  }
};

// The model's own calendar arithmetic runs in the C library's zone.
class ModelZone : public testing::TimeZoneForTest {
 public:
  explicit ModelZone(const char* zone = kZone) : TimeZoneForTest(zone) {}
};

double instantOf(const Wall& w) {
  std::tm t{};
  t.tm_year = w.year - 1900;
  t.tm_mon = w.month - 1;
  t.tm_mday = w.day;
  t.tm_hour = w.hour;
  t.tm_min = w.minute;
  t.tm_isdst = -1;
  return static_cast<double>(std::mktime(&t));
}

std::string iso(double instant) {
  auto seconds = static_cast<std::time_t>(instant);
  std::tm t{};
  localtime_r(&seconds, &t);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &t);
  long offset = t.tm_gmtoff / 60;
  char zone[24];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 60,
                std::labs(offset) % 60);
  return std::string(text) + zone;
}

struct Occurrence {
  int step;
  Wall start;
  std::string title;
  bool gone = false;
  bool detached = false;
  int part = 0;  // the series it belongs to after splits
};

struct Listed {
  double at;
  std::string title, start, end;
  bool operator<(const Listed& o) const { return std::tie(at, title) < std::tie(o.at, o.title); }
  bool operator==(const Listed& o) const {
    return std::tie(title, start, end) == std::tie(o.title, o.start, o.end);
  }
};

void PrintTo(const Listed& l, std::ostream* os) {
  *os << l.title << " " << l.start << "/" << l.end;
}

// The occurrences the user should see.
class Model {
 public:
  Model(Wall first, int count, int stepDays, bool allDay) : allDay_(allDay), stepDays_(stepDays) {
    for (int k = 0; k < count; ++k) occurrences_.push_back({k, first.plus(k * stepDays), "S"});
  }

  std::vector<Listed> visible() const {
    std::vector<Listed> out;
    for (const auto& o : occurrences_) {
      if (o.gone) continue;
      double start = instantOf(o.start);
      out.push_back({start, o.title, iso(start), iso(endOf(o.start))});
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // An hour, or an all-day occurrence's local day.
  double endOf(const Wall& start) const {
    return allDay_ ? instantOf(start.plus(1)) : instantOf(start) + 3600;
  }

  // Where occurrence `step` stands in the sorted listing.
  std::size_t position(int step) const {
    const Occurrence& o = at(step);
    Listed key{instantOf(o.start), o.title, "", ""};
    auto list = visible();
    return static_cast<std::size_t>(std::lower_bound(list.begin(), list.end(), key) - list.begin());
  }

  Occurrence& at(int step) { return occurrences_[static_cast<std::size_t>(step)]; }
  const Occurrence& at(int step) const { return occurrences_[static_cast<std::size_t>(step)]; }
  std::vector<Occurrence>& all() { return occurrences_; }
  int stepDays() const { return stepDays_; }
  bool allDay() const { return allDay_; }
  int newPart() { return ++parts_; }

 private:
  bool allDay_;
  int stepDays_;
  int parts_ = 0;
  std::vector<Occurrence> occurrences_;
};

struct Edit {
  enum Kind { kMoveFuture, kRenameFuture, kDetach, kRemoveOne, kRemoveFuture } kind;
  int step;
  int days = 0;
  int minutes = 0;  // not for all-day series
  std::string title;
};

// The occurrences of the target's series from its place on.
template <typename Change>
void fromPlaceOn(Model& model, const Occurrence& target, Change&& change) {
  const int part = target.part, step = target.step;
  for (auto& o : model.all()) {
    if (o.part == part && o.step >= step) change(o);
  }
}

// What the edit does to the model; the arguments chronolet gets for it.
Json apply(Model& model, const Edit& e) {
  Occurrence& target = model.at(e.step);
  Json args = Json::object();
  const int minutes = model.allDay() ? 0 : e.minutes;
  Wall moved = target.start.plus(e.days, minutes);
  auto setDates = [&](const Wall& start) {
    args["start"] = instantOf(start);
    args["end"] = model.endOf(start);
  };
  switch (e.kind) {
    case Edit::kMoveFuture:
    case Edit::kRenameFuture: {
      if (e.kind == Edit::kMoveFuture) {
        setDates(moved);
      } else {
        args["title"] = e.title;
      }
      // From the edited occurrence's place on, its series is one of its own
      // and starts where that occurrence ends up (a detached one too, at its
      // own time); detached occurrences after it keep what they were given.
      int part = model.newPart();
      fromPlaceOn(model, target, [&](Occurrence& o) {
        o.part = part;
        if (o.detached && o.step != e.step) return;
        o.start = moved.plus((o.step - e.step) * model.stepDays());
        if (e.kind == Edit::kRenameFuture) o.title = e.title;
      });
      break;
    }
    case Edit::kDetach:
      target.detached = true;
      target.title = e.title;
      args["title"] = e.title;
      if (e.days != 0 || minutes != 0) {
        target.start = moved;
        setDates(moved);
      }
      args["span"] = "this";
      break;
    case Edit::kRemoveOne:
      target.gone = true;
      args["span"] = "this";
      break;
    case Edit::kRemoveFuture:
      fromPlaceOn(model, target, [](Occurrence& o) { o.gone = true; });
      break;
  }
  return args;
}

struct Script {
  const char* name;
  Wall first;
  int count;
  int stepDays;
  bool byUntil;  // the series ends by an until date at its last occurrence
  bool allDay;
  std::vector<Edit> edits;
  const char* zone = kZone;
};

Json listing(const CalendarWorld& world, const Script& s) {
  double from = instantOf(s.first) - 10 * kDay;
  return world.answer("list-events", {{"start", from}, {"end", from + 90 * kDay}, {"limit", 100}});
}

std::vector<Json> sortedEvents(const Json& answer) {
  std::vector<Json> events(answer["events"].begin(), answer["events"].end());
  std::stable_sort(events.begin(), events.end(), [](const Json& a, const Json& b) {
    return std::tie(a["start_at"], a["title"]) < std::tie(b["start_at"], b["title"]);
  });
  return events;
}

// The listing shows the model; every identifier is its own and reaches its
// own event, which is still one of the series. `looked` holds the events
// already looked up by identifier, as the listing gave them.
std::vector<Json> expectModel(const CalendarWorld& world, const Script& s, const Model& model,
                              std::map<std::string, Json>& looked) {
  auto events = sortedEvents(listing(world, s));
  std::vector<Listed> shown;
  std::set<std::string> ids;
  for (const auto& e : events) {
    shown.push_back({0, e["title"], e["start_at"], e["end_at"]});
    EXPECT_TRUE(ids.insert(e["id"].get<std::string>()).second) << "shared id " << e["id"];
    EXPECT_EQ(e["recurring"], true) << e.dump();
  }
  EXPECT_EQ(shown, model.visible());
  for (const auto& e : events) {
    std::string id = e["id"];
    if (looked.count(id) && looked[id] == e) continue;
    Json got = world.answer("get-event", {{"id", id}});
    EXPECT_EQ(got["found"], true) << id;
    EXPECT_EQ(got["event"]["start_at"], e["start_at"]) << id;
    EXPECT_EQ(got["event"]["end_at"], e["end_at"]) << id;
    EXPECT_EQ(got["event"]["title"], e["title"]) << id;
    looked[id] = e;
  }
  return events;
}

void runScript(const Script& s) {
  SCOPED_TRACE(std::string(s.name) + " in " + s.zone + (s.allDay ? ", all-day" : ", timed") +
               (s.byUntil ? ", until" : ", count"));
  ModelZone zone(s.zone);
  Model model(s.first, s.count, s.stepDays, s.allDay);
  Json recurrence{{"frequency", s.stepDays == 7 ? "weekly" : "daily"}};
  if (s.byUntil) {
    recurrence["until"] = instantOf(s.first.plus((s.count - 1) * s.stepDays));
  } else {
    recurrence["count"] = s.count;
  }
  Json extra{{"recurrence", recurrence}};
  if (s.allDay) {
    Wall midnight = s.first;
    midnight.hour = 0;
    extra["start"] = instantOf(midnight);
    extra["allDay"] = true;
    for (auto& o : model.all()) o.start.hour = 0;
  }
  CalendarWorld world;
  world.timeZone(s.zone)
      .calendar(calendarSpec("w", "Work", {{"default", true}}))
      .event(eventSpec("s", "w", "S", instantOf(s.first), extra));
  std::map<std::string, Json> looked;
  auto events = expectModel(world, s, model, looked);
  for (const auto& edit : s.edits) {
    SCOPED_TRACE("edit of step " + std::to_string(edit.step));
    std::size_t position = model.position(edit.step);
    ASSERT_LT(position, events.size());
    Json args = apply(model, edit);
    args["id"] = events[position]["id"];
    bool removal = edit.kind == Edit::kRemoveOne || edit.kind == Edit::kRemoveFuture;
    Json answer = world.answer(removal ? "delete-event" : "update-event", args);
    ASSERT_EQ(answer["successful"], true) << answer.dump();
    events = expectModel(world, s, model, looked);
  }
}

TEST(ChronoletSeriesEdits, FollowTheModelOfTheExpectedOccurrences) {
  using E = Edit;
  const Script scripts[] = {
      {"a whole series with an until moved an hour keeps all its occurrences",
       {2026, 3, 16},
       4,
       7,
       true,
       false,
       {{E::kMoveFuture, 0, 0, 60}}},
      {"removed and detached places follow a whole-series move across the clock change",
       {2026, 3, 23},
       5,
       7,
       false,
       false,
       {{E::kRemoveOne, 2}, {E::kDetach, 3, 0, 0, "Solo"}, {E::kMoveFuture, 0, 7}}},
      {"they follow a split across the clock change too, and so does its until",
       {2026, 3, 26},
       8,
       1,
       true,
       false,
       {{E::kRemoveOne, 4}, {E::kDetach, 5, 0, 30, "Solo"}, {E::kMoveFuture, 2, 1}}},
      {"a detached occurrence removed without a span takes the future with it",
       {2026, 3, 26},
       8,
       1,
       false,
       false,
       {{E::kDetach, 5, 0, 0, "Solo"}, {E::kMoveFuture, 2, 1}, {E::kRemoveFuture, 5}}},
      {"a detached occurrence renamed without a span renames the future",
       {2026, 1, 5},
       4,
       7,
       false,
       false,
       {{E::kDetach, 1, 0, 60, "Solo"}, {E::kRenameFuture, 1, 0, 0, "Renamed"}}},
      {"a live occurrence where a detached one was is an event of its own",
       {2026, 1, 5},
       4,
       7,
       false,
       false,
       {{E::kDetach, 1, 0, 0, "Solo"},
        {E::kMoveFuture, 0, 7},
        {E::kDetach, 0, 0, 0, "Live"},
        {E::kMoveFuture, 2, 0, 120},
        {E::kRemoveOne, 1}}},
      {"all-day occurrences span their own local days across the clock change",
       {2026, 3, 27},
       5,
       1,
       false,
       true,
       {{E::kDetach, 2, 0, 0, "Sunday"}, {E::kRemoveOne, 3}}},
  };
  for (const auto& s : scripts) runScript(s);
}

// A day the zone's clocks change, early in the morning.
struct ClockChange {
  const char* zone;
  Wall day;
  const char* name;
};

void PrintTo(const ClockChange& c, std::ostream* os) { *os << c.zone << " " << c.name; }

class ChronoletSeriesAcrossClockChanges : public ::testing::TestWithParam<ClockChange> {};

// Each plan in timed and all-day series ended by a count and by an until,
// around the day of the change: a daily series from three days before it,
// a weekly one from two weeks before.
TEST_P(ChronoletSeriesAcrossClockChanges, EditsFollowTheModelOfTheExpectedOccurrences) {
  using E = Edit;
  struct Plan {
    const char* name;
    int stepDays, count;
    std::vector<Edit> edits;
  };
  const Plan plans[] = {
      {"whole moves and splits, the first part moved back over the change",
       1,
       7,
       {{E::kMoveFuture, 0, 1},
        {E::kRenameFuture, 2, 0, 0, "Later"},
        {E::kMoveFuture, 0, -2},
        {E::kMoveFuture, 4, 0, 90}}},
      {"detached and removed places follow a move; a detached one removes the future",
       1,
       7,
       {{E::kDetach, 1, 0, 45, "Solo"},
        {E::kRemoveOne, 3},
        {E::kMoveFuture, 0, 2},
        {E::kDetach, 5, 0, 0, "Late"},
        {E::kRemoveFuture, 5}}},
      {"future changes from detached occurrences, one moved over the change",
       1,
       7,
       {{E::kDetach, 2, 1, 60, "Moved"},
        {E::kMoveFuture, 2, 0, 30},
        {E::kRenameFuture, 4, 0, 0, "R"},
        {E::kDetach, 0, 0, 0, "First"},
        {E::kRenameFuture, 0, 0, 0, "All"}}},
      {"a weekly series detached, moved, split and moved from the detached one",
       7,
       4,
       {{E::kDetach, 1, 0, 0, "Solo"},
        {E::kMoveFuture, 0, 3},
        {E::kRenameFuture, 2, 0, 0, "Late"},
        {E::kMoveFuture, 1, 1}}},
  };
  const ClockChange& change = GetParam();
  for (const auto& plan : plans) {
    for (bool allDay : {false, true}) {
      for (bool byUntil : {false, true}) {
        Wall first = change.day.plus(plan.stepDays == 7 ? -14 : -3);
        Script script{plan.name, first, plan.count, plan.stepDays, byUntil, allDay, plan.edits};
        script.zone = change.zone;
        runScript(script);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    FourZones, ChronoletSeriesAcrossClockChanges,
    ::testing::Values(ClockChange{"Europe/Berlin", {2026, 3, 29}, "forward"},
                      ClockChange{"Europe/Berlin", {2026, 10, 25}, "back"},
                      ClockChange{"America/New_York", {2026, 3, 8}, "forward"},
                      ClockChange{"America/New_York", {2026, 11, 1}, "back"},
                      ClockChange{"Australia/Lord_Howe", {2026, 4, 5}, "back half an hour"},
                      ClockChange{"Australia/Lord_Howe", {2026, 10, 4}, "forward half an hour"},
                      ClockChange{"Pacific/Apia", {2020, 4, 5}, "back"},
                      ClockChange{"Pacific/Apia", {2020, 9, 27}, "forward"}),
    [](const ::testing::TestParamInfo<ClockChange>& info) {
      std::string name = std::string(info.param.zone) + "_" + info.param.name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(ChronoletSeriesEdits, AnAllDayOccurrenceEndsAtItsOwnMidnight) {
  ModelZone zone;
  CalendarWorld world;
  world.timeZone(kZone)
      .calendar(calendarSpec("w", "Work", {{"default", true}}))
      .event(eventSpec("d", "w", "Holiday", instantOf({2026, 3, 27, 0}),
                       {{"allDay", true}, {"recurrence", {{"frequency", "daily"}, {"count", 5}}}}));
  double monday = instantOf({2026, 3, 30, 0});
  Json first = world.answer("list-events", {{"start", monday}, {"end", monday + 1800}});
  ASSERT_EQ(first["resultCount"], 1) << first.dump();
  EXPECT_EQ(first["events"][0]["start_at"], "2026-03-30T00:00:00+02:00");
  Json sunday = world.answer("list-events", {{"start", monday - 3600}, {"end", monday}});
  ASSERT_EQ(sunday["resultCount"], 1);
  EXPECT_EQ(sunday["events"][0]["start_at"], "2026-03-29T00:00:00+01:00");
  EXPECT_EQ(sunday["events"][0]["end_at"], "2026-03-30T00:00:00+02:00");
  Json got = world.answer("get-event", {{"id", sunday["events"][0]["id"]}});
  EXPECT_EQ(got["event"]["end_at"], "2026-03-30T00:00:00+02:00");
}

// Every event of the listing as "start/end title", in order; each must be
// found again by its identifier with the same dates.
std::vector<std::string> shownWithIds(const CalendarWorld& world, double from, double to) {
  Json listed = world.answer("list-events", {{"start", from}, {"end", to}, {"limit", 100}});
  std::vector<std::string> out;
  for (const auto& e : sortedEvents(listed)) {
    out.push_back(e["start_at"].get<std::string>() + "/" + e["end_at"].get<std::string>() + " " +
                  e["title"].get<std::string>());
    Json got = world.answer("get-event", {{"id", e["id"]}});
    EXPECT_EQ(got["found"], true) << e.dump();
    EXPECT_EQ(got["event"]["start_at"], e["start_at"]) << e["id"];
    EXPECT_EQ(got["event"]["end_at"], e["end_at"]) << e["id"];
  }
  return out;
}

TEST(ChronoletSeriesEdits, AFutureChangeFromADetachedOccurrenceGivesTheSeriesItsStartAndEnd) {
  ModelZone zone;
  struct Case {
    const char* name;
    bool allDay;
    Wall first, detachedStart, detachedEnd, changedStart;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"timed: moved to 15:00 with span this, then its start to 15:10",
       false,
       {2026, 1, 5, 9},
       {2026, 1, 7, 15},
       {2026, 1, 7, 15, 30},
       {2026, 1, 7, 15, 10},
       {"2026-01-05T09:00:00+01:00/2026-01-05T09:30:00+01:00 S",
        "2026-01-06T09:00:00+01:00/2026-01-06T09:30:00+01:00 S",
        "2026-01-07T15:10:00+01:00/2026-01-07T15:30:00+01:00 S",
        "2026-01-08T15:10:00+01:00/2026-01-08T15:30:00+01:00 S",
        "2026-01-09T15:10:00+01:00/2026-01-09T15:30:00+01:00 S"}},
      {"all-day: moved two days on for two days, then its start a day later",
       true,
       {2026, 3, 27, 0},
       {2026, 3, 30, 0},
       {2026, 4, 1, 0},
       {2026, 3, 31, 0},
       {"2026-03-27T00:00:00+01:00/2026-03-28T00:00:00+01:00 S",
        "2026-03-31T00:00:00+02:00/2026-04-01T00:00:00+02:00 S",
        "2026-04-01T00:00:00+02:00/2026-04-02T00:00:00+02:00 S",
        "2026-04-02T00:00:00+02:00/2026-04-03T00:00:00+02:00 S",
        "2026-04-03T00:00:00+02:00/2026-04-04T00:00:00+02:00 S"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json extra{{"recurrence", {{"frequency", "daily"}, {"count", 5}}}};
    if (c.allDay) {
      extra["allDay"] = true;
    } else {
      extra["end"] = instantOf(c.first) + 1800;
    }
    CalendarWorld world;
    world.timeZone(kZone)
        .calendar(calendarSpec("w", "Work", {{"default", true}}))
        .event(eventSpec("s", "w", "S", instantOf(c.first), extra));
    std::string place =
        "s/" + std::to_string(static_cast<long long>(instantOf(c.first.plus(c.allDay ? 1 : 2))));
    Json detached = world.answer("update-event", {{"id", place},
                                                  {"start", instantOf(c.detachedStart)},
                                                  {"end", instantOf(c.detachedEnd)},
                                                  {"span", "this"}});
    ASSERT_EQ(detached["successful"], true) << detached.dump();
    Json changed = world.answer("update-event",
                                {{"id", detached["id"]}, {"start", instantOf(c.changedStart)}});
    ASSERT_EQ(changed["successful"], true) << changed.dump();
    double from = instantOf(c.first) - kDay;
    EXPECT_EQ(shownWithIds(world, from, from + 20 * kDay), c.shown);
  }
}

// The first part of a split series moved a day earlier across the night
// the clocks go back keeps as many occurrences as it had.
TEST(ChronoletSeriesEdits, AnUntilCarriedAcrossAClockChangeLetsNoOccurrenceIn) {
  ModelZone zone;
  const Wall first{2026, 10, 20, 9};
  CalendarWorld world;
  world.timeZone(kZone)
      .calendar(calendarSpec("w", "Work", {{"default", true}}))
      .event(eventSpec("s", "w", "S", instantOf(first),
                       {{"recurrence", {{"frequency", "daily"}, {"count", 10}}}}));
  auto id = [](const Wall& w) {
    return "s/" + std::to_string(static_cast<long long>(instantOf(w)));
  };
  Json split = world.answer("update-event", {{"id", id(first.plus(5))}, {"title", "Later"}});
  ASSERT_EQ(split["successful"], true) << split.dump();
  Json moved = world.answer("update-event", {{"id", id(first)},
                                             {"start", instantOf(first.plus(-1))},
                                             {"end", instantOf(first.plus(-1)) + 3600}});
  ASSERT_EQ(moved["successful"], true) << moved.dump();
  std::vector<std::string> expected;
  for (int day = 19; day <= 23; ++day) {
    Wall w{2026, 10, day, 9};
    expected.push_back(iso(instantOf(w)) + "/" + iso(instantOf(w) + 3600) + " S");
  }
  for (int day = 25; day <= 29; ++day) {
    Wall w{2026, 10, day, 9};
    expected.push_back(iso(instantOf(w)) + "/" + iso(instantOf(w) + 3600) + " Later");
  }
  EXPECT_EQ(shownWithIds(world, instantOf(first) - 3 * kDay, instantOf(first) + 12 * kDay),
            expected);
}

// The second 01:30 of 2026-11-01 in New York (standard time).
TEST(ChronoletSeriesEdits, ASeriesMovedIntoTheRepeatedHourStartsThere) {
  const double secondHalfPastOne = 1793514600;  // 2026-11-01T06:30:00Z
  CalendarWorld world;
  world.timeZone("America/New_York")
      .calendar(calendarSpec("w", "Work", {{"default", true}}))
      .event(eventSpec("s", "w", "S", secondHalfPastOne - 6 * kDay + 2.5 * kHour,
                       {{"recurrence", {{"frequency", "daily"}, {"count", 3}}}}));
  Json moved =
      world.answer("update-event",
                   {{"id", "s"}, {"start", secondHalfPastOne}, {"end", secondHalfPastOne + 1800}});
  ASSERT_EQ(moved["successful"], true) << moved.dump();
  EXPECT_EQ(moved["event"]["start_at"], "2026-11-01T01:30:00-05:00");
  Json got = world.answer("get-event", {{"id", moved["id"]}});
  EXPECT_EQ(got["found"], true) << moved["id"];
  const std::vector<std::string> expected = {
      "2026-11-01T01:30:00-05:00/2026-11-01T02:00:00-05:00 S",
      "2026-11-02T01:30:00-05:00/2026-11-02T02:00:00-05:00 S",
      "2026-11-03T01:30:00-05:00/2026-11-03T02:00:00-05:00 S"};
  double from = secondHalfPastOne - 2 * kDay;
  EXPECT_EQ(shownWithIds(world, from, from + 7 * kDay), expected);
  // A future change from its first occurrence changes the whole series.
  Json renamed = world.answer("update-event", {{"id", moved["id"]}, {"title", "T"}});
  ASSERT_EQ(renamed["successful"], true) << renamed.dump();
  EXPECT_EQ(renamed["id"], moved["id"]);
  std::vector<std::string> titled;
  for (auto line : expected) titled.push_back(line.replace(line.size() - 1, 1, "T"));
  EXPECT_EQ(shownWithIds(world, from, from + 7 * kDay), titled);
}

// Epoch seconds of "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset
// "+HH:MM": the instant named exactly, also in an hour the clocks repeat.
double epochOf(const std::string& text) {
  std::tm t{};
  int offsetHours = 0, offsetMinutes = 0;
  char sign = 'Z';
  int n = std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d%c%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                      &t.tm_hour, &t.tm_min, &t.tm_sec, &sign, &offsetHours, &offsetMinutes);
  EXPECT_TRUE(n == 7 || n == 9) << text;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  long offset = (offsetHours * 60L + offsetMinutes) * 60;
  return static_cast<double>(timegm(&t) - (sign == '-' ? -offset : sign == '+' ? offset : 0));
}

// One change through chronolet, of a series "s" (titled "S"); dates are
// written as the listing writes them.
struct SeriesChange {
  const char* subcommand;
  const char* occurrence;  // its start; nullptr: the series' plain identifier
  const char* start = nullptr;
  const char* end = nullptr;
  const char* title = nullptr;
  const char* span = nullptr;
};

struct SeriesCase {
  const char* name;
  const char* zone;
  const char* start;
  Json extra;  // of the event: its recurrence, "allDay", "end" ("until" and "end" as dates)
  std::vector<SeriesChange> changes;
  std::vector<std::string> shown;
  // Listings of a shorter range, written as the listing writes dates, and
  // what each shows.
  struct Range {
    const char* from;
    const char* to;
    std::vector<std::string> shown;
  };
  std::vector<Range> ranges = {};
  // Changes after the first ones (a move and its reverse) that leave every
  // listing as it was, identifiers included.
  std::vector<SeriesChange> roundTrip = {};
};

// Every event of a year or so around `start`: its identifier, dates and title.
std::vector<std::string> listedWithIds(const CalendarWorld& world, double start) {
  Json listed = world.answer(
      "list-events", {{"start", start - 40 * kDay}, {"end", start + 400 * kDay}, {"limit", 1000}});
  std::vector<std::string> out;
  for (const auto& e : listed["events"]) {
    out.push_back(e["id"].get<std::string>() + " " + e["start_at"].get<std::string>() + "/" +
                  e["end_at"].get<std::string>() + " " + e["title"].get<std::string>());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Each change in turn, answered with success and an identifier that reaches
// its event.
void applySeriesChanges(const CalendarWorld& world, const std::vector<SeriesChange>& changes) {
  for (const auto& change : changes) {
    Json args{{"id", change.occurrence == nullptr ? std::string("s")
                                                  : "s/" + std::to_string(static_cast<long long>(
                                                               epochOf(change.occurrence)))}};
    if (change.start) args["start"] = epochOf(change.start);
    if (change.end) args["end"] = epochOf(change.end);
    if (change.title) args["title"] = change.title;
    if (change.span) args["span"] = change.span;
    Json answer = world.answer(change.subcommand, args);
    ASSERT_EQ(answer["successful"], true) << args.dump() << " " << answer.dump();
    if (answer.contains("event")) {
      EXPECT_EQ(world.answer("get-event", {{"id", answer["id"]}})["found"], true) << answer.dump();
    }
  }
}

// A case's changes, then its round trip; then the listings show what they
// must.
void runSeriesCase(const SeriesCase& c) {
  SCOPED_TRACE(std::string(c.name) + " in " + c.zone);
  Json extra = c.extra;
  Json& recurrence = extra["recurrence"];
  if (recurrence.contains("until")) recurrence["until"] = epochOf(recurrence["until"]);
  if (extra.contains("end")) extra["end"] = epochOf(extra["end"]);
  const double start = epochOf(c.start);
  CalendarWorld world;
  world.timeZone(c.zone)
      .calendar(calendarSpec("w", "Work", {{"default", true}}))
      .event(eventSpec("s", "w", "S", start, extra));
  applySeriesChanges(world, c.changes);
  if (!c.roundTrip.empty()) {
    auto before = listedWithIds(world, start);
    applySeriesChanges(world, c.roundTrip);
    EXPECT_EQ(listedWithIds(world, start), before) << "after the round trip";
  }
  EXPECT_EQ(shownWithIds(world, start - 10 * kDay, start + 150 * kDay), c.shown);
  for (const auto& range : c.ranges) {
    EXPECT_EQ(shownWithIds(world, epochOf(range.from), epochOf(range.to)), range.shown)
        << range.from << " to " << range.to;
  }
}

// Each case in a world of its own.
void runSeriesCases(const std::vector<SeriesCase>& cases) {
  for (const auto& c : cases) runSeriesCase(c);
}

// A limit is a step: when a series or a part of it moves, its until (given,
// or left by a split or a removal of the future) becomes the new instant of
// the last step it let in, counted as the series counts steps, and a change
// of no date leaves it alone.
TEST(ChronoletSeriesEdits, AnUntilStaysTheLastStepItLetIn) {
  runSeriesCases({
      {"monthly on the 1st moved a week earlier keeps three steps",
       "UTC",
       "2026-08-01T09:00:00Z",
       {{"recurrence", {{"frequency", "monthly"}, {"until", "2026-11-01T08:59:59Z"}}}},
       {{"update-event", nullptr, "2026-07-25T09:00:00Z", "2026-07-25T10:00:00Z"}},
       {"2026-07-25T09:00:00Z/2026-07-25T10:00:00Z S",
        "2026-08-25T09:00:00Z/2026-08-25T10:00:00Z S",
        "2026-09-25T09:00:00Z/2026-09-25T10:00:00Z S"}},
      {"the first part of a split moved a week later lists no occurrence of the second",
       "Europe/Berlin",
       "2027-03-29T09:00:00+02:00",
       {{"recurrence", {{"frequency", "monthly"}, {"count", 3}}}},
       {{"update-event", "2027-04-29T09:00:00+02:00", nullptr, nullptr, "Later"},
        {"update-event", "2027-03-29T09:00:00+02:00", "2027-04-05T09:00:00+02:00",
         "2027-04-05T10:00:00+02:00"}},
       {"2027-04-05T09:00:00+02:00/2027-04-05T10:00:00+02:00 S",
        "2027-04-29T09:00:00+02:00/2027-04-29T10:00:00+02:00 Later",
        "2027-05-29T09:00:00+02:00/2027-05-29T10:00:00+02:00 Later"}},
      {"the future removed from an occurrence in the gap stays removed after a move",
       "Europe/Berlin",
       "2026-03-22T02:30:00+01:00",
       {{"recurrence", {{"frequency", "weekly"}, {"count", 3}}}},
       {{"delete-event", "2026-03-29T03:30:00+02:00"},
        {"update-event", nullptr, "2026-03-21T02:30:00+01:00", "2026-03-21T03:30:00+01:00"}},
       {"2026-03-21T02:30:00+01:00/2026-03-21T03:30:00+01:00 S"}},
      {"the future removed from an occurrence in the gap stays removed after an hour's move",
       "America/New_York",
       "2026-03-05T02:30:00-05:00",
       {{"recurrence", {{"frequency", "daily"}, {"count", 6}}}},
       {{"delete-event", "2026-03-08T03:30:00-04:00"},
        {"update-event", nullptr, "2026-03-05T01:30:00-05:00", "2026-03-05T02:30:00-05:00"}},
       {"2026-03-05T01:30:00-05:00/2026-03-05T02:30:00-05:00 S",
        "2026-03-06T01:30:00-05:00/2026-03-06T02:30:00-05:00 S",
        "2026-03-07T01:30:00-05:00/2026-03-07T02:30:00-05:00 S"}},
      {"an until moved into the gap lets no occurrence in",
       "Europe/Berlin",
       "2026-03-26T03:15:00+01:00",
       {{"recurrence", {{"frequency", "daily"}, {"until", "2026-03-28T02:59:59+01:00"}}}},
       {{"update-event", nullptr, "2026-03-27T03:15:00+01:00", "2026-03-27T04:15:00+01:00"}},
       {"2026-03-27T03:15:00+01:00/2026-03-27T04:15:00+01:00 S",
        "2026-03-28T03:15:00+01:00/2026-03-28T04:15:00+01:00 S"}},
      {"a rename keeps a series whose until is its start in the repeated hour",
       "America/New_York",
       "2026-11-01T01:30:00-05:00",
       {{"recurrence", {{"frequency", "weekly"}, {"until", "2026-11-01T01:30:00-05:00"}}}},
       {{"update-event", "2026-11-01T01:30:00-05:00", nullptr, nullptr, "T"}},
       {"2026-11-01T01:30:00-05:00/2026-11-01T02:30:00-05:00 T"}},
      {"a rename keeps the occurrence an until in the repeated hour lets in",
       "America/New_York",
       "2026-10-30T01:45:00-04:00",
       {{"recurrence", {{"frequency", "daily"}, {"until", "2026-11-01T01:15:00-05:00"}}}},
       {{"update-event", nullptr, nullptr, nullptr, "T"}},
       {"2026-10-30T01:45:00-04:00/2026-10-30T02:45:00-04:00 T",
        "2026-10-31T01:45:00-04:00/2026-10-31T02:45:00-04:00 T",
        "2026-11-01T01:45:00-04:00/2026-11-01T01:45:00-05:00 T"}},
      {"the last occurrence moved with the future into the repeated hour stays",
       "America/New_York",
       "2026-10-28T09:00:00-04:00",
       {{"recurrence", {{"frequency", "daily"}, {"until", "2026-10-30T09:00:00-04:00"}}}},
       {{"update-event", "2026-10-30T09:00:00-04:00", "2026-11-01T01:30:00-05:00",
         "2026-11-01T02:00:00-05:00"}},
       {"2026-10-28T09:00:00-04:00/2026-10-28T10:00:00-04:00 S",
        "2026-10-29T09:00:00-04:00/2026-10-29T10:00:00-04:00 S",
        "2026-11-01T01:30:00-05:00/2026-11-01T02:00:00-05:00 S"}},
      {"a skipped day counts as a step the until lets in",
       "Pacific/Apia",
       "2011-12-31T00:00:00+14:00",
       {{"recurrence", {{"frequency", "daily"}, {"count", 3}}}},
       {{"delete-event", "2012-01-02T00:00:00+14:00"},
        {"update-event", nullptr, "2011-12-29T00:00:00-10:00", "2011-12-29T01:00:00-10:00"}},
       {"2011-12-29T00:00:00-10:00/2011-12-29T01:00:00-10:00 S"}},
      {"a place the future took with it hides no step the series keeps",
       "Pacific/Apia",
       "2011-12-29T04:00:00-10:00",
       {{"recurrence", {{"frequency", "daily"}, {"count", 3}}},
        {"end", "2011-12-29T04:30:00-10:00"}},
       {{"update-event", "2011-12-31T04:00:00+14:00", nullptr, nullptr, "Solo", "this"},
        {"delete-event", "2011-12-31T04:00:00+14:00"},
        {"update-event", nullptr, "2011-12-27T04:00:00-10:00", "2011-12-27T04:30:00-10:00"}},
       {"2011-12-27T04:00:00-10:00/2011-12-27T04:30:00-10:00 S",
        "2011-12-28T04:00:00-10:00/2011-12-28T04:30:00-10:00 S"}},
      {"nor one a split took",
       "Pacific/Apia",
       "2011-12-29T04:00:00-10:00",
       {{"recurrence", {{"frequency", "daily"}, {"count", 4}}},
        {"end", "2011-12-29T04:30:00-10:00"}},
       {{"update-event", "2011-12-31T04:00:00+14:00", nullptr, nullptr, "Solo", "this"},
        {"update-event", "2011-12-31T04:00:00+14:00", nullptr, nullptr, "Later"},
        {"update-event", nullptr, "2011-12-27T04:00:00-10:00", "2011-12-27T04:30:00-10:00"}},
       {"2011-12-27T04:00:00-10:00/2011-12-27T04:30:00-10:00 S",
        "2011-12-28T04:00:00-10:00/2011-12-28T04:30:00-10:00 S",
        "2011-12-31T04:00:00+14:00/2011-12-31T04:30:00+14:00 Later",
        "2012-01-01T04:00:00+14:00/2012-01-01T04:30:00+14:00 Later"}},
  });
}

// A part split off, unmoved, at an occurrence a gap in the clocks shows
// later keeps its series' wall-clock time; a place moved onto a day the zone
// skips, or the month lacks, is a place of its own; an all-day occurrence
// spans the days the zone has. Renames move nothing, moves share no
// identifier.
TEST(ChronoletSeriesEdits, StepsAroundAMissingHourOrDayStayWhereTheyWere) {
  runSeriesCases({
      {"renamed from the occurrence in the gap on, the rest stays at half past two",
       "Europe/Berlin",
       "2026-03-22T02:30:00+01:00",
       {{"recurrence", {{"frequency", "weekly"}, {"count", 3}}}},
       {{"update-event", "2026-03-29T03:30:00+02:00", nullptr, nullptr, "Later"}},
       {"2026-03-22T02:30:00+01:00/2026-03-22T03:30:00+01:00 S",
        "2026-03-29T03:30:00+02:00/2026-03-29T04:30:00+02:00 Later",
        "2026-04-05T02:30:00+02:00/2026-04-05T03:30:00+02:00 Later"}},
      {"a detached occurrence's place moved onto the skipped day is no other's",
       "Pacific/Apia",
       "2011-12-31T09:30:00+14:00",
       {{"recurrence", {{"frequency", "daily"}, {"count", 3}}}},
       {{"update-event", "2012-01-01T09:30:00+14:00", nullptr, nullptr, "Solo", "this"},
        {"update-event", nullptr, "2011-12-29T09:30:00-10:00", "2011-12-29T10:30:00-10:00"}},
       {"2011-12-29T09:30:00-10:00/2011-12-29T10:30:00-10:00 S",
        "2011-12-31T09:30:00+14:00/2011-12-31T10:30:00+14:00 S",
        "2012-01-01T09:30:00+14:00/2012-01-01T10:30:00+14:00 Solo"}},
      {"all-day, renamed from the day before the skipped one on",
       "Pacific/Apia",
       "2011-12-28T00:00:00-10:00",
       {{"recurrence", {{"frequency", "daily"}, {"count", 4}}}, {"allDay", true}},
       {{"update-event", "2011-12-29T00:00:00-10:00", nullptr, nullptr, "Later"}},
       {"2011-12-28T00:00:00-10:00/2011-12-29T00:00:00-10:00 S",
        "2011-12-29T00:00:00-10:00/2011-12-31T00:00:00+14:00 Later",
        "2011-12-31T00:00:00+14:00/2012-01-01T00:00:00+14:00 Later"}},
      {"a detached occurrence's place on the 31st of April comes back to the 30th",
       "Europe/Berlin",
       "2026-03-28T09:00:00+01:00",
       {{"recurrence", {{"frequency", "monthly"}, {"count", 3}}}},
       {{"update-event", "2026-04-28T09:00:00+02:00", nullptr, nullptr, "Solo", "this"},
        {"update-event", nullptr, "2026-03-31T09:00:00+02:00", "2026-03-31T10:00:00+02:00"},
        {"update-event", "2026-03-31T09:00:00+02:00", "2026-03-30T09:00:00+02:00",
         "2026-03-30T10:00:00+02:00"}},
       {"2026-03-30T09:00:00+02:00/2026-03-30T10:00:00+02:00 S",
        "2026-04-28T09:00:00+02:00/2026-04-28T10:00:00+02:00 Solo",
        "2026-05-30T09:00:00+02:00/2026-05-30T10:00:00+02:00 S"}},
      {"and a future change from it there splits the series at its place",
       "Europe/Berlin",
       "2026-03-28T09:00:00+01:00",
       {{"recurrence", {{"frequency", "monthly"}, {"count", 3}}}},
       {{"update-event", "2026-04-28T09:00:00+02:00", nullptr, nullptr, "Solo", "this"},
        {"update-event", nullptr, "2026-03-31T09:00:00+02:00", "2026-03-31T10:00:00+02:00"},
        {"update-event", "2026-05-01T09:00:00+02:00", nullptr, nullptr, "Later"}},
       {"2026-03-31T09:00:00+02:00/2026-03-31T10:00:00+02:00 S",
        "2026-04-28T09:00:00+02:00/2026-04-28T10:00:00+02:00 Later",
        "2026-05-28T09:00:00+02:00/2026-05-28T10:00:00+02:00 Later"}},
  });
}

// An all-day occurrence is its own date: it starts at the date's first
// instant and ends at the first instant of the date as many existing local
// days later as the first occurrence spans, wherever a day begins at 01:00
// (the clocks go forward at midnight) or the zone skips a day; its
// identifier follows its start, and an until at that start lets it in.
TEST(ChronoletSeriesEdits, AnAllDayOccurrenceSpansItsOwnDates) {
  runSeriesCases({
      {"daily from the day before a day that begins at 01:00",
       "America/Santiago",
       "2026-09-05T00:00:00-04:00",
       {{"recurrence", {{"frequency", "daily"}, {"count", 4}}}, {"allDay", true}},
       {},
       {"2026-09-05T00:00:00-04:00/2026-09-06T01:00:00-03:00 S",
        "2026-09-06T01:00:00-03:00/2026-09-07T00:00:00-03:00 S",
        "2026-09-07T00:00:00-03:00/2026-09-08T00:00:00-03:00 S",
        "2026-09-08T00:00:00-03:00/2026-09-09T00:00:00-03:00 S"},
       {{"2026-09-08T00:00:00-03:00",
         "2026-09-09T00:00:00-03:00",
         {"2026-09-08T00:00:00-03:00/2026-09-09T00:00:00-03:00 S"}}}},
      {"weekly from a day that begins at 01:00, one detached by its identifier",
       "America/Santiago",
       "2026-09-06T01:00:00-03:00",
       {{"recurrence", {{"frequency", "weekly"}, {"count", 3}}},
        {"allDay", true},
        {"end", "2026-09-07T00:00:00-03:00"}},
       {{"update-event", "2026-09-13T00:00:00-03:00", nullptr, nullptr, "Solo", "this"}},
       {"2026-09-06T01:00:00-03:00/2026-09-07T00:00:00-03:00 S",
        "2026-09-13T00:00:00-03:00/2026-09-14T00:00:00-03:00 Solo",
        "2026-09-20T00:00:00-03:00/2026-09-21T00:00:00-03:00 S"}},
      {"weekly from a day that begins at 01:00, until the next one's midnight",
       "America/Santiago",
       "2026-09-06T01:00:00-03:00",
       {{"recurrence", {{"frequency", "weekly"}, {"until", "2026-09-13T00:00:00-03:00"}}},
        {"allDay", true},
        {"end", "2026-09-07T00:00:00-03:00"}},
       {},
       {"2026-09-06T01:00:00-03:00/2026-09-07T00:00:00-03:00 S",
        "2026-09-13T00:00:00-03:00/2026-09-14T00:00:00-03:00 S"}},
      {"weekly for two days, one of them across the skipped day",
       "Pacific/Apia",
       "2011-12-22T00:00:00-10:00",
       {{"recurrence", {{"frequency", "weekly"}, {"count", 3}}},
        {"allDay", true},
        {"end", "2011-12-24T00:00:00-10:00"}},
       {},
       {"2011-12-22T00:00:00-10:00/2011-12-24T00:00:00-10:00 S",
        "2011-12-29T00:00:00-10:00/2012-01-01T00:00:00+14:00 S",
        "2012-01-05T00:00:00+14:00/2012-01-07T00:00:00+14:00 S"},
       {{"2011-12-31T00:00:00+14:00",
         "2012-01-01T00:00:00+14:00",
         {"2011-12-29T00:00:00-10:00/2012-01-01T00:00:00+14:00 S"}}}},
      {"daily, the first from Dec 28 to Dec 31, across the skipped day",
       "Pacific/Apia",
       "2011-12-28T00:00:00-10:00",
       {{"recurrence", {{"frequency", "daily"}, {"count", 4}}},
        {"allDay", true},
        {"end", "2011-12-31T00:00:00+14:00"}},
       {},
       {"2011-12-28T00:00:00-10:00/2011-12-31T00:00:00+14:00 S",
        "2011-12-29T00:00:00-10:00/2012-01-01T00:00:00+14:00 S",
        "2011-12-31T00:00:00+14:00/2012-01-02T00:00:00+14:00 S"}},
  });
}

// A move and its reverse leave a series as it was, also where the first
// move put a removed or detached place past the reach of the series' count
// (the series gains an occurrence in a month that lacked its day): each
// place stays one of its step.
TEST(ChronoletSeriesEdits, AMoveAndItsReverseLeaveTheSeriesAsItWas) {
  runSeriesCases({
      {"monthly on the 29th, one removed and one detached, to the 1st and back",
       "UTC",
       "2026-01-29T09:00:00Z",
       {{"recurrence", {{"frequency", "monthly"}, {"count", 5}}}},
       {{"delete-event", "2026-06-29T09:00:00Z", nullptr, nullptr, nullptr, "this"},
        {"update-event", "2026-05-29T09:00:00Z", nullptr, nullptr, "Solo", "this"}},
       {"2026-01-29T09:00:00Z/2026-01-29T10:00:00Z S",
        "2026-03-29T09:00:00Z/2026-03-29T10:00:00Z S",
        "2026-04-29T09:00:00Z/2026-04-29T10:00:00Z S",
        "2026-05-29T09:00:00Z/2026-05-29T10:00:00Z Solo"},
       {{"2026-06-01T00:00:00Z", "2026-12-31T00:00:00Z", {}}},
       {{"update-event", nullptr, "2026-02-01T09:00:00Z", "2026-02-01T10:00:00Z"},
        {"update-event", "2026-02-01T09:00:00Z", "2026-01-29T09:00:00Z", "2026-01-29T10:00:00Z"}}},
      {"monthly on the 31st, the last removed, to the 28th and back",
       "Europe/Berlin",
       "2026-03-31T09:00:00+02:00",
       {{"recurrence", {{"frequency", "monthly"}, {"count", 3}}}},
       {{"delete-event", "2026-07-31T09:00:00+02:00", nullptr, nullptr, nullptr, "this"}},
       {"2026-03-31T09:00:00+02:00/2026-03-31T10:00:00+02:00 S",
        "2026-05-31T09:00:00+02:00/2026-05-31T10:00:00+02:00 S"},
       {{"2026-06-01T00:00:00+02:00", "2026-12-31T00:00:00+01:00", {}}},
       {{"update-event", nullptr, "2026-03-28T09:00:00+01:00", "2026-03-28T10:00:00+01:00"},
        {"update-event", "2026-03-28T09:00:00+01:00", "2026-03-31T09:00:00+02:00",
         "2026-03-31T10:00:00+02:00"}}},
      {"monthly on the 31st, the last detached, to the 28th and back",
       "Europe/Berlin",
       "2026-03-31T09:00:00+02:00",
       {{"recurrence", {{"frequency", "monthly"}, {"count", 3}}}},
       {{"update-event", "2026-07-31T09:00:00+02:00", nullptr, nullptr, "Solo", "this"}},
       {"2026-03-31T09:00:00+02:00/2026-03-31T10:00:00+02:00 S",
        "2026-05-31T09:00:00+02:00/2026-05-31T10:00:00+02:00 S",
        "2026-07-31T09:00:00+02:00/2026-07-31T10:00:00+02:00 Solo"},
       {{"2026-06-01T00:00:00+02:00",
         "2026-12-31T00:00:00+01:00",
         {"2026-07-31T09:00:00+02:00/2026-07-31T10:00:00+02:00 Solo"}}},
       {{"update-event", nullptr, "2026-03-28T09:00:00+01:00", "2026-03-28T10:00:00+01:00"},
        {"update-event", "2026-03-28T09:00:00+01:00", "2026-03-31T09:00:00+02:00",
         "2026-03-31T10:00:00+02:00"}}},
      {"all-day monthly on the 31st after the skipped day, May 31 detached, to the 24th and back",
       "Pacific/Apia",
       "2011-12-31T00:00:00+14:00",
       {{"recurrence", {{"frequency", "monthly"}, {"count", 4}}},
        {"allDay", true},
        {"end", "2012-01-01T00:00:00+14:00"}},
       {{"update-event", "2012-05-31T00:00:00+13:00", nullptr, nullptr, "Solo", "this"}},
       {"2011-12-31T00:00:00+14:00/2012-01-01T00:00:00+14:00 S",
        "2012-01-31T00:00:00+14:00/2012-02-01T00:00:00+14:00 S",
        "2012-03-31T00:00:00+14:00/2012-04-01T00:00:00+14:00 S"},
       {{"2012-05-01T00:00:00+13:00",
         "2012-12-31T00:00:00+14:00",
         {"2012-05-31T00:00:00+13:00/2012-06-01T00:00:00+13:00 Solo"}}},
       {{"update-event", nullptr, "2011-12-24T00:00:00-10:00", "2011-12-25T00:00:00-10:00"},
        {"update-event", "2011-12-24T00:00:00-10:00", "2011-12-31T00:00:00+14:00",
         "2012-01-01T00:00:00+14:00"}}},
  });
}

}  // namespace
}  // namespace kestrune::chronolet_test
