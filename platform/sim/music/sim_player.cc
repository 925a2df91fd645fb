// The application music player: a queue, a status, a playback clock (real,
// scaled, or moved only by the control channel), shuffle and repeat modes that
// may be unset, and latencies and failures for its asynchronous commands.
// Every change is applied, then announced to the observers from the
// stand-in's thread, one notification per change.
#include <algorithm>
#include <cmath>

#include "platform/sim/music/sim_music_parts.h"
#include "platform/sim/sim_world.h"

namespace kestrune::sim {

using platform::Completion;
using platform::Done;
using platform::MusicItem;
using platform::Outcome;
using platform::PlaybackStatus;
using platform::QueueEntry;

namespace {

class Observation final : public platform::MusicObservation {
 public:
  Observation(std::weak_ptr<SimMusic::Observers> observers, std::uint64_t id)
      : observers_(std::move(observers)), id_(id) {}
  ~Observation() override {
    if (auto observers = observers_.lock()) {
      std::lock_guard<std::mutex> guard(observers->mutex);
      observers->all.erase(id_);
    }
  }

 private:
  std::weak_ptr<SimMusic::Observers> observers_;
  std::uint64_t id_;
};

PlaybackStatus statusNamed(const std::string& name) {
  static const std::map<std::string, PlaybackStatus> kNames = {
      {"stopped", PlaybackStatus::stopped},
      {"playing", PlaybackStatus::playing},
      {"paused", PlaybackStatus::paused},
      {"interrupted", PlaybackStatus::interrupted},
      {"seekingForward", PlaybackStatus::seekingForward},
      {"seekingBackward", PlaybackStatus::seekingBackward}};
  auto it = kNames.find(name);
  if (it == kNames.end()) throw WorldError("music.player: unknown status \"" + name + "\"");
  return it->second;
}

PlayerFault faultFrom(const Json& player, const char* latencyKey, const char* failKey) {
  PlayerFault fault;
  if (auto it = player.find(latencyKey); it != player.end()) {
    if (it->is_string() && it->get<std::string>() == "never") {
      fault.latency.reset();
    } else {
      auto value = jsonNumber(*it);
      if (!value || *value < 0)
        throw WorldError(std::string("music.player: \"") + latencyKey +
                         "\" is seconds or \"never\"");
      fault.latency = *value;
    }
  }
  if (auto it = player.find(failKey); it != player.end()) {
    if (!it->is_array())
      throw WorldError(std::string("music.player: \"") + failKey + "\" is a list");
    for (const auto& n : *it) fault.failOn.insert(static_cast<int>(exactInt64(n).value_or(0)));
  }
  return fault;
}

}  // namespace

void SimMusic::loadPlayer(const Json& player) {
  player_ = std::make_unique<PlayerState>();
  observers_ = std::make_shared<Observers>();
  if (!player.is_object()) throw WorldError("music.player must be an object");
  PlayerState& p = *player_;
  p.status = statusNamed(stringMember(player, "status").value_or("stopped"));
  p.manualClock = stringMember(player, "clock").value_or("real") == "manual";
  p.clockScale = player.contains("clockScale") ? jsonNumber(player["clockScale"]).value_or(1) : 1;
  p.base = player.contains("time") ? jsonNumber(player["time"]).value_or(0) : 0;
  if (auto s = stringMember(player, "shuffle"))
    p.shuffle = *s == "songs" ? platform::ShuffleMode::songs : platform::ShuffleMode::off;
  if (auto r = stringMember(player, "repeat"))
    p.repeat = *r == "one"   ? platform::RepeatMode::one
               : *r == "all" ? platform::RepeatMode::all
                             : platform::RepeatMode::none;
  p.start = faultFrom(player, "startLatency", "playFailOn");
  p.skip = faultFrom(player, "skipLatency", "skipFailOn");
  p.pauseFault = faultFrom(player, "pauseLatency", "pauseFailOn");
  p.insert = faultFrom(player, "insertLatency", "insertFailOn");
  if (auto it = player.find("queue"); it != player.end()) {
    if (!it->is_array()) throw WorldError("music.player: \"queue\" must be a list");
    for (const auto& e : *it) {
      if (!e.is_object()) throw WorldError("music.player: a queue entry must be an object");
      QueueEntry entry;
      entry.id = stringMember(e, "id").value_or("entry-" + std::to_string(++p.nextEntry));
      entry.title = stringMember(e, "title").value_or("");
      entry.subtitle = stringMember(e, "subtitle");
      if (e.contains("song")) {
        entry.item = songFromWorld(e["song"]);
      } else if (stringMember(e, "kind") == "other") {
        entry.item = platform::MusicVideo{entry.id,     entry.title,  entry.subtitle.value_or(""),
                                          std::nullopt, std::nullopt, std::nullopt};
      }
      p.queue.push_back(std::move(entry));
    }
    if (!p.queue.empty()) p.current = 0;
  }
  if (auto it = player.find("current"); it != player.end()) {
    if (it->is_null()) {
      p.current.reset();
    } else {
      auto index = exactInt64(*it);
      if (!index || *index < 0 || static_cast<std::size_t>(*index) >= p.queue.size())
        throw WorldError("music.player: \"current\" must index the queue");
      p.current = static_cast<std::size_t>(*index);
    }
  }
}

// --- clock and status ---

double SimMusic::positionLocked() const {
  const PlayerState& p = *player_;
  if (p.manualClock || p.status != PlaybackStatus::playing) return p.base;
  std::chrono::duration<double> elapsed = PlayerState::Clock::now() - p.anchor;
  return p.base + elapsed.count() * p.clockScale;
}

void SimMusic::setStatusLocked(PlaybackStatus status) {
  PlayerState& p = *player_;
  p.base = positionLocked();
  p.anchor = PlayerState::Clock::now();
  p.status = status;
}

void SimMusic::notifyState() {
  followSongEnd();
  thread_.post([observers = observers_] {
    std::lock_guard<std::mutex> guard(observers->mutex);
    for (auto& [id, observer] : observers->all)
      if (!observer.queue) observer.call();
  });
}

void SimMusic::notifyQueue() {
  followSongEnd();
  std::uint64_t generation;
  {
    std::lock_guard<std::mutex> guard(player_->mutex);
    generation = player_->generation;
  }
  thread_.post([observers = observers_, generation] {
    std::lock_guard<std::mutex> guard(observers->mutex);
    for (auto& [id, observer] : observers->all)
      if (observer.queue && observer.generation == generation) observer.call();
  });
}

// --- song ends ---

std::optional<double> SimMusic::songDurationLocked() const {
  const PlayerState& p = *player_;
  if (!p.current) return std::nullopt;
  const platform::Song* song = p.queue[*p.current].song();
  if (song == nullptr || !song->duration || !(*song->duration > 0)) return std::nullopt;
  return song->duration;
}

// Only the real clock runs by itself; the manual one ends a song when the
// control channel moves its time on (changePlayer).
std::optional<double> SimMusic::secondsToSongEndLocked() const {
  const PlayerState& p = *player_;
  auto duration = songDurationLocked();
  if (!duration || p.manualClock || p.status != PlaybackStatus::playing || !(p.clockScale > 0))
    return std::nullopt;
  return std::clamp((*duration - positionLocked()) / p.clockScale, 0.0, TimerThread::kLongestWait);
}

// One check waits at a time: a change that makes the end come sooner sets an
// earlier one, any other change leaves the waiting check to look again, so
// changes during a long song do not pile up timers.
void SimMusic::followSongEnd() {
  std::lock_guard<std::mutex> guard(player_->mutex);
  if (auto wait = secondsToSongEndLocked()) checkSongEndLocked(*wait);
}

void SimMusic::checkSongEndLocked(double wait) {
  auto due = PlayerState::Clock::now() + std::chrono::duration_cast<PlayerState::Clock::duration>(
                                             std::chrono::duration<double>(wait));
  auto& pending = player_->endCheck;
  if (pending && *pending <= due) return;
  pending = due;
  // Refused a thread, nothing waits for the end: a later change asks again.
  if (!thread_.postAfter(wait, [this, due] { songEndDue(due); })) pending.reset();
}

void SimMusic::songEndDue(PlayerState::Clock::time_point due) {
  bool entryChanged;
  {
    std::lock_guard<std::mutex> guard(player_->mutex);
    if (player_->endCheck != due) return;  // an earlier check took over
    player_->endCheck.reset();
    auto left = secondsToSongEndLocked();
    if (!left) return;
    // Played on meanwhile (paused, sought back), or woken a hair early.
    if (*left > 1e-6) return checkSongEndLocked(*left);
    entryChanged = endSongLocked();
  }
  if (entryChanged) notifyQueue();
  notifyState();
}

// The current song has played to its end. As on the real player: repeat one
// plays it again; otherwise the next entry starts, with repeat all the first
// one after the last; after the last entry playback stops on it.
bool SimMusic::endSongLocked() {
  PlayerState& p = *player_;
  bool entryChanged = false;
  bool again = p.repeat == platform::RepeatMode::one;
  if (!again && *p.current + 1 < p.queue.size()) {
    ++*p.current;
    entryChanged = true;
  } else if (!again && p.repeat == platform::RepeatMode::all) {
    entryChanged = *p.current != 0;
    p.current = 0;
  } else if (!again) {
    setStatusLocked(PlaybackStatus::stopped);
  }
  p.base = 0;
  p.anchor = PlayerState::Clock::now();
  return entryChanged;
}

// --- reads ---

PlaybackStatus SimMusic::playbackStatus() {
  std::lock_guard<std::mutex> guard(player_->mutex);
  return player_->status;
}

double SimMusic::playbackTime() {
  std::lock_guard<std::mutex> guard(player_->mutex);
  return positionLocked();
}

std::optional<platform::ShuffleMode> SimMusic::shuffleMode() {
  std::lock_guard<std::mutex> guard(player_->mutex);
  return player_->shuffle;
}

std::optional<platform::RepeatMode> SimMusic::repeatMode() {
  std::lock_guard<std::mutex> guard(player_->mutex);
  return player_->repeat;
}

std::optional<QueueEntry> SimMusic::currentEntry() {
  std::lock_guard<std::mutex> guard(player_->mutex);
  if (!player_->current) return std::nullopt;
  return player_->queue[*player_->current];
}

std::size_t SimMusic::queueEntryCount() {
  std::lock_guard<std::mutex> guard(player_->mutex);
  return player_->queue.size();
}

std::vector<QueueEntry> SimMusic::queueEntries(std::size_t limit) {
  std::lock_guard<std::mutex> guard(player_->mutex);
  auto end =
      player_->queue.begin() + static_cast<std::ptrdiff_t>(std::min(limit, player_->queue.size()));
  return std::vector<QueueEntry>(player_->queue.begin(), end);
}

// --- writes ---

void SimMusic::setPlaybackTime(double seconds) {
  {
    std::lock_guard<std::mutex> guard(player_->mutex);
    // The real player ignores a time it cannot seek to.
    if (std::isfinite(seconds)) {
      player_->base = std::max(0.0, seconds);
      player_->anchor = PlayerState::Clock::now();
    }
  }
  record({{"op", "player-set-time"},
          {"time", std::isfinite(seconds) ? Json(seconds) : Json("non-finite")}});
  notifyState();
}

void SimMusic::setShuffleMode(platform::ShuffleMode mode) {
  {
    std::lock_guard<std::mutex> guard(player_->mutex);
    player_->shuffle = mode;
  }
  record(
      {{"op", "player-shuffle"}, {"mode", mode == platform::ShuffleMode::songs ? "songs" : "off"}});
  notifyState();
}

void SimMusic::setRepeatMode(platform::RepeatMode mode) {
  {
    std::lock_guard<std::mutex> guard(player_->mutex);
    player_->repeat = mode;
  }
  static const char* names[] = {"none", "one", "all"};
  record({{"op", "player-repeat"}, {"mode", names[static_cast<int>(mode)]}});
  notifyState();
}

std::vector<QueueEntry> SimMusic::entriesFor(const std::vector<MusicItem>& items) {
  std::vector<QueueEntry> entries;
  auto add = [&](const std::string& title, const std::string& subtitle,
                 std::optional<MusicItem> item) {
    QueueEntry entry;
    {
      std::lock_guard<std::mutex> guard(player_->mutex);
      entry.id = "entry-" + std::to_string(++player_->nextEntry);
    }
    entry.title = title;
    entry.subtitle = subtitle;
    entry.item = std::move(item);
    entries.push_back(std::move(entry));
  };
  auto addTrack = [&](const platform::Track& t) {
    if (const auto* song = t.song()) return add(song->title, song->artistName, *song);
    const auto& video = std::get<platform::MusicVideo>(t.content);
    add(video.title, video.artistName, video);
  };
  for (const auto& item : items) {
    if (const auto* song = std::get_if<platform::Song>(&item)) {
      add(song->title, song->artistName, *song);
    } else if (const auto* track = std::get_if<platform::Track>(&item)) {
      addTrack(*track);
    } else if (const auto* video = std::get_if<platform::MusicVideo>(&item)) {
      add(video->title, video->artistName, *video);
    } else if (const Catalog::Listing* listing = catalog_->listing(item)) {
      for (const auto& id : listing->tracks)
        if (auto t = catalog_->track(id)) addTrack(*t);
    }
  }
  return entries;
}

namespace {
Json entryIds(const std::vector<QueueEntry>& entries) {
  Json ids = Json::array();
  for (const auto& e : entries) ids.push_back(e.song() ? e.song()->id : e.id);
  return ids;
}
}  // namespace

void SimMusic::setQueue(std::vector<MusicItem> items) {
  auto entries = entriesFor(items);
  record({{"op", "player-set-queue"}, {"items", entryIds(entries)}});
  {
    std::lock_guard<std::mutex> guard(player_->mutex);
    player_->queue = std::move(entries);
    player_->current = player_->queue.empty() ? std::nullopt : std::optional<std::size_t>(0);
    player_->base = 0;
    player_->anchor = PlayerState::Clock::now();
    ++player_->generation;
  }
  notifyState();
}

void SimMusic::schedule(PlayerFault& fault, const char* op, Completion<Done> done,
                        std::function<void()> effect) {
  if (done) done = withDeadline(op, std::move(done));
  int call;
  bool fails;
  std::optional<double> latency;
  {
    std::lock_guard<std::mutex> guard(player_->mutex);
    call = ++fault.calls;
    fails = fault.failOn.count(call) != 0;
    latency = fault.latency;
  }
  record({{"op", op}, {"call", call}, {"fails", fails}});
  if (fails) {
    thread_.post([done] {
      done(Outcome<Done>::failure(
          std::make_exception_ptr(platform::MusicPlatformError("player command failed"))));
    });
    return;
  }
  if (latency && *latency == 0) {
    // Without a latency the change is in place before the call completes,
    // as an insertion into the queue is.
    thread_.post([done, effect = std::move(effect)] {
      effect();
      if (done) done(Outcome<Done>::success(Done{}));
    });
    return;
  }
  if (done) thread_.post([done] { done(Outcome<Done>::success(Done{})); });
  if (latency) thread_.postAfter(*latency, std::move(effect));
}

void SimMusic::insertIntoQueue(std::vector<MusicItem> items, platform::QueueInsertion where,
                               Completion<Done> done) {
  auto entries = entriesFor(items);
  bool afterCurrent = where == platform::QueueInsertion::afterCurrentEntry;
  record({{"op", "player-insert"},
          {"where", afterCurrent ? "afterCurrentEntry" : "tail"},
          {"items", entryIds(entries)}});
  schedule(player_->insert, "player-insert-call", done, [this, entries, afterCurrent] {
    {
      std::lock_guard<std::mutex> guard(player_->mutex);
      auto& q = player_->queue;
      std::size_t at = afterCurrent && player_->current ? *player_->current + 1 : q.size();
      q.insert(q.begin() + static_cast<std::ptrdiff_t>(at), entries.begin(), entries.end());
      if (!player_->current && !q.empty()) player_->current = 0;
    }
    notifyQueue();
  });
}

void SimMusic::play(Completion<Done> done) {
  schedule(player_->start, "player-play", done, [this] {
    {
      std::lock_guard<std::mutex> guard(player_->mutex);
      if (!player_->current) return;
      setStatusLocked(PlaybackStatus::playing);
    }
    notifyState();
  });
}

void SimMusic::skipToNextEntry(Completion<Done> done) {
  schedule(player_->skip, "player-next", done, [this] {
    {
      std::lock_guard<std::mutex> guard(player_->mutex);
      auto& p = *player_;
      if (p.current && *p.current + 1 < p.queue.size()) {
        ++*p.current;
      } else {
        setStatusLocked(PlaybackStatus::stopped);
      }
      p.base = 0;
      p.anchor = PlayerState::Clock::now();
    }
    notifyQueue();
    notifyState();
  });
}

void SimMusic::skipToPreviousEntry(Completion<Done> done) {
  schedule(player_->skip, "player-previous", done, [this] {
    {
      std::lock_guard<std::mutex> guard(player_->mutex);
      auto& p = *player_;
      // Like the Music app: past the first three seconds "previous" restarts
      // the song.
      if (p.current && *p.current > 0 && positionLocked() < 3.0) --*p.current;
      p.base = 0;
      p.anchor = PlayerState::Clock::now();
    }
    notifyQueue();
    notifyState();
  });
}

void SimMusic::pause() {
  schedule(player_->pauseFault, "player-pause", nullptr, [this] {
    {
      std::lock_guard<std::mutex> guard(player_->mutex);
      if (player_->status != PlaybackStatus::playing) return;
      setStatusLocked(PlaybackStatus::paused);
    }
    notifyState();
  });
}

void SimMusic::stop() {
  {
    std::lock_guard<std::mutex> guard(player_->mutex);
    setStatusLocked(PlaybackStatus::stopped);
  }
  record({{"op", "player-stop"}});
  notifyState();
}

std::unique_ptr<platform::MusicObservation> SimMusic::observePlayerState(
    std::function<void()> observer) {
  std::lock_guard<std::mutex> guard(observers_->mutex);
  std::uint64_t id = ++observers_->next;
  observers_->all[id] = Observers::Observer{std::move(observer), false, 0};
  return std::make_unique<Observation>(observers_, id);
}

std::unique_ptr<platform::MusicObservation> SimMusic::observeQueue(std::function<void()> observer) {
  std::uint64_t generation;
  {
    std::lock_guard<std::mutex> guard(player_->mutex);
    generation = player_->generation;
  }
  std::lock_guard<std::mutex> guard(observers_->mutex);
  std::uint64_t id = ++observers_->next;
  observers_->all[id] = Observers::Observer{std::move(observer), true, generation};
  return std::make_unique<Observation>(observers_, id);
}

// --- control ---

std::optional<std::string> SimMusic::changePlayer(const Json& change) {
  bool queueChanged = false;
  {
    std::lock_guard<std::mutex> guard(player_->mutex);
    auto& p = *player_;
    if (auto status = stringMember(change, "status")) setStatusLocked(statusNamed(*status));
    if (auto it = change.find("time"); it != change.end()) {
      auto value = jsonNumber(*it);
      if (!value) return "\"time\" must be a number";
      p.base = *value;
      p.anchor = PlayerState::Clock::now();
    }
    if (auto it = change.find("advance"); it != change.end()) {
      auto value = jsonNumber(*it);
      if (!value) return "\"advance\" must be a number";
      p.base = positionLocked() + *value;
      p.anchor = PlayerState::Clock::now();
      // Time that passes on the manual clock ends the song as real time does
      // (the real clock's end is timed by followSongEnd).
      auto duration = songDurationLocked();
      if (p.manualClock && p.status == PlaybackStatus::playing && duration && p.base >= *duration)
        queueChanged = endSongLocked() || queueChanged;
    }
    if (change.value("clear", false)) {
      p.queue.clear();
      p.current.reset();
      queueChanged = true;
    }
    if (change.value("next", false) && p.current && *p.current + 1 < p.queue.size()) {
      ++*p.current;
      p.base = 0;
      queueChanged = true;
    }
  }
  if (queueChanged) notifyQueue();
  notifyState();
  return std::nullopt;
}

}  // namespace kestrune::sim
