// Starting playback of a stored selection, and the short bounded waits that
// let a transport action take effect before a reply reads the player.
#pragma once

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "native/songloom/Sources/songloom/item_store.h"

namespace kestrune::songloom {

class Player;

inline constexpr int kSettleChecks = 30;
inline constexpr auto kSettlePause = std::chrono::milliseconds(50);

// Without `append`: replaces the queue with the selection and starts playing
// (a catalog-framework selection needs a subscription that can play catalog
// content). With "next": inserts after the current entry; any other text:
// at the end. Nothing starts, stops or skips then.
asio::awaitable<void> play(Player& player, Saved saved, std::optional<std::string> append);

// Waits until the playing state equals `playing`, or, without it, until the
// current entry differs from `entryBefore`; at most 30 checks, each failed
// one followed by a 50 ms pause (about 1.5 s in all).
// Never fails; returns at once when both are absent.
asio::awaitable<void> settlePlayback(Player& player, std::optional<bool> playing,
                                     std::optional<std::string> entryBefore);

}  // namespace kestrune::songloom
