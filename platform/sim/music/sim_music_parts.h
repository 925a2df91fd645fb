// The state behind SimMusic, shared by its catalog, player and account files.
#pragma once

#include <algorithm>
#include <chrono>

#include "platform/sim/music/sim_music.h"

namespace kestrune::sim {

using platform::MusicItem;
using platform::MusicItemCollection;
using platform::PlaybackStatus;
using platform::QueueEntry;
using platform::Song;

struct SimMusic::Catalog {
  struct Fault {
    std::string term;
    double delay = 0;
    bool never = false;
    bool error = false;
  };
  struct Listing {
    MusicItem item;
    std::vector<std::string> tracks;
    bool noTracks = false;
    bool tracksFail = false;
  };
  std::vector<Song> songs;
  std::vector<platform::MusicVideo> videos;
  std::vector<Listing> albums;
  std::vector<Listing> playlists;
  std::vector<Fault> faults;

  std::optional<platform::Track> track(const std::string& id) const {
    for (const auto& s : songs)
      if (s.id == id) return platform::Track{s};
    for (const auto& v : videos)
      if (v.id == id) return platform::Track{v};
    return std::nullopt;
  }
  const Listing* listing(const MusicItem& item) const {
    auto find = [](const std::vector<Listing>& list, const std::string& id) -> const Listing* {
      for (const auto& l : list) {
        const std::string* lid = std::holds_alternative<platform::Album>(l.item)
                                     ? &std::get<platform::Album>(l.item).id
                                     : &std::get<platform::Playlist>(l.item).id;
        if (*lid == id) return &l;
      }
      return nullptr;
    };
    if (auto* album = std::get_if<platform::Album>(&item)) return find(albums, album->id);
    if (auto* playlist = std::get_if<platform::Playlist>(&item))
      return find(playlists, playlist->id);
    return nullptr;
  }
  // A list the stand-in can build again at any time, since the catalog does
  // not change once loaded: the matches of a lower-cased term among the
  // "songs", "albums" or "playlists", or the tracks of the "album" or
  // "playlist" with the id in `key`. A batch token names the list and where
  // its rest begins, so nothing is held per search; a framework collection
  // likewise carries its own next batch and goes when its owner drops it.
  struct List {
    std::string kind;
    std::string key;
  };
  std::vector<MusicItem> items(const List& list) const;  // sim_catalog.cc
  // Items `from` … `from + limit` of the list's items; a token for the rest.
  static MusicItemCollection cut(const List& list, std::vector<MusicItem> items, std::size_t from,
                                 int limit);
  // The list and the start of the rest a token names; none for a token this
  // stand-in did not make.
  static std::optional<std::pair<List, std::size_t>> parseToken(const std::string& token);
};

struct SimMusic::PlayerState {
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::vector<QueueEntry> queue;
  std::optional<std::size_t> current;
  PlaybackStatus status = PlaybackStatus::stopped;
  double base = 0;
  Clock::time_point anchor = Clock::now();
  bool manualClock = false;
  double clockScale = 1;
  std::optional<platform::ShuffleMode> shuffle;
  std::optional<platform::RepeatMode> repeat;
  PlayerFault start, skip, pauseFault, insert;
  int nextEntry = 0;
  std::uint64_t generation = 0;
  // When the one song-end check waiting on the stand-in's thread is due.
  std::optional<Clock::time_point> endCheck;
};

struct SimMusic::Observers {
  struct Observer {
    std::function<void()> call;
    bool queue = false;
    std::uint64_t generation = 0;
  };
  std::mutex mutex;
  std::map<std::uint64_t, Observer> all;
  std::uint64_t next = 0;
};

template <class T>
platform::Completion<T> SimMusic::withDeadline(const char* call, platform::Completion<T> done) {
  struct Once {
    std::mutex mutex;
    platform::Completion<T> done;
    // The completion if it has not run yet; the first caller takes it.
    platform::Completion<T> take() {
      std::lock_guard<std::mutex> guard(mutex);
      platform::Completion<T> taken = std::move(done);
      done = nullptr;
      return taken;
    }
  };
  auto once = std::make_shared<Once>();
  once->done = std::move(done);
  // Held weakly: a call that completed in time frees its state at once.
  // Scaled like web time-outs; a scale that is not positive leaves it as it is,
  // as the web client does. Without a thread for it (a cap on threads) the
  // call has no deadline, and its own completion is refused the same way.
  double seconds = kDeadlineSeconds * (timeoutScale_ > 0 ? timeoutScale_ : 1);
  thread_.postAfter(seconds, [this, weak = std::weak_ptr<Once>(once), call] {
    auto pending = weak.lock();
    platform::Completion<T> late = pending ? pending->take() : nullptr;
    if (!late) return;
    // Logged before the caller hears of it, so its reply never comes first.
    record({{"op", "music-deadline"}, {"call", call}, {"seconds", kDeadlineSeconds}});
    late(platform::Outcome<T>::failure(
        std::make_exception_ptr(platform::MusicPlatformError("the request timed out"))));
  });
  return [once](platform::Outcome<T> outcome) {
    if (auto taken = once->take()) taken(std::move(outcome));
  };
}

}  // namespace kestrune::sim
