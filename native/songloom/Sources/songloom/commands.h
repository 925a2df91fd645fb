// Command handlers the dispatcher runs after its access check. Each takes the
// request's argument object by value (coroutine parameters must not refer to
// the caller's frame) and returns the reply's "result" object or throws.
#pragma once

#include <asio/awaitable.hpp>

#include "kestrune/support/json.h"

namespace kestrune::songloom {

class Player;

asio::awaitable<Json> searchManyCommand(Player& player, Json args);
asio::awaitable<Json> searchCommand(Player& player, Json args);
asio::awaitable<Json> libraryCommand(Player& player, Json args);
asio::awaitable<Json> nextPageCommand(Player& player, Json args);
asio::awaitable<Json> tracksCommand(Player& player, Json args);
asio::awaitable<Json> nowPlayingCommand(Player& player, Json args);
asio::awaitable<Json> playCommand(Player& player, Json args);
asio::awaitable<Json> controlCommand(Player& player, Json args);
asio::awaitable<Json> queueCommand(Player& player, Json args);
// "favorite" and "add_to_library" share one handler; `command` says which.
asio::awaitable<Json> libraryWriteCommand(Player& player, std::string command, Json args);
asio::awaitable<Json> createPlaylistCommand(Player& player, Json args);
asio::awaitable<Json> addToPlaylistCommand(Player& player, Json args);

}  // namespace kestrune::songloom
