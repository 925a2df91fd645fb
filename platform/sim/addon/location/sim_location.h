// Simulated location services. One per process: the authorization status is
// the Mac's, shared by every manager. World section "location" (docs/world.md)
// gives the status, the prompt's answer, the platform's initial authorization
// callback and a script of fixes and errors replayed from each start of
// updates; the test-support addon changes the script and delivers events.
// Fixes and errors reach only managers that are updating.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kestrune/platform/location.h"
#include "kestrune/support/json.h"
#include "platform/sim/addon/sim_addon_context.h"

namespace kestrune::sim {

class SimLocationManager;

// One scripted event: fixes, an error or a new authorization status.
struct LocationEvent {
  std::int64_t afterNs = 0;  // from the start of updates (scripts only)
  std::optional<std::vector<platform::Location>> locations;
  std::optional<platform::LocationError> error;
  std::optional<std::int32_t> status;
};

class SimLocation {
 public:
  enum class Prompt { kGrant, kDeny, kNever };

  static SimLocation& instance();

  // Throws WorldError on an event that is not an object of the known forms.
  static LocationEvent parseEvent(const Json& value);

  std::int32_t status() const { return status_; }
  void setStatus(std::int32_t status);  // tells every manager's delegate
  void requestAuthorization(SimLocationManager& manager);
  bool initialCallback() const { return initialCallback_; }
  const std::vector<LocationEvent>& script() const { return script_; }
  void setScript(std::vector<LocationEvent> script) { script_ = std::move(script); }
  // Fixes and errors go to the managers updating now; a status to all.
  void deliver(const LocationEvent& event);

  void added(SimLocationManager* manager) { managers_.insert(manager); }
  void removed(SimLocationManager* manager) { managers_.erase(manager); }
  std::int64_t nextManagerId() { return nextManagerId_++; }
  SimAddonContext& context() { return context_; }

 private:
  explicit SimLocation(SimAddonContext& context);
  void load();

  SimAddonContext& context_;
  std::int32_t status_ = platform::kLocationAuthorizedAlways;
  Prompt prompt_ = Prompt::kNever;
  std::int32_t grantStatus_ = platform::kLocationAuthorizedAlways;
  std::int64_t promptDelayNs_ = 0;
  bool initialCallback_ = true;
  bool prompting_ = false;
  std::uint64_t generation_ = 0;  // bumped by each reload; stale answers are dropped
  std::vector<LocationEvent> script_;
  std::set<SimLocationManager*> managers_;
  std::int64_t nextManagerId_ = 1;
};

class SimLocationManager : public platform::LocationManager,
                           public std::enable_shared_from_this<SimLocationManager> {
 public:
  explicit SimLocationManager(SimLocation& location);
  ~SimLocationManager() override;

  void setDelegate(std::weak_ptr<platform::LocationManagerDelegate> delegate) override;
  void setDesiredAccuracy(double metres) override;
  std::int32_t authorizationStatus() override;
  void requestWhenInUseAuthorization() override;
  void startUpdatingLocation() override;
  void stopUpdatingLocation() override;

  std::int64_t id() const { return id_; }
  bool updating() const { return updating_; }
  // Posts the event to the delegate (fixes and errors only while updating).
  void post(const LocationEvent& event);

 private:
  void hold(bool on);

  SimLocation& location_;
  std::int64_t id_;
  LiveToken live_;
  std::weak_ptr<platform::LocationManagerDelegate> delegate_;
  bool updating_ = false;
  bool holding_ = false;
  std::vector<platform::MainDispatcher::TaskId> scripted_;
};

}  // namespace kestrune::sim
