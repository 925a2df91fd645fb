// songloom's standard input as careless hosts hand it over: descriptors that
// cannot be read, files, and an input the parent shares and reads as well.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/music_service.h"
#include "testing/program_runner.h"
#include "testing/temp_dir.h"

namespace kestrune::testing {
namespace {

std::string request(const std::string& id, const std::string& command, Json args = Json::object()) {
  return Json{{"id", id}, {"command", command}, {"args", std::move(args)}}.dump() + "\n";
}

const char* kStatusReply =
    R"({"success":true,"result":{"authorized":true,"authorization":"authorized"}})";

std::string statusReply(const std::string& id) {
  return R"({"id":")" + id + R"(",)" + std::string(kStatusReply).substr(1);
}

bool nonBlocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

int stops(const std::vector<Json>& actions) {
  int count = 0;
  for (const auto& action : actions) count += action.value("op", "") == "player-stop";
  return count;
}

bool writeAll(int fd, const std::string& bytes) {
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// A descriptor no read can ever take anything from ends songloom's input as
// a read error would, at once, whoever else holds the object open (here the
// test keeps the read end of each pipe); files and /dev/null are read as
// they are, through the host's own offset.
TEST(SongloomStandardInput, WhatCannotBeReadEndsTheInputAtOnceAndFilesAreRead) {
  TempDir dir;
  const std::string requests = dir.path() + "/requests.jsonl";
  std::ofstream(requests) << request("a", "status") << R"({"id":"b","command":"status"})";
  const std::string socketPath = dir.path() + "/listening.sock";
  struct Case {
    const char* name;
    std::function<int(std::vector<int>& keep)> open;  // songloom's input
    std::vector<std::string> replies;
  };
  const Case cases[] = {
      {"the write end of a pipe",
       [](std::vector<int>& keep) {
         int ends[2];
         EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
         keep.push_back(ends[0]);
         return ends[1];
       },
       {}},
      {"a FIFO opened for writing only",
       [&](std::vector<int>& keep) {
         std::string path = dir.path() + "/fifo";
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         keep.push_back(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
         return ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
       },
       {}},
      {"a file opened for writing only",
       [&](std::vector<int>&) { return ::open(requests.c_str(), O_WRONLY | O_CLOEXEC); },
       {}},
      {"a listening socket",
       [&](std::vector<int>&) {
         int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
         EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         EXPECT_EQ(::listen(fd, 1), 0);
         return fd;
       },
       {}},
      {"a directory",
       [&](std::vector<int>&) { return ::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC); },
       {}},
      {"/dev/null",
       [](std::vector<int>&) { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); },
       {}},
      {"a regular file",
       [&](std::vector<int>&) { return ::open(requests.c_str(), O_RDONLY | O_CLOEXEC); },
       {statusReply("a"), statusReply("b")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> keep;
    int input = c.open(keep);
    ASSERT_GE(input, 0);
    ProgramSession session(programPath("songloom"), RunOptions{.sharedStdin = input});
    bool ended = session.exitsWithin(std::chrono::seconds(10));
    if (!ended) session.kill(SIGKILL);
    RunResult result = session.wait();
    EXPECT_TRUE(ended);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.outLines(), c.replies);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(stops(result.actions), 1) << "playback stops at the end";
    if (!c.replies.empty()) {
      // Read through the host's offset, which the host sees at the end.
      struct stat status {};
      ASSERT_EQ(::fstat(input, &status), 0);
      EXPECT_EQ(::lseek(input, 0, SEEK_CUR), status.st_size);
    }
    ::close(input);
    for (int fd : keep) ::close(fd);
  }
}

// songloom's input and the ends the test holds: the host's, where it writes,
// and the parent's, where it reads the same input too without changing its
// mode (an open file of its own, or recv without waiting on a socket).
struct SharedInput {
  int songloom = -1;
  int host = -1;
  int parent = -1;
  bool socket = false;
  ~SharedInput() {
    for (int fd : {songloom, host, parent})
      if (fd >= 0) ::close(fd);
  }
  bool steal() {
    char byte;
    if (socket) return ::recv(songloom, &byte, 1, MSG_DONTWAIT) == 1;
    return ::read(parent, &byte, 1) == 1;
  }
};

// While it lives, this thread's sleeps of a few microseconds last that long
// (the default slack is 50 µs).
class FineSleeps {
 public:
  FineSleeps() : slack_(::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL)) {
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  }
  ~FineSleeps() { ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack_), 0UL, 0UL, 0UL); }
  FineSleeps(const FineSleeps&) = delete;
  FineSleeps& operator=(const FineSleeps&) = delete;

