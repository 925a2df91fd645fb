#include "platform/sim/addon/location/sim_location.h"

#include <cmath>
#include <limits>

#include "platform/sim/addon/sim_addon_platform.h"

namespace kestrune::sim {
namespace {

std::int32_t int32Member(const Json& object, const char* key, std::int32_t fallback) {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  auto value = exactInt64(*it);
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    throw WorldError(std::string("location: \"") + key + "\" must be a 32-bit integer");
  }
  return static_cast<std::int32_t>(*value);
}

std::int64_t millisecondsMember(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return 0;
  auto ms = jsonNumber(*it);
  if (!ms || !std::isfinite(*ms) || *ms < 0 || *ms > 1e12) {
    throw WorldError(std::string("location: \"") + key + "\" must be milliseconds from 0 to 1e12");
  }
  return std::llround(*ms * 1e6);
}

double numberMember(const Json& object, const char* key) {
  auto it = object.find(key);
  auto value = it == object.end() ? std::nullopt : jsonNumber(*it);
  if (!value) throw WorldError(std::string("location: a fix needs a number \"") + key + "\"");
  return *value;
}

Json eventJson(const LocationEvent& event) {
  if (event.status) return {{"status", *event.status}};
  if (event.error) return {{"error", {{"code", event.error->code}}}};
  return {{"locations", event.locations ? event.locations->size() : 0}};
}

}  // namespace

SimLocation& SimLocation::instance() {
  static SimLocation* location = nullptr;  // never destroyed, as the context
  if (location == nullptr) {
    auto* made = new SimLocation(SimAddonContext::instance());
    made->load();
    made->context_.subscribe([made] { made->load(); });
    location = made;
  }
  return *location;
}

SimLocation::SimLocation(SimAddonContext& context) : context_(context) {}

LocationEvent SimLocation::parseEvent(const Json& value) {
  if (!value.is_object()) throw WorldError("location: an event must be an object");
  LocationEvent event;
  event.afterNs = millisecondsMember(value, "afterMs");
  if (auto it = value.find("locations"); it != value.end()) {
    if (!it->is_array()) throw WorldError("location: \"locations\" must be a list");
    event.locations.emplace();
    for (const auto& fix : *it) {
      if (!fix.is_object()) throw WorldError("location: a fix must be an object");
      event.locations->push_back(
          {numberMember(fix, "lat"), numberMember(fix, "lng"), numberMember(fix, "accuracy")});
    }
  } else if (auto error = value.find("error"); error != value.end()) {
    auto code = error->is_object() ? exactInt64(error->value("code", Json())) : std::nullopt;
    if (!code) throw WorldError("location: an error needs an integer \"code\"");
    event.error = platform::LocationError{
        *code,
        stringMember(*error, "description").value_or("The operation couldn't be completed.")};
  } else if (value.contains("status")) {
    event.status = int32Member(value, "status", 0);
  } else {
    throw WorldError("location: an event needs \"locations\", \"error\" or \"status\"");
  }
  return event;
}

void SimLocation::load() {
  Json section = context_.section("location");
  if (!section.is_object()) throw WorldError("location: the section must be an object");
  std::int32_t status = int32Member(section, "status", platform::kLocationAuthorizedAlways);
  std::int32_t grantStatus =
      int32Member(section, "grantStatus", platform::kLocationAuthorizedAlways);
  std::string prompt = stringMember(section, "prompt").value_or("never");
  if (prompt != "grant" && prompt != "deny" && prompt != "never") {
    throw WorldError("location: \"prompt\" must be \"grant\", \"deny\" or \"never\"");
  }
  auto initial = section.find("initialCallback");
  std::int64_t promptDelayNs = millisecondsMember(section, "promptDelayMs");
  std::vector<LocationEvent> script;
  if (auto updates = section.find("updates"); updates != section.end()) {
    if (!updates->is_array()) throw WorldError("location: \"updates\" must be a list");
    for (const auto& event : *updates) script.push_back(parseEvent(event));
  }
  status_ = status;
  grantStatus_ = grantStatus;
  prompt_ = prompt == "grant" ? Prompt::kGrant : prompt == "deny" ? Prompt::kDeny : Prompt::kNever;
  promptDelayNs_ = promptDelayNs;
  initialCallback_ = initial == section.end() || !initial->is_boolean() || initial->get<bool>();
  script_ = std::move(script);
  prompting_ = false;
  ++generation_;
}

void SimLocation::setStatus(std::int32_t status) {
  status_ = status;
  context_.record({{"op", "location-authorization"}, {"status", status}});
  LocationEvent change;
  change.status = status;
  for (auto* manager : managers_) manager->post(change);
}

