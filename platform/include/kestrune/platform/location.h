// Location services: a location manager per request, which reports fixes,
// errors and authorization changes to a delegate it holds weakly. Delegate
// events arrive on the main thread, from the main queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/platform/addon_platform.h"

namespace kestrune::platform {

// Authorization statuses as the platform numbers them; the platform may report
// others (read them as unsigned: 3 and above all mean some form of "allowed").
enum LocationAuthorization : std::int32_t {
  kLocationNotDetermined = 0,
  kLocationRestricted = 1,
  kLocationDenied = 2,
  kLocationAuthorizedAlways = 3,
  kLocationAuthorizedWhenInUse = 4,
};

// Error code meaning "no location yet; still trying".
inline constexpr std::int64_t kLocationErrorLocationUnknown = 0;
// The desired accuracy of a coarse fix, in metres.
inline constexpr double kLocationAccuracyHundredMeters = 100.0;

struct Location {
  double latitude = 0;            // degrees
  double longitude = 0;           // degrees
  double horizontalAccuracy = 0;  // metres; negative: the fix is not valid
};

struct LocationError {
  std::int64_t code = 0;
  std::string localizedDescription;
};

class LocationManager;

class LocationManagerDelegate {
 public:
  LocationManagerDelegate() = default;
  virtual ~LocationManagerDelegate() = default;
  LocationManagerDelegate(const LocationManagerDelegate&) = delete;
  LocationManagerDelegate& operator=(const LocationManagerDelegate&) = delete;

  // Newest last; may be empty.
  virtual void didUpdateLocations(LocationManager& manager,
                                  const std::vector<Location>& locations) = 0;
  virtual void didFailWithError(LocationManager& manager, const LocationError& error) = 0;
  virtual void didChangeAuthorization(LocationManager& manager) = 0;
};

class LocationManager {
 public:
  virtual ~LocationManager() = default;

  // Held weakly. The platform reports the current authorization once soon
  // after a delegate is set.
  virtual void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) = 0;
  virtual void setDesiredAccuracy(double metres) = 0;
  virtual std::int32_t authorizationStatus() = 0;
  // Asks the user, when the status is not determined; the answer, if any,
  // comes as an authorization change.
  virtual void requestWhenInUseAuthorization() = 0;
  virtual void startUpdatingLocation() = 0;
  virtual void stopUpdatingLocation() = 0;
};

class LocationServices {
 public:
  virtual ~LocationServices() = default;
  virtual std::shared_ptr<LocationManager> createManager() = 0;
};

std::unique_ptr<LocationServices> createLocationServices(AddonPlatform& platform);

}  // namespace kestrune::platform
