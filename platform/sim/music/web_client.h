// The stand-in's HTTP client: libcurl's multi handle, driven through its
// socket interface. A request is started on the thread that sends it, so it
// is on the wire without waiting for another thread to wake; one thread of
// the client's own waits for the sockets and time-outs and finishes the
// transfers. Each request has a total time-out, follows no redirect, speaks
// only http and https, and stops reading a body past a size cap.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
  explicit WebClient(std::size_t maxBodyBytes = 32 * 1024 * 1024);
  ~WebClient();  // fails every request still in flight, then joins
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  // Safe from any thread. `done` runs once on the client's thread (at once
  // on the caller's when the client is stopping).
  void send(HttpRequest request, std::function<void(HttpResult)> done);

  struct Transfer;
  using Clock = std::chrono::steady_clock;

  // libcurl's callbacks, run inside multi calls, under the lock.
  void watchSocket(int socket, int what, bool watched);
  void setDeadline(long milliseconds);

 private:
  using Finished = std::vector<std::pair<Transfer*, HttpResult>>;

  void serve();
  // Takes the transfers libcurl has finished, under the lock.
  void collectFinished();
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
  std::thread thread_;
};

}  // namespace kestrune::sim
