#include "native/songloom/Sources/songloom/app_launch.h"

#include "kestrune/platform/workspace.h"
#include "native/songloom/Sources/songloom/awaiting.h"
#include "native/songloom/Sources/songloom/player.h"
#include "native/songloom/Sources/songloom/player_error.h"

namespace kestrune::songloom {

asio::awaitable<void> launchMusicApp(Player& player) {
  platform::Workspace* workspace = player.workspace;
  std::optional<std::string> location =
      workspace ? workspace->urlForApplication(kMusicBundleIdentifier) : std::nullopt;
  if (!location) throw PlayerError{"app_unavailable", "Apple Music is not installed on this Mac."};
  std::string url = *location;
  // The open completion reports the running application or an error; one
  // that reports neither counts as opened, since nothing failed.
  bool failed = co_await awaitPlatform<bool>([&](auto done) {
    workspace->openApplication(
        url, platform::OpenConfiguration{true},
        [done](platform::RunningApplicationRef, std::optional<platform::WorkspaceError> error) {
          done(platform::Outcome<bool>::success(error.has_value()));
        });
  });
  if (failed)
    throw PlayerError{"launch_failed", "Could not open Apple Music. Try opening it from the Dock."};
}

}  // namespace kestrune::songloom
