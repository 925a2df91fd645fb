// The workspace: running applications, activation, opening URLs with an
// application, and the workspace's notifications.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/platform/backend.h"

namespace kestrune::platform {

// An application icon as the workspace hands it out. Component logic reads
// its size in points; the pixels belong to the backend that made it, which
// draws them through an ImageCanvas (image_canvas.h).
class Image {
 public:
  virtual ~Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  const double width;   // points
  const double height;  // points

 protected:
  Image(double width, double height) : width(width), height(height) {}
};

// Activation options, with AppKit's values; combine with |.
enum ApplicationActivationOptions : std::uint32_t {
  kActivateAllWindows = 1 << 0,
  kActivateIgnoringOtherApps = 1 << 1,
};

enum class ActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

// A running application. The object stays valid after the process ends (it
// then reports terminated); its state properties read the current state, so
// a caller that asked for activation sees the outcome through later reads.
class RunningApplication {
 public:
  virtual ~RunningApplication() = default;

  virtual std::int32_t processIdentifier() const = 0;
  virtual std::optional<std::string> localizedName() const = 0;
  virtual std::optional<std::string> bundleIdentifier() const = 0;
  // Location of the application bundle, as a file URL text.
  virtual std::optional<std::string> bundleURL() const = 0;
  virtual std::shared_ptr<const Image> icon() const = 0;
  virtual ActivationPolicy activationPolicy() const = 0;

  virtual bool isActive() const = 0;
  virtual bool isHidden() const = 0;
  virtual bool isTerminated() const = 0;

  // Requests; the application may comply at once, later or never. True when
  // the request was accepted.
  virtual bool activate(std::uint32_t options) = 0;
  virtual bool unhide() = 0;
};

using RunningApplicationRef = std::shared_ptr<RunningApplication>;

struct OpenConfiguration {
  bool activates = true;
};

struct WorkspaceError {
  std::int64_t code = 0;
  std::string localizedDescription;
};

// Called once, on a thread other than the main thread: the application that
// opened the URLs (or none) and the error (or none).
using OpenCompletion =
    std::function<void(RunningApplicationRef application, std::optional<WorkspaceError> error)>;

enum class WorkspaceNotification {
  didActivateApplication,
  didDeactivateApplication,
  activeSpaceDidChange,
  didLaunchApplication,
  didTerminateApplication,
  didHideApplication,
  didUnhideApplication,
};

// The notification's application (null for a space change).
using WorkspaceObserver =
    std::function<void(WorkspaceNotification name, const RunningApplicationRef& application)>;

class Workspace {
 public:
  using ObserverToken = std::uint64_t;

  virtual ~Workspace() = default;

  // In the workspace's order. Thread-safe, as are the other reads.
  virtual std::vector<RunningApplicationRef> runningApplications() = 0;
  virtual RunningApplicationRef frontmostApplication() = 0;  // or null
  // The running application with that process id, or null.
  virtual RunningApplicationRef runningApplication(std::int32_t pid) = 0;

  // The bundle location registered for the identifier, or nothing.
  virtual std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) = 0;
  // The URL as the platform's parser reads it, or nothing when it rejects it.
  virtual std::optional<std::string> parseURL(const std::string& text) = 0;
  // Opens `urls` with the application at `applicationURL`; see OpenCompletion.
  virtual void openURLs(const std::vector<std::string>& urls, const std::string& applicationURL,
                        const OpenConfiguration& configuration, OpenCompletion completion) = 0;
  // Opens (launches or brings forward) the application at `applicationURL`
  // without documents; the completion reports the running application or an
  // error, as for openURLs.
  virtual void openApplication(const std::string& applicationURL,
                               const OpenConfiguration& configuration,
                               OpenCompletion completion) = 0;

  // Observers are called on the main run loop, from any sender.
  virtual ObserverToken addObserver(WorkspaceNotification name, WorkspaceObserver observer) = 0;
  virtual void removeObserver(ObserverToken token) = 0;
};

std::unique_ptr<Workspace> createWorkspace(Backend& backend);

}  // namespace kestrune::platform
