// The long-lived programs on terminals as hosts hand them over: a
// descriptor the host opened through /dev/tty in its own session, given to
// a program that runs in another session with a terminal of its own (the
// program reads and writes the host's terminal, and leaves its own alone),
// and the programs on a raw terminal whose reads return at once when nothing
// is there (MIN=0 TIME=0), which is not the end of their input. Neither
// makes a program busy while it waits.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "testing/program_runner.h"

namespace kestrune::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A pseudo-terminal in raw mode (bytes as written, no echo) whose reads
// wait for at least `min` bytes, without a timer; the test writes and reads
// its master side, and keeps its terminal side open so that it keeps its
// mode.
class Terminal {
 public:
  Terminal() = default;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() {
    hangUp();
    if (slave_ >= 0) ::close(slave_);
  }

  bool open(cc_t min) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[64];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
      return false;
    }
    path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (slave_ < 0 || ::tcgetattr(slave_, &mode) != 0) return false;
    ::cfmakeraw(&mode);
    mode.c_cc[VMIN] = min;
    mode.c_cc[VTIME] = 0;
    return ::tcsetattr(slave_, TCSANOW, &mode) == 0;
  }

  const std::string& path() const { return path_; }
  int slave() const { return slave_; }

  // What is typed at the terminal.
  bool type(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      pollfd room{master_, POLLOUT, 0};
      if (::poll(&room, 1, 10000) <= 0) return false;
    }
    return true;
  }

  // The next line the terminal shows (without "\n"), or nothing before the
  // deadline.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
      std::size_t newline = shown_.find('\n');
      if (newline != std::string::npos) {
        std::string line = shown_.substr(0, newline);
        shown_.erase(0, newline + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd ready{master_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
        return std::nullopt;
      }
      if (!takeShown()) return std::nullopt;
    }
  }

  // Everything the terminal shows that has not been read.
  std::string unread() {
    while (takeShown()) {
    }
    return std::exchange(shown_, std::string());
  }

  // The terminal goes away: its other side sees a hang-up.
  void hangUp() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  bool takeShown() {
    char buffer[4096];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    shown_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::string shown_;
};

// The processor time `pid` has used, its threads' user and system time.
std::chrono::milliseconds processorTime(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(file, line);
  // The fields after the command's name, which may hold spaces: state is the
  // third field, user and system time the fourteenth and fifteenth.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string skipped;
  for (int field = 3; field < 14; ++field) fields >> skipped;
  long long user = 0;
  long long system = 0;
  fields >> user >> system;
  return std::chrono::milliseconds((user + system) * 1000 / ::sysconf(_SC_CLK_TCK));
}

// A program waiting for input uses next to no processor time; one that
// polls again and again without reading anything uses all of it.
void expectIdleWhileWaiting(pid_t pid) {
  constexpr auto kWatched = std::chrono::seconds(2);
  auto before = processorTime(pid);
  std::this_thread::sleep_for(kWatched);
  auto used = processorTime(pid) - before;
  EXPECT_LT(used, std::chrono::duration_cast<std::chrono::milliseconds>(kWatched) / 10)
      << "busy while waiting for input: " << used.count() << " ms of processor time in "
      << std::chrono::duration_cast<std::chrono::milliseconds>(kWatched).count() << " ms";
}

struct Program {
  const char* name;
  std::vector<std::string> args;
  const char* idKey;  // of a request and its reply
  std::string (*request)(const std::string& id);
};

std::string statusRequest(const std::string& id) {
  return Json{{"id", id}, {"command", "status"}}.dump();
}

std::string pingRequest(const std::string& id) {
  return Json{{"id", id}, {"command", "ping"}}.dump();
}

std::string windowTextRequest(const std::string& id) {
  return Json{{"command", "get-window-text"}, {"requestId", id}}.dump();
}

const Program kSongloom{"songloom", {}, "id", statusRequest};
const Program kPanescribe{"panescribe", {}, "requestId", windowTextRequest};
const Program kGlintscope{"glintscope", {"--daemon"}, "id", pingRequest};

// Whether the line with `id` comes (lines without it, such as glintscope's
// events, are passed over); every line must be a JSON object.
bool replied(Terminal& terminal, const Program& program, const std::string& id) {
  for (;;) {
    std::optional<std::string> line = terminal.readLine(std::chrono::seconds(20));
    if (!line) return false;
    JsonParseResult parsed = parseJsonObject(*line);
    EXPECT_TRUE(parsed.value) << "not a JSON object: " << *line;
    if (parsed.value && parsed.value->value(program.idKey, "") == id) return true;
  }
}

struct HandedDownCase {
  Program program;
  cc_t min;  // the host's terminal's
};

void PrintTo(const HandedDownCase& c, std::ostream* out) {
  *out << programCallName(c.program.name, c.program.args) << " on min " << int{c.min};
}

class HandedDownTerminal : public ::testing::TestWithParam<HandedDownCase> {};

