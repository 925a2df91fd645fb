#include "platform/sim/music/music_service.h"

#include <netinet/in.h>
#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "kestrune/support/percent_encoding.h"
#include "platform/sim/music/microhttpd_library.h"

namespace kestrune::sim {

namespace {

std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> items;
  while (!raw.empty()) {
    std::size_t amp = raw.find('&');
    std::string_view item = raw.substr(0, amp);
    if (!item.empty()) {
      std::size_t eq = item.find('=');
      std::string_view name = item.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? "" : item.substr(eq + 1);
      items.emplace_back(percentDecodeLenient(name), percentDecodeLenient(value));
    }
    if (amp == std::string_view::npos) break;
    raw.remove_prefix(amp + 1);
  }
  return items;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::optional<std::string> ServiceRequest::queryValue(const std::string& name) const {
  std::optional<std::string> value;
  for (const auto& [key, v] : query)
    if (key == name) value = v;
  return value;
}

Json ServiceRequest::toJson() const {
  Json q = Json::array();
  for (const auto& [k, v] : query) q.push_back(Json::array({k, v}));
  Json h = Json::object();
  for (const auto& [k, v] : headers) h[k] = v;
  return Json{{"method", method}, {"path", path}, {"rawQuery", rawQuery},
              {"query", q},       {"headers", h}, {"body", body}};
}

ServiceResponse ServiceResponse::json(int status, const Json& body) {
  return ServiceResponse{status, body.dump(), "application/json"};
}

ServiceResponse ServiceResponse::empty(int status) { return ServiceResponse{status, "", ""}; }

namespace {

// A response body made of a head, `fill` bytes of "a" and a tail, so that a
// body of tens of MiB is served without being held.
struct GeneratedBody {
  std::string head;
  std::size_t fill = 0;
  std::string tail;

