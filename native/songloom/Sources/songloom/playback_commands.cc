// "now_playing", "play", "control" and "queue": starting playback, transport controls and
// the queue listing.
#include "native/songloom/Sources/songloom/app_launch.h"
#include "native/songloom/Sources/songloom/arguments.h"
#include "native/songloom/Sources/songloom/awaiting.h"
#include "native/songloom/Sources/songloom/commands.h"
#include "native/songloom/Sources/songloom/playback_start.h"
#include "native/songloom/Sources/songloom/player.h"
#include "native/songloom/Sources/songloom/player_error.h"
#include "native/songloom/Sources/songloom/stores_state.h"

namespace kestrune::songloom {
namespace {

constexpr std::size_t kQueueListing = 100;
constexpr double kRestartThreshold = 3.0;  // seconds into a song

std::string choice(const Json& args, const char* key, const char* fallback) {
  auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return fallback;
  return found->get<std::string>();
}

std::optional<bool> boolean(const Json& args, const char* key) {
  auto found = args.find(key);
  if (found == args.end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

platform::ShuffleMode shuffleFor(bool enabled) {
  return enabled ? platform::ShuffleMode::songs : platform::ShuffleMode::off;
}

asio::awaitable<Saved> searchedSelection(Player& player, Json args) {
  if (args.contains("item_id")) {
    throw PlayerError{"invalid_argument", "Select an item or search by name, not both."};
  }
  std::string query = text(args, "query", 300);
  std::string kind = choice(args, "kind", "song");
  std::string source = choice(args, "source", "catalog");
  Json search{{"query", query}, {"kind", kind}, {"source", source}, {"limit", 5}};
  Json result = co_await player.run("search", std::move(search));
  const Json* items = result.is_object() && result.contains("items") ? &result["items"] : nullptr;
  if (!items || !items->is_array() || items->empty()) {
    throw PlayerError{"not_found", "No matching music found. Include the song and artist."};
  }
  if (source == "library" && items->size() > 1) {
    throw PlayerError{
        "ambiguous_item",
        "Several library items match. Search your library and select the intended one."};
  }
  Json selection = args;
  selection["item_id"] = (*items)[0].is_object() ? (*items)[0].value("item_id", Json()) : Json();
  co_return player.stores.state().items.selected(selection, "item_id");
}

asio::awaitable<void> transport(Player& player, std::string action, Json args) {
  platform::Music& music = player.music;
  if (action == "pause") {
    music.pause();
  } else if (action == "stop") {
    music.stop();
  } else if (action == "resume") {
    co_await awaitPlatform<platform::Done>([&](auto done) { music.play(std::move(done)); });
  } else if (action == "next") {
    co_await awaitPlatform<platform::Done>(
        [&](auto done) { music.skipToNextEntry(std::move(done)); });
  } else if (action == "previous") {
    co_await awaitPlatform<platform::Done>(
        [&](auto done) { music.skipToPreviousEntry(std::move(done)); });
  } else if (action == "shuffle") {
    auto enabled = boolean(args, "enabled");
    if (!enabled) throw PlayerError{"invalid_argument", "Set enabled to true or false."};
    music.setShuffleMode(shuffleFor(*enabled));
  } else if (action == "repeat") {
    std::string mode = text(args, "mode", 300);
    if (mode == "off") {
      music.setRepeatMode(platform::RepeatMode::none);
    } else if (mode == "one") {
      music.setRepeatMode(platform::RepeatMode::one);
    } else if (mode == "all") {
      music.setRepeatMode(platform::RepeatMode::all);
    } else {
      throw PlayerError{"invalid_argument", "Repeat must be off, one, or all."};
    }
  } else if (action == "seek") {
    std::int64_t seconds = number(args, "seconds", -1, 0, 86400);
    auto entry = music.currentEntry();
    if (seconds < 0 || !entry) {
      throw PlayerError{"invalid_argument", "Choose a valid position in the current song."};
    }
    const platform::Song* song = entry->song();
    if (song && song->duration && static_cast<double>(seconds) > *song->duration) {
      throw PlayerError{"invalid_argument", "The position exceeds the song duration."};
    }
    music.setPlaybackTime(static_cast<double>(seconds));
  } else {
    throw PlayerError{"invalid_argument", "Unknown playback control."};
  }
}

Json queueListing(Player& player) {
  platform::Music& music = player.music;
  std::vector<platform::QueueEntry> entries = music.queueEntries(kQueueListing);
  if (entries.size() > kQueueListing) entries.resize(kQueueListing);
  Json items = Json::array();
  Json summaries = Json::array();
  ItemStore& store = player.stores.state().items;
  for (const auto& entry : entries) {
    if (const platform::Song* song = entry.song()) {
      Json row = store.row(*song, "library");
      row["entry_id"] = entry.id;
      items.push_back(std::move(row));
    }
    summaries.push_back(Json{
        {"entry_id", entry.id}, {"title", entry.title}, {"artist", entry.subtitle.value_or("")}});
  }
  auto current = music.currentEntry();
  return Json{{"items", std::move(items)},
              {"entries", std::move(summaries)},
              {"total", music.queueEntryCount()},
              {"current_entry_id", current ? Json(current->id) : Json()}};
}

}  // namespace

asio::awaitable<Json> nowPlayingCommand(Player& player, Json) { co_return player.playback(); }

asio::awaitable<Json> playCommand(Player& player, Json args) {
  std::optional<Saved> saved;
  if (args.contains("query")) {
    saved = co_await searchedSelection(player, args);
  } else {
    saved = player.stores.state().items.selected(args, "item_id");
  }
  if (auto shuffle = boolean(args, "shuffle")) player.music.setShuffleMode(shuffleFor(*shuffle));
  co_await play(player, std::move(*saved), std::nullopt);
  co_return player.playback();
}

asio::awaitable<Json> controlCommand(Player& player, Json args) {
  platform::Music& music = player.music;
  if (auto expected = args.find("expected_track_id");
      expected != args.end() && expected->is_string()) {
    auto entry = music.currentEntry();
    if (!entry || entry->id != expected->get<std::string>()) {
      throw PlayerError{"track_changed", "The song changed. Try again on the current song."};
    }
  }
  std::string action = text(args, "action", 300);
  std::optional<std::string> entryBefore;
  if (auto entry = music.currentEntry()) entryBefore = entry->id;
  double timeBefore = music.playbackTime();
  if (action == "open_app" || action == "show_player") {
    co_await launchMusicApp(player);
  } else {
    co_await transport(player, action, args);
  }
  if (action == "pause" || action == "stop") {
    co_await settlePlayback(player, false, std::nullopt);
  } else if (action == "resume") {
    co_await settlePlayback(player, true, std::nullopt);
  } else if (action == "next" || (action == "previous" && timeBefore < kRestartThreshold)) {
    co_await settlePlayback(player, std::nullopt, entryBefore);
  }
  player.updateNowPlaying();
  co_return player.playback();
}

asio::awaitable<Json> queueCommand(Player& player, Json args) {
  std::string action = choice(args, "action", "list");
  if (action == "next" || action == "last") {
    Saved saved = player.stores.state().items.selected(args, "item_id");
    co_await play(player, std::move(saved), action);
  } else if (action != "list") {
    throw PlayerError{"invalid_argument", "Choose list, next, or last."};
  }
  co_return queueListing(player);
}

}  // namespace kestrune::songloom
