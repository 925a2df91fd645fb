// Commands whose handlers are not written yet answer as an unknown command
// would, so the dispatcher's table is complete from the start. Each handler
// moves to its own file when it is written, and its entry here goes.
#include "commands.h"
#include "player.h"
#include "player_error.h"

namespace kestrune::songloom {

namespace {
asio::awaitable<Json> notWritten() {
  throw PlayerError{"invalid_argument", "Unknown Apple Music command."};
  co_return Json::object();
}
}  // namespace

asio::awaitable<Json> nowPlayingCommand(Player& player, Json) { co_return player.playback(); }
asio::awaitable<Json> playCommand(Player&, Json) { return notWritten(); }
asio::awaitable<Json> controlCommand(Player&, Json) { return notWritten(); }
asio::awaitable<Json> queueCommand(Player&, Json) { return notWritten(); }

}  // namespace kestrune::songloom
