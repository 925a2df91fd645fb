// The long-lived programs that end by SIGTERM (panescribe, glintscope's
// daemon) under what a parent hands down besides the standard streams: a
// SIGTERM set to be ignored stays ignored, and under a per-user cap on
// threads the program still reads and answers its requests and ends at end
// of input, whichever thread the system refuses. And all three long-lived
// programs, songloom too, on another user's terminal that nobody reads,
// under a cap that leaves no thread to write with: the end still comes at
// once, and what the host reads of it is whole lines.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "testing/program_runner.h"
#include "testing/whole_lines.h"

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

// SIGTERM still ends it by the signal, also without a thread to take it
// (the loop does).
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

struct TerminalProgram {
  const char* name;
  std::vector<std::string> args;
  std::string (*request)(int n);  // one request line with a reply of a few hundred bytes
  bool endsBySigterm;             // by the signal, else with status 0
  bool endsAtOnceAtEndOfInput;
};

// Ids this long make every reply long enough that a few dozen fill the
// terminal, with requests that still fit the input pipe.
std::string longId(int n) { return std::to_string(n) + "-" + std::string(600, 'x'); }

std::string longPing(int n) { return Json{{"id", longId(n)}, {"command", "ping"}}.dump(); }

std::string longWindowText(int n) {
  return Json{{"command", "get-window-text"}, {"requestId", longId(n)}}.dump();
}

std::string longStatus(int n) { return Json{{"id", longId(n)}, {"command", "status"}}.dump(); }

void PrintTo(const TerminalProgram& program, std::ostream* out) {
  *out << programCallName(program.name, program.args);
}

const TerminalProgram kTerminalPrograms[] = {
    {"panescribe", {}, longWindowText, true, false},
    {"glintscope", {"--daemon"}, longPing, true, true},
    {"songloom", {}, longStatus, false, false},
};

// Standard output is the slave of a pseudo-terminal (in its cooked mode)
// that belongs to another user, so the program cannot open it again, and
// under a cap of two or three threads the output's own writer is refused
// one (or gets the last): a write to such a terminal may wait however
// little it asks. Nobody reads it until the end has begun, or at all.
class AnotherUsersTerminal : public ::testing::TestWithParam<TerminalProgram> {
 protected:
  static constexpr int kRequests = 60;

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a thread cap that binds needs root to set up";
  }

  // Every request written, and the replies left unread until the terminal
  // takes no more. Nothing when the program's stand-in cannot start under
  // the cap (songloom's music service needs a thread, which a sanitizer's
  // own thread may have taken).
  std::unique_ptr<ProgramSession> startFlooded(int cap) const {
    const TerminalProgram& program = GetParam();
    RunOptions options;
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    options.env["ASAN_OPTIONS"] =
        std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
    options.args = {"--thread-cap", std::to_string(cap), "--stdout-of-another-user",
                    programPath(program.name)};
    options.args.insert(options.args.end(), program.args.begin(), program.args.end());
    options.closeStdin = false;
    options.terminalStdout = true;
    auto session = std::make_unique<ProgramSession>(programPath("kestrune_handed_down"), options);
    std::string requests;
    for (int n = 0; n < kRequests; ++n) requests += program.request(n) + "\n";
    EXPECT_TRUE(session->writeUnlessStalled(requests, std::chrono::seconds(10)));
    std::size_t unread = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int steady = 0; steady < 5;) {
      if (session->exitsWithin(std::chrono::milliseconds(20))) {
        RunResult result = session->wait();
        if (result.out.empty() && result.err.rfind("kestrune-sim: ", 0) == 0) return nullptr;
        ADD_FAILURE() << "ended before its replies filled the terminal: " << result.err;
        return nullptr;
      }
      std::size_t now = session->unreadOutputBytes();
      steady = now == unread && now > 0 ? steady + 1 : 0;
      unread = now;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "its replies never filled the terminal";
        break;
      }
    }
    return session;
  }

  // `run` with the program flooded under each cap.
  void eachCap(const std::string& what, const std::function<void(ProgramSession&)>& run) {
    int ran = 0;
    for (int cap : kCaps) {
      SCOPED_TRACE(what + "a cap of " + std::to_string(cap));
      auto session = startFlooded(cap);
      if (!session) {
        std::printf("the stand-in cannot start under a cap of %d here\n", cap);
        continue;
      }
      run(*session);
      ++ran;
    }
    if (ran == 0) GTEST_SKIP() << "the stand-in cannot start under any of the caps here";
  }

  // Every line whole, and at least one; returns how many there are.
  static std::size_t expectWholeLines(const std::string& out) {
    EXPECT_FALSE(out.empty());
    return expectWholeJsonLines(out);
  }

  void expectEndedBySigterm(const RunResult& result) const {
    EXPECT_FALSE(result.timedOut);
    if (GetParam().endsBySigterm) {
      EXPECT_EQ(result.signal, SIGTERM);
    } else {
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.exitStatus, 0);
    }
    EXPECT_EQ(result.err, "");
  }

  static constexpr int kCaps[] = {2, 3};
  static constexpr auto kPromptly = std::chrono::seconds(10);
};

TEST_P(AnotherUsersTerminal, SigtermEndsItAndTheHostReadsWholeLines) {
  eachCap("", [this](ProgramSession& session) {
    session.kill(SIGTERM);
    RunResult result = session.wait(kPromptly);
    expectEndedBySigterm(result);
    expectWholeLines(result.out);
  });
}

TEST_P(AnotherUsersTerminal, SigtermEndsItThoughTheHostNeverReads) {
  eachCap("", [this](ProgramSession& session) {
    session.kill(SIGTERM);
    EXPECT_TRUE(session.exitsWithin(kPromptly));
    expectEndedBySigterm(session.wait());
  });
}

// A program that ends at once at end of input does so whether the host
// reads or not; one that answers every line first gets every reply to a
// host that reads, without a thread to write them, and then ends.
TEST_P(AnotherUsersTerminal, EndOfInputEndsIt) {
  const bool atOnce = GetParam().endsAtOnceAtEndOfInput;
  for (bool hostReads : {true, false}) {
    if (!hostReads && !atOnce) continue;
    eachCap(hostReads ? "the host reads, " : "nobody reads, ", [&](ProgramSession& session) {
      session.closeStdin();
      if (!hostReads) {
        EXPECT_TRUE(session.exitsWithin(kPromptly));
      }
      RunResult result = session.wait(kPromptly);
      EXPECT_FALSE(result.timedOut);
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.err, "");
      if (!hostReads) return;
      std::size_t lines = expectWholeLines(result.out);
      if (!atOnce) {
        EXPECT_EQ(lines, static_cast<std::size_t>(kRequests));
      }
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, AnotherUsersTerminal, ::testing::ValuesIn(kTerminalPrograms),
                         [](const auto& info) {
                           return programCallName(info.param.name, info.param.args);
                         });

INSTANTIATE_TEST_SUITE_P(Programs, HandedDown, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) {
                           return programCallName(info.param.name, info.param.args);
                         });

}  // namespace
}  // namespace kestrune::testing
