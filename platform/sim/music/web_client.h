// The stand-in's HTTP client: libcurl on one thread driving a multi handle.
// Each request has a total time-out, follows no redirect, speaks only http
// and https, and stops reading a body past a size cap.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
  bool ok = false;    // a response was read in full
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

  // `done` runs once on the client's thread.
  void send(HttpRequest request, std::function<void(HttpResult)> done);

  struct Transfer;

 private:
  void serve();

  std::size_t maxBody_;
  void* multi_ = nullptr;
  std::mutex mutex_;
  std::deque<Transfer*> incoming_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kestrune::sim
