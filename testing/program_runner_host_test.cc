// What the harness says when a program gives no line: whether its output
// ended, the time ran out or the line was not JSON, and whether the program
// still runs or how it ended, with its standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/program_runner.h"

namespace kestrune::testing {
namespace {

using std::chrono::milliseconds;

TEST(ProgramSessionReport, SaysWhyNoLineCameAndHowTheProgramEnded) {
  struct Case {
    const char* script;  // for /bin/sh -c
    bool json;           // read with readJsonLine
    milliseconds timeout;
    ReadMiss miss;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"echo 'a warning' >&2; exit 3",
       false,
       milliseconds(10000),
       ReadMiss::outputEnded,
       {"its output ended", "it exited with status 3", "; standard error:\n    a warning"}},
      {"echo 'about to abort' >&2; kill -ABRT $$",
       false,
       milliseconds(10000),
       ReadMiss::outputEnded,
       {"its output ended", "it was ended by signal 6 (Aborted)", "\n    about to abort"}},
      {"exec sleep 60",
       false,
       milliseconds(200),
       ReadMiss::timedOut,
       {"no line within 200 ms", "it still runs", "nothing on standard error"}},
      {"echo 'not json'; exec sleep 60",
       true,
       milliseconds(10000),
       ReadMiss::notJson,
       {"a line that is not JSON (not json)", "it still runs"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ProgramSession session("/bin/sh", RunOptions{.args = {"-c", c.script}});
    bool gotNothing = c.json ? !session.readJsonLine(c.timeout) : !session.readLine(c.timeout);
    EXPECT_TRUE(gotNothing);
    EXPECT_EQ(session.lastMiss(), c.miss);
    std::string report = session.report();
    EXPECT_EQ(report.rfind("sh -c ", 0), 0u) << report;
    for (const auto& part : c.said) EXPECT_NE(report.find(part), std::string::npos) << report;
  }
}

// As a host test meets it: songloom answers, its input ends, and the next
// read finds the output ended by a program that exited cleanly.
TEST(ProgramSessionReport, AProgramThatEndedAtTheEndOfItsInput) {
  ProgramSession session(programPath("songloom"),
                         RunOptions{.stdinData = R"({"id":"1","command":"status"})"
                                                 "\n"});
  EXPECT_TRUE(session.readLine());
  EXPECT_EQ(session.lastMiss(), ReadMiss::none);
  EXPECT_FALSE(session.readLine());
  EXPECT_EQ(session.lastMiss(), ReadMiss::outputEnded);
  EXPECT_TRUE(session.outputEnded());
  EXPECT_EQ(session.report(),
            "songloom (pid " + std::to_string(session.pid()) +
                "): its output ended before the line that was awaited; it exited with status 0; "
                "nothing on standard error");
  RunResult result = session.wait();
  EXPECT_EQ(result.exitStatus, 0);
}

}  // namespace
}  // namespace kestrune::testing
