// songloom's limits as the host meets them: a host that writes far ahead
// while a request hangs, a web reply larger than the client takes, and a
// reply that trickles in slower than the request's time-out allows.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/music_service.h"
#include "testing/program_runner.h"

namespace kestrune::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif
// Row 5 of the failure mapping: what a platform failure without a kind of
// its own becomes.
const char* kUnavailable =
    "Apple Music could not complete the request. Check your connection and Apple Music "
    "subscription. If connecting fails, Kestrune MusicKit setup may need attention.";

Json world(Json service) { return Json{{"music", {{"service", std::move(service)}}}}; }

std::string requestLine(const std::string& id, const std::string& command) {
  return Json{{"id", id}, {"command", command}}.dump() + "\n";
}

// {"id":"<id>","command":"status","pad":"aaa…"} and a line feed, `bytes` long.
std::string paddedStatusLine(const std::string& id, std::size_t bytes) {
  std::string head = R"({"id":")" + id + R"(","command":"status","pad":")";
  std::string tail = "\"}\n";
  return head + std::string(bytes - head.size() - tail.size(), 'a') + tail;
}

// Resident memory of a process in KiB, or -1 when /proc cannot tell.
long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = -1;
      status >> kib;
      return kib;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

std::vector<Json> opsNamed(const std::vector<Json>& actions, const std::string& op) {
  std::vector<Json> found;
  for (const auto& a : actions)
    if (a.value("op", "") == op) found.push_back(a);
  return found;
}

// Writes as much of `bytes` from `offset` on as the pipe takes now.
std::size_t writeSome(int fd, const std::string& bytes, std::size_t offset) {
  ssize_t n = ::write(fd, bytes.data() + offset, bytes.size() - offset);
  if (n < 0) {
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
    return 0;
  }
  return static_cast<std::size_t>(n);
}

TEST(ReadAhead, WhileARequestHangsReadingStopsAndAfterwardsEveryLineIsAnsweredInOrder) {
  TestMusicService service;
  service.addRule({{"path", "/v1/me/storefront"}, {"hang", true}});
  // A time-out far beyond the test: the hang ends only when released.
  ProgramSession session(programPath("songloom"),
                         RunOptions{.world = world({{"url", service.url()}, {"timeoutScale", 100}}),
                                    .closeStdin = false});
  ASSERT_TRUE(session.write(requestLine("hang", "connect")));
  ASSERT_TRUE(service.service().waitForRequests(1, std::chrono::seconds(60)));
  long residentBefore = residentKiB(session.pid());

  // 20 MiB of 2 KiB status requests, five times the documented read-ahead.
  constexpr std::size_t kLineBytes = 2048;
  constexpr std::size_t kLines = 20 * kMiB / kLineBytes;
  std::string input;
  input.reserve(kLines * kLineBytes);
  for (std::size_t i = 0; i < kLines; ++i) input += paddedStatusLine(std::to_string(i), kLineBytes);

  int fd = session.stdinFd();
  ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
  // Write until the pipe stays full for two seconds on end: the program has
  // stopped reading. A slow reader only delays that; it cannot fake it.
  std::size_t written = 0;
  while (written < input.size()) {
    std::size_t n = writeSome(fd, input, written);
    written += n;
    if (n > 0) continue;
    pollfd writable{fd, POLLOUT, 0};
    if (::poll(&writable, 1, 2000) == 0) break;
  }
  ASSERT_LT(written, input.size()) << "the program read everything while its request hung";
  // About 4 MiB wait in the program and 64 KiB in the pipe; room is left for
  // the reader's own buffer.
  EXPECT_LT(written, 12 * kMiB);
  long residentBlocked = residentKiB(session.pid());
  if (residentBefore > 0 && residentBlocked > 0) {
    // Under the sanitizers too, what waits costs a few times its size at most.
    EXPECT_LT(residentBlocked - residentBefore, 40 * 1024)
        << "resident KiB before " << residentBefore << ", while blocked " << residentBlocked;
  }
  EXPECT_FALSE(session.readLine(std::chrono::milliseconds(0)));  // nothing answered yet

  service.service().releaseHangs();
  auto hung = session.readJsonLine(std::chrono::seconds(60));
  ASSERT_TRUE(hung);
  EXPECT_EQ((*hung)["id"], "hang");
  EXPECT_EQ((*hung)["code"], "music_unavailable");

  // The rest goes in while the replies come out.
  std::size_t answered = 0;
  auto lastProgress = Clock::now();
  while (answered < kLines) {
    bool progress = false;
    if (written < input.size()) {
      std::size_t n = writeSome(fd, input, written);
      written += n;
      progress = n > 0;
    }
    if (auto line = session.readLine(std::chrono::milliseconds(progress ? 0 : 10))) {
      auto reply = parseJson(*line).value;
      ASSERT_TRUE(reply) << *line;
      ASSERT_EQ((*reply)["id"], std::to_string(answered)) << "replies out of order or lost";
      ASSERT_EQ((*reply)["success"], true) << *line;
      ++answered;
      progress = true;
    }
    if (progress) lastProgress = Clock::now();
    // Only a program that stopped answering altogether gets this far.
    ASSERT_LT(Clock::now() - lastProgress, std::chrono::seconds(60)) << answered << " answered";
  }
  session.closeStdin();
  RunResult result = session.wait(std::chrono::seconds(60));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.outLines().size(), kLines + 1);  // no reply beyond one per line
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(service.received().size(), 1u);
}

