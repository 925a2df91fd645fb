// The workspace side of the desktop front: running applications, their
// activation and unhiding, and opening applications, whose answers may come
// later on the timer thread.
#include "platform/sim/desktop/sim_desktop.h"

#include <mutex>

#include "platform/sim/desktop/sim_desktop_notifier.h"

namespace kestrune::sim {

platform::RunningApplicationRef DesktopSim::appRef(std::int32_t pid) {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  const SimApp* app = state_.findApp(pid);
  return app ? makeRunningApp(weak_from_this(), *app) : nullptr;
}

std::vector<platform::RunningApplicationRef> DesktopSim::runningApplications() {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  std::vector<platform::RunningApplicationRef> list;
  for (const auto& app : state_.apps) list.push_back(makeRunningApp(weak_from_this(), app));
  return list;
}

platform::RunningApplicationRef DesktopSim::frontmostApplication() {
  std::int32_t pid;
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    pid = state_.activePid;
  }
  return pid == 0 ? nullptr : appRef(pid);
}

platform::RunningApplicationRef DesktopSim::runningApplication(std::int32_t pid) {
  return appRef(pid);
}

DesktopSim::AppStatus DesktopSim::appStatus(std::int32_t pid) const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  const SimApp* app = state_.findApp(pid);
  if (app == nullptr) return {};
  return {true, state_.activePid == pid, app->hidden};
}

platform::Workspace::ObserverToken DesktopSim::addWorkspaceObserver(
    platform::WorkspaceNotification name, platform::WorkspaceObserver observer) {
  return notifier_->addWorkspaceObserver(name, std::move(observer));
}

void DesktopSim::removeWorkspaceObserver(platform::Workspace::ObserverToken token) {
  notifier_->removeWorkspaceObserver(token);
}

// --- requests ---

bool DesktopSim::requestActivation(std::int32_t pid, std::uint32_t options) {
  return request(SimRequest::activate, pid,
                 {{"op", "activate"}, {"pid", pid}, {"options", options}});
}

bool DesktopSim::requestUnhide(std::int32_t pid) {
  return request(SimRequest::unhide, pid, {{"op", "unhide"}, {"pid", pid}});
}

bool DesktopSim::request(SimRequest kind, std::int32_t pid, Json logEntry) {
  SimResponse response;
  bool running = false;
  DesktopNotices notices;
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (const SimApp* app = state_.findApp(pid)) {
      running = true;
      response = kind == SimRequest::activate ? app->activation : app->unhide;
      if (response.kind == SimResponse::Kind::accept && response.delay <= 0) {
        state_.grant(kind, pid, notices);
      }
    }
  }
  bool accepted = running && response.kind != SimResponse::Kind::refuse;
  logEntry["accepted"] = accepted;
  log(std::move(logEntry));
  if (accepted && response.kind == SimResponse::Kind::accept && response.delay > 0) {
    timers_.postAfter(response.delay, [this, kind, pid] {
      DesktopNotices later;
      {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        state_.grant(kind, pid, later);
      }
      notifier_->post(later);
    });
  }
  notifier_->post(notices);
  return accepted;
}

// --- opening ---

std::optional<std::string> DesktopSim::urlForApplication(const std::string& bundleId) {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return state_.urlForApplication(bundleId);
}

void DesktopSim::openURLs(const std::vector<std::string>& urls, const std::string& applicationURL,
                          const platform::OpenConfiguration& configuration,
                          platform::OpenCompletion completion) {
  open(Json{{"op", "open-urls"}, {"urls", urls}}, applicationURL, configuration,
       std::move(completion));
}

void DesktopSim::openApplication(const std::string& applicationURL,
                                 const platform::OpenConfiguration& configuration,
                                 platform::OpenCompletion completion) {
  open(Json{{"op", "open-application"}}, applicationURL, configuration, std::move(completion));
}

void DesktopSim::open(Json action, const std::string& applicationURL,
                      const platform::OpenConfiguration& configuration,
                      platform::OpenCompletion completion) {
  std::optional<SimInstalledApp> target;
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    target = state_.openTarget(applicationURL);
  }
  action["application"] = applicationURL;
  action["activates"] = configuration.activates;
  log(std::move(action));
  if (!completion) return;
  if (!target) {
    timers_.postAfter(0, [completion] {
      completion(nullptr, platform::WorkspaceError{-10814, "The application can\u2019t be found."});
    });
    return;
  }
  if (target->open.kind == SimResponse::Kind::never) {
    // Held, not dropped: a completion that is never called is what a hung
    // open looks like to the caller.
    std::unique_lock<std::shared_mutex> lock(mutex_);
    neverCompleted_.push_back(std::move(completion));
    return;
  }
  bool activates = configuration.activates;
  timers_.postAfter(target->open.delay, [this, target = *target, completion, activates] {
    completeOpen(target, activates, completion);
  });
}

void DesktopSim::completeOpen(const SimInstalledApp& target, bool activates,
                              const platform::OpenCompletion& completion) {
  if (target.open.kind == SimResponse::Kind::refuse || target.openError) {
    completion(nullptr,
               platform::WorkspaceError{
                   -10810, target.openError.value_or("The application could not be opened.")});
    return;
  }
  std::int32_t pid = 0;
  DesktopNotices notices;
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    pid = state_.launchForOpen(target, notices);
  }
  notifier_->post(notices);
  auto app = pid == 0 ? nullptr : appRef(pid);
  if (app && activates) requestActivation(pid, platform::kActivateIgnoringOtherApps);
  completion(app, std::nullopt);
}

}  // namespace kestrune::sim
