// frontsentry's one-shot commands: bring an application forward (by process
// id or bundle identifier), open a URL in an application and bring it
// forward, and report the bounds of an application's largest window.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "frontmost/values.h"
#include "kestrune/platform/window_list.h"
#include "kestrune/platform/workspace.h"
#include "kestrune/support/run_loop.h"

namespace kestrune::frontsentry {

using namespace std::chrono_literals;

inline constexpr auto kActivationWait = 3s;
inline constexpr auto kOpenWait = 5s;
inline constexpr auto kWindowWait = 3s;
inline constexpr auto kPollSlice = 50ms;
inline constexpr double kMinWindowSide = 200.0;
inline constexpr std::uint32_t kActivateOptions =
    platform::kActivateAllWindows | platform::kActivateIgnoringOtherApps;

struct CommandContext {
  platform::Workspace& workspace;
  platform::WindowList& windowList;
  RunLoop& loop;
};

struct CommandOutcome {
  int exitStatus = 0;
  std::string out;  // standard output
  std::string err;  // standard error
};

// The command the arguments select (element 0 is the program path), or
// nothing when they select the observer.
std::optional<CommandOutcome> runCommand(const std::vector<std::string>& argv,
                                         CommandContext& context);

// "monitor" when any argument, the program path included, is that word.
std::string observerMode(const std::vector<std::string>& argv);

// The largest on-screen window (layer 0, at least 200 by 200) of any running
// application with exactly this bundle identifier; the frontmost wins ties.
std::optional<Rect> findAppWindowBounds(const std::string& bundleId, platform::Workspace& workspace,
                                        platform::WindowList& windows);

}  // namespace kestrune::frontsentry
