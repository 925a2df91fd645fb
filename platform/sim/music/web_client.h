// The stand-in's HTTP client: libcurl's multi handle, driven through its
// socket interface. A request is started on the thread that sends it, so it
// is on the wire without waiting for another thread to wake. Where the main
// thread can watch a descriptor, the main thread also reads the answers and
// finishes the transfers, so an answer reaches a program's main loop with no
// hand-off between threads; elsewhere one thread of the client's own waits
// for the sockets and time-outs. Each request has a total time-out, follows
// no redirect, speaks only http and https, and stops reading a body past a
// size cap.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kestrune/platform/dispatcher.h"

namespace kestrune::sim {

struct HttpRequest {
  std::string url;
  std::string method;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
  double timeoutSeconds = 30;
};

struct HttpResult {
  bool ok = false;  // a response was read in full
  int status = 0;
  std::string body;
  std::string error;  // when !ok: what went wrong (no header values in it)
};

class WebClient {
 public:
  static constexpr std::size_t kDefaultMaxBody = 32 * 1024 * 1024;

  // With a main thread that can watch descriptors, make and destroy the
  // client on that thread. Without one a thread of the client's own waits;
  // a system that refuses it gets a std::runtime_error.
  explicit WebClient(platform::MainDispatcher* mainThread = nullptr,
                     std::size_t maxBodyBytes = kDefaultMaxBody);
  ~WebClient();  // fails every request still in flight
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  // Safe from any thread. `done` runs once: on the main thread when it
  // drives the client, else on the client's thread; never from within send,
  // except at once on the caller's thread when the client is stopping.
  void send(HttpRequest request, std::function<void(HttpResult)> done);
  // Whether the main thread drives the client, with no thread of its own.
  bool onMainThread() const { return watch_ != nullptr; }

  struct Transfer;
  using Clock = std::chrono::steady_clock;

  // libcurl's callbacks, run inside multi calls, under the lock.
  void watchSocket(int socket, int what, bool watched);
  void setDeadline(long milliseconds);

 private:
  using Finished = std::vector<std::pair<Transfer*, HttpResult>>;

  void serve();
  // Waits at most `timeout` ms for the sockets, acts on what is ready and on
  // a passed deadline, and returns what that finished.
  Finished step(int timeout);
  // Acts on a deadline that has passed, under the lock.
  void heedPassedDeadline();
  // Main-thread driving: the deadline's wait, armed for the earliest one.
  void armDeadline();
  void onDeadline(std::uint64_t generation);
  // Takes the transfers libcurl has finished, under the lock.
  void collectFinished();
  Finished failAll(const char* error);
  // Whether the client's thread must wake to heed the current deadline.
  bool deadlineBeforeWait() const;
  void wake();
  void* easyHandle();
  static void complete(Finished finished);

  std::size_t maxBody_;
  void* multi_ = nullptr;
  int epoll_ = -1;
  int wake_ = -1;  // an eventfd the client's thread also waits for
  std::mutex mutex_;
  std::map<void*, Transfer*> active_;
  std::vector<void*> idle_;  // easy handles kept for reuse
  Finished finished_;
  std::optional<Clock::time_point> deadline_;
  // When the client's thread wakes by itself; min() while it is awake.
  Clock::time_point waitingUntil_ = Clock::time_point::min();
  bool stopping_ = false;
  platform::MainDispatcher* mainThread_ = nullptr;
  std::unique_ptr<platform::ReadableWatch> watch_;
  std::optional<platform::MainDispatcher::TaskId> deadlineTask_;
  Clock::time_point deadlineTaskAt_;
  std::uint64_t deadlineGeneration_ = 0;
  bool starting_ = false;  // within send's multi calls: the deadline is armed after them
  std::thread thread_;
};

}  // namespace kestrune::sim
