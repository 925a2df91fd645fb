#include "platform/sim/music/web_client.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "platform/sim/music/curl_library.h"

namespace kestrune::sim {

struct WebClient::Transfer {
  HttpRequest request;
  std::function<void(HttpResult)> done;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  std::size_t maxBody = 0;
  bool overCap = false;

  ~Transfer() {
    if (headers) curlLibrary().slistFreeAll(headers);
  }
};

namespace {

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<WebClient::Transfer*>(user);
  std::size_t n = size * count;
  if (transfer->body.size() + n > transfer->maxBody) {
    transfer->overCap = true;
    return 0;  // aborts the transfer
  }
  transfer->body.append(data, n);
  return n;
}

int onSocket(CURL*, curl_socket_t socket, int what, void* client, void* watched) {
  static_cast<WebClient*>(client)->watchSocket(socket, what, watched != nullptr);
  return 0;
}

int onTimer(CURLM*, long milliseconds, void* client) {
  static_cast<WebClient*>(client)->setDeadline(milliseconds);
  return 0;
}

// The longest the client's thread sleeps without a reason to wake: a send
// wakes it only for a deadline earlier than this.
constexpr auto kLongestWait = std::chrono::seconds(1);

// How many times in a row a passed deadline is acted on before the client
// waits again, so that libcurl asking for ever cannot hold the thread.
constexpr int kActRounds = 3;

void configure(WebClient::Transfer& t) {
  const CurlLibrary& curl = curlLibrary();
  CURL* easy = t.easy;
  const HttpRequest& r = t.request;
  curl.easySetopt(easy, CURLOPT_URL, r.url.c_str());
  curl.easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl.easySetopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl.easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  double seconds = std::isfinite(r.timeoutSeconds) && r.timeoutSeconds > 0 ? r.timeoutSeconds : 30;
  long ms = std::max(1L, static_cast<long>(std::min(seconds, 86400.0) * 1000));
  curl.easySetopt(easy, CURLOPT_TIMEOUT_MS, ms);
  curl.easySetopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
  curl.easySetopt(easy, CURLOPT_WRITEDATA, &t);
  if (r.method == "GET") {
    curl.easySetopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl.easySetopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    if (r.body || r.method == "POST" || r.method == "PUT") {
      const std::string& body = r.body ? *r.body : std::string();
      curl.easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl.easySetopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
  }
  // curl's own defaults for a POST would add a form content type and
  // "Expect: 100-continue"; only what the caller gave goes out.
  t.headers = curl.slistAppend(t.headers, "Expect:");
  bool hasContentType = false;
  for (const auto& header : r.headers) {
    if (header.rfind("Content-Type:", 0) == 0) hasContentType = true;
    t.headers = curl.slistAppend(t.headers, header.c_str());
  }
  if (!hasContentType) t.headers = curl.slistAppend(t.headers, "Content-Type:");
  curl.easySetopt(easy, CURLOPT_HTTPHEADER, t.headers);
}

HttpResult resultOf(CURLcode code, WebClient::Transfer& transfer) {
  HttpResult result;
  if (code == CURLE_OK) {
    long status = 0;
    curlLibrary().easyGetinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    result.ok = true;
    result.status = static_cast<int>(status);
    result.body = std::move(transfer.body);
  } else if (transfer.overCap) {
    result.error = "response body over the size limit";
  } else {
    result.error = curlLibrary().easyStrerror(code);
  }
  return result;
}

}  // namespace

WebClient::WebClient(platform::MainDispatcher* mainThread, std::size_t maxBodyBytes)
    : maxBody_(maxBodyBytes) {
  // Loads libcurl, or throws before anything is made.
  curlLibrary();
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  multi_ = curlLibrary().multiInit();
  if (epoll_ < 0 || wake_ < 0 || multi_ == nullptr) {
    if (epoll_ >= 0) ::close(epoll_);
    if (wake_ >= 0) ::close(wake_);
    if (multi_ != nullptr) curlLibrary().multiCleanup(static_cast<CURLM*>(multi_));
    throw std::runtime_error("the HTTP client could not be started");
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = wake_;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
  auto* multi = static_cast<CURLM*>(multi_);
  curlLibrary().multiSetopt(multi, CURLMOPT_SOCKETFUNCTION, &onSocket);
  curlLibrary().multiSetopt(multi, CURLMOPT_SOCKETDATA, this);
  curlLibrary().multiSetopt(multi, CURLMOPT_TIMERFUNCTION, &onTimer);
  curlLibrary().multiSetopt(multi, CURLMOPT_TIMERDATA, this);
  // The epoll descriptor is readable whenever a socket it holds is.
  if (mainThread != nullptr) {
    mainThread_ = mainThread;
    watch_ = mainThread->watchReadable(epoll_, [this] { complete(step(0)); });
  }
  if (watch_ == nullptr) {
    mainThread_ = nullptr;
    try {
      thread_ = std::thread([this] { serve(); });
    } catch (const std::system_error&) {
      curlLibrary().multiCleanup(multi);
      ::close(epoll_);
      ::close(wake_);
      throw std::runtime_error("the HTTP client has no thread to wait on");
    }
  }
}

WebClient::~WebClient() {
  Finished stopped;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    if (deadlineTask_) mainThread_->cancel(*deadlineTask_);
  }
  if (thread_.joinable()) {
    wake();
    thread_.join();
  } else {
    watch_.reset();
    std::lock_guard<std::mutex> guard(mutex_);
    stopped = failAll("client stopped");
  }
  complete(std::move(stopped));
  for (void* easy : idle_) curlLibrary().easyCleanup(static_cast<CURL*>(easy));
  curlLibrary().multiCleanup(static_cast<CURLM*>(multi_));
  ::close(epoll_);
  ::close(wake_);
}

void WebClient::watchSocket(int socket, int what, bool watched) {
  if (what == CURL_POLL_REMOVE) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, socket, nullptr);
    return;
  }
  epoll_event event{};
  if (what & CURL_POLL_IN) event.events |= EPOLLIN;
  if (what & CURL_POLL_OUT) event.events |= EPOLLOUT;
  event.data.fd = socket;
  if (watched) {
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, socket, &event);
    return;
  }
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, socket, &event);
  // libcurl hands the mark back with every later call for this socket and
  // forgets it when the socket is removed.
  curlLibrary().multiAssign(static_cast<CURLM*>(multi_), socket, this);
}

