#include "kestrune/support/local_time.h"

#include <string>

#include <gtest/gtest.h>

#include "testing/time_zone_for_test.h"

namespace kestrune {
namespace {

class LocalTime : public ::testing::Test {
 protected:
  void zone(const char* tz) { zone_.set(tz); }
  testing::TimeZoneForTest zone_;
};

TEST_F(LocalTime, WritesInternetDateTimeInTheLocalZone) {
  zone("Europe/Berlin");
  EXPECT_EQ(isoLocalString(1741077000), "2025-03-04T09:30:00+01:00");
  EXPECT_EQ(isoLocalString(1741077000.9), "2025-03-04T09:30:00+01:00");
  zone("America/St_Johns");
  EXPECT_EQ(isoLocalString(1741077000), "2025-03-04T05:00:00-03:30");
  zone("UTC");
  EXPECT_EQ(isoLocalString(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(isoLocalString(-0.5), "1969-12-31T23:59:59Z");
  EXPECT_EQ(isoLocalString(1e300), "");
}

TEST_F(LocalTime, TzNamesAZoneAFileOrARule) {
  struct Case {
    const char* tz;
    const char* written;  // 2038-07-01T12:00:00Z
  };
  const Case cases[] = {
      {"Europe/Berlin", "2038-07-01T14:00:00+02:00"},
      {":Europe/Berlin", "2038-07-01T14:00:00+02:00"},
      {":/usr/share/zoneinfo/Europe/Berlin", "2038-07-01T14:00:00+02:00"},
      {"EST5EDT,M3.2.0,M11.1.0", "2038-07-01T08:00:00-04:00"},
      {"Nowhere/Unknown", "2038-07-01T12:00:00Z"},
      {"", "2038-07-01T12:00:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    zone(c.tz);
    EXPECT_EQ(isoLocalString(2161598400), c.written);
  }
}

TEST_F(LocalTime, ADayAcrossDaylightSavingKeepsTheWallClock) {
  struct Case {
    const char* tz;
    LocalFields start;
    double hours;
  };
  const Case cases[] = {
      {"Europe/Berlin", {2025, 3, 29, 12, 0, 0}, 23},   // spring forward
      {"Europe/Berlin", {2025, 10, 25, 12, 0, 0}, 25},  // fall back
      {"America/New_York", {2025, 3, 9, 0, 0, 0}, 23},
      {"America/New_York", {2025, 11, 2, 0, 0, 0}, 25},
      {"Asia/Tokyo", {2025, 3, 29, 12, 0, 0}, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    zone(c.tz);
    auto start = instantOfLocal(c.start);
    ASSERT_TRUE(start);
    auto next = addLocalDays(*start + 0.25, 1);
    ASSERT_TRUE(next);
    EXPECT_DOUBLE_EQ(*next - *start - 0.25, c.hours * 3600);
    auto fields = localFieldsOf(*next);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->hour, c.start.hour);
    EXPECT_EQ(fields->day, c.start.day + 1);
  }
}

TEST_F(LocalTime, RepeatedAndMissingWallClockTimes) {
  zone("Europe/Berlin");
  // 02:30 happens twice on 2025-10-26: the earlier (summer time) one is taken.
  auto twice = instantOfLocal({2025, 10, 26, 2, 30, 0});
  ASSERT_TRUE(twice);
  EXPECT_EQ(isoLocalString(*twice), "2025-10-26T02:30:00+02:00");
  // 02:30 does not happen on 2025-03-30: moved on by the hour of the gap.
  auto missing = instantOfLocal({2025, 3, 30, 2, 30, 0});
  ASSERT_TRUE(missing);
  EXPECT_EQ(isoLocalString(*missing), "2025-03-30T03:30:00+02:00");
}

TEST_F(LocalTime, TheFirstDayOfTheCalendarExistsEastOfUtcToo) {
  for (const char* tz : {"UTC", "Europe/Berlin", "Asia/Tokyo", "America/New_York"}) {
    SCOPED_TRACE(tz);
    zone(tz);
    EXPECT_TRUE(localDayExists(1, 1, 1));
    EXPECT_TRUE(localDayExists(1, 1, 2));
    EXPECT_TRUE(localDayExists(9999, 12, 31));
  }
  zone("Pacific/Apia");
  EXPECT_FALSE(localDayExists(2011, 12, 30));  // skipped altogether
}

TEST_F(LocalTime, MonthsKeepTheDayOrGiveNothing) {
  zone("UTC");
  auto jan31 = instantOfLocal({2025, 1, 31, 9, 0, 0});
  ASSERT_TRUE(jan31);
  EXPECT_FALSE(addLocalMonths(*jan31, 1));
  EXPECT_EQ(isoLocalString(*addLocalMonths(*jan31, 2)), "2025-03-31T09:00:00Z");
  EXPECT_EQ(isoLocalString(*addLocalMonths(*jan31, -1)), "2024-12-31T09:00:00Z");
  EXPECT_EQ(isoLocalString(*addLocalMonths(*jan31, 12)), "2026-01-31T09:00:00Z");
  EXPECT_FALSE(addLocalMonths(*jan31, 1LL << 40));
  EXPECT_FALSE(addLocalDays(*jan31, 1LL << 40));
}

}  // namespace
}  // namespace kestrune
