// A host may start a program with a standard stream closed. Each program then
// behaves as if the stream were /dev/null: a closed input is an input that
// has ended, and output to a closed stream goes nowhere, never into a file
// the program opened for something else.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/program_runner.h"

namespace kestrune::testing {
namespace {

struct ProgramCall {
  const char* program;
  std::vector<std::string> args;
  // Whether output and log are the same from run to run: glintscope's daemon
  // ends at once at end of input, wherever its start has got to.
  bool settled = true;
};

const ProgramCall kCalls[] = {
    {"playpulse", {"play"}}, {"glintscope", {}},  {"glintscope", {"--daemon"}, false},
    {"panescribe", {}},      {"frontsentry", {}}, {"chronolet", {"list-calendars"}},
    {"songloom", {}},
};

struct Outcome {
  RunResult result;
  std::vector<std::string> logLines;  // the action log as written, times left out
};

// A log line without its time stamp, or the line itself when it is no entry.
std::string withoutTime(const std::string& line) {
  auto entry = parseJson(line).value;
  if (!entry || !entry->is_object()) return line;
  entry->erase("t");
  return entry->dump();
}

Outcome run(const ProgramCall& call, std::vector<int> closed) {
  RunOptions options;
  options.args = call.args;
  options.closedStreams = std::move(closed);
  ProgramSession session(programPath(call.program), options);
  Outcome done{session.wait(std::chrono::seconds(20)), {}};
  std::ifstream log(session.logPath());
  for (std::string line; std::getline(log, line);) done.logLines.push_back(withoutTime(line));
  return done;
}

class ClosedStreams : public ::testing::TestWithParam<ProgramCall> {};

TEST_P(ClosedStreams, AClosedInputIsAnInputThatHasEnded) {
  Outcome open = run(GetParam(), {});  // the runner's input ends at once
  Outcome closed = run(GetParam(), {0});
  EXPECT_FALSE(closed.result.timedOut);
  EXPECT_EQ(closed.result.signal, 0);
  EXPECT_EQ(closed.result.exitStatus, open.result.exitStatus);
  EXPECT_EQ(closed.result.err, open.result.err);
  if (GetParam().settled) {
    EXPECT_EQ(closed.result.out, open.result.out);
  }
}

TEST_P(ClosedStreams, OutputToAClosedStreamGoesNowhere) {
  Outcome open = run(GetParam(), {});
  for (int fd : {1, 2}) {
    Outcome closed = run(GetParam(), {fd});
    EXPECT_FALSE(closed.result.timedOut) << "stream " << fd;
    EXPECT_EQ(closed.result.exitStatus, open.result.exitStatus) << "stream " << fd;
    EXPECT_EQ(closed.result.signal, 0) << "stream " << fd;
    if (fd == 1) {
      EXPECT_EQ(closed.result.err, open.result.err);
    }
    if (!GetParam().settled) continue;
    // Nothing the program meant for the closed stream lands in its log.
    EXPECT_EQ(closed.logLines, open.logLines) << "stream " << fd;
    if (fd == 2) {
      EXPECT_EQ(closed.result.out, open.result.out);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ClosedStreams, ::testing::ValuesIn(kCalls),
                         [](const auto& info) {
                           return programCallName(info.param.program, info.param.args);
                         });

}  // namespace
}  // namespace kestrune::testing
