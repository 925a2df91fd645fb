// Apple Music as a program sees it: the user's authorization, the tokens and
// subscription of the account, the catalog, the application's own music
// player with its queue, the system's remote commands and now-playing
// display, and the web API's data request.
//
// Threads: every call is made on the main thread. Asynchronous calls take a
// completion that runs exactly once, on a thread of the platform's choosing
// (never inside the call); callers hop back to the main thread themselves.
// Change observers and remote-command targets are also called on a platform
// thread, never on the main thread.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kestrune::platform {

class Backend;

// --- errors (thrown through a completion's exception_ptr) ---

// The account's tokens could not be had. Also raised by a data request whose
// user token fails.
class TokenRequestError : public std::runtime_error {
 public:
  enum class Case {
    permissionDenied,
    userTokenRevoked,
    userNotSignedIn,
    privacyAcknowledgementRequired,
    developerTokenRequestFailed,
    userTokenRequestFailed,
    other,
  };
  explicit TokenRequestError(Case kind)
      : std::runtime_error("music token request failed"), kind(kind) {}
  Case kind;
};

class SubscriptionError : public std::runtime_error {
 public:
  enum class Case { permissionDenied, privacyAcknowledgementRequired, other };
  explicit SubscriptionError(Case kind)
      : std::runtime_error("music subscription unavailable"), kind(kind) {}
  Case kind;
};

// The web API answered with a status the data request treats as a failure
// (400 and above). The body is not passed on.
class DataRequestError : public std::runtime_error {
 public:
  explicit DataRequestError(int status)
      : std::runtime_error("music data request failed"), status(status) {}
  int status;
};

// Anything else the platform reports (network, time-out, a player command
// that failed). Its text is for logs, never for the host.
class MusicPlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The outcome of an asynchronous call: a value or an error.
template <class T>
struct Outcome {
  std::exception_ptr error;
  std::optional<T> value;

  static Outcome success(T v) { return Outcome{nullptr, std::move(v)}; }
  static Outcome failure(std::exception_ptr e) { return Outcome{std::move(e), std::nullopt}; }
  // The value, or the error rethrown.
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

struct Done {};  // the value of calls that return nothing

template <class T>
using Completion = std::function<void(Outcome<T>)>;

// --- catalog items ---

struct Artwork {
  std::string urlTemplate;  // holds "{w}", "{h}" and maybe "{f}"
  // The image's address at that size, or nothing when the template is empty.
  std::optional<std::string> url(int width, int height) const;
};

struct Song {
  std::string id;
  std::string title;
  std::string artistName;
  std::optional<std::string> albumTitle;
  std::optional<double> duration;  // seconds
  std::optional<std::string> isrc;
  std::optional<std::string> url;
  std::optional<Artwork> artwork;
};

struct Playlist {
  std::string id;
  std::string name;
  std::optional<std::string> curatorName;
  std::optional<std::string> url;
  std::optional<Artwork> artwork;
};

struct Album {
  std::string id;
  std::string title;
  std::string artistName;
  std::optional<std::string> url;
  std::optional<Artwork> artwork;
  std::int64_t trackCount = 0;
};

struct MusicVideo {
  std::string id;
  std::string title;
  std::string artistName;
  std::optional<double> duration;
  std::optional<std::string> url;
  std::optional<Artwork> artwork;
};

// An element of a playlist's or album's track list: a song or a music video.
struct Track {
  std::variant<Song, MusicVideo> content;
  const std::string& id() const;
  const std::string& title() const;
  const std::string& artistName() const;
  std::optional<std::string> albumTitle() const;
  std::optional<double> duration() const;
  std::optional<std::string> url() const;
  std::optional<Artwork> artwork() const;
  const Song* song() const { return std::get_if<Song>(&content); }
};

using MusicItem = std::variant<Song, Playlist, Album, Track, MusicVideo>;

// One batch of a list, in the catalog's order, and whether a further batch
// exists (`nextBatch` is then a non-empty opaque token for nextBatch()).
struct MusicItemCollection {
  std::vector<MusicItem> items;
  std::optional<std::string> nextBatch;
  bool hasNextBatch() const { return nextBatch.has_value(); }
};

enum class CatalogSearchType { song, playlist, album };

struct CatalogSearchRequest {
  std::string term;
  std::vector<CatalogSearchType> types;
  int limit = 5;
};

struct CatalogSearchResponse {
  MusicItemCollection songs;
  MusicItemCollection playlists;
  MusicItemCollection albums;
};

// --- account ---

enum class AuthorizationStatus { notDetermined, denied, restricted, authorized };
// The platform's fixed raw value of each status.
std::string_view authorizationRawValue(AuthorizationStatus status);

struct MusicSubscription {
  bool canPlayCatalogContent = false;
  bool hasCloudLibraryEnabled = false;
};

// --- the application music player ---

enum class PlaybackStatus {
  stopped,
  playing,
  paused,
  interrupted,
  seekingForward,
  seekingBackward
};
// The platform's printable name of the status ("playing", "paused", ...).
std::string_view playbackStatusName(PlaybackStatus status);

enum class ShuffleMode { off, songs };
enum class RepeatMode { none, one, all };

struct QueueEntry {
  std::string id;
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<MusicItem> item;  // a Song for song entries; absent or another case otherwise
  const Song* song() const { return item ? std::get_if<Song>(&*item) : nullptr; }
};

enum class QueueInsertion { afterCurrentEntry, tail };

// Cancels the observation when destroyed; the observer is not called after
// the destructor returns.
class MusicObservation {
 public:
  virtual ~MusicObservation() = default;
};

// --- remote commands and now playing ---

enum class RemoteCommand {
  play,
  pause,
  togglePlayPause,
  nextTrack,
  previousTrack,
  changePlaybackPosition,
};

enum class RemoteCommandStatus : int { success = 0, commandFailed = 200 };

struct RemoteCommandEvent {
  RemoteCommand command = RemoteCommand::play;
  // Set only for a change-playback-position event: the wanted position in
  // seconds, as the system sent it (not checked).
  std::optional<double> positionTime;
};

using RemoteCommandHandler = std::function<RemoteCommandStatus(const RemoteCommandEvent&)>;

struct NowPlayingInfo {
  std::string title;
  std::string artist;
  double elapsedPlaybackTime = 0;
  double playbackRate = 0;
  std::optional<double> playbackDuration;
};

enum class NowPlayingState { playing, paused };

// --- the web API's data request ---

struct WebRequest {
  std::string url;     // absolute, under webApiRoot()
  std::string method;  // "GET", "POST"
  double timeoutSeconds = 30;
  std::optional<std::string> body;
  std::optional<std::string> contentType;  // the one header the program may set
};

struct WebResponse {
  int status = 0;
  std::string body;
};

class Music {
 public:
  virtual ~Music() = default;

