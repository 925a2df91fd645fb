// Worlds and runs shared by chronolet's tests: a store file in a
// fresh directory, a few calendars, and one-shot runs that must print exactly
// one JSON line and exit 0.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/program_runner.h"
#include "testing/temp_dir.h"

namespace kestrune::chronolet_test {

// 2026-01-05T00:00:00Z, a Monday.
inline constexpr double kMonday = 1767571200;
inline constexpr double kHour = 3600;
inline constexpr double kDay = 86400;

inline Json calendarSpec(const std::string& id, const std::string& title, Json extra = {}) {
  Json spec{{"id", id}, {"title", title}};
  if (extra.is_object()) spec.update(extra);
  return spec;
}

inline Json eventSpec(const std::string& id, const std::string& calendar, const std::string& title,
                      double start, Json extra = {}) {
  Json spec{{"id", id}, {"calendar", calendar}, {"title", title}, {"start", start}};
  if (extra.is_object()) spec.update(extra);
  return spec;
}

// A fresh directory for one test's store file, removed afterwards.
class StoreDir {
 public:
  std::string path() const { return dir_.file("calendar.sqlite"); }
  const std::string& dir() const { return dir_.path(); }

 private:
  testing::TempDir dir_{"chronolet-test"};
};

struct Run {
  Json answer;
  testing::RunResult result;
};

// A world of calendars and events around one store file.
class CalendarWorld {
 public:
  CalendarWorld() {
    section_ =
        Json{{"store", dir_.path()}, {"calendars", Json::array()}, {"events", Json::array()}};
  }

  CalendarWorld& calendar(Json spec) {
    section_["calendars"].push_back(std::move(spec));
    return *this;
  }
  CalendarWorld& event(Json spec) {
    section_["events"].push_back(std::move(spec));
    return *this;
  }
  CalendarWorld& access(Json access) {
    section_["access"] = std::move(access);
    return *this;
  }
  CalendarWorld& set(const std::string& key, Json value) {
    section_[key] = std::move(value);
    return *this;
  }
  CalendarWorld& osVersion(const std::string& version) {
    system_ = Json{{"osVersion", version}};
    return *this;
  }
  CalendarWorld& timeZone(const std::string& tz) {
    env_["TZ"] = tz;
    return *this;
  }

  Json document() const {
    Json world{{"calendar", section_}};
    if (!system_.is_null()) world["system"] = system_;
    return world;
  }

  testing::RunOptions options(std::vector<std::string> args) const {
    testing::RunOptions options;
    options.args = std::move(args);
    options.world = document();
    options.env = env_;
    if (!options.env.count("TZ")) options.env["TZ"] = "UTC";
    return options;
  }

  Run run(std::vector<std::string> args,
          std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) const {
    Run run;
    run.result =
        testing::runProgram(testing::programPath("chronolet"), options(std::move(args)), timeout);
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_EQ(run.result.err, "");
    auto lines = run.result.outLines();
    EXPECT_EQ(lines.size(), 1u) << run.result.out;
    if (lines.size() == 1) {
      auto parsed = parseJson(lines[0]);
      EXPECT_TRUE(parsed.value) << lines[0];
      if (parsed.value) run.answer = *parsed.value;
    }
    return run;
  }
  Json answer(const std::string& subcommand, const Json& args) const {
    return run({subcommand, args.dump()}).answer;
  }

  const std::string& storePath() const { return path_; }
  const StoreDir& dir() const { return dir_; }

 private:
  StoreDir dir_;
  std::string path_ = dir_.path();
  Json section_;
  Json system_;
  std::map<std::string, std::string> env_;
};

inline std::vector<Json> actionsNamed(const testing::RunResult& result, const std::string& op) {
  std::vector<Json> found;
  for (const auto& a : result.actions) {
    if (a.value("op", "") == op) found.push_back(a);
  }
  return found;
}

}  // namespace kestrune::chronolet_test
