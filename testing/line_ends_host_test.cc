// The long-lived programs (songloom, panescribe, glintscope's daemon) end on
// a whole line: whenever they end, by SIGTERM or at end of input, and however
// slowly the host reads, on pipes, sockets and terminals, every line the host
// finds in its end of standard output is a whole JSON object. A line the
// program had begun to write is finished first; lines it had not begun are
// dropped. A host that never reads again holds neither end for long.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/desktop_world.h"
#include "testing/program_runner.h"
#include "testing/whole_lines.h"

namespace kestrune::testing {
namespace {

struct Program {
  const char* name;
  std::vector<std::string> args;
  std::string (*request)(int n);  // one request line (without "\n") with a reply
  int requests;                   // replies enough to fill a pipe many times over
  Json (*world)();                // or null, for the built-in world
  bool endsBySigterm;             // SIGTERM ends it by the signal, not with status 0
  bool answersEveryLine;          // end of input waits for every reply
};

std::string statusRequest(int n) {
  return R"({"id":")" + std::to_string(n) + R"(","command":"status"})";
}

std::string pingRequest(int n) {
  return R"({"id":")" + std::to_string(n) + R"(","command":"ping"})";
}

std::string windowTextRequest(int n) {
  return R"({"command":"get-window-text","requestId":")" + std::to_string(n) + R"("})";
}

// A window whose text makes each reply several times PIPE_BUF long, with
// characters that the reply has to escape.
Json longTextWorld() {
  DesktopWorld world;
  world.app(31, "Notes", "com.apple.Notes");
  Json children = Json::array();
  for (int i = 0; i < 60; ++i) {
    children.push_back(staticText("line " + std::to_string(i) + " \"quoted\"\t" +
                                  std::string(150, static_cast<char>('a' + i % 26))));
  }
  world.window(31, "win", "Long", frame(0, 0, 800, 600), children);
  world.activate(31);
  return world.build();
}

const Program kPrograms[] = {
    {"songloom", {}, statusRequest, 12000, nullptr, false, true},
    {"panescribe", {}, windowTextRequest, 120, longTextWorld, true, true},
    {"glintscope", {"--daemon"}, pingRequest, 12000, nullptr, true, false},
};

// What standard input and output are: a terminal is standard output only
// (a pseudo-terminal's slave, in its cooked mode), with a pipe for input.
enum class Streams { pipes, sockets, terminal };

const char* streamsName(Streams streams) {
  switch (streams) {
    case Streams::pipes:
      return "pipes";
    case Streams::sockets:
      return "sockets";
    case Streams::terminal:
      return "terminal";
  }
  return "";
}

struct Case {
  Program program;
  Streams streams;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.program.name << " on " << streamsName(c.streams);
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const Program& program : kPrograms) {
    for (Streams streams : {Streams::pipes, Streams::sockets, Streams::terminal}) {
      all.push_back({program, streams});
    }
  }
  return all;
}

class LineEnds : public ::testing::TestWithParam<Case> {
 protected:
  std::unique_ptr<ProgramSession> start() const {
    const Program& program = GetParam().program;
    RunOptions options;
    options.args = program.args;
    if (program.world != nullptr) options.world = program.world();
    options.closeStdin = false;
    options.socketStreams = GetParam().streams == Streams::sockets;
    options.terminalStdout = GetParam().streams == Streams::terminal;
    return std::make_unique<ProgramSession>(testing::programPath(program.name), options);
  }

  // A program with every request written and its output left unread until
  // the host's end holds all it can (the program is then in the middle of
  // writing, or waiting to).
  std::unique_ptr<ProgramSession> startFlooded() const {
    const Program& program = GetParam().program;
    auto session = start();
    // The program reads all of it ahead of its replies, whatever they do.
    std::string requests;
    for (int n = 0; n < program.requests; ++n) requests += program.request(n) + "\n";
    EXPECT_TRUE(session->write(requests));
    std::size_t unread = 0;
    for (int steady = 0; steady < 3;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::size_t now = session->unreadOutputBytes();
      steady = now == unread && now > 0 ? steady + 1 : 0;
      unread = now;
    }
    return session;
  }

