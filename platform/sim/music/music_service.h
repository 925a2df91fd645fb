// The simulated Apple Music web service: a real HTTP/1.1 server on
// 127.0.0.1 (an ephemeral port) built on libmicrohttpd. Content comes from
// routes that the service's parts register (storefront, library, catalog);
// per-request rules in front of them give the faults a test needs (a status,
// a body, a body grown to a given size, chunked coding, a delay, a hang, a
// slow drip, an early close). Every request it
// receives is kept for inspection.
//
// The stand-in starts one inside the process; a test may start its own and
// point the world's "music.service.url" at it (testing/music_service.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrune/support/json.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace kestrune::sim {

struct ServiceRequest {
  std::string method;
  std::string path;      // as sent, still percent-encoded ("/v1/me/storefront")
  std::string rawQuery;  // as sent, without "?"
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  std::map<std::string, std::string> headers;              // names lower-cased
  std::string body;

  // The last value of a query parameter.
  std::optional<std::string> queryValue(const std::string& name) const;
  Json toJson() const;
};

struct ServiceResponse {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";

  static ServiceResponse json(int status, const Json& body);
  static ServiceResponse empty(int status);
};

// A content handler: the captures of the path pattern, then the request.
using RouteHandler =
    std::function<ServiceResponse(const std::vector<std::string>& captures, const ServiceRequest&)>;

class MusicService {
 public:
  struct Options {
    std::string developerToken;  // checked as "Authorization: Bearer <token>"
    std::string userToken;       // checked as "Music-User-Token: <token>"
    std::size_t maxRequestBody = 8 * 1024 * 1024;
    // Keeps a copy of every request, headers and tokens included, for
    // received(). The service a program starts inside itself only counts
    // them: nothing reads them there, and they would pile up for good.
    bool keepRequests = true;
  };

  explicit MusicService(Options options);  // listens at once; throws std::runtime_error
  ~MusicService();
  MusicService(const MusicService&) = delete;
  MusicService& operator=(const MusicService&) = delete;

  // "http://127.0.0.1:<port>"
  std::string baseUrl() const;

  // Registers content. `pathPattern` is an RE2 regular expression that
  // must match the whole (still encoded) path; routes are tried in the order
  // registered. Safe while serving.
  void route(std::string method, std::string pathPattern, RouteHandler handler);

  // A fault rule (docs/world.md, "music.service.rules"); later rules are
  // tried first. Throws std::runtime_error for a malformed rule.
  void addRule(const Json& rule);
  void clearRules();

  // Empty unless the options keep requests.
  std::vector<ServiceRequest> received() const;
  std::size_t receivedCount() const;
  // Waits (up to `timeout`) until at least `count` requests arrived.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

  // Ends every hang and drip now (the destructor does too).
  void releaseHangs();

 private:
  struct Rule;
  struct Route;
  struct Exchange;
  static int onRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                       const char* version, const char* uploadData, std::size_t* uploadSize,
                       void** state);
  static void* onUri(void* self, const char* uri, MHD_Connection* connection);
  static void onCompleted(void* self, MHD_Connection* connection, void** state, int reason);

  int answer(MHD_Connection* connection, Exchange& exchange);
  ServiceResponse content(const ServiceRequest& request);
  std::shared_ptr<Rule> matchingRule(const ServiceRequest& request);
  // Sleeps for `seconds`, or until released; true when released.
  bool pause(double seconds);

  Options options_;
  MHD_Daemon* daemon_ = nullptr;
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<std::shared_ptr<Rule>> rules_;
  std::vector<std::shared_ptr<Route>> routes_;
  std::vector<ServiceRequest> received_;
  std::size_t receivedCount_ = 0;

  std::mutex hangMutex_;
  std::condition_variable hangWake_;
  bool released_ = false;
};

// Routes the music section of a world serves ("music.service", the library
// and the catalog); each content file adds its own.
void addContentRoutes(MusicService& service, const Json& musicSection);
void addStorefrontRoutes(MusicService& service, const Json& musicSection);
// The library and its writes (service_library.cc).
void addLibraryRoutes(MusicService& service, const Json& musicSection);

}  // namespace kestrune::sim