  std::size_t size() const { return head.size() + fill + tail.size(); }
  // Copies bytes [pos, pos + n), which lie inside the body.
  void copy(std::size_t pos, char* out, std::size_t n) const {
    while (n > 0) {
      std::size_t k;
      if (pos < head.size()) {
        k = std::min(n, head.size() - pos);
        std::memcpy(out, head.data() + pos, k);
      } else if (pos < head.size() + fill) {
        k = std::min(n, head.size() + fill - pos);
        std::memset(out, 'a', k);
      } else {
        std::size_t at = pos - head.size() - fill;
        k = std::min(n, tail.size() - at);
        std::memcpy(out, tail.data() + at, k);
      }
      pos += k;
      out += k;
      n -= k;
    }
  }
};

// `object` (compact JSON text of an object) with a "pad" string member that
// makes it exactly `bytes` long.
GeneratedBody grownTo(const std::string& object, std::size_t bytes) {
  GeneratedBody body;
  body.head = object.substr(0, object.size() - 1) + (object == "{}" ? "" : ",") + "\"pad\":\"";
  body.tail = "\"}";
  if (bytes < body.head.size() + body.tail.size())
    throw std::runtime_error("music service rule: \"bodyBytes\" is smaller than the body");
  body.fill = bytes - body.head.size() - body.tail.size();
  return body;
}

}  // namespace

// --- rules ---

struct MusicService::Rule {
  std::string method;  // empty: any
  std::unique_ptr<RE2> path;
  std::map<std::string, std::string> query;
  std::vector<int> nth;  // 1-based among the requests this rule matched; empty: all
  int seen = 0;
  std::optional<int> status;
  std::optional<std::string> body;
  std::string contentType = "application/json";
  bool echoHeaders = false;
  double delay = 0;
  bool hang = false;
  double dripBytesPerSec = 0;
  bool close = false;
  bool chunked = false;                // no Content-Length: chunked transfer coding
  std::optional<GeneratedBody> grown;  // "bodyBytes": the body grown to a size
};

void MusicService::addRule(const Json& spec) {
  if (!spec.is_object()) throw std::runtime_error("music service rule: must be an object");
  auto rule = std::make_shared<Rule>();
  rule->method = stringMember(spec, "method").value_or("");
  rule->path = std::make_unique<RE2>(stringMember(spec, "path").value_or(".*"), RE2::Quiet);
  if (!rule->path->ok()) throw std::runtime_error("music service rule: bad path pattern");
  if (auto q = spec.find("query"); q != spec.end()) {
    if (!q->is_object())
      throw std::runtime_error("music service rule: \"query\" must be an object");
    for (const auto& [k, v] : q->items()) {
      if (!v.is_string()) throw std::runtime_error("music service rule: query values are strings");
      rule->query[k] = v.get<std::string>();
    }
  }
  if (auto n = spec.find("nth"); n != spec.end()) {
    Json list = n->is_array() ? *n : Json::array({*n});
    for (const auto& item : list) {
      auto value = exactInt64(item);
      if (!value || *value < 1)
        throw std::runtime_error("music service rule: \"nth\" holds counts from 1");
      rule->nth.push_back(static_cast<int>(*value));
    }
  }
  if (auto s = spec.find("status"); s != spec.end()) {
    auto value = exactInt64(*s);
    if (!value || *value < 100 || *value > 599)
      throw std::runtime_error("music service rule: bad status");
    rule->status = static_cast<int>(*value);
  }
  if (auto b = spec.find("body"); b != spec.end()) rule->body = b->dump();
  if (auto r = stringMember(spec, "rawBody")) rule->body = *r;
  if (auto c = stringMember(spec, "contentType")) rule->contentType = *c;
  auto number = [&](const char* key) {
    auto it = spec.find(key);
    if (it == spec.end()) return 0.0;
    auto v = jsonNumber(*it);
    if (!v || *v < 0) throw std::runtime_error(std::string("music service rule: bad ") + key);
    return *v;
  };
  rule->delay = number("delay");
  rule->dripBytesPerSec = number("dripBytesPerSec");
  auto flag = [&](const char* key) {
    auto it = spec.find(key);
    return it != spec.end() && it->is_boolean() && it->get<bool>();
  };
  rule->hang = flag("hang");
  rule->close = flag("close");
  rule->echoHeaders = flag("echoHeaders");
  rule->chunked = flag("chunked");
  if (auto size = spec.find("bodyBytes"); size != spec.end()) {
    auto bytes = exactInt64(*size);
    if (!bytes || *bytes < 0) throw std::runtime_error("music service rule: bad bodyBytes");
    auto b = spec.find("body");
    if (spec.contains("rawBody") || (b != spec.end() && !b->is_object()))
      throw std::runtime_error("music service rule: \"bodyBytes\" grows a JSON object body");
    rule->grown = grownTo(rule->body.value_or("{}"), static_cast<std::size_t>(*bytes));
  }
  std::lock_guard<std::mutex> guard(mutex_);
  rules_.push_back(std::move(rule));
}

void MusicService::clearRules() {
  std::lock_guard<std::mutex> guard(mutex_);
  rules_.clear();
}

std::shared_ptr<MusicService::Rule> MusicService::matchingRule(const ServiceRequest& request) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
    Rule& rule = **it;
    if (!rule.method.empty() && rule.method != request.method) continue;
    if (!RE2::FullMatch(request.path, *rule.path)) continue;
    bool queryMatches = std::all_of(rule.query.begin(), rule.query.end(), [&](const auto& kv) {
      return request.queryValue(kv.first) == kv.second;
    });
    if (!queryMatches) continue;
    int count = ++rule.seen;
    if (!rule.nth.empty() && std::find(rule.nth.begin(), rule.nth.end(), count) == rule.nth.end())
      continue;
    return *it;
  }
  return nullptr;
}

// --- routes ---

struct MusicService::Route {
  std::string method;
  std::unique_ptr<RE2> path;
  RouteHandler handler;
};

void MusicService::route(std::string method, std::string pathPattern, RouteHandler handler) {
  auto route = std::make_shared<Route>();
  route->method = std::move(method);
  route->path = std::make_unique<RE2>(pathPattern);
  if (!route->path->ok())
    throw std::runtime_error("music service: bad route pattern " + pathPattern);
  route->handler = std::move(handler);
  std::lock_guard<std::mutex> guard(mutex_);
  routes_.push_back(std::move(route));
}

