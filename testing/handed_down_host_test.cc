// The long-lived programs that end by SIGTERM (panescribe, glintscope's
// daemon) under what a parent hands down besides the standard streams: a
// SIGTERM set to be ignored stays ignored, and under a per-user cap on
// threads the program still reads and answers its requests and ends at end
// of input, whichever thread the system refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "testing/program_runner.h"

namespace kestrune::testing {
namespace {

struct Program {
  const char* name;
  std::vector<std::string> args;
  const char* idKey;  // of a request and its reply
  std::string (*request)(const std::string& id);
};

std::string pingRequest(const std::string& id) {
  return Json{{"id", id}, {"command", "ping"}}.dump();
}

std::string windowTextRequest(const std::string& id) {
  return Json{{"command", "get-window-text"}, {"requestId", id}}.dump();
}

void PrintTo(const Program& program, std::ostream* out) {
  *out << programCallName(program.name, program.args);
}

const Program kPrograms[] = {
    {"panescribe", {}, "requestId", windowTextRequest},
    {"glintscope", {"--daemon"}, "id", pingRequest},
};

class HandedDown : public ::testing::TestWithParam<Program> {
 protected:
  // The program, started through kestrune_handed_down with `settings`.
  std::unique_ptr<ProgramSession> start(std::vector<std::string> settings) const {
    RunOptions options;
    // The sanitizer's leak check at exit needs a thread of its own, which a
    // cap may leave none for.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    options.env["ASAN_OPTIONS"] =
        std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
    options.args = std::move(settings);
    options.args.push_back(programPath(GetParam().name));
    options.args.insert(options.args.end(), GetParam().args.begin(), GetParam().args.end());
    options.closeStdin = false;
    return std::make_unique<ProgramSession>(programPath("kestrune_handed_down"), options);
  }

  // Whether a request with `id` is answered (lines without it, such as
  // glintscope's events, are passed over).
  bool answers(ProgramSession& session, const std::string& id) const {
    const Program& program = GetParam();
    if (!session.writeLine(program.request(id))) return false;
    for (;;) {
      std::optional<Json> line = session.readJsonLine(std::chrono::seconds(20));
      if (!line) return false;
      if (line->is_object() && line->value(program.idKey, "") == id) return true;
    }
  }

  static void expectEndedWithStatusZero(ProgramSession& session) {
    session.closeStdin();
    RunResult result = session.wait(std::chrono::seconds(60));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
  }
};

TEST_P(HandedDown, AnIgnoredSigtermStaysIgnored) {
  auto session = start({"--ignore", std::to_string(SIGTERM)});
  EXPECT_TRUE(answers(*session, "before"));
  session->kill(SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(answers(*session, "after"));
  expectEndedWithStatusZero(*session);
}

// At two threads the reader has the second; at one the run loop reads.
TEST_P(HandedDown, UnderAThreadCapRequestsAreReadAndTheEndOfInputEnds) {
  if (::geteuid() != 0) GTEST_SKIP() << "a thread cap that binds needs root to set up";
  for (int cap : {1, 2}) {
    SCOPED_TRACE("a cap of " + std::to_string(cap));
    auto session = start({"--thread-cap", std::to_string(cap)});
    EXPECT_TRUE(answers(*session, "1"));
    EXPECT_TRUE(answers(*session, "2"));
    EXPECT_LE(session->threadCount(), static_cast<std::size_t>(cap));
    expectEndedWithStatusZero(*session);
  }
}

// SIGTERM still ends it, without a thread to finish the line first.
TEST_P(HandedDown, UnderAThreadCapSigtermEnds) {
  if (::geteuid() != 0) GTEST_SKIP() << "a thread cap that binds needs root to set up";
  for (int cap : {1, 2}) {
    SCOPED_TRACE("a cap of " + std::to_string(cap));
    auto session = start({"--thread-cap", std::to_string(cap)});
    EXPECT_TRUE(answers(*session, "1"));
    session->kill(SIGTERM);
    RunResult result = session->wait(std::chrono::seconds(60));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(result.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, HandedDown, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) {
                           return programCallName(info.param.name, info.param.args);
                         });

}  // namespace
}  // namespace kestrune::testing