// The host opens /dev/tty in its session and hands the descriptor to the
// program, which runs in a session of its own on another terminal (the
// shell's `exec 3</dev/tty; script -c 'program <&3 >&3'`). Requests typed at
// the host's terminal are answered there, the program's own terminal shows
// nothing, and the hang-up of the host's terminal ends the program's input.
TEST_P(HandedDownTerminal, TheProgramServesTheHostsTerminalAndNoOther) {
  const Program& program = GetParam().program;
  Terminal host;
  Terminal own;
  ASSERT_TRUE(host.open(GetParam().min));
  ASSERT_TRUE(own.open(1));
  RunOptions options;
  options.args = {host.path(), own.path(), programPath(program.name)};
  options.args.insert(options.args.end(), program.args.begin(), program.args.end());
  ProgramSession session(programPath("kestrune_other_session"), options);
  std::optional<std::string> pid = session.readLine(std::chrono::seconds(10));
  ASSERT_TRUE(pid) << session.wait().err;

  for (const char* id : {"1", "2", "3"}) {
    ASSERT_TRUE(host.type(program.request(id) + "\n"));
    bool answered = replied(host, program, id);
    EXPECT_TRUE(answered) << "no reply on the host's terminal to request " << id
                          << "; the program's own terminal shows: " << own.unread().substr(0, 300);
    if (!answered) break;
  }
  // Also when it has not read what was typed.
  if (std::string(program.name) == "songloom") expectIdleWhileWaiting(std::stoi(*pid));
  EXPECT_EQ(own.unread(), "") << "the program's own terminal is not the host's";

  host.hangUp();
  RunResult result = session.wait(std::chrono::seconds(60));
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, HandedDownTerminal,
    ::testing::Values(HandedDownCase{kSongloom, 1}, HandedDownCase{kSongloom, 0},
                      HandedDownCase{kPanescribe, 1}, HandedDownCase{kPanescribe, 0},
                      HandedDownCase{kGlintscope, 1}, HandedDownCase{kGlintscope, 0}),
    [](const auto& info) {
      return programCallName(info.param.program.name, info.param.program.args) + "_min" +
             std::to_string(int{info.param.min});
    });

// With MIN=0 and no timer a read of the terminal returns at once, with
// nothing, whenever nothing has been typed: that is not the end of input,
// which comes only when the terminal hangs up. Each request typed is
// answered, and songloom is not busy between them.
TEST(RawTerminal, SongloomAnswersEveryRequestOnATerminalThatNeverWaitsAndEndsAtItsHangUp) {
  Terminal terminal;
  ASSERT_TRUE(terminal.open(0));
  ProgramSession session(programPath("songloom"), RunOptions{.sharedStdin = terminal.slave()});
  for (const char* id : {"1", "2", "3"}) {
    ASSERT_TRUE(terminal.type(statusRequest(id) + "\n"));
    std::optional<Json> reply = session.readJsonLine(std::chrono::seconds(20));
    ASSERT_TRUE(reply) << "request " << id << " got no reply";
    EXPECT_EQ(reply->value("id", ""), id);
    EXPECT_EQ((*reply)["success"], true) << reply->dump();
  }
  EXPECT_FALSE(session.exitsWithin(std::chrono::milliseconds(500))) << "it ended before its input";
  expectIdleWhileWaiting(session.pid());

  terminal.hangUp();
  RunResult result = session.wait(std::chrono::seconds(60));
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.outLines().size(), 3u);
}

void PrintTo(const Program& program, std::ostream* out) {
  *out << programCallName(program.name, program.args);
}

class RawTerminal : public ::testing::TestWithParam<Program> {};

// The same for the programs whose own thread reads the requests: an empty
// read on that terminal neither ends them nor makes that thread busy.
TEST_P(RawTerminal, TheProgramAnswersEveryRequestOnATerminalThatNeverWaitsAndEndsAtItsHangUp) {
  const Program& program = GetParam();
  Terminal terminal;
  ASSERT_TRUE(terminal.open(0));
  RunOptions options;
  options.args = program.args;
  options.sharedStdin = terminal.slave();
  ProgramSession session(programPath(program.name), options);
  for (const char* id : {"1", "2", "3"}) {
    ASSERT_TRUE(terminal.type(program.request(id) + "\n"));
    // Lines without the id (glintscope's events) are passed over.
    std::optional<Json> reply;
    do {
      reply = session.readJsonLine(std::chrono::seconds(20));
    } while (reply && !reply->contains(program.idKey));
    if (!reply && session.exitsWithin(std::chrono::milliseconds(0))) {
      RunResult ended = session.wait();
      FAIL() << "request " << id << " got no reply: the program ended, status " << ended.exitStatus
             << ", stderr: " << ended.err;
    }
    ASSERT_TRUE(reply) << "request " << id << " got no reply";
    EXPECT_EQ(reply->value(program.idKey, ""), id) << reply->dump();
  }
  EXPECT_FALSE(session.exitsWithin(std::chrono::milliseconds(500))) << "it ended before its input";
  expectIdleWhileWaiting(session.pid());

  terminal.hangUp();
  RunResult result = session.wait(std::chrono::seconds(60));
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(ThreadReaders, RawTerminal, ::testing::Values(kPanescribe, kGlintscope),
                         [](const auto& info) {
                           return programCallName(info.param.name, info.param.args);
                         });

}  // namespace
}  // namespace kestrune::testing
