#include "platform/sim/desktop/sim_desktop_notifier.h"

#include <algorithm>

#include "kestrune/platform/dispatcher.h"
#include "platform/sim/desktop/sim_element_ref.h"
#include "platform/sim/desktop/sim_observer.h"

namespace kestrune::sim {

void DesktopNotifier::addObserver(const std::shared_ptr<SimObserver>& observer) {
  std::lock_guard<std::mutex> guard(mutex_);
  observers_.push_back(observer);
}

void DesktopNotifier::forgetObserver(const SimObserver* observer) {
  std::vector<std::shared_ptr<SimObserver>> held;  // released after the lock, as in post
  std::lock_guard<std::mutex> guard(mutex_);
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [&](const std::weak_ptr<SimObserver>& w) {
                                    auto o = w.lock();
                                    if (o) held.push_back(o);
                                    return !o || o.get() == observer;
                                  }),
                   observers_.end());
}

platform::Workspace::ObserverToken DesktopNotifier::addWorkspaceObserver(
    platform::WorkspaceNotification name, platform::WorkspaceObserver observer) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto token = nextToken_++;
  workspaceObservers_[token] = {name, std::move(observer)};
  return token;
}

void DesktopNotifier::removeWorkspaceObserver(platform::Workspace::ObserverToken token) {
  std::lock_guard<std::mutex> guard(mutex_);
  workspaceObservers_.erase(token);
}

void DesktopNotifier::post(const DesktopNotices& notices) {
  if (loop_ == nullptr) return;
  for (const auto& notice : notices) {
    if (notice.kind == DesktopNotice::Kind::ax)
      postAccessibility(notice);
    else
      postWorkspace(notice);
  }
}

void DesktopNotifier::postAccessibility(const DesktopNotice& notice) {
  // The registrations it reaches now; an observer dropped before delivery
  // hears nothing.
  std::vector<std::pair<std::weak_ptr<SimObserver>, void*>> targets;
  // Released after the lock: the last owner's release runs the observer's
  // destructor, which takes the lock itself.
  std::vector<std::shared_ptr<SimObserver>> held;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& weak : observers_) {
      auto observer = weak.lock();
      if (!observer) continue;
      held.push_back(observer);
      if (observer->pid() != notice.pid) continue;
      for (void* context : observer->contextsFor(notice.element, notice.name)) {
        targets.emplace_back(observer, context);
      }
    }
  }
  for (auto& [weak, context] : targets) {
    AXElement element = makeSimElement(notice.pid, notice.element);
    loop_->post([weak = weak, context = context, element, name = notice.name] {
      if (auto observer = weak.lock()) observer->deliver(element, name, context);
    });
  }
}

void DesktopNotifier::postWorkspace(const DesktopNotice& notice) {
  std::vector<platform::Workspace::ObserverToken> tokens;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& [token, entry] : workspaceObservers_) {
      if (entry.first == notice.workspace) tokens.push_back(token);
    }
  }
  if (tokens.empty()) return;
  platform::RunningApplicationRef app = notice.app ? appRefs_(*notice.app) : nullptr;
  std::weak_ptr<DesktopNotifier> self = weak_from_this();
  loop_->post([self, tokens, name = notice.workspace, app] {
    if (auto notifier = self.lock()) notifier->deliverWorkspace(tokens, name, app);
  });
}

void DesktopNotifier::deliverWorkspace(
    const std::vector<platform::Workspace::ObserverToken>& tokens,
    platform::WorkspaceNotification name, const platform::RunningApplicationRef& app) {
  for (auto token : tokens) {
    platform::WorkspaceObserver observer;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      auto it = workspaceObservers_.find(token);
      if (it == workspaceObservers_.end()) continue;
      observer = it->second.second;
    }
    observer(name, app);
  }
}

}  // namespace kestrune::sim
