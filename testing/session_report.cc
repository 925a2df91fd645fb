// Linked into every host test: a failed assertion is followed by what became
// of each program the failing thread still talks to (ProgramSession::report),
// so that a test that waited for a reply in vain says whether the output
// ended or the time ran out, and how the program ended and what it said on
// standard error, without each test asking for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "testing/program_runner.h"

namespace kestrune::testing {
namespace {

class SessionReporter : public ::testing::EmptyTestEventListener {
 public:
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed()) return;
    for (ProgramSession* session : liveSessionsOfThisThread()) {
      std::string report = session->report();
      // Failures in a row (a loop of rounds) report a program once, until
      // there is something new to say about it.
      std::string& last = printed_[session->pid()];
      if (report == last) continue;
      last = report;
      std::printf("The program: %s\n", report.c_str());
      std::fflush(stdout);
    }
  }

 private:
  std::map<pid_t, std::string> printed_;
};

[[maybe_unused]] const bool kInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SessionReporter);
  return true;
}();

}  // namespace
}  // namespace kestrune::testing