void WebClient::setDeadline(long milliseconds) {
  if (milliseconds < 0) {
    deadline_.reset();
  } else {
    deadline_ = Clock::now() + std::chrono::milliseconds(milliseconds);
  }
  if (mainThread_ != nullptr && !starting_) armDeadline();
}

// A wait armed for an earlier time is kept: when it ends early it re-arms.
// A deadline that was dropped lets its wait end with nothing to do.
void WebClient::armDeadline() {
  if (!deadline_ || stopping_) return;
  if (deadlineTask_ && deadlineTaskAt_ <= *deadline_) return;
  if (deadlineTask_) mainThread_->cancel(*deadlineTask_);
  deadlineTaskAt_ = *deadline_;
  auto delay = std::max(*deadline_ - Clock::now(), Clock::duration::zero());
  std::uint64_t generation = ++deadlineGeneration_;
  deadlineTask_ = mainThread_->postAfter(delay, [this, generation] { onDeadline(generation); });
}

void WebClient::onDeadline(std::uint64_t generation) {
  {
    // A later wait may have been armed while this one was starting.
    std::lock_guard<std::mutex> guard(mutex_);
    if (generation == deadlineGeneration_) deadlineTask_.reset();
  }
  complete(step(0));
  std::lock_guard<std::mutex> guard(mutex_);
  armDeadline();
}

bool WebClient::deadlineBeforeWait() const { return deadline_ && *deadline_ < waitingUntil_; }

void WebClient::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

void* WebClient::easyHandle() {
  if (idle_.empty()) return curlLibrary().easyInit();
  CURL* easy = static_cast<CURL*>(idle_.back());
  idle_.pop_back();
  curlLibrary().easyReset(easy);
  return easy;
}

