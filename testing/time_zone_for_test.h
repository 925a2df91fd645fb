// The TZ a test runs with, and the one it found put back afterwards.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace kestrune::testing {

class TimeZoneForTest {
 public:
  TimeZoneForTest() {
    const char* old = std::getenv("TZ");
    if (old) saved_ = old;
  }
  explicit TimeZoneForTest(const char* tz) : TimeZoneForTest() { set(tz); }
  ~TimeZoneForTest() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  TimeZoneForTest(const TimeZoneForTest&) = delete;
  TimeZoneForTest& operator=(const TimeZoneForTest&) = delete;

  void set(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace kestrune::testing
