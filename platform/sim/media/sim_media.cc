#include "platform/sim/media/sim_media.h"
#include "platform/sim/sim_backend.h"

#include <map>

namespace kestrune::sim {
namespace {

bool flag(const Json& section, const char* key, bool fallback) {
  auto it = section.find(key);
  return it != section.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

constexpr platform::MediaRemoteLoader::Handle kLibraryHandle = 0x4d52;

}  // namespace

SimMediaRemoteLoader::SimMediaRemoteLoader(std::shared_ptr<SimContext> context)
    : context_(std::move(context)) {
  const Json& section = context_->world.section("mediaRemote");
  frameworkPresent_ = flag(section, "framework", true);
  symbolPresent_ = flag(section, "sendCommand", true);
}

platform::MediaRemoteLoader::Handle SimMediaRemoteLoader::open(const std::string& path, int mode) {
  context_->log.record(
      {{"op", "dlopen"}, {"path", path}, {"mode", mode}, {"loaded", frameworkPresent_}});
  return frameworkPresent_ ? kLibraryHandle : 0;
}

platform::MediaRemoteLoader::SendCommand SimMediaRemoteLoader::lookupSendCommand(
    Handle library, const std::string& symbol) {
  bool found = library == kLibraryHandle && symbolPresent_;
  context_->log.record({{"op", "dlsym"}, {"symbol", symbol}, {"found", found}});
  if (!found) return {};
  auto context = context_;
  return [context](std::uint32_t command, const void* options) {
    context->log.record({{"op", "media-remote-command"},
                         {"command", command},
                         {"options", options == nullptr ? Json(nullptr) : Json("non-null")}});
  };
}

void SimMediaRemoteLoader::close(Handle library) {
  context_->log.record({{"op", "dlclose"}, {"valid", library == kLibraryHandle}});
}

SimHidEvents::SimHidEvents(std::shared_ptr<SimContext> context) : context_(std::move(context)) {
  const Json& section = context_->world.section("hidEvents");
  if (auto it = section.find("failMakeEvent"); it != section.end()) failMake_ = readRule(*it);
  if (auto it = section.find("failCgEvent"); it != section.end()) failCg_ = readRule(*it);
}

SimHidEvents::FailureRule SimHidEvents::readRule(const Json& value) {
  FailureRule rule;
  if (value.is_boolean()) rule.always = value.get<bool>();
  if (value.is_array()) {
    for (const auto& n : value) {
      if (auto call = exactInt64(n)) rule.calls.insert(static_cast<int>(*call));
    }
  }
  return rule;
}

std::optional<platform::HidEvents::Event> SimHidEvents::makeSystemDefinedEvent(
    const platform::SystemDefinedEventFields& fields) {
  std::lock_guard<std::mutex> guard(lock_);
  if (failMake_.fails(++makeCalls_)) {
    context_->log.record({{"op", "make-event-failed"}, {"call", makeCalls_}});
    return std::nullopt;
  }
  std::uint64_t id = nextId_++;
  events_[id] = fields;
  return Event{id};
}

std::optional<platform::HidEvents::CgEvent> SimHidEvents::cgEvent(const Event& event) {
  std::lock_guard<std::mutex> guard(lock_);
  if (failCg_.fails(++cgCalls_) || events_.count(event.id) == 0) {
    context_->log.record({{"op", "cg-event-failed"}, {"call", cgCalls_}});
    return std::nullopt;
  }
  return CgEvent{event.id};
}

void SimHidEvents::post(int tap, const CgEvent& event) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = events_.find(event.id);
  if (it == events_.end()) return;
  const auto& f = it->second;
  context_->log.record({{"op", "post-event"},
                        {"tap", tap},
                        {"type", f.type},
                        {"subtype", f.subtype},
                        {"flags", f.modifierFlags},
                        {"data1", f.data1},
                        {"data2", f.data2},
                        {"x", f.x},
                        {"y", f.y},
                        {"timestamp", f.timestamp},
                        {"windowNumber", f.windowNumber}});
}

}  // namespace kestrune::sim

namespace kestrune::platform {

std::unique_ptr<MediaRemoteLoader> createMediaRemoteLoader(Backend& backend) {
  return std::make_unique<sim::SimMediaRemoteLoader>(sim::SimBackend::of(backend).context());
}

std::unique_ptr<HidEvents> createHidEvents(Backend& backend) {
  return std::make_unique<sim::SimHidEvents>(sim::SimBackend::of(backend).context());
}

}  // namespace kestrune::platform