void WebClient::collectFinished() {
  auto* multi = static_cast<CURLM*>(multi_);
  int left = 0;
  while (CURLMsg* message = curlLibrary().multiInfoRead(multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    auto found = active_.find(easy);
    if (found == active_.end()) continue;
    Transfer* transfer = found->second;
    active_.erase(found);
    curlLibrary().multiRemoveHandle(multi, easy);
    HttpResult result = resultOf(message->data.result, *transfer);
    transfer->easy = nullptr;
    idle_.push_back(easy);
    finished_.emplace_back(transfer, std::move(result));
  }
}

void WebClient::complete(Finished finished) {
  for (auto& [transfer, result] : finished) {
    auto done = std::move(transfer->done);
    delete transfer;
    done(std::move(result));
  }
}

void WebClient::send(HttpRequest request, std::function<void(HttpResult)> done) {
  auto* transfer = new Transfer;
  transfer->request = std::move(request);
  transfer->done = std::move(done);
  transfer->maxBody = maxBody_;
  Finished refused;
  bool wakeThread = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (stopping_) {
      refused.emplace_back(transfer, HttpResult{false, 0, "", "client stopped"});
    } else {
      auto* multi = static_cast<CURLM*>(multi_);
      // The at-once deadline that adding a handle sets is heeded by the
      // action below: only the deadline after it needs a wait.
      starting_ = true;
      transfer->easy = static_cast<CURL*>(easyHandle());
      if (transfer->easy != nullptr) configure(*transfer);
      if (transfer->easy == nullptr ||
          curlLibrary().multiAddHandle(multi, transfer->easy) != CURLM_OK) {
        if (transfer->easy != nullptr) idle_.push_back(transfer->easy);
        transfer->easy = nullptr;
        finished_.emplace_back(transfer, HttpResult{false, 0, "", "request could not be started"});
      } else {
        active_[transfer->easy] = transfer;
        // Connects, or writes the request on a kept connection, right here;
        // a deadline of "at once" that this sets is heeded here as well.
        int running = 0;
        curlLibrary().multiSocketAction(multi, CURL_SOCKET_TIMEOUT, 0, &running);
        heedPassedDeadline();
        collectFinished();
      }
      starting_ = false;
      if (mainThread_ != nullptr) armDeadline();
      wakeThread = !finished_.empty() || deadlineBeforeWait();
    }
  }
  complete(std::move(refused));
  if (wakeThread) wake();
}

void WebClient::serve() {
  for (;;) {
    int timeout;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (stopping_) break;
      auto now = Clock::now();
      waitingUntil_ = deadline_ ? std::min(*deadline_, now + kLongestWait) : now + kLongestWait;
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(
          std::max(waitingUntil_ - now, Clock::duration::zero()));
      timeout = static_cast<int>(wait.count());
    }
    complete(step(timeout));
  }
  Finished stopped;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopped = failAll("client stopped");
  }
  complete(std::move(stopped));
}

WebClient::Finished WebClient::step(int timeout) {
  auto* multi = static_cast<CURLM*>(multi_);
  epoll_event events[16];
  int n = ::epoll_wait(epoll_, events, 16, timeout);
  std::lock_guard<std::mutex> guard(mutex_);
  waitingUntil_ = Clock::time_point::min();
  int running = 0;
  for (int i = 0; i < n; ++i) {
    int fd = events[i].data.fd;
    if (fd == wake_) {
      std::uint64_t count;
      [[maybe_unused]] ssize_t r = ::read(wake_, &count, sizeof count);
      continue;
    }
    int mask = 0;
    if (events[i].events & EPOLLIN) mask |= CURL_CSELECT_IN;
    if (events[i].events & EPOLLOUT) mask |= CURL_CSELECT_OUT;
    if (events[i].events & (EPOLLERR | EPOLLHUP)) mask |= CURL_CSELECT_ERR;
    curlLibrary().multiSocketAction(multi, fd, mask, &running);
  }
  heedPassedDeadline();
  collectFinished();
  return std::exchange(finished_, {});
}

// libcurl often asks to be acted on again at once from inside an action;
// doing so here saves a wait (and, on the main thread, a task) for it.
void WebClient::heedPassedDeadline() {
  auto* multi = static_cast<CURLM*>(multi_);
  int running = 0;
  for (int round = 0; round < kActRounds && deadline_ && *deadline_ <= Clock::now(); ++round) {
    deadline_.reset();
    curlLibrary().multiSocketAction(multi, CURL_SOCKET_TIMEOUT, 0, &running);
  }
}

// Under the lock.
WebClient::Finished WebClient::failAll(const char* error) {
  auto* multi = static_cast<CURLM*>(multi_);
  Finished stopped;
  for (auto& [easy, transfer] : active_) {
    curlLibrary().multiRemoveHandle(multi, static_cast<CURL*>(easy));
    idle_.push_back(easy);
    transfer->easy = nullptr;
    stopped.emplace_back(transfer, HttpResult{false, 0, "", error});
  }
  active_.clear();
  for (auto& item : finished_) stopped.push_back(std::move(item));
  finished_.clear();
  return stopped;
}

}  // namespace kestrune::sim
