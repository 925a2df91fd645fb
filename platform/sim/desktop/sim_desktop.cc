#include "platform/sim/desktop/sim_desktop.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/sim/desktop/sim_desktop_control.h"
#include "platform/sim/desktop/sim_desktop_notifier.h"
#include "platform/sim/desktop/sim_desktop_world.h"
#include "platform/sim/desktop/sim_element_ref.h"
#include "platform/sim/desktop/sim_observer.h"
#include "platform/sim/sim_backend.h"

namespace kestrune::sim {

using platform::AXCopyResult;
using platform::AXMultipleCopyResult;
using platform::AXSettableResult;

// --- construction ---

// The desktop areas of one backend share one simulation.
std::shared_ptr<DesktopSim> SimBackend::desktop() {
  std::lock_guard<std::mutex> guard(desktopMutex_);
  if (!desktop_) desktop_ = DesktopSim::create(context_);
  return desktop_;
}

DesktopSim::DesktopSim(std::shared_ptr<SimContext> context) : context_(std::move(context)) {}

std::shared_ptr<DesktopSim> DesktopSim::create(std::shared_ptr<SimContext> context) {
  std::shared_ptr<DesktopSim> sim(new DesktopSim(context));
  loadDesktop(sim->state_, context->world.section("desktop"));
  std::weak_ptr<DesktopSim> weak = sim;
  sim->notifier_ = std::make_shared<DesktopNotifier>(
      context->mainThread, [weak](const SimAppInfo& app) { return makeRunningApp(weak, app); });
  if (context->mainThread != nullptr) {
    if (const char* path = std::getenv("KESTRUNE_SIM_CONTROL"); path != nullptr && *path) {
      sim->control_ = std::make_unique<ControlChannel>(*sim, *context->mainThread, path);
    }
  }
  return sim;
}

DesktopSim::~DesktopSim() {
  control_.reset();
  // Timer work runs on this object; it ends before the members go.
  timers_.stop();
}

// --- time ---

void DesktopSim::wait(double seconds) const {
  if (seconds <= 0) return;
  if (context_->sleep) return context_->sleep(seconds);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::optional<AXError> DesktopSim::admit(const AXElement& element) {
  if (element.isNull()) return AXError::illegalArgument;
  SimAnswer answer;
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    answer = state_.answerTo(element.pid());
  }
  if (answer.refusal) return answer.refusal;
  double timeout = referenceTimeout(element).value_or(answer.defaultTimeout);
  if (answer.hangs || answer.latency > timeout) {
    wait(timeout);
    return AXError::cannotComplete;
  }
  wait(answer.latency);
  return std::nullopt;
}

AXError DesktopSim::setMessagingTimeout(const AXElement& element, float seconds) {
  return setReferenceTimeout(element, seconds);
}

bool DesktopSim::trusted() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return state_.trusted;
}

AXElement DesktopSim::makeElement(std::int32_t pid, std::uint64_t id) const {
  return makeSimElement(pid, id);
}

// --- reads ---

template <class Result, class Read>
Result DesktopSim::readElement(const AXElement& element, Read&& read) {
  if (auto error = admit(element)) return Result{*error, {}};
  std::shared_lock<std::shared_mutex> lock(mutex_);
  const SimApp* app = state_.findApp(element.pid());
  if (app == nullptr) return Result{AXError::cannotComplete, {}};
  auto it = app->elements.find(element.id());
  if (it == app->elements.end()) return Result{AXError::invalidUIElement, {}};
  return read(*app, it->second);
}

AXCopyResult DesktopSim::copyAttribute(const AXElement& element, const std::string& name) {
  return readElement<AXCopyResult>(element, [&](const SimApp& app, const SimElement& e) {
    return state_.readAttribute(app, e, name);
  });
}

AXMultipleCopyResult DesktopSim::copyAttributes(const AXElement& element,
                                                const std::vector<std::string>& names,
                                                std::uint32_t options) {
  return readElement<AXMultipleCopyResult>(element, [&](const SimApp& app, const SimElement& e) {
    return state_.readAttributes(app, e, names, options);
  });
}

