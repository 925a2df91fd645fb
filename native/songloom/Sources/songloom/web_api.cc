#include "native/songloom/Sources/songloom/web_api.h"

#include <memory>
#include <stdexcept>

#include "kestrune/support/percent_encoding.h"
#include "native/songloom/Sources/songloom/awaiting.h"
#include "native/songloom/Sources/songloom/player_error.h"

namespace kestrune::songloom {

namespace {

// A path the program joined from identifiers must not leave the root or
// carry its own query or fragment.
void checkPath(const std::string& path) {
  bool bad =
      path.empty() || path.front() == '/' || path.find_first_of("?# \t\r\n") != std::string::npos;
  std::size_t start = 0;
  while (!bad && start <= path.size()) {
    std::size_t end = path.find('/', start);
    std::string_view segment(path.data() + start,
                             (end == std::string::npos ? path.size() : end) - start);
    if (segment == "." || segment == "..") bad = true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (unsigned char c : path)
    if (c < 0x21 || c >= 0x7F) bad = true;
  if (bad) throw std::invalid_argument("not a web API path");
}

}  // namespace

std::string webApiUrl(const std::string& root, const std::string& path, const WebApiQuery& query) {
  checkPath(path);
  std::string url = root + path;
  char separator = '?';
  for (const auto& [name, value] : query) {
    url.push_back(separator);
    // Percent-encoded, so "&", "=", "+", "[" and "]" inside a name or value
    // stay inside it. A value keeps its commas: they separate nothing in a
    // query, and the web API reads the joined id lists ("ids[songs]=1,2") by
    // the comma as it stands.
    url += percentEncode(name);
    url.push_back('=');
    url += percentEncode(value, ",");
    separator = '&';
  }
  return url;
}

namespace {

platform::WebRequest buildRequest(const platform::Music& music, const std::string& path,
                                  std::string method, const WebApiQuery& query,
                                  const std::optional<Json>& body) {
  platform::WebRequest request;
  request.url = webApiUrl(music.webApiRoot(), path, query);
  request.method = std::move(method);
  request.timeoutSeconds = 30;
  if (body) {
    auto encoded = encodeJson(*body);
    if (!encoded) throw std::invalid_argument("request body cannot be encoded");
    request.body = std::move(*encoded);
    request.contentType = "application/json";
  }
  return request;
}

// Not a coroutine: the request travels in a shared block, not in a lambda
// capture inside a coroutine frame (GCC 12 mishandles those).
asio::awaitable<platform::WebResponse> send(platform::Music& music,
                                            std::shared_ptr<const platform::WebRequest> request) {
  return awaitPlatform<platform::WebResponse>(
      [&music, request](platform::Completion<platform::WebResponse> done) {
        music.dataRequest(*request, std::move(done));
      });
}

Json parseBody(const std::string& body) {
  if (body.empty()) return Json::object();
  auto parsed = parseJson(body);
  if (!parsed.value || !(parsed.value->is_object() || parsed.value->is_array()))
    throw std::runtime_error("web response is not JSON");
  return std::move(*parsed.value);
}

}  // namespace

asio::awaitable<Json> api(platform::Music& music, std::string path, std::string method,
                          WebApiQuery query, std::optional<Json> body) {
  auto request = std::make_shared<const platform::WebRequest>(
      buildRequest(music, path, std::move(method), query, body));
  auto sending = send(music, std::move(request));
  platform::WebResponse response = co_await std::move(sending);
  if (response.status < 200 || response.status > 299) {
    throw PlayerError{"api_error", "Apple Music could not complete the request (HTTP " +
                                       std::to_string(response.status) + ")."};
  }
  Json value = parseBody(response.body);
  Json result = Json::object();
  result["http_status"] = response.status;
  result["response"] = std::move(value);
  co_return result;
}

asio::awaitable<Json> webPayload(platform::Music& music, std::string path, WebApiQuery query) {
  Json result = co_await api(music, std::move(path), "GET", std::move(query), std::nullopt);
  Json response = std::move(result["response"]);
  if (!response.is_object()) co_return Json::object();
  co_return response;
}

}  // namespace kestrune::songloom
