// The parallel inner searches of "search_many": child coroutines on the main
// executor, each with its own cancellation signal. The first failure cancels
// the others; the group still waits for every child to end before it fails
// with that first failure, so no child outlives the command that started it.
#pragma once

#include <vector>

#include <asio/awaitable.hpp>

#include "kestrune/support/json.h"

namespace kestrune::songloom {

class Player;

// The results of run("search", argsList[i]) in the order of `argsList`.
asio::awaitable<std::vector<Json>> runSearchGroup(Player& player, std::vector<Json> argsList);

}  // namespace kestrune::songloom
