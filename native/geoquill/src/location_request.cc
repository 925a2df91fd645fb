#include "native/geoquill/src/location_request.h"

#include <cmath>

namespace kestrune::geoquill {
namespace {

constexpr const char* kAuthorizationDenied = "authorization_denied";

LocationResult failure(std::int32_t status, std::string error) {
  return {false, 0, 0, -1, std::string(authorizationName(status)), std::move(error)};
}

bool isAuthorized(std::int32_t status) { return authorizationName(status) == "authorized"; }

bool isRefused(std::int32_t status) {
  return status == platform::kLocationRestricted || status == platform::kLocationDenied;
}

}  // namespace

std::string_view authorizationName(std::int32_t status) {
  switch (static_cast<std::uint32_t>(status)) {
    case 0:
      return "notDetermined";
    case 1:
      return "restricted";
    case 2:
      return "denied";
    default:
      return "authorized";
  }
}

std::chrono::nanoseconds timeoutDelay(double seconds) {
  if (std::isnan(seconds)) return kLongestTimeout;
  if (seconds <= 0) return std::chrono::nanoseconds(0);
  double ns = seconds * 1e9;
  // 2^63: the first value a signed 64-bit count cannot hold.
  if (!(ns < 9223372036854775808.0)) return kLongestTimeout;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

LocationRequests::LocationRequests(platform::LocationServices& services,
                                   platform::MainDispatcher& mainQueue)
    : services_(services), mainQueue_(mainQueue) {}

LocationRequests::~LocationRequests() = default;

void LocationRequests::getCurrentLocation(std::unique_ptr<ResultCallback> callback,
                                          double timeoutSeconds) {
  if (inFlight_) {
    callback->call({false, 0, 0, -1, "busy", "request_in_flight"});
    return;
  }
  // Made before the request counts as in flight: when it cannot be made,
  // no later request is answered "busy".
  auto delegate = std::make_shared<LocationDelegate>(weak_from_this(), mainQueue_);
  callback_ = std::move(callback);
  inFlight_ = true;
  delegate_ = delegate;
  try {
    delegate->start(services_, timeoutSeconds);
  } catch (...) {
    // A request that could not start must not leave every later one "busy".
    if (inFlight_ && delegate_ == delegate) {
      inFlight_ = false;
      callback_.reset();
      delegate_.reset();
    }
    throw;
  }
}

void LocationRequests::finish(const LocationDelegate* from, const LocationResult& result) {
  if (!inFlight_ || from != delegate_.get()) return;
  inFlight_ = false;
  // The callback may start the next request, which sets callback_ and
  // delegate_ anew: only this request's reference and delegate are let go.
  auto callback = std::move(callback_);
  auto finished = delegate_;
  if (callback) callback->call(result);
  callback.reset();
  std::weak_ptr<LocationRequests> weak = weak_from_this();
  mainQueue_.post([weak, finished] {
    auto self = weak.lock();
    if (self && self->delegate_ == finished) self->delegate_.reset();
  });
}

LocationDelegate::LocationDelegate(std::weak_ptr<LocationRequests> requests,
                                   platform::MainDispatcher& mainQueue)
    : requests_(std::move(requests)), mainQueue_(mainQueue) {}

LocationDelegate::~LocationDelegate() {
  if (timeout_) mainQueue_.cancel(*timeout_);
}

void LocationDelegate::start(platform::LocationServices& services, double timeoutSeconds) {
  done_ = false;
  manager_ = services.createManager();
  manager_->setDelegate(weak_from_this());
  manager_->setDesiredAccuracy(platform::kLocationAccuracyHundredMeters);
  std::int32_t status = manager_->authorizationStatus();
  if (isRefused(status)) {
    finishFail(kAuthorizationDenied, status);
    return;
  }
  if (isAuthorized(status)) {
    manager_->startUpdatingLocation();
  } else {
    manager_->requestWhenInUseAuthorization();
  }
  std::weak_ptr<LocationDelegate> weak = weak_from_this();
  timeout_ = mainQueue_.postAfter(timeoutDelay(timeoutSeconds), [weak] {
    auto self = weak.lock();
    if (!self || self->done_) return;
    self->timeout_.reset();
    self->finishFail("timeout", self->manager_->authorizationStatus());
  });
}

void LocationDelegate::finishFail(const char* reason, std::int32_t status) {
  if (done_) return;
  done_ = true;
  manager_->stopUpdatingLocation();
  end(failure(status, reason));
}

void LocationDelegate::didUpdateLocations(platform::LocationManager& manager,
                                          const std::vector<platform::Location>& locations) {
  if (done_ || locations.empty()) return;
  const auto& last = locations.back();
  if (last.horizontalAccuracy < 0) return;
  done_ = true;
  manager_->stopUpdatingLocation();
  end({true, last.latitude, last.longitude, last.horizontalAccuracy,
       std::string(authorizationName(manager_->authorizationStatus())), std::nullopt});
}

void LocationDelegate::didFailWithError(platform::LocationManager& manager,
                                        const platform::LocationError& error) {
  if (done_ || error.code == platform::kLocationErrorLocationUnknown) return;
  done_ = true;
  manager_->stopUpdatingLocation();
  end(failure(manager_->authorizationStatus(), error.localizedDescription));
}

void LocationDelegate::didChangeAuthorization(platform::LocationManager& manager) {
  if (done_) return;
  std::int32_t status = manager_->authorizationStatus();
  if (isAuthorized(status)) {
    manager_->startUpdatingLocation();
  } else if (isRefused(status)) {
    finishFail(kAuthorizationDenied, status);
  }
}

void LocationDelegate::end(const LocationResult& result) {
  if (timeout_) {
    mainQueue_.cancel(*timeout_);
    timeout_.reset();
  }
  // Kept alive through the callback, which may replace this request.
  auto self = shared_from_this();
  if (auto requests = requests_.lock()) requests->finish(this, result);
}

}  // namespace kestrune::geoquill