  // A program whose host writes requests a few at a time, with pauses, and
  // never reads: each reply is written as soon as it is made, until the
  // host's end takes no more. `sent` counts the requests written, which stop
  // once the program has read nothing for seconds.
  std::unique_ptr<ProgramSession> startTrickled(int& sent) const {
    const Program& program = GetParam().program;
    auto session = start();
    for (sent = 0; sent < program.requests; ++sent) {
      if (!session->writeUnlessStalled(program.request(sent) + "\n", std::chrono::seconds(5))) {
        break;
      }
      if (sent % 8 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return session;
  }

  // The host reading slowly: small reads at random, with pauses.
  static void readSlowly(ProgramSession& session, std::mt19937& random, int reads) {
    for (int i = 0; i < reads; ++i) {
      session.readSome(std::uniform_int_distribution<std::size_t>(1, 6000)(random),
                       std::chrono::milliseconds(200));
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random)));
    }
  }

  // Every line whole; returns how many there are.
  std::size_t expectWholeLines(const std::string& out) const { return expectWholeJsonLines(out); }

  void expectEndedBySigterm(const RunResult& result) {
    EXPECT_FALSE(result.timedOut);
    if (GetParam().program.endsBySigterm) {
      EXPECT_EQ(result.signal, SIGTERM);
    } else {
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.exitStatus, 0);
    }
    EXPECT_EQ(result.err, "");
  }
};

TEST_P(LineEnds, SigtermWhileTheHostReadsSlowly) {
  for (unsigned trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE(trial);
    std::mt19937 random(trial);
    auto session = startFlooded();
    readSlowly(*session, random, std::uniform_int_distribution<int>(0, 30)(random));
    session->kill(SIGTERM);
    readSlowly(*session, random, 20);
    RunResult result = session->wait(std::chrono::seconds(60));
    expectEndedBySigterm(result);
    expectWholeLines(result.out);
  }
}

TEST_P(LineEnds, EndOfInputWhileTheHostReadsSlowly) {
  const Program& program = GetParam().program;
  for (unsigned trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE(trial);
    std::mt19937 random(100 + trial);
    auto session = startFlooded();
    readSlowly(*session, random, std::uniform_int_distribution<int>(0, 30)(random));
    session->closeStdin();
    RunResult result = session->wait(std::chrono::seconds(60));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 0);
    std::size_t lines = expectWholeLines(result.out);
    if (program.answersEveryLine) {
      EXPECT_EQ(lines, static_cast<std::size_t>(program.requests));
    }
  }
}

// The line being written is finished only while the host takes it: one that
// never reads again holds the end for a moment, not for ever. Also when each
// reply was written as it came (trickled), so that the host's end filled up
// under the program's run loop rather than under its writer.
TEST_P(LineEnds, AHostThatNeverReadsAgainCannotHoldTheEnd) {
  for (bool trickled : {false, true}) {
    SCOPED_TRACE(trickled ? "trickled" : "flooded");
    int sent = 0;
    auto session = trickled ? startTrickled(sent) : startFlooded();
    session->kill(SIGTERM);
    EXPECT_TRUE(session->exitsWithin(std::chrono::seconds(30)));
    expectEndedBySigterm(session->wait());
  }
}

// Nor the end of input: a program that ends at once at end of input does so
// without the host reading (and gives up the line it was writing); one that
// answers every line waits for the host to take its replies, and ends once
// it has.
TEST_P(LineEnds, AHostThatNeverReadsCannotHoldTheEndOfInput) {
  const Program& program = GetParam().program;
  for (bool trickled : {false, true}) {
    SCOPED_TRACE(trickled ? "trickled" : "flooded");
    int sent = program.requests;
    auto session = trickled ? startTrickled(sent) : startFlooded();
    // Every request reaches a program that goes on reading.
    EXPECT_EQ(sent, program.requests);
    session->closeStdin();
    if (program.answersEveryLine) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // it sees the end meanwhile
    } else {
      EXPECT_TRUE(session->exitsWithin(std::chrono::seconds(30)));
    }
    RunResult result = session->wait(std::chrono::seconds(60));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    if (program.answersEveryLine) {
      EXPECT_EQ(expectWholeLines(result.out), static_cast<std::size_t>(sent));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, LineEnds, ::testing::ValuesIn(cases()), [](const auto& info) {
  return programCallName(info.param.program.name, info.param.program.args) + "_" +
         streamsName(info.param.streams);
});

}  // namespace
}  // namespace kestrune::testing