void SimLocation::requestAuthorization(SimLocationManager& manager) {
  static const char* const kPromptNames[] = {"grant", "deny", "never"};
  bool asks = status_ == platform::kLocationNotDetermined && !prompting_;
  context_.record({{"op", "location-request-authorization"},
                   {"manager", manager.id()},
                   {"status", status_},
                   {"prompt", asks ? kPromptNames[static_cast<int>(prompt_)] : "none"}});
  if (!asks) return;
  prompting_ = true;
  if (prompt_ == Prompt::kNever) return;
  std::int32_t answer = prompt_ == Prompt::kGrant ? grantStatus_ : platform::kLocationDenied;
  auto generation = generation_;
  auto answerPrompt = [this, generation, answer] {
    if (generation != generation_ || !prompting_) return;
    prompting_ = false;
    setStatus(answer);
  };
  if (promptDelayNs_ == 0) {
    context_.mainQueue().post(answerPrompt);
  } else {
    context_.mainQueue().postAfter(std::chrono::nanoseconds(promptDelayNs_), answerPrompt);
  }
}

void SimLocation::deliver(const LocationEvent& event) {
  if (event.status) {
    setStatus(*event.status);
    return;
  }
  int reached = 0;
  for (auto* manager : managers_) {
    if (!manager->updating()) continue;
    manager->post(event);
    ++reached;
  }
  Json logged = eventJson(event);
  logged["op"] = "location-deliver";
  logged["managers"] = reached;
  context_.record(std::move(logged));
}

SimLocationManager::SimLocationManager(SimLocation& location)
    : location_(location),
      id_(location.nextManagerId()),
      live_(location.context(), "locationManager", this) {
  // What may throw (the record needs memory) comes before the manager joins
  // the list: a constructor that throws runs no destructor, so a manager
  // listed first would stay listed after it was freed.
  location_.context().record({{"op", "location-manager"}, {"manager", id_}});
  location_.added(this);
  hold(true);
}

SimLocationManager::~SimLocationManager() {
  location_.removed(this);
  for (auto id : scripted_) location_.context().mainQueue().cancel(id);
  hold(false);
  location_.context().record({{"op", "location-manager-gone"}, {"manager", id_}});
}

void SimLocationManager::hold(bool on) {
  if (on == holding_) return;
  holding_ = on;
  auto& queue = location_.context().mainQueue();
  if (on) {
    queue.holdAlive();
  } else {
    queue.releaseAlive();
  }
}

void SimLocationManager::setDelegate(std::weak_ptr<platform::LocationManagerDelegate> delegate) {
  delegate_ = std::move(delegate);
  // The addon makes its delegates: each is counted from the first manager
  // that is given it until its owners let it go.
  location_.context().live().watch("locationDelegate", delegate_);
  location_.context().record({{"op", "location-delegate"}, {"manager", id_}});
  if (location_.initialCallback() && !delegate_.expired()) {
    LocationEvent current;
    current.status = location_.status();
    post(current);
  }
}

void SimLocationManager::setDesiredAccuracy(double metres) {
  location_.context().record({{"op", "location-accuracy"}, {"manager", id_}, {"metres", metres}});
}

std::int32_t SimLocationManager::authorizationStatus() { return location_.status(); }

void SimLocationManager::requestWhenInUseAuthorization() { location_.requestAuthorization(*this); }

void SimLocationManager::startUpdatingLocation() {
  location_.context().record(
      {{"op", "location-start"}, {"manager", id_}, {"alreadyUpdating", updating_}});
  if (updating_) return;
  updating_ = true;
  hold(true);
  std::weak_ptr<SimLocationManager> weak = weak_from_this();
  for (const auto& event : location_.script()) {
    scripted_.push_back(location_.context().mainQueue().postAfter(
        std::chrono::nanoseconds(event.afterNs), [weak, event] {
          auto self = weak.lock();
          if (!self) return;
          if (event.status) {
            self->location_.setStatus(*event.status);
          } else {
            self->post(event);
          }
        }));
  }
}

void SimLocationManager::stopUpdatingLocation() {
  location_.context().record({{"op", "location-stop"}, {"manager", id_}});
  updating_ = false;
  for (auto id : scripted_) location_.context().mainQueue().cancel(id);
  scripted_.clear();
  hold(false);
}

void SimLocationManager::post(const LocationEvent& event) {
  if (!event.status && !updating_) return;
  std::weak_ptr<SimLocationManager> weak = weak_from_this();
  location_.context().mainQueue().post([weak, event] {
    auto self = weak.lock();
    if (!self) return;
    auto delegate = self->delegate_.lock();
    if (!delegate) return;
    if (event.status) {
      delegate->didChangeAuthorization(*self);
      return;
    }
    // A manager stopped since the event was sent gets no more fixes.
    if (!self->updating_) return;
    if (event.locations) delegate->didUpdateLocations(*self, *event.locations);
    if (event.error) delegate->didFailWithError(*self, *event.error);
  });
}

namespace {

class SimLocationServices : public platform::LocationServices {
 public:
  explicit SimLocationServices(SimLocation& location) : location_(location) {}
  std::shared_ptr<platform::LocationManager> createManager() override {
    return std::make_shared<SimLocationManager>(location_);
  }

 private:
  SimLocation& location_;
};

}  // namespace

}  // namespace kestrune::sim

namespace kestrune::platform {

std::unique_ptr<LocationServices> createLocationServices(AddonPlatform& platform) {
  (void)sim::simContextOf(platform);
  return std::make_unique<sim::SimLocationServices>(sim::SimLocation::instance());
}

}  // namespace kestrune::platform
