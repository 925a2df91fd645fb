// Accessibility observers of the simulated desktop: their registrations and
// the delivery of notifications on the main thread.
#include "platform/sim/desktop/sim_desktop.h"

namespace kestrune::sim {

// --- observers ---

SimObserver::~SimObserver() {
  if (auto sim = sim_.lock()) sim->forgetObserver(this);
}

AXError SimObserver::addNotification(const AXElement& element, const std::string& notification,
                                     void* context) {
  if (element.isNull() || notification.empty()) return AXError::illegalArgument;
  if (element.pid() != pid_) return AXError::illegalArgument;
  auto sim = sim_.lock();
  if (!sim) return AXError::invalidUIElementObserver;
  AXError result = AXError::success;
  {
    std::shared_lock<std::shared_mutex> lock(sim->mutex_);
    const SimApp* app = sim->findApp(pid_);
    if (!sim->trusted_) result = AXError::apiDisabled;
    else if (app == nullptr) result = AXError::cannotComplete;
    else if (!app->elements.count(element.id())) result = AXError::invalidUIElement;
  }
  if (result == AXError::success) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& r : registrations_) {
      if (r.element == element.id() && r.name == notification) {
        result = AXError::notificationAlreadyRegistered;
      }
    }
    if (result == AXError::success) registrations_.push_back({element.id(), notification, context});
  }
  std::string label;
  {
    std::shared_lock<std::shared_mutex> lock(sim->mutex_);
    label = sim->elementLabel(element.pid(), element.id());
  }
  sim->context_->log.record({{"op", "ax-observe"},
                             {"pid", pid_},
                             {"element", label},
                             {"notification", notification},
                             {"result", platform::code(result)}});
  return result;
}

AXError SimObserver::removeNotification(const AXElement& element, const std::string& notification) {
  if (element.isNull()) return AXError::illegalArgument;
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto it = registrations_.begin(); it != registrations_.end(); ++it) {
    if (it->element == element.id() && it->name == notification) {
      registrations_.erase(it);
      return AXError::success;
    }
  }
  return AXError::notificationNotRegistered;
}

std::vector<void*> SimObserver::contextsFor(std::uint64_t element, const std::string& name) {
  std::vector<void*> contexts;
  if (!attached_) return contexts;
  std::lock_guard<std::mutex> guard(mutex_);
  for (const auto& r : registrations_) {
    if (r.name == name && (r.element == element || r.element == 0)) contexts.push_back(r.context);
  }
  return contexts;
}

void SimObserver::deliver(const AXElement& element, const std::string& name, void* context) {
  if (!attached_) return;
  callback_(*this, element, name, context);
}

platform::AXObserverCreateResult DesktopSim::createObserver(std::int32_t pid,
                                                            platform::AXObserverCallback callback) {
  AXError result = AXError::success;
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const SimApp* app = findApp(pid);
    if (!callback) result = AXError::illegalArgument;
    else if (!trusted_) result = AXError::apiDisabled;
    else if (app == nullptr) result = AXError::illegalArgument;
    else if (app->observerFails) result = AXError::failure;
  }
  context_->log.record({{"op", "ax-observer-create"}, {"pid", pid}, {"result", platform::code(result)}});
  if (result != AXError::success) return {result, nullptr};
  auto observer = std::make_shared<SimObserver>(weak_from_this(), pid, std::move(callback));
  std::lock_guard<std::mutex> guard(observersMutex_);
  observers_.push_back(observer);
  return {AXError::success, observer};
}

}  // namespace kestrune::sim
