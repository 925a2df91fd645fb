// Local times against a table that Python's zoneinfo wrote from the system's
// zone files (local_time_cases.py): every transition from 1970 to 2100 of a
// few zones chosen for their oddities (half-hour daylight saving, a 45-minute
// offset, a skipped day, daylight saving that was dropped), and sampled
// instants.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrune/support/local_time.h"
#include "testing/time_zone_for_test.h"

namespace kestrune {
namespace {

struct Cases {
  // Per zone, the rows of the table without their kind and zone.
  std::map<std::string, std::vector<std::string>> instants, wallClocks, days;
};

const Cases& cases() {
  static const Cases* all = [] {
    auto* c = new Cases;
    std::ifstream in(KESTRUNE_LOCAL_TIME_CASES);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::string kind, zone, rest;
      if (!(row >> kind >> zone) || kind.front() == '#') continue;
      std::getline(row >> std::ws, rest);
      auto& rows = kind == "I" ? c->instants : kind == "L" ? c->wallClocks : c->days;
      rows[zone].push_back(rest);
    }
    return c;
  }();
  return *all;
}

// The rows of one zone; none for a zone without transitions (UTC).
const std::vector<std::string>& rowsOf(const std::map<std::string, std::vector<std::string>>& rows,
                                       const std::string& zone) {
  static const std::vector<std::string> kNone;
  auto it = rows.find(zone);
  return it == rows.end() ? kNone : it->second;
}

std::optional<LocalFields> parseFields(const std::string& text) {
  LocalFields f;
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &f.year, &f.month, &f.day, &f.hour, &f.minute,
                  &f.second) < 3)
    return std::nullopt;
  return f;
}

std::string show(const std::optional<double>& instant) {
  return instant ? std::to_string(static_cast<long long>(*instant)) : "none";
}

std::string show(const std::optional<LocalFields>& f) {
  if (!f) return "none";
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", f->year, f->month, f->day,
                f->hour, f->minute, f->second);
  return text;
}

// Counts the rows that disagree and shows the first few, so that a wrong
// rule reads as one failure per zone rather than thousands.
class Mismatches {
 public:
  void check(bool same, const std::string& what) {
    if (same) return;
    if (++count_ <= 12) ADD_FAILURE() << what;
  }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

struct ZoneCase {
  const char* tz;     // the TZ value the process runs with
  const char* table;  // the zone whose rows it must give
};

void PrintTo(const ZoneCase& c, std::ostream* out) { *out << "TZ=" << c.tz; }

class LocalTimeZones : public ::testing::TestWithParam<ZoneCase> {
 protected:
  void SetUp() override { zone_.set(GetParam().tz); }
  testing::TimeZoneForTest zone_;
};

TEST_P(LocalTimeZones, InstantsGiveTheDatabasesWallClock) {
  const auto& rows = rowsOf(cases().instants, GetParam().table);
  ASSERT_GT(rows.size(), 100u);
  Mismatches bad;
  for (const auto& row : rows) {
    std::istringstream in(row);
    long long instant = 0, wall = 0, next = 0, before = 0;
    std::string iso;
    ASSERT_TRUE(in >> instant >> iso >> wall >> next >> before) << row;
    auto at = static_cast<double>(instant);
    bad.check(isoLocalString(at) == iso, row + ": written " + isoLocalString(at));
    auto fields = localFieldsOf(at);
    bad.check(show(fields) == iso.substr(0, 19), row + ": fields " + show(fields));
    auto back = fields ? instantOfLocal(*fields) : std::nullopt;
    bad.check(back == static_cast<double>(wall), row + ": wall clock back at " + show(back));
    auto plus = addLocalDays(at, 1);
    bad.check(plus == static_cast<double>(next), row + ": a day later " + show(plus));
    auto minus = addLocalDays(at, -1);
    bad.check(minus == static_cast<double>(before), row + ": a day earlier " + show(minus));
  }
  EXPECT_EQ(bad.count(), 0) << "of " << rows.size() << " instants";
}

TEST_P(LocalTimeZones, SkippedAndRepeatedWallClockTimes) {
  const auto& rows = rowsOf(cases().wallClocks, GetParam().table);
  Mismatches bad;
  for (const auto& row : rows) {
    std::istringstream in(row);
    std::string wall;
    long long instant = 0;
    ASSERT_TRUE(in >> wall >> instant) << row;
    auto fields = parseFields(wall);
    ASSERT_TRUE(fields) << row;
    auto at = instantOfLocal(*fields);
    bad.check(at == static_cast<double>(instant), row + ": at " + show(at));
  }
  EXPECT_EQ(bad.count(), 0) << "of " << rows.size() << " wall-clock times";
}

TEST_P(LocalTimeZones, DaysOfTransitions) {
  const auto& rows = rowsOf(cases().days, GetParam().table);
  Mismatches bad;
  for (const auto& row : rows) {
    std::istringstream in(row);
    std::string day;
    int exists = 0;
    ASSERT_TRUE(in >> day >> exists) << row;
    auto f = parseFields(day);
    ASSERT_TRUE(f) << row;
    bad.check(localDayExists(f->year, f->month, f->day) == (exists == 1), row);
  }
  EXPECT_EQ(bad.count(), 0) << "of " << rows.size() << " days";
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocalTimeZones,
    ::testing::Values(ZoneCase{"Europe/Berlin", "Europe/Berlin"},
                      ZoneCase{"America/New_York", "America/New_York"},
                      ZoneCase{"Australia/Lord_Howe", "Australia/Lord_Howe"},
                      ZoneCase{"Asia/Kathmandu", "Asia/Kathmandu"},
                      ZoneCase{"Pacific/Apia", "Pacific/Apia"},
                      ZoneCase{"America/Sao_Paulo", "America/Sao_Paulo"},
                      ZoneCase{"Asia/Tehran", "Asia/Tehran"}, ZoneCase{"UTC", "UTC"},
                      // A zone file named by its path, and a name after ":".
                      ZoneCase{":/usr/share/zoneinfo/Europe/Berlin", "Europe/Berlin"},
                      ZoneCase{":America/New_York", "America/New_York"}),
    [](const ::testing::TestParamInfo<ZoneCase>& info) {
      std::string name = info.param.tz;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return std::to_string(info.index) + "_" + name;
    });

}  // namespace
}  // namespace kestrune