std::string paddedStatusLines(std::size_t total, std::size_t lineBytes) {
  std::string input;
  input.reserve(total);
  for (std::size_t i = 0; input.size() + lineBytes <= total; ++i)
    input += paddedStatusLine(std::to_string(i), lineBytes);
  return input;
}

TEST(WriteAhead, AHostThatWritesSixteenMebibytesBeforeReadingGetsEveryReply) {
  ProgramSession session(programPath("songloom"), RunOptions{.closeStdin = false});
  constexpr std::size_t kLineBytes = 512;
  const std::string input = paddedStatusLines(16 * kMiB, kLineBytes);
  ASSERT_TRUE(session.writeUnlessStalled(input, std::chrono::seconds(30)))
      << "songloom stopped reading while its replies waited";
  const std::size_t lines = input.size() / kLineBytes;
  for (std::size_t i = 0; i < lines; ++i) {
    auto line = session.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(line) << i;
    auto reply = parseJson(*line).value;
    ASSERT_TRUE(reply) << *line;
    ASSERT_EQ((*reply)["id"], std::to_string(i)) << "replies out of order or lost";
    ASSERT_EQ((*reply)["success"], true) << *line;
  }
  session.closeStdin();
  RunResult result = session.wait(std::chrono::seconds(60));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.outLines().size(), lines);
  EXPECT_EQ(result.err, "");
}

TEST(WriteAhead, SigtermEndsTheProcessWhileItsOutputGoesUnread) {
  ProgramSession session(programPath("songloom"), RunOptions{.closeStdin = false});
  // Replies to these fill the output pipe several times over.
  ASSERT_TRUE(
      session.writeUnlessStalled(paddedStatusLines(1 * kMiB, 200), std::chrono::seconds(30)));
  // The pipe is full once what waits in it stops growing (how many bytes a
  // full pipe holds depends on how the writes filled its pages).
  auto deadline = Clock::now() + std::chrono::seconds(60);
  auto steadySince = Clock::now();
  std::size_t unread = 0;
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::size_t now = session.unreadOutputBytes();
    if (now != unread) {
      unread = now;
      steadySince = Clock::now();
    } else if (unread >= 16 * 1024 && Clock::now() - steadySince > std::chrono::milliseconds(300)) {
      break;
    }
  }
  ASSERT_GE(unread, 16 * 1024u) << "the output pipe never filled";
  session.kill(SIGTERM);
  EXPECT_TRUE(session.exitsWithin(std::chrono::seconds(10)))
      << "SIGTERM went unhandled while standard output was full";
  RunResult result = session.wait(std::chrono::seconds(10));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.err, "");
}