ServiceResponse MusicService::content(const ServiceRequest& request) {
  auto header = [&](const char* name) -> std::string {
    auto it = request.headers.find(name);
    return it == request.headers.end() ? std::string() : it->second;
  };
  if (header("authorization") != "Bearer " + options_.developerToken ||
      header("music-user-token") != options_.userToken) {
    return ServiceResponse::json(401, Json{{"errors", Json::array({{{"status", "401"}}})}});
  }
  std::vector<std::shared_ptr<Route>> routes;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    routes = routes_;
  }
  for (const auto& route : routes) {
    if (route->method != request.method) continue;
    int groups = route->path->NumberOfCapturingGroups();
    std::vector<std::string> captures(static_cast<std::size_t>(groups));
    std::vector<RE2::Arg> args(captures.size());
    std::vector<const RE2::Arg*> argPointers(captures.size());
    for (std::size_t i = 0; i < captures.size(); ++i) {
      args[i] = RE2::Arg(&captures[i]);
      argPointers[i] = &args[i];
    }
    if (RE2::FullMatchN(request.path, *route->path, argPointers.data(), groups)) {
      return route->handler(captures, request);
    }
  }
  return ServiceResponse::json(404, Json{{"errors", Json::array({{{"status", "404"}}})}});
}

// --- HTTP ---

struct MusicService::Exchange {
  ServiceRequest request;
  bool tooLarge = false;
  bool headersRead = false;
};

namespace {

struct Drip {
  MusicService* service;
  GeneratedBody body;
  std::size_t sent = 0;
  double bytesPerSec = 0;
  std::size_t closeAfter = std::string::npos;  // early close: end with an error here
  std::function<bool(double)> pause;
};

ssize_t dripRead(void* cls, std::uint64_t, char* buf, std::size_t max) {
  auto* drip = static_cast<Drip*>(cls);
  if (drip->sent >= drip->closeAfter) return MHD_CONTENT_READER_END_WITH_ERROR;
  if (drip->sent >= drip->body.size()) return MHD_CONTENT_READER_END_OF_STREAM;
  std::size_t n = std::min<std::size_t>(max, drip->body.size() - drip->sent);
  if (drip->bytesPerSec > 0) {
    n = 1;
    if (drip->pause(1.0 / drip->bytesPerSec)) return MHD_CONTENT_READER_END_WITH_ERROR;
  }
  n = std::min(n, drip->closeAfter - drip->sent);
  drip->body.copy(drip->sent, buf, n);
  drip->sent += n;
  return static_cast<ssize_t>(n);
}

void dripFree(void* cls) { delete static_cast<Drip*>(cls); }

int headerCollector(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* request = static_cast<ServiceRequest*>(cls);
  request->headers[lower(key)] = value ? value : "";
  return MHD_YES;
}

}  // namespace

MusicService::MusicService(Options options) : options_(std::move(options)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // No MHD_USE_ERROR_LOG: the library would write its view of every fault
  // this service stages (a drip the client gave up on, a half-sent body) on
  // the standard error of the process it runs in, which is the program's.
  daemon_ = microhttpdLibrary().startDaemon(
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD, 0, nullptr, nullptr,
      reinterpret_cast<MHD_AccessHandlerCallback>(&MusicService::onRequest), this,
      MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_URI_LOG_CALLBACK, &MusicService::onUri, this,
      MHD_OPTION_NOTIFY_COMPLETED,
      reinterpret_cast<MHD_RequestCompletedCallback>(&MusicService::onCompleted), this,
      MHD_OPTION_END);
  if (daemon_ == nullptr) {
    // The library leaves errno as the failed call set it: EAGAIN when the
    // system refused the thread (a cap on threads), not the socket.
    throw std::runtime_error(errno == EAGAIN ? "music service: no thread to serve on"
                                             : "music service: cannot listen on 127.0.0.1");
  }
  const MHD_DaemonInfo* info =
      microhttpdLibrary().getDaemonInfo(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info ? info->port : 0;
  if (port_ == 0) {
    microhttpdLibrary().stopDaemon(daemon_);
    throw std::runtime_error("music service: no port");
  }
}

MusicService::~MusicService() {
  releaseHangs();
  microhttpdLibrary().stopDaemon(daemon_);
}

std::string MusicService::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void MusicService::releaseHangs() {
  std::lock_guard<std::mutex> guard(hangMutex_);
  released_ = true;
  hangWake_.notify_all();
}

bool MusicService::pause(double seconds) {
  std::unique_lock<std::mutex> lock(hangMutex_);
  if (!std::isfinite(seconds)) {
    hangWake_.wait(lock, [&] { return released_; });
    return true;
  }
  return hangWake_.wait_for(lock, std::chrono::duration<double>(seconds),
                            [&] { return released_; });
}

std::vector<ServiceRequest> MusicService::received() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return received_;
}

