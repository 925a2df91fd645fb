#include "native/songloom/Sources/songloom/playback_start.h"

#include <system_error>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "native/songloom/Sources/songloom/awaiting.h"
#include "native/songloom/Sources/songloom/catalog_match.h"
#include "native/songloom/Sources/songloom/player.h"
#include "native/songloom/Sources/songloom/player_error.h"

namespace kestrune::songloom {
namespace {

bool isPlaying(platform::Music& music) {
  return music.playbackStatus() == platform::PlaybackStatus::playing;
}

// A pause that is cut short (the request was cancelled) just ends early.
asio::awaitable<void> pauseBriefly() {
  asio::steady_timer timer(co_await asio::this_coro::executor, kSettlePause);
  try {
    std::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  } catch (const std::system_error&) {
  }
}

// Playing equal to `playing`; without it, a current entry other than
// `entryBefore`; without either, settled at once.
bool settled(platform::Music& music, const std::optional<bool>& playing,
             const std::optional<std::string>& entryBefore) {
  if (playing) return isPlaying(music) == *playing;
  if (!entryBefore) return true;
  auto entry = music.currentEntry();
  return entry && entry->id != *entryBefore;
}

// Every check that fails is followed by a pause, the last one too, so a
// player that never settles is given the whole 1.5 s before the reply reads
// its state.
asio::awaitable<void> waitUntilSettled(Player& player, std::optional<bool> playing,
                                       std::optional<std::string> entryBefore) {
  for (int check = 1; check <= kSettleChecks; ++check) {
    if (settled(player.music, playing, entryBefore)) co_return;
    co_await pauseBriefly();
  }
}

platform::QueueInsertion insertionFor(const std::string& append) {
  return append == "next" ? platform::QueueInsertion::afterCurrentEntry
                          : platform::QueueInsertion::tail;
}

std::optional<platform::MusicItem> frameworkItem(const Saved& saved) {
  return std::visit(
      [](const auto& item) -> std::optional<platform::MusicItem> {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, WebResource>) {
          return std::nullopt;
        } else {
          return platform::MusicItem(item);
        }
      },
      saved.item);
}

asio::awaitable<void> insert(Player& player, std::vector<platform::MusicItem> items,
                             platform::QueueInsertion where) {
  platform::Music& music = player.music;
  co_await awaitPlatform<platform::Done>(
      [&](auto done) { music.insertIntoQueue(std::move(items), where, std::move(done)); });
  player.updateNowPlaying();
}

asio::awaitable<void> replaceAndPlay(Player& player, std::vector<platform::MusicItem> items) {
  platform::Music& music = player.music;
  music.setQueue(std::move(items));
  player.watchQueue();
  co_await awaitPlatform<platform::Done>([&](auto done) { music.play(std::move(done)); });
  co_await waitUntilSettled(player, true, std::nullopt);
  player.updateNowPlaying();
}

}  // namespace

asio::awaitable<void> play(Player& player, Saved saved, std::optional<std::string> append) {
  if (saved.web()) {
    std::vector<platform::Song> songs = co_await playableWebSongs(player, saved);
    if (songs.empty()) throw PlayerError{"empty_playlist", "This playlist has no playable songs."};
    std::vector<platform::MusicItem> items(std::make_move_iterator(songs.begin()),
                                           std::make_move_iterator(songs.end()));
    if (append) {
      co_await insert(player, std::move(items), insertionFor(*append));
    } else {
      co_await replaceAndPlay(player, std::move(items));
    }
    co_return;
  }
  std::vector<platform::MusicItem> items;
  items.push_back(*frameworkItem(saved));
  if (append) {
    co_await insert(player, std::move(items), insertionFor(*append));
    co_return;
  }
  platform::Music& music = player.music;
  platform::MusicSubscription subscription = co_await awaitPlatform<platform::MusicSubscription>(
      [&](auto done) { music.currentSubscription(std::move(done)); });
  if (!subscription.canPlayCatalogContent) {
    throw PlayerError{"subscription_required",
                      "An active Apple Music subscription is required to play full songs."};
  }
  co_await replaceAndPlay(player, std::move(items));
}

asio::awaitable<void> settlePlayback(Player& player, std::optional<bool> playing,
                                     std::optional<std::string> entryBefore) {
  co_await waitUntilSettled(player, playing, std::move(entryBefore));
}

}  // namespace kestrune::songloom