AXMultipleCopyResult DesktopSim::copyAttributeNames(const AXElement& element) {
  return readElement<AXMultipleCopyResult>(element, [&](const SimApp& app, const SimElement& e) {
    return state_.attributeNames(app, e);
  });
}

AXSettableResult DesktopSim::isSettable(const AXElement& element, const std::string& name) {
  return readElement<AXSettableResult>(element, [&](const SimApp& app, const SimElement& e) {
    return state_.settable(app, e, name);
  });
}

AXCopyResult DesktopSim::copyParameterized(const AXElement& element, const std::string& name,
                                           const AXAttributeValue& parameter) {
  return readElement<AXCopyResult>(element, [&](const SimApp&, const SimElement& e) {
    return state_.readParameterized(e, name, parameter);
  });
}

// --- writes ---

template <class Change>
AXError DesktopSim::changeElement(const AXElement& element, Change&& change) {
  if (auto error = admit(element)) return *error;
  std::unique_lock<std::shared_mutex> lock(mutex_);
  return change(element.pid(), element.id());
}

AXError DesktopSim::setAttribute(const AXElement& element, const std::string& name,
                                 const AXAttributeValue& value) {
  DesktopNotices notices;
  AXError result = changeElement(element, [&](std::int32_t pid, std::uint64_t id) {
    return state_.setAttribute(pid, id, name, value, notices);
  });
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    context_->log.record({{"op", "ax-set"},
                          {"pid", element.pid()},
                          {"element", state_.labelOf(element)},
                          {"attribute", name},
                          {"value", state_.valueToJson(value)},
                          {"result", platform::code(result)}});
  }
  notifier_->post(notices);
  return result;
}

AXError DesktopSim::performAction(const AXElement& element, const std::string& action) {
  DesktopNotices notices;
  AXError result = changeElement(element, [&](std::int32_t pid, std::uint64_t id) {
    return state_.performAction(pid, id, action, notices);
  });
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    context_->log.record({{"op", "ax-action"},
                          {"pid", element.pid()},
                          {"element", state_.labelOf(element)},
                          {"action", action},
                          {"result", platform::code(result)}});
  }
  notifier_->post(notices);
  return result;
}

// --- observers ---

platform::AXObserverCreateResult DesktopSim::createObserver(std::int32_t pid,
                                                            platform::AXObserverCallback callback) {
  AXError result = AXError::illegalArgument;
  if (callback) {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    result = state_.observerRefusal(pid);
  }
  log({{"op", "ax-observer-create"}, {"pid", pid}, {"result", platform::code(result)}});
  if (result != AXError::success) return {result, nullptr};
  auto observer = std::make_shared<SimObserver>(weak_from_this(), pid, std::move(callback));
  notifier_->addObserver(observer);
  return {AXError::success, observer};
}

AXError DesktopSim::observable(std::int32_t pid, std::uint64_t element) const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return state_.observable(pid, element);
}

std::string DesktopSim::label(const AXElement& element) const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return state_.labelOf(element);
}

void DesktopSim::forgetObserver(const SimObserver* observer) {
  notifier_->forgetObserver(observer);
}

void DesktopSim::log(Json action) const { context_->log.record(std::move(action)); }

// --- window list, screen ---

std::optional<std::vector<platform::WindowInfo>> DesktopSim::windowList(std::uint32_t options,
                                                                        std::uint32_t relativeTo) {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return state_.windowList(options, relativeTo);
}

std::optional<platform::ScreenRect> DesktopSim::mainScreen() {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return state_.mainScreen;
}

// --- the control channel ---

std::optional<std::string> DesktopSim::applyControl(const Json& change) {
  DesktopNotices notices;
  std::optional<std::string> error;
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    error = state_.applyChange(change, notices);
  }
  notifier_->post(notices);
  return error;
}

}  // namespace kestrune::sim
