#include "frontmost/commands.h"

#include <memory>
#include <mutex>
#include <set>

#include "kestrune/platform/desktop_helpers.h"

namespace kestrune::frontsentry {
namespace {

using platform::RunningApplicationRef;

CommandOutcome succeed() { return {0, "", ""}; }
CommandOutcome fail(std::string message) { return {1, "", message + "\n"}; }
CommandOutcome failSilently() { return {1, "", ""}; }

RunningApplicationRef firstWithBundleId(platform::Workspace& workspace,
                                        const std::string& bundleId) {
  for (auto& application : workspace.runningApplications()) {
    if (application && application->bundleIdentifier() == bundleId) return application;
  }
  return nullptr;
}

// Unhides, asks for activation and waits for it; a final test at the deadline
// counts.
bool activateAndWait(platform::RunningApplication& application, RunLoop& loop) {
  application.unhide();
  if (!application.activate(kActivateOptions)) return false;
  return pollWithRunLoop(
      loop, [&] { return application.isActive(); }, kActivationWait, kPollSlice);
}

CommandOutcome activatePid(const std::string& argument, CommandContext& context) {
  auto pid = parsePid(argument);
  if (!pid) return fail("Invalid PID: " + argument);
  auto application = context.workspace.runningApplication(*pid);
  if (!application) return fail("No running application with PID " + std::to_string(*pid));
  return activateAndWait(*application, context.loop) ? succeed() : failSilently();
}

CommandOutcome activateBundle(const std::string& bundleId, CommandContext& context) {
  auto application = firstWithBundleId(context.workspace, bundleId);
  if (!application) return fail("No running application with bundle identifier: " + bundleId);
  if (!activateAndWait(*application, context.loop)) {
    return fail("Could not activate application: " + bundleId);
  }
  return succeed();
}

// What the open request's completion reports. The completion runs on a
// thread of the system's choosing and may come after the wait has ended, so
// the hand-off is shared and every access holds the lock.
struct OpenHandOff {
  std::mutex mutex;
  RunningApplicationRef application;
  std::optional<platform::WorkspaceError> error;
  bool done = false;
};

struct OpenResult {
  RunningApplicationRef application;
  std::optional<platform::WorkspaceError> error;
  bool done = false;
};

OpenResult openAndWait(const std::string& url, const std::string& applicationUrl,
                       CommandContext& context) {
  auto handOff = std::make_shared<OpenHandOff>();
  platform::OpenConfiguration configuration;
  configuration.activates = true;
  context.workspace.openURLs(
      {url}, applicationUrl, configuration,
      [handOff](RunningApplicationRef application, std::optional<platform::WorkspaceError> error) {
        std::lock_guard lock(handOff->mutex);
        if (handOff->done) return;  // the system calls once; a second call changes nothing
        handOff->application = std::move(application);
        handOff->error = std::move(error);
        handOff->done = true;
      });
  pollWithRunLoop(
      context.loop,
      [&] {
        std::lock_guard lock(handOff->mutex);
        return handOff->done;
      },
      kOpenWait, kPollSlice);
  std::lock_guard lock(handOff->mutex);
  return {handOff->application, handOff->error, handOff->done};
}

CommandOutcome openUrlAndActivate(const std::string& bundleId, const std::string& urlText,
                                  CommandContext& context) {
  auto url = context.workspace.parseURL(urlText);
  if (!url) return fail("Invalid URL: " + urlText);
  auto applicationUrl = context.workspace.urlForApplication(bundleId);
  if (!applicationUrl) return fail("No application for bundle identifier: " + bundleId);

  OpenResult opened = openAndWait(*url, *applicationUrl, context);
  if (opened.error) {
    return fail("Could not open " + urlText + ": " + opened.error->localizedDescription);
  }
  if (!opened.done) return fail("Timed out opening URL in " + bundleId);

  RunningApplicationRef application =
      opened.application ? opened.application : firstWithBundleId(context.workspace, bundleId);
  if (!application) return fail("Application did not launch: " + bundleId);
  if (!activateAndWait(*application, context.loop)) {
    return fail("Could not activate application: " + bundleId);
  }

  auto found = [&] {
    return findAppWindowBounds(bundleId, context.workspace, context.windowList).has_value();
  };
  pollWithRunLoop(context.loop, found, kWindowWait, kPollSlice);
  if (!found()) return fail("Application has no on-screen window: " + bundleId);
  return succeed();
}

CommandOutcome windowBoundsCommand(const std::string& bundleId, CommandContext& context) {
  auto bounds = findAppWindowBounds(bundleId, context.workspace, context.windowList);
  return {0, windowBoundsLine(bounds) + "\n", ""};
}

}  // namespace

std::optional<CommandOutcome> runCommand(const std::vector<std::string>& argv,
                                         CommandContext& context) {
  if (argv.size() < 3) return std::nullopt;
  const std::string& command = argv[1];
  const std::string& argument = argv[2];
  if (command == "activate") return activatePid(argument, context);
  if (command == "activate-bundle") return activateBundle(argument, context);
  if (command == "open-url-and-activate" && argv.size() >= 4) {
    return openUrlAndActivate(argument, argv[3], context);
  }
  if (command == "window-bounds") return windowBoundsCommand(argument, context);
  return std::nullopt;
}

std::string observerMode(const std::vector<std::string>& argv) {
  for (const auto& argument : argv) {
    if (argument == "monitor") return "monitor";
  }
  return "one-shot";
}

std::optional<Rect> findAppWindowBounds(const std::string& bundleId, platform::Workspace& workspace,
                                        platform::WindowList& windows) {
  std::set<std::int64_t> pids;
  for (const auto& application : workspace.runningApplications()) {
    if (application && application->bundleIdentifier() == bundleId) {
      pids.insert(application->processIdentifier());
    }
  }
  if (pids.empty()) return std::nullopt;
  auto list = platform::copyWindowList(windows, platform::kWindowListOptionOnScreenOnly);
  if (!list) return std::nullopt;

  std::optional<Rect> best;
  for (const auto& entry : *list) {
    if (!entry.ownerPid || *entry.ownerPid < INT32_MIN || *entry.ownerPid > INT32_MAX ||
        !pids.count(*entry.ownerPid)) {
      continue;
    }
    if (entry.layer && *entry.layer != 0) continue;
    auto bounds = platform::windowBounds(entry);
    if (!bounds || !(bounds->width >= kMinWindowSide) || !(bounds->height >= kMinWindowSide)) {
      continue;
    }
    if (!best || bounds->width * bounds->height > best->width * best->height) best = bounds;
  }
  return best;
}

}  // namespace kestrune::frontsentry
