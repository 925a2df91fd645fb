// geoquill's request logic: one location request at a time, answered exactly
// once through the callback given with it. No Node-API here: the entry
// (addon.cc) wraps the JavaScript callback in a ResultCallback.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kestrune/platform/dispatcher.h"
#include "kestrune/platform/location.h"

namespace kestrune::geoquill {

struct LocationResult {
  bool ok = false;
  double lat = 0;
  double lng = 0;
  double accuracy = -1;
  std::string authorization;
  std::optional<std::string> error;
};

class ResultCallback {
 public:
  virtual ~ResultCallback() = default;
  virtual void call(const LocationResult& result) = 0;
};

inline constexpr double kDefaultTimeoutSeconds = 10.0;
// A time-out that is not finite, or too long for a nanosecond deadline,
// waits this long instead, so that the request still ends.
inline constexpr std::chrono::hours kLongestTimeout{24};

// The status read as unsigned 32-bit: 0 "notDetermined", 1 "restricted",
// 2 "denied", every other value "authorized".
std::string_view authorizationName(std::int32_t status);
// Seconds to the main queue's delay, truncated to whole nanoseconds; 0 or less
// is due at once.
std::chrono::nanoseconds timeoutDelay(double seconds);

class LocationDelegate;

class LocationRequests : public std::enable_shared_from_this<LocationRequests> {
 public:
  LocationRequests(platform::LocationServices& services, platform::MainDispatcher& mainQueue);
  ~LocationRequests();

  // Starts a request, or answers "busy" at once while one is pending.
  void getCurrentLocation(std::unique_ptr<ResultCallback> callback, double timeoutSeconds);
  // The only path to a request's callback: answers the pending request when
  // `from` is its delegate, else does nothing.
  void finish(const LocationDelegate* from, const LocationResult& result);

  bool inFlight() const { return inFlight_; }

 private:
  platform::LocationServices& services_;
  platform::MainDispatcher& mainQueue_;
  std::unique_ptr<ResultCallback> callback_;
  std::shared_ptr<LocationDelegate> delegate_;
  bool inFlight_ = false;
};

// KRNLocationDelegate: one request's manager and its done flag.
class LocationDelegate : public platform::LocationManagerDelegate,
                         public std::enable_shared_from_this<LocationDelegate> {
 public:
  LocationDelegate(std::weak_ptr<LocationRequests> requests, platform::MainDispatcher& mainQueue);
  ~LocationDelegate() override;

  void start(platform::LocationServices& services, double timeoutSeconds);
  void finishFail(const char* reason, std::int32_t status);

  void didUpdateLocations(platform::LocationManager& manager,
                          const std::vector<platform::Location>& locations) override;
  void didFailWithError(platform::LocationManager& manager,
                        const platform::LocationError& error) override;
  void didChangeAuthorization(platform::LocationManager& manager) override;

 private:
  void end(const LocationResult& result);

  std::weak_ptr<LocationRequests> requests_;
  platform::MainDispatcher& mainQueue_;
  std::shared_ptr<platform::LocationManager> manager_;
  bool done_ = false;
  std::optional<platform::MainDispatcher::TaskId> timeout_;
};

}  // namespace kestrune::geoquill
