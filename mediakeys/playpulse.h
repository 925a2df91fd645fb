// playpulse: hands one transport command to the system's now-playing
// application, through the media-remote service when it loads, else as a
// hardware media key (key down, then key up).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/platform/hid_events.h"
#include "kestrune/platform/media_remote.h"

namespace kestrune::playpulse {

struct MediaCommand {
  std::string_view word;
  std::uint32_t mediaRemoteCommand;
  int systemKeyType;
  std::int64_t keyField;  // systemKeyType << 16
};

inline constexpr std::array<MediaCommand, 5> kCommands = {{
    {"play", 0, 16, 0x100000},
    {"pause", 1, 16, 0x100000},
    {"play-pause", 2, 16, 0x100000},
    {"next", 4, 17, 0x110000},
    {"previous", 5, 18, 0x120000},
}};

inline constexpr int kKeyDown = 0x0A;
inline constexpr int kKeyUp = 0x0B;
inline constexpr std::string_view kFrameworkPath =
    "/System/Library/PrivateFrameworks/MediaRemote.framework/MediaRemote";
inline constexpr std::string_view kSendCommandSymbol = "MRMediaRemoteSendCommand";
inline constexpr int kRtldNow = 2;
inline constexpr int kKeyPauseMicroseconds = 20000;

inline constexpr std::string_view kUsageLine =
    "Usage: playpulse <play|pause|play-pause|next|previous>";
inline constexpr std::string_view kEventFailureLine = "Failed to create media key event";

// Index of the word in the command table (exact, case-sensitive).
std::optional<std::size_t> commandIndex(std::string_view word);

// The fields of the system-defined event for a command and key state.
platform::SystemDefinedEventFields mediaKeyEventFields(std::size_t index, int state);

struct Outcome {
  int exitStatus;
  std::string out;  // standard output, as written
  std::string err;  // standard error, as written
};

// The whole program once its arguments (without the program name) are known.
Outcome runPlaypulse(const std::vector<std::string>& args, platform::MediaRemoteLoader& loader,
                     platform::HidEvents& events);

}  // namespace kestrune::playpulse
