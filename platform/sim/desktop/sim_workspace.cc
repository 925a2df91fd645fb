// The workspace over the simulated desktop: running applications, opening
// URLs, and its notifications.
#include <cctype>

#include "platform/sim/desktop/sim_desktop.h"
#include "platform/sim/desktop/sim_desktop_world.h"
#include "platform/sim/sim_backend.h"

namespace kestrune::sim {

using platform::WorkspaceNotification;

// --- running applications ---

class SimRunningApp : public platform::RunningApplication {
 public:
  SimRunningApp(std::weak_ptr<DesktopSim> sim, const SimApp& app)
      : sim_(std::move(sim)),
        pid_(app.pid),
        name_(app.name),
        bundleId_(app.bundleId),
        bundleURL_(app.bundleURL),
        icon_(app.icon),
        policy_(app.policy) {}

  std::int32_t processIdentifier() const override { return pid_; }
  std::optional<std::string> localizedName() const override { return name_; }
  std::optional<std::string> bundleIdentifier() const override { return bundleId_; }
  std::optional<std::string> bundleURL() const override { return bundleURL_; }
  std::shared_ptr<const platform::Image> icon() const override { return icon_; }
  platform::ActivationPolicy activationPolicy() const override { return policy_; }
  bool isActive() const override { return status().active; }
  bool isHidden() const override { return status().hidden; }
  bool isTerminated() const override { return !status().running; }
  bool activate(std::uint32_t options) override {
    auto sim = sim_.lock();
    return sim && sim->requestActivation(pid_, options);
  }
  bool unhide() override {
    auto sim = sim_.lock();
    return sim && sim->requestUnhide(pid_);
  }

 private:
  DesktopSim::AppStatus status() const {
    auto sim = sim_.lock();
    return sim ? sim->appStatus(pid_) : DesktopSim::AppStatus{};
  }

  std::weak_ptr<DesktopSim> sim_;
  std::int32_t pid_;
  std::optional<std::string> name_, bundleId_, bundleURL_;
  std::shared_ptr<const platform::Image> icon_;
  platform::ActivationPolicy policy_;
};

platform::RunningApplicationRef DesktopSim::appRefLocked(const SimApp& app) {
  return std::make_shared<SimRunningApp>(weak_from_this(), app);
}

platform::RunningApplicationRef DesktopSim::appRef(std::int32_t pid) {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  const SimApp* app = findApp(pid);
  return app ? appRefLocked(*app) : nullptr;
}

std::vector<platform::RunningApplicationRef> DesktopSim::runningApplications() {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  std::vector<platform::RunningApplicationRef> list;
  for (const auto& app : apps_) list.push_back(appRefLocked(app));
  return list;
}

platform::RunningApplicationRef DesktopSim::frontmostApplication() {
  std::int32_t pid;
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    pid = activePid_;
  }
  return pid == 0 ? nullptr : appRef(pid);
}

platform::RunningApplicationRef DesktopSim::runningApplication(std::int32_t pid) {
  return appRef(pid);
}

DesktopSim::AppStatus DesktopSim::appStatus(std::int32_t pid) const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  const SimApp* app = findApp(pid);
  if (app == nullptr) return {};
  return {true, activePid_ == pid, app->hidden};
}

bool DesktopSim::requestActivation(std::int32_t pid, std::uint32_t options) {
  return request(Request::activate, pid, {{"op", "activate"}, {"pid", pid}, {"options", options}});
}

bool DesktopSim::requestUnhide(std::int32_t pid) {
  return request(Request::unhide, pid, {{"op", "unhide"}, {"pid", pid}});
}

bool DesktopSim::request(Request kind, std::int32_t pid, Json logEntry) {
  auto apply = [this, kind, pid](Notices& notices) {
    if (kind == Request::activate) activateLocked(pid, notices);
    else unhideLocked(pid, notices);
  };
  SimResponse response;
  bool running = false;
  Notices notices;
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (const SimApp* app = findApp(pid)) {
      running = true;
      response = kind == Request::activate ? app->activation : app->unhide;
      if (response.kind == SimResponse::Kind::accept && response.delay <= 0) apply(notices);
    }
  }
  bool accepted = running && response.kind != SimResponse::Kind::refuse;
  logEntry["accepted"] = accepted;
  context_->log.record(std::move(logEntry));
  if (accepted && response.kind == SimResponse::Kind::accept && response.delay > 0) {
    schedule(response.delay, [this, apply] {
      Notices later;
      {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        apply(later);
      }
      post(std::move(later));
    });
  }
  post(std::move(notices));
  return accepted;
}

