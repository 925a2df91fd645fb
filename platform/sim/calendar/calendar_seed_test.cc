#include "platform/sim/calendar/calendar_seed.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace kestrune::sim {
namespace {

std::string fixedId() { return "generated"; }

TEST(CalendarSeed, CalendarsFromTheWorld) {
  Json section{{"calendars",
                {{{"id", "w"},
                  {"title", "Work"},
                  {"default", true},
                  {"color", {0.5, 0.5, 0.5}},
                  {"type", "exchange"},
                  {"source", "Office"}},
                 {{"title", "Sub"},
                  {"writable", false},
                  {"futureChanges", false},
                  {"type", "weird"},
                  {"color", Json::object()}},
                 "not an object"}}};
  Seed seed = seedFromWorld(section, LocalFields{}, fixedId);
  ASSERT_EQ(seed.calendars.size(), 2u);
  const auto& work = seed.calendars[0];
  EXPECT_EQ(work.row.calendar.identifier, "w");
  EXPECT_EQ(work.row.calendar.type, 2);
  EXPECT_EQ(work.row.calendar.sourceTitle, "Office");
  EXPECT_EQ(work.color, "[0.5,0.5,0.5]");
  EXPECT_TRUE(work.isDefault);
  const auto& sub = seed.calendars[1];
  EXPECT_EQ(sub.row.calendar.identifier, "generated");
  EXPECT_EQ(sub.row.calendar.type, 99);
  EXPECT_FALSE(sub.row.calendar.allowsContentModifications);
  EXPECT_FALSE(sub.row.futureChanges);
  EXPECT_EQ(sub.color, "{}");
  EXPECT_FALSE(sub.isDefault);
}

TEST(CalendarSeed, EventDatesAndDefaults) {
  setenv("TZ", "Europe/Berlin", 1);
  LocalFields today{2025, 3, 29, 15, 0, 0};
  struct Case {
    Json spec;
    double start;
    double end;
  };
  const Case cases[] = {
      {{{"start", 100}}, 100, 3700},
      {{{"start", 100}, {"end", 50}}, 100, 50},
      // Today at 09:30 local (UTC+1), and a day later across the change to summer time.
      {{{"start", {{"time", "09:30"}}}, {"allDay", true}}, 1743237000, 1743237000 + 23 * 3600},
      {{{"start", {{"day", 1}, {"time", "09:30:15"}}}}, 1743319815, 1743319815 + 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec.dump());
    Seed seed = seedFromWorld(Json{{"events", {c.spec}}}, today, fixedId);
    ASSERT_EQ(seed.events.size(), 1u);
    EXPECT_EQ(seed.events[0].start, c.start);
    EXPECT_EQ(seed.events[0].end, c.end);
  }
  Seed skipped =
      seedFromWorld(Json{{"events", {{{"title", "no start"}}, {{"start", "x"}}}}}, today, fixedId);
  EXPECT_TRUE(skipped.events.empty());
  setenv("TZ", "UTC", 1);
}

TEST(CalendarSeed, EventFields) {
  Json spec{{"id", "e"},
            {"calendar", "w"},
            {"title", "T"},
            {"start", 0},
            {"location", "L"},
            {"notes", "N"},
            {"url", "https://x.example"},
            {"externalId", "X"},
            {"attendees", {{{"name", "Ann"}, {"url", "mailto:a@x"}}, {{"name", 5}}, 7}},
            {"recurrence", {{"frequency", "daily"}, {"count", 3}}}};
  Seed seed = seedFromWorld(Json{{"events", {spec}}}, LocalFields{}, fixedId);
  ASSERT_EQ(seed.events.size(), 1u);
  const EventRow& row = seed.events[0];
  EXPECT_EQ(row.identifier, "e");
  EXPECT_EQ(row.calendarId, "w");
  EXPECT_EQ(row.externalId, "X");
  EXPECT_EQ(row.notes, "N");
  ASSERT_EQ(row.attendees.size(), 2u);
  EXPECT_EQ(row.attendees[0].url, "mailto:a@x");
  EXPECT_EQ(row.attendees[1].name, std::nullopt);
  ASSERT_TRUE(row.recurrence);
  EXPECT_EQ(row.recurrence->count, 3);
}

}  // namespace
}  // namespace kestrune::sim
