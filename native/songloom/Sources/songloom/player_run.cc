// Player::run: the command words in the order they are compared, the access
// check in front of all but the connection commands, and "status" and
// "connect" themselves.
#include <string_view>

#include "native/songloom/Sources/songloom/commands.h"
#include "native/songloom/Sources/songloom/player.h"
#include "native/songloom/Sources/songloom/player_error.h"

namespace kestrune::songloom {

namespace {

using Handler = asio::awaitable<Json> (*)(Player&, std::string, Json);

template <asio::awaitable<Json> (*command)(Player&, Json)>
asio::awaitable<Json> withoutWord(Player& player, std::string, Json args) {
  return command(player, std::move(args));
}

struct CommandEntry {
  std::string_view word;
  Handler handler;
};

// Compared whole and case-sensitively, first match wins.
constexpr CommandEntry kCommands[] = {
    {"search_many", &withoutWord<searchManyCommand>},
    {"search", &withoutWord<searchCommand>},
    {"library", &withoutWord<libraryCommand>},
    {"next_page", &withoutWord<nextPageCommand>},
    {"tracks", &withoutWord<tracksCommand>},
    {"now_playing", &withoutWord<nowPlayingCommand>},
    {"play", &withoutWord<playCommand>},
    {"control", &withoutWord<controlCommand>},
    {"queue", &withoutWord<queueCommand>},
    {"favorite", &libraryWriteCommand},
    {"add_to_library", &libraryWriteCommand},
    {"create_playlist", &withoutWord<createPlaylistCommand>},
    {"add_to_playlist", &withoutWord<addToPlaylistCommand>},
};

// Built key by key into reserved room: an initializer list would build and
// copy a pair array per key first.
Json statusResult(platform::Music& music) {
  auto status = music.authorizationStatus();
  Json result = Json::object();
  result.get_ref<Json::object_t&>().reserve(2);
  result["authorized"] = status == platform::AuthorizationStatus::authorized;
  result["authorization"] = std::string(platform::authorizationRawValue(status));
  return result;
}

asio::awaitable<Json> connect(Player& player) {
  platform::Music& music = player.music;
  // The user's answer to the system dialog has no deadline.
  co_await awaitPlatform<platform::AuthorizationStatus>(
      [&music](platform::Completion<platform::AuthorizationStatus> done) {
        music.requestAuthorization(std::move(done));
      });
  player.requireAccess();
  // Only that a token can be made matters; it is dropped at once.
  co_await awaitPlatform<std::string>(
      [&music](platform::Completion<std::string> done) { music.developerToken(std::move(done)); });
  platform::MusicSubscription subscription = co_await awaitPlatform<platform::MusicSubscription>(
      [&music](platform::Completion<platform::MusicSubscription> done) {
        music.currentSubscription(std::move(done));
      });
  if (!subscription.canPlayCatalogContent) {
    throw PlayerError{"subscription_required",
                      "An active Apple Music subscription is required. Open the Music app on your "
                      "Mac and sign in with your subscribed account, then connect again."};
  }
  co_await player.api("me/storefront", "GET", {}, std::nullopt);
  co_return Json{{"authorized", true},
                 {"can_play", subscription.canPlayCatalogContent},
                 {"cloud_library", subscription.hasCloudLibraryEnabled}};
}

}  // namespace

asio::awaitable<Json> Player::run(std::string command, Json args) {
  if (command == "status") co_return statusResult(music);
  if (command == "connect") co_return co_await connect(*this);
  requireAccess();
  for (const CommandEntry& entry : kCommands) {
    if (entry.word == command)
      co_return co_await entry.handler(*this, std::move(command), std::move(args));
  }
  throw PlayerError{"invalid_argument", "Unknown Apple Music command."};
}

}  // namespace kestrune::songloom