std::optional<std::string> DesktopSim::urlForApplication(const std::string& bundleId) {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  for (const auto& app : installed_) {
    if (app.bundleId == bundleId) return app.url;
  }
  for (const auto& app : apps_) {
    if (app.bundleId == bundleId && app.bundleURL) return app.bundleURL;
  }
  return std::nullopt;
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
    for (const auto& app : installed_) {
      if (app.url == applicationURL) target = app;
    }
    if (!target) {
      for (const auto& app : apps_) {
        if (app.bundleURL == applicationURL && app.bundleId) {
          target = SimInstalledApp{*app.bundleId, applicationURL, {}, std::nullopt, std::nullopt,
                                   Json::array()};
        }
      }
    }
  }
  action["application"] = applicationURL;
  action["activates"] = configuration.activates;
  context_->log.record(std::move(action));
  if (!completion) return;
  if (!target) {
    schedule(0, [completion] {
      completion(nullptr, platform::WorkspaceError{
                              -10814, "The application can\u2019t be found."});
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
  schedule(target->open.delay, [this, target = *target, completion, activates] {
    if (target.open.kind == SimResponse::Kind::refuse || target.openError) {
      completion(nullptr, platform::WorkspaceError{
                              -10810, target.openError.value_or("The application could not be opened.")});
      return;
    }
    std::int32_t pid = 0;
    Notices notices;
    {
      std::unique_lock<std::shared_mutex> lock(mutex_);
      for (const auto& app : apps_) {
        if (app.bundleId == target.bundleId) {
          pid = app.pid;
          break;
        }
      }
      if (pid == 0 && target.launches) {
        try {
          DesktopWorldLoader loader(*this);
          loader.addApp(*target.launches);
          loader.finish();
          pid = apps_.back().pid;
          std::vector<SimWindowEntry> added;
          for (const auto& entry : target.launchWindows) added.push_back(loader.windowEntry(entry));
          windows_.insert(windows_.begin(), added.begin(), added.end());
          notices.push_back(workspaceNotice(WorkspaceNotification::didLaunchApplication, pid));
        } catch (const WorldError&) {
          pid = 0;
        }
      }
    }
    post(std::move(notices));
    auto app = pid == 0 ? nullptr : appRef(pid);
    if (app && activates) requestActivation(pid, platform::kActivateIgnoringOtherApps);
    completion(app, std::nullopt);
  });
}

namespace {

// What the platform's URL parser accepts: a scheme, then no spaces, controls
// or characters outside printable ASCII other than percent escapes.
std::optional<std::string> parseUrlText(const std::string& text) {
  if (text.empty()) return std::nullopt;
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
        c == '`' || c == '{' || c == '|' || c == '}') {
      return std::nullopt;
    }
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size() + 0 || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
        return std::nullopt;
      }
    }
    if (text[i] == '#' && text.find('#', i + 1) != std::string::npos) return std::nullopt;
  }
  return text;
}

class SimWorkspace : public platform::Workspace {
 public:
  explicit SimWorkspace(std::shared_ptr<DesktopSim> sim) : sim_(std::move(sim)) {}

  std::vector<platform::RunningApplicationRef> runningApplications() override {
    return sim_->runningApplications();
  }
  platform::RunningApplicationRef frontmostApplication() override {
    return sim_->frontmostApplication();
  }
  platform::RunningApplicationRef runningApplication(std::int32_t pid) override {
    return sim_->runningApplication(pid);
  }
  std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) override {
    return sim_->urlForApplication(bundleIdentifier);
  }
  std::optional<std::string> parseURL(const std::string& text) override { return parseUrlText(text); }
  void openURLs(const std::vector<std::string>& urls, const std::string& applicationURL,
                const platform::OpenConfiguration& configuration,
                platform::OpenCompletion completion) override {
    sim_->openURLs(urls, applicationURL, configuration, std::move(completion));
  }
  void openApplication(const std::string& applicationURL,
                       const platform::OpenConfiguration& configuration,
                       platform::OpenCompletion completion) override {
    sim_->openApplication(applicationURL, configuration, std::move(completion));
  }
  ObserverToken addObserver(WorkspaceNotification name, platform::WorkspaceObserver observer) override {
    return sim_->addWorkspaceObserver(name, std::move(observer));
  }
  void removeObserver(ObserverToken token) override { sim_->removeWorkspaceObserver(token); }

 private:
  std::shared_ptr<DesktopSim> sim_;
};

}  // namespace

std::unique_ptr<platform::Workspace> DesktopSim::makeWorkspace() {
  return std::make_unique<SimWorkspace>(shared_from_this());
}

}  // namespace kestrune::sim

namespace kestrune::platform {

std::unique_ptr<Workspace> createWorkspace(Backend& backend) {
  return sim::SimBackend::of(backend).desktop()->makeWorkspace();
}

}  // namespace kestrune::platform
