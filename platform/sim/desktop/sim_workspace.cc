// The workspace over the simulated desktop: running applications, opening
// URLs, and its notifications.
#include <cctype>

#include "platform/sim/desktop/sim_desktop.h"
#include "platform/sim/sim_backend.h"

namespace kestrune::sim {

using platform::WorkspaceNotification;

namespace {

// A running application as the workspace hands it out: its identity as it
// was when the object was made, its state read live from the simulation.
class SimRunningApp : public platform::RunningApplication {
 public:
  SimRunningApp(std::weak_ptr<DesktopSim> sim, const SimAppInfo& app)
      : sim_(std::move(sim)), app_(app) {}

  std::int32_t processIdentifier() const override { return app_.pid; }
  std::optional<std::string> localizedName() const override { return app_.name; }
  std::optional<std::string> bundleIdentifier() const override { return app_.bundleId; }
  std::optional<std::string> bundleURL() const override { return app_.bundleURL; }
  std::shared_ptr<const platform::Image> icon() const override { return app_.icon; }
  platform::ActivationPolicy activationPolicy() const override { return app_.policy; }
  bool isActive() const override { return status().active; }
  bool isHidden() const override { return status().hidden; }
  bool isTerminated() const override { return !status().running; }
  bool activate(std::uint32_t options) override {
    auto sim = sim_.lock();
    return sim && sim->requestActivation(app_.pid, options);
  }
  bool unhide() override {
    auto sim = sim_.lock();
    return sim && sim->requestUnhide(app_.pid);
  }

 private:
  DesktopSim::AppStatus status() const {
    auto sim = sim_.lock();
    return sim ? sim->appStatus(app_.pid) : DesktopSim::AppStatus{};
  }

  std::weak_ptr<DesktopSim> sim_;
  const SimAppInfo app_;
};

}  // namespace

platform::RunningApplicationRef makeRunningApp(std::weak_ptr<DesktopSim> sim,
                                               const SimAppInfo& app) {
  return std::make_shared<SimRunningApp>(std::move(sim), app);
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
  std::optional<std::string> parseURL(const std::string& text) override {
    return parseUrlText(text);
  }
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
  ObserverToken addObserver(WorkspaceNotification name,
                            platform::WorkspaceObserver observer) override {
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