// The client takes at most 32 MiB of a reply body, whether the length is
// announced or the body comes in chunks.
TEST(BodyCap, ABodyOverTheCapFailsThatRequestAndTheProcessServesOn) {
  struct Case {
    const char* name;
    std::size_t bytes;
    bool chunked;
    bool succeeds;
  };
  const Case cases[] = {
      {"over the cap, with a length", 32 * kMiB + 1, false, false},
      {"over the cap, chunked", 32 * kMiB + 1, true, false},
      {"just under the cap, with a length", 32 * kMiB - 1, false, true},
      {"just under the cap, chunked", 32 * kMiB - 1, true, true},
  };
  TestMusicService service;
  ProgramSession session(programPath("songloom"),
                         RunOptions{.world = world({{"url", service.url()}}), .closeStdin = false});
  int n = 0;
  std::vector<const Case*> run;
  for (const auto& c : cases) {
    // Parsing 32 MiB takes seconds under ThreadSanitizer and touches no
    // thread; the AddressSanitizer run covers the bodies that succeed.
    if (kThreadSanitizer && c.succeeds) continue;
    run.push_back(&c);
  }
  for (const Case* item : run) {
    const Case& c = *item;
    service.service().clearRules();
    service.addRule({{"path", "/v1/me/storefront"},
                     {"body", {{"data", Json::array({{{"id", "us"}, {"type", "storefronts"}}})}}},
                     {"bodyBytes", c.bytes},
                     {"chunked", c.chunked}});
    std::string id = "c" + std::to_string(++n);
    ASSERT_TRUE(session.write(requestLine(id, "connect")));
    auto reply = session.readJsonLine(std::chrono::seconds(120));
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ((*reply)["id"], id) << c.name;
    EXPECT_EQ((*reply)["success"], c.succeeds) << c.name << " " << reply->dump();
    if (!c.succeeds) {
      EXPECT_EQ((*reply)["code"], "music_unavailable") << c.name;
      EXPECT_EQ((*reply)["error"], kUnavailable) << c.name;
    }
    ASSERT_TRUE(session.write(requestLine("s" + std::to_string(n), "status")));
    auto next = session.readJsonLine(std::chrono::seconds(60));
    ASSERT_TRUE(next) << c.name;
    EXPECT_EQ((*next)["success"], true) << c.name;
  }
  session.closeStdin();
  RunResult result = session.wait(std::chrono::seconds(60));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(service.received().size(), run.size());
  auto requests = opsNamed(result.actions, "web-request");
  ASSERT_EQ(requests.size(), run.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].contains("error"), !run[i]->succeeds) << run[i]->name;
    EXPECT_EQ(requests[i].contains("status"), run[i]->succeeds) << run[i]->name;
  }
}

TEST(SlowDrip, ADripOutlastingTheTimeOutFailsLikeAHangAtTheScaledTimeOut) {
  TestMusicService service;
  // 1 MiB at 20 bytes a second would take half a day; each byte comes well
  // inside any idle limit, so only the request's total time-out ends it.
  service.addRule({{"path", "/v1/me/storefront"},
                   {"nth", {1}},
                   {"bodyBytes", 1 * kMiB},
                   {"dripBytesPerSec", 20}});
  service.addRule({{"path", "/v1/me/storefront"}, {"nth", {2}}, {"hang", true}});
  // 30 s scaled by 0.01.
  ProgramSession session(
      programPath("songloom"),
      RunOptions{.world = world({{"url", service.url()}, {"timeoutScale", 0.01}}),
                 .closeStdin = false});
  auto began = Clock::now();
  ASSERT_TRUE(session.write(requestLine("drip", "connect")));
  auto dripped = session.readJsonLine(std::chrono::seconds(60));
  std::chrono::duration<double> waited = Clock::now() - began;
  ASSERT_TRUE(session.write(requestLine("hang", "connect")));
  auto hung = session.readJsonLine(std::chrono::seconds(60));
  ASSERT_TRUE(dripped);
  ASSERT_TRUE(hung);
  EXPECT_EQ((*dripped)["id"], "drip");
  EXPECT_EQ((*dripped)["code"], "music_unavailable");
  EXPECT_EQ((*dripped)["error"], kUnavailable);
  EXPECT_EQ((*hung)["id"], "hang");
  EXPECT_EQ((*dripped)["code"], (*hung)["code"]);
  EXPECT_EQ((*dripped)["error"], (*hung)["error"]);
  // Not failed early for some other reason: the time-out ran its course.
  EXPECT_GE(waited.count(), 0.3);
  session.closeStdin();
  RunResult result = session.wait(std::chrono::seconds(60));
  EXPECT_EQ(result.exitStatus, 0);
  service.service().releaseHangs();
  EXPECT_EQ(service.received().size(), 2u);
  auto requests = opsNamed(result.actions, "web-request");
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request["timeout"], 30);  // as the program asked, unscaled
    EXPECT_TRUE(request.contains("error"));
  }
}

}  // namespace
}  // namespace kestrune::testing
