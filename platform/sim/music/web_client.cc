#include "platform/sim/music/web_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <map>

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
    if (headers) curl_slist_free_all(headers);
    if (easy) curl_easy_cleanup(easy);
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

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

WebClient::WebClient(std::size_t maxBodyBytes) : maxBody_(maxBodyBytes) {
  static CurlGlobal global;
  multi_ = curl_multi_init();
  thread_ = std::thread([this] { serve(); });
}

WebClient::~WebClient() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  thread_.join();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void WebClient::send(HttpRequest request, std::function<void(HttpResult)> done) {
  auto* transfer = new Transfer;
  transfer->request = std::move(request);
  transfer->done = std::move(done);
  transfer->maxBody = maxBody_;
  bool refused;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    refused = stopping_;
    if (!refused) incoming_.push_back(transfer);
  }
  if (refused) {
    auto finish = std::move(transfer->done);
    delete transfer;
    finish(HttpResult{false, 0, "", "client stopped"});
    return;
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

namespace {

bool configure(WebClient::Transfer& t) {
  CURL* easy = t.easy;
  const HttpRequest& r = t.request;
  curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  double seconds = std::isfinite(r.timeoutSeconds) && r.timeoutSeconds > 0 ? r.timeoutSeconds : 30;
  long ms = std::max(1L, static_cast<long>(std::min(seconds, 86400.0) * 1000));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, ms);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  if (r.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    if (r.body || r.method == "POST" || r.method == "PUT") {
      const std::string& body = r.body ? *r.body : std::string();
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
  }
  // curl's own defaults for a POST would add a form content type and
  // "Expect: 100-continue"; only what the caller gave goes out.
  t.headers = curl_slist_append(t.headers, "Expect:");
  bool hasContentType = false;
  for (const auto& header : r.headers) {
    if (header.rfind("Content-Type:", 0) == 0) hasContentType = true;
    t.headers = curl_slist_append(t.headers, header.c_str());
  }
  if (!hasContentType) t.headers = curl_slist_append(t.headers, "Content-Type:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);
  return true;
}

}  // namespace

void WebClient::serve() {
  auto* multi = static_cast<CURLM*>(multi_);
  std::map<CURL*, Transfer*> active;
  auto complete = [&](Transfer* transfer, HttpResult result) {
    auto finish = std::move(transfer->done);
    delete transfer;
    finish(std::move(result));
  };
  for (;;) {
    std::deque<Transfer*> fresh;
    bool stopping;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      fresh.swap(incoming_);
      stopping = stopping_;
    }
    for (Transfer* transfer : fresh) {
      transfer->easy = curl_easy_init();
      if (transfer->easy == nullptr || !configure(*transfer) ||
          curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
        complete(transfer, HttpResult{false, 0, "", "request could not be started"});
        continue;
      }
      active[transfer->easy] = transfer;
    }
    if (stopping) {
      for (auto& [easy, transfer] : active) {
        curl_multi_remove_handle(multi, easy);
        complete(transfer, HttpResult{false, 0, "", "client stopped"});
      }
      return;
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      Transfer* transfer = active[easy];
      active.erase(easy);
      curl_multi_remove_handle(multi, easy);
      HttpResult result;
      if (message->data.result == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        result.ok = true;
        result.status = static_cast<int>(status);
        result.body = std::move(transfer->body);
      } else if (transfer->overCap) {
        result.error = "response body over the size limit";
      } else {
        result.error = curl_easy_strerror(message->data.result);
      }
      complete(transfer, std::move(result));
    }
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

}  // namespace kestrune::sim
