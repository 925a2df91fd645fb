// Accessibility observers of the simulated desktop.
#include "platform/sim/desktop/sim_observer.h"

#include "platform/sim/desktop/sim_desktop.h"

namespace kestrune::sim {

SimObserver::~SimObserver() {
  if (auto sim = sim_.lock()) sim->forgetObserver(this);
}

AXError SimObserver::addNotification(const AXElement& element, const std::string& notification,
                                     void* context) {
  if (element.isNull() || notification.empty()) return AXError::illegalArgument;
  if (element.pid() != pid_) return AXError::illegalArgument;
  auto sim = sim_.lock();
  if (!sim) return AXError::invalidUIElementObserver;
  AXError result = sim->observable(pid_, element.id());
  if (result == AXError::success) result = registerOnce(element.id(), notification, context);
  sim->log({{"op", "ax-observe"},
            {"pid", pid_},
            {"element", sim->label(element)},
            {"notification", notification},
            {"result", platform::code(result)}});
  return result;
}

AXError SimObserver::registerOnce(std::uint64_t element, const std::string& name, void* context) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (const auto& r : registrations_) {
    if (r.element == element && r.name == name) return AXError::notificationAlreadyRegistered;
  }
  registrations_.push_back({element, name, context});
  return AXError::success;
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

}  // namespace kestrune::sim