  // The web API's version-1 root, an https address ending in "/v1/".
  virtual std::string webApiRoot() const = 0;

  // Authorization.
  virtual AuthorizationStatus authorizationStatus() = 0;
  // Asks the user when the status is not determined; completes when it is
  // settled, at once when it already is. No deadline.
  virtual void requestAuthorization(Completion<AuthorizationStatus> done) = 0;

  // The developer token web requests would carry (TokenRequestError).
  virtual void developerToken(Completion<std::string> done) = 0;
  // The account's subscription (SubscriptionError).
  virtual void currentSubscription(Completion<MusicSubscription> done) = 0;

  // Catalog.
  virtual void searchCatalog(CatalogSearchRequest request,
                             Completion<CatalogSearchResponse> done) = 0;
  // The batch after the one that gave `token`, at most `limit` items.
  virtual void nextBatch(std::string token, int limit, Completion<MusicItemCollection> done) = 0;
  // A playlist or album again with its tracks loaded; nothing when the item
  // has no track collection.
  virtual void loadTracks(MusicItem item, Completion<std::optional<MusicItemCollection>> done) = 0;
  // Catalog songs whose recording code equals `isrc`.
  virtual void catalogSongsByIsrc(std::string isrc, Completion<std::vector<Song>> done) = 0;
  // Catalog songs with these ids (at most 100), in no particular order; ids
  // the storefront lacks are left out.
  virtual void catalogSongsById(std::vector<std::string> ids,
                                Completion<std::vector<Song>> done) = 0;

  // The application music player. State reads reflect the moment of the call.
  virtual PlaybackStatus playbackStatus() = 0;
  virtual double playbackTime() = 0;
  virtual void setPlaybackTime(double seconds) = 0;
  virtual std::optional<ShuffleMode> shuffleMode() = 0;
  virtual void setShuffleMode(ShuffleMode mode) = 0;
  virtual std::optional<RepeatMode> repeatMode() = 0;
  virtual void setRepeatMode(RepeatMode mode) = 0;
  virtual std::optional<QueueEntry> currentEntry() = 0;
  virtual std::size_t queueEntryCount() = 0;
  virtual std::vector<QueueEntry> queueEntries(std::size_t limit) = 0;
  // Replaces the queue with these items (playlists and albums stand for
  // their tracks), starting at the first; does not start playback.
  virtual void setQueue(std::vector<MusicItem> items) = 0;
  virtual void insertIntoQueue(std::vector<MusicItem> items, QueueInsertion where,
                               Completion<Done> done) = 0;
  virtual void play(Completion<Done> done) = 0;
  virtual void skipToNextEntry(Completion<Done> done) = 0;
  virtual void skipToPreviousEntry(Completion<Done> done) = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  // Called before each change of the player's state; one call per change.
  virtual std::unique_ptr<MusicObservation> observePlayerState(std::function<void()> observer) = 0;
  // Called before each change of the current queue; ends by itself when a
  // new queue is set.
  virtual std::unique_ptr<MusicObservation> observeQueue(std::function<void()> observer) = 0;

  // Remote command centre: the target stays registered for the process.
  virtual void addRemoteCommandTarget(RemoteCommand command, RemoteCommandHandler handler) = 0;
  // Now-playing centre.
  virtual void setNowPlayingInfo(std::optional<NowPlayingInfo> info) = 0;
  virtual void setNowPlayingState(NowPlayingState state) = 0;

  // One authorised web API request. Statuses of 400 and above fail with
  // DataRequestError; others (304 too) complete with the response.
  virtual void dataRequest(WebRequest request, Completion<WebResponse> done) = 0;
};

// Builds the music area on the process's backend (kestrune/platform/backend.h).
// Throws PlatformError when its part of the world is unusable, and
// std::runtime_error when it cannot start otherwise (a service that cannot
// listen).
std::unique_ptr<Music> createMusic(Backend& backend);

}  // namespace kestrune::platform