std::size_t MusicService::receivedCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return receivedCount_;
}

bool MusicService::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] { return receivedCount_ >= count; });
}

void* MusicService::onUri(void*, const char* uri, MHD_Connection*) {
  auto* exchange = new Exchange;
  std::string_view text(uri ? uri : "");
  std::size_t mark = text.find('?');
  exchange->request.path = std::string(text.substr(0, mark));
  if (mark != std::string_view::npos) {
    exchange->request.rawQuery = std::string(text.substr(mark + 1));
    exchange->request.query = parseQuery(exchange->request.rawQuery);
  }
  return exchange;
}

void MusicService::onCompleted(void*, MHD_Connection*, void** state, int) {
  delete static_cast<Exchange*>(*state);
  *state = nullptr;
}

int MusicService::onRequest(void* self, MHD_Connection* connection, const char*, const char* method,
                            const char*, const char* uploadData, std::size_t* uploadSize,
                            void** state) {
  auto* service = static_cast<MusicService*>(self);
  auto* exchange = static_cast<Exchange*>(*state);
  if (exchange == nullptr) return MHD_NO;
  if (!exchange->headersRead) {
    exchange->headersRead = true;
    exchange->request.method = method;
    microhttpdLibrary().getConnectionValues(
        connection, MHD_HEADER_KIND, reinterpret_cast<MHD_KeyValueIterator>(&headerCollector),
        &exchange->request);
    return MHD_YES;
  }
  if (*uploadSize != 0) {
    if (exchange->request.body.size() + *uploadSize > service->options_.maxRequestBody) {
      exchange->tooLarge = true;
    } else {
      exchange->request.body.append(uploadData, *uploadSize);
    }
    *uploadSize = 0;
    return MHD_YES;
  }
  return service->answer(connection, *exchange);
}

int MusicService::answer(MHD_Connection* connection, Exchange& exchange) {
  const ServiceRequest& request = exchange.request;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (options_.keepRequests) received_.push_back(request);
    ++receivedCount_;
  }
  arrived_.notify_all();

  ServiceResponse response;
  auto rule = matchingRule(request);
  if (rule && rule->delay > 0 && pause(rule->delay)) return MHD_NO;
  if (rule && rule->hang) {
    pause(INFINITY);
    return MHD_NO;
  }
  if (exchange.tooLarge) {
    response = ServiceResponse::empty(413);
  } else if (rule && (rule->status || rule->body || rule->echoHeaders || rule->grown)) {
    response.status = rule->status.value_or(200);
    response.contentType = rule->contentType;
    if (rule->echoHeaders) {
      Json echo = Json::object();
      for (const auto& [k, v] : request.headers) echo[k] = v;
      response.body = Json{{"headers", echo}}.dump();
    } else {
      response.body = rule->body.value_or("");
    }
  } else {
    response = content(request);
  }

  MHD_Response* reply;
  bool streamed = rule && (rule->dripBytesPerSec > 0 || rule->close || rule->chunked ||
                           (rule->grown && !exchange.tooLarge));
  if (streamed) {
    GeneratedBody body =
        rule->grown && !exchange.tooLarge ? *rule->grown : GeneratedBody{response.body, 0, ""};
    std::size_t size = body.size();
    auto* state = new Drip{this,
                           std::move(body),
                           0,
                           rule->dripBytesPerSec,
                           rule->close ? size / 2 : std::string::npos,
                           [this](double s) { return pause(s); }};
    reply = microhttpdLibrary().createResponseFromCallback(rule->chunked ? MHD_SIZE_UNKNOWN : size,
                                                           64 * 1024, &dripRead, state, &dripFree);
  } else {
    reply = microhttpdLibrary().createResponseFromBuffer(
        response.body.size(), const_cast<char*>(response.body.data()), MHD_RESPMEM_MUST_COPY);
  }
  if (reply == nullptr) return MHD_NO;
  if (!response.contentType.empty())
    microhttpdLibrary().addResponseHeader(reply, "Content-Type", response.contentType.c_str());
  int result =
      microhttpdLibrary().queueResponse(connection, static_cast<unsigned>(response.status), reply);
  microhttpdLibrary().destroyResponse(reply);
  return result;
}

}  // namespace kestrune::sim