 private:
  int slack_;
};

int openOwn(int fd) {
  return ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(),
                O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// A parent that shares songloom's input and reads it too may take the bytes
// at any moment after they arrive, also between songloom finding them and
// reading them. songloom's loop never waits for more input then: in each
// round the parent takes a byte, or tries to, while a web request is in
// flight, and the request is answered without any more input. The parent's
// pause before it reads follows the moment songloom takes the byte (longer
// after each byte it took, shorter after each it missed), so that many
// rounds fall close to that moment.
TEST(SongloomStandardInput, AParentThatReadsTheSharedInputTooHoldsNothingUp) {
  constexpr int kRounds = 150;
  struct Case {
    const char* name;
    std::function<void(SharedInput&)> open;
  };
  const Case cases[] = {
      {"a pipe",
       [](SharedInput& input) {
         int ends[2];
         ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
         input.songloom = ends[0];
         input.host = ends[1];
         input.parent = openOwn(ends[0]);
       }},
      {"a socket",
       [](SharedInput& input) {
         int ends[2];
         ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
         input.songloom = ends[0];
         input.host = ends[1];
         input.socket = true;
       }},
      {"a terminal",
       [](SharedInput& input) {
         input.host = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
         ASSERT_GE(input.host, 0);
         ASSERT_EQ(::grantpt(input.host), 0);
         ASSERT_EQ(::unlockpt(input.host), 0);
         input.songloom = ::open(::ptsname(input.host), O_RDWR | O_NOCTTY | O_CLOEXEC);
         ASSERT_GE(input.songloom, 0);
         termios mode{};
         ASSERT_EQ(::tcgetattr(input.songloom, &mode), 0);
         ::cfmakeraw(&mode);  // bytes as written, no echo
         ASSERT_EQ(::tcsetattr(input.songloom, TCSANOW, &mode), 0);
         input.parent = openOwn(input.songloom);
       }},
  };
  Json music = Json::parse(R"({"library":{"songs":[{"id":"i.1","name":"One","artist":"A"}]}})");
  FineSleeps fineSleeps;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SharedInput input;
    c.open(input);
    ASSERT_TRUE(input.socket || input.parent >= 0);
    TestMusicService service(music);
    service.addRule({{"path", "/v1/me/library/songs"}, {"delay", 0.004}});
    Json world = music;
    world["service"] = {{"url", service.url()}};
    ProgramSession session(programPath("songloom"), RunOptions{.world = Json{{"music", world}},
                                                               .sharedStdin = input.songloom});
    std::chrono::microseconds pause(20);
    int taken = 0;
    for (int round = 0; round < kRounds; ++round) {
      std::string id = "r" + std::to_string(round);
      std::size_t asked = service.received().size() + 1;
      ASSERT_TRUE(writeAll(input.host, request(id, "library", {{"kind", "song"}, {"limit", 1}})));
      // songloom has taken the whole line and watches its input again.
      ASSERT_TRUE(service.service().waitForRequests(asked, std::chrono::seconds(10)))
          << "round " << round;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // A blank: at the start of the next line, songloom ignores it.
      ASSERT_TRUE(writeAll(input.host, " "));
      std::this_thread::sleep_for(pause);
      bool took = input.steal();
      taken += took;
      pause = took ? pause + std::chrono::microseconds(2)
                   : std::max(pause - std::chrono::microseconds(2), std::chrono::microseconds(0));
      auto reply = session.readJsonLine(std::chrono::seconds(10));
      ASSERT_TRUE(reply) << "round " << round << ": no reply without more input";
      EXPECT_EQ((*reply)["id"], id);
      EXPECT_EQ((*reply)["success"], true) << reply->dump();
    }
    EXPECT_GT(taken, 0) << "the parent never took a byte";
    ASSERT_TRUE(writeAll(input.host, request("after", "status")));
    EXPECT_EQ(session.readLine(), statusReply("after"));
    EXPECT_FALSE(nonBlocking(input.songloom));
    session.kill(SIGTERM);
    RunResult result = session.wait();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.outLines().size(), kRounds + 1u) << "one reply a request, nothing torn";
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(nonBlocking(input.songloom));
  }
}

}  // namespace
}  // namespace kestrune::testing
