// Bringing the Music app forward for "control" "open_app" and "show_player".
#pragma once

#include <asio/awaitable.hpp>

namespace kestrune::songloom {

class Player;

inline constexpr const char* kMusicBundleIdentifier = "com.apple.Music";

// app_unavailable when the app is not installed, launch_failed when opening
// it reports an error. There is no deadline: SIGTERM still ends the process.
asio::awaitable<void> launchMusicApp(Player& player);

}  // namespace kestrune::songloom
