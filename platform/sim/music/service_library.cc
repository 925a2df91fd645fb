// The user's library as the simulated web service serves it (docs/world.md,
// "music.library" and "music.service.writes"): songs, albums and playlists
// in pages with relative "next" addresses, library search, the catalog
// relationship of library items, and the write side: favourites, library
// additions, playlist creation and track addition, which become visible only
// after a configurable number of reads or a delay, or never.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>

#include "kestrune/support/percent_encoding.h"
#include "platform/sim/music/music_service.h"
#include "platform/sim/sim_world.h"

namespace kestrune::sim {
namespace {

using SteadyClock = std::chrono::steady_clock;

const Json& field(const Json& object, const char* key) {
  static const Json kEmpty;
  if (!object.is_object()) return kEmpty;
  auto it = object.find(key);
  return it == object.end() ? kEmpty : *it;
}

std::string text(const Json& object, const char* key, std::string fallback = "") {
  return stringMember(object, key).value_or(std::move(fallback));
}

bool flag(const Json& object, const char* key, bool fallback) {
  const Json& value = field(object, key);
  return value.is_boolean() ? value.get<bool>() : fallback;
}

std::int64_t count(const Json& object, const char* key, std::int64_t fallback, std::int64_t max) {
  const Json& value = field(object, key);
  if (value.is_null()) return fallback;
  auto number = exactInt64(value);
  if (!number || *number < 0 || *number > max) {
    throw WorldError(std::string("music.library: \"") + key +
                     "\" must be a whole number from 0 to " + std::to_string(max));
  }
  return *number;
}

std::string lower(std::string value) {
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value;
}

ServiceResponse notFound() {
  return ServiceResponse::json(404, Json{{"errors", Json::array({{{"status", "404"}}})}});
}

ServiceResponse badRequest() {
  return ServiceResponse::json(400, Json{{"errors", Json::array({{{"status", "400"}}})}});
}

// A library song as the web API gives it, from a world entry.
Json songResource(const Json& entry) {
  std::string id = text(entry, "id");
  Json playParams{{"id", id}, {"kind", "song"}, {"isLibrary", true}};
  if (auto catalogId = stringMember(entry, "catalogId")) playParams["catalogId"] = *catalogId;
  Json attributes{{"name", text(entry, "name", text(entry, "title"))},
                  {"artistName", text(entry, "artist")},
                  {"albumName", text(entry, "album")},
                  {"playParams", playParams}};
  if (auto ms = exactInt64(field(entry, "durationMs"))) attributes["durationInMillis"] = *ms;
  if (auto url = stringMember(entry, "url")) attributes["url"] = *url;
  if (auto artwork = stringMember(entry, "artwork")) attributes["artwork"] = {{"url", *artwork}};
  if (flag(entry, "noPlayParams", false)) attributes.erase("playParams");
  Json resource{{"id", id},
                {"type", text(entry, "type", "library-songs")},
                {"href", "/v1/me/library/songs/" + percentEncode(id)},
                {"attributes", attributes}};
  if (auto related = stringMember(entry, "catalogRelationship")) {
    resource["relationships"] = {
        {"catalog", {{"data", Json::array({{{"id", *related}, {"type", "songs"}}})}}}};
  }
  if (const Json& raw = field(entry, "raw"); raw.is_object()) resource.merge_patch(raw);
  return resource;
}

struct Container {
  Json entry;                // the world entry, as given
  std::string type;          // "library-playlists" or "library-albums"
  std::vector<Json> tracks;  // resources, in order
  bool unreadable = false;
};

struct PendingWrite {
  std::string containerId;
  std::vector<Json> tracks;
  int readsLeft = 1;
  SteadyClock::time_point visibleAt;
  bool never = false;
};

class LibraryContent {
 public:
  explicit LibraryContent(const Json& music) {
    const Json& library = field(music, "library");
    const Json& service = field(music, "service");
    pageSize_ = static_cast<std::size_t>(count(service, "pageSize", 100, 100000));
    if (pageSize_ == 0) pageSize_ = 1;
    const Json& writes = field(service, "writes");
    visibleAfterReads_ = static_cast<int>(count(writes, "visibleAfterReads", 1, 1000));
    visibleAfterMs_ = count(writes, "visibleAfterMs", 0, 3600000);
    writesNever_ = flag(writes, "never", false);
    createReturnsData_ = flag(writes, "createReturnsData", true);
    createdUnreadable_ = flag(writes, "createdUnreadable", false);
    acceptStatus_ = static_cast<int>(count(writes, "acceptStatus", 0, 299));
    if (const Json& extra = field(writes, "concurrentTrack"); extra.is_object()) {
      concurrentTrack_ = songResource(extra);
    }
    for (const Json& entry : listOf(library, "songs")) {
      songs_.push_back(songResource(entry));
      if (auto match = stringMember(entry, "catalogMatch"))
        songMatches_[text(entry, "id")] = *match;
    }
    for (const Json& entry : listOf(library, "playlists")) addContainer(entry, "library-playlists");
    for (const Json& entry : listOf(library, "albums")) addContainer(entry, "library-albums");
  }

  void registerRoutes(MusicService& service, const std::shared_ptr<LibraryContent>& self) {
    auto bind = [self](ServiceResponse (LibraryContent::*handler)(const std::vector<std::string>&,
                                                                  const ServiceRequest&)) {
      return
          [self, handler](const std::vector<std::string>& captures, const ServiceRequest& request) {
            return ((*self).*handler)(captures, request);
          };
    };
    service.route("GET", "/v1/me/library/(songs|playlists|albums)", bind(&LibraryContent::listing));
    service.route("GET", "/v1/me/library/search", bind(&LibraryContent::search));
    service.route("GET", "/v1/me/library/(playlists|albums)/([^/]+)",
                  bind(&LibraryContent::container));
    service.route("GET", "/v1/me/library/(playlists|albums)/([^/]+)/tracks",
                  bind(&LibraryContent::trackPage));
    service.route("GET", "/v1/me/library/(songs|playlists|albums)/([^/]+)/catalog",
                  bind(&LibraryContent::catalogMatch));
    service.route("POST", "/v1/me/(favorites|library)", bind(&LibraryContent::acceptIds));
    service.route("POST", "/v1/me/library/playlists", bind(&LibraryContent::createPlaylist));
    service.route("POST", "/v1/me/library/playlists/([^/]+)/tracks",
                  bind(&LibraryContent::addTracks));
  }

 private:
  static const Json& listOf(const Json& object, const char* key) {
    static const Json kEmpty = Json::array();
    const Json& value = field(object, key);
    if (value.is_null()) return kEmpty;
    if (!value.is_array())
      throw WorldError(std::string("music.library: \"") + key + "\" must be a list");
    return value;
  }

  const Json* librarySong(const std::string& id) const {
    for (const Json& song : songs_) {
      if (song["id"] == id) return &song;
    }
    return nullptr;
  }

  void addContainer(const Json& entry, const std::string& type) {
    if (!stringMember(entry, "id"))
      throw WorldError("music.library: every playlist and album needs an \"id\"");
    Container container{entry, type, {}, flag(entry, "unreadable", false)};
    for (const Json& track : listOf(entry, "tracks")) {
      if (track.is_string()) {
        const Json* song = librarySong(track.get<std::string>());
        if (!song)
          throw WorldError("music.library: unknown track \"" + track.get<std::string>() + "\"");
        container.tracks.push_back(*song);
      } else {
        container.tracks.push_back(songResource(track));
      }
    }
    if (const Json& generate = field(entry, "generate"); generate.is_object()) {
      auto total = count(generate, "count", 0, 1000000);
      std::string prefix = text(generate, "prefix", "i.gen");
      auto catalogPrefix = stringMember(generate, "catalogPrefix");
      for (std::int64_t i = 1; i <= total; ++i) {
        std::string n = std::to_string(i);
        Json song{{"id", prefix + n},
                  {"name", "Track " + n},
                  {"artist", "Generated Artist"},
                  {"album", "Generated Album"},
                  {"durationMs", 180000}};
        if (catalogPrefix) song["catalogId"] = *catalogPrefix + n;
        container.tracks.push_back(songResource(song));
      }
    }
    containers_[type + ":" + text(entry, "id")] = std::move(container);
  }

  Json containerResource(const Container& container) const {
    const Json& entry = container.entry;
    std::string id = text(entry, "id");
    Json attributes{{"name", text(entry, "name", text(entry, "title"))}};
    if (container.type == "library-playlists") {
      attributes["canEdit"] = flag(entry, "canEdit", true);
      attributes["description"] = {{"standard", text(entry, "description")}};
      attributes["playParams"] = {{"id", id}, {"kind", "playlist"}, {"isLibrary", true}};
    } else {
      attributes["artistName"] = text(entry, "artist");
      attributes["trackCount"] = container.tracks.size();
      attributes["playParams"] = {{"id", id}, {"kind", "album"}, {"isLibrary", true}};
    }
    if (auto artwork = stringMember(entry, "artwork")) attributes["artwork"] = {{"url", *artwork}};
    if (auto url = stringMember(entry, "url")) attributes["url"] = *url;
    std::string collection = container.type == "library-playlists" ? "playlists" : "albums";
    Json resource{{"id", id},
                  {"type", container.type},
                  {"href", "/v1/me/library/" + collection + "/" + percentEncode(id)},
                  {"attributes", attributes}};
    if (const Json& raw = field(entry, "raw"); raw.is_object()) resource.merge_patch(raw);
    return resource;
  }

  // One page of `items` from `offset`, with a relative "next" when more remain.
  Json pageOf(const std::vector<Json>& items, std::size_t offset, std::size_t limit,
              const std::string& nextBase, const Json& nextOverride) const {
    Json data = Json::array();
    for (std::size_t i = offset; i < items.size() && i < offset + limit; ++i)
      data.push_back(items[i]);
    Json page{{"data", std::move(data)}};
    if (offset + limit < items.size()) {
      page["next"] = nextOverride.is_string()
                         ? nextOverride
                         : Json(nextBase + (nextBase.find('?') == std::string::npos ? "?" : "&") +
                                "offset=" + std::to_string(offset + limit));
    }
    return page;
  }

  static std::optional<std::size_t> number(const ServiceRequest& request, const char* name,
                                           std::size_t fallback) {
    auto value = request.queryValue(name);
    if (!value) return fallback;
    if (value->empty() || value->size() > 9 ||
        !std::all_of(value->begin(), value->end(),
                     [](unsigned char c) { return std::isdigit(c); })) {
      return std::nullopt;
    }
    return static_cast<std::size_t>(std::stoul(*value));
  }

  ServiceResponse listing(const std::vector<std::string>& captures, const ServiceRequest& request) {
    auto offset = number(request, "offset", 0);
    auto limit = number(request, "limit", pageSize_);
    if (!offset || !limit || *limit == 0) return badRequest();
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<Json> items;
    if (captures[0] == "songs") {
      items = songs_;
    } else {
      std::string type = "library-" + captures[0];
      for (const auto& [key, container] : containers_) {
        if (container.type == type) items.push_back(containerResource(container));
      }
    }
    std::string base = "/v1/me/library/" + captures[0];
    if (request.queryValue("limit")) base += "?limit=" + std::to_string(*limit);
    return ServiceResponse::json(200, pageOf(items, *offset, *limit, base, Json()));
  }

  ServiceResponse search(const std::vector<std::string>&, const ServiceRequest& request) {
    std::string term = lower(request.queryValue("term").value_or(""));
    std::string types = request.queryValue("types").value_or("");
    auto limit = number(request, "limit", 5);
    auto offset = number(request, "offset", 0);
    if (term.empty() || types.empty() || !limit || !offset || *limit == 0) return badRequest();
    std::lock_guard<std::mutex> guard(mutex_);
    Json results = Json::object();
    std::size_t start = 0;
    while (start <= types.size()) {
      std::size_t comma = types.find(',', start);
      std::string type = types.substr(start, comma == std::string::npos ? comma : comma - start);
      start = comma == std::string::npos ? types.size() + 1 : comma + 1;
      std::vector<Json> found;
      auto consider = [&](const Json& resource) {
        if (resource.value("type", "") != type) return;
        std::string name = lower(resource["attributes"].value("name", ""));
        std::string artist = lower(resource["attributes"].value("artistName", ""));
        if (name.find(term) != std::string::npos || artist.find(term) != std::string::npos) {
          found.push_back(resource);
        }
      };
      for (const Json& song : songs_) consider(song);
      for (const auto& [key, container] : containers_) consider(containerResource(container));
      if (found.empty()) continue;
      std::string base =
          "/v1/me/library/search?term=" + percentEncode(request.queryValue("term").value_or("")) +
          "&types=" + percentEncode(type) + "&limit=" + std::to_string(*limit);
      results[type] = pageOf(found, *offset, *limit, base, Json());
    }
    return ServiceResponse::json(200, Json{{"results", results}});
  }

  Container* find(const std::string& collection, const std::string& encodedId) {
    auto it = containers_.find("library-" + collection + ":" + percentDecodeLenient(encodedId));
    return it == containers_.end() ? nullptr : &it->second;
  }

  // A read of the container: pending writes whose time has come show up.
  void settleWrites(const std::string& key) {
    auto now = SteadyClock::now();
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->containerId != key) {
        ++it;
        continue;
      }
      --it->readsLeft;
      if (!it->never && it->readsLeft <= 0 && now >= it->visibleAt) {
        auto& tracks = containers_[key].tracks;
        tracks.insert(tracks.end(), it->tracks.begin(), it->tracks.end());
        if (concurrentTrack_) tracks.push_back(*concurrentTrack_);
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }

  ServiceResponse container(const std::vector<std::string>& captures,
                            const ServiceRequest& request) {
    std::lock_guard<std::mutex> guard(mutex_);
    Container* container = find(captures[0], captures[1]);
    if (!container || container->unreadable) return notFound();
    std::string key = container->type + ":" + text(container->entry, "id");
    settleWrites(key);
    Json resource = containerResource(*container);
    if (request.queryValue("include") == std::optional<std::string>("tracks") &&
        !flag(container->entry, "noTracksRelationship", false)) {
      resource["relationships"]["tracks"] =
          pageOf(container->tracks, 0, pageSize_,
                 "/v1/me/library/" + captures[0] + "/" + captures[1] + "/tracks",
                 field(container->entry, "nextOverride"));
    }
    return ServiceResponse::json(200, Json{{"data", Json::array({resource})}});
  }

  ServiceResponse trackPage(const std::vector<std::string>& captures,
                            const ServiceRequest& request) {
    auto offset = number(request, "offset", 0);
    auto limit = number(request, "limit", pageSize_);
    if (!offset || !limit || *limit == 0) return badRequest();
    std::lock_guard<std::mutex> guard(mutex_);
    Container* container = find(captures[0], captures[1]);
    if (!container || container->unreadable) return notFound();
    return ServiceResponse::json(
        200, pageOf(container->tracks, *offset, *limit,
                    "/v1/me/library/" + captures[0] + "/" + captures[1] + "/tracks",
                    field(container->entry, "nextOverride")));
  }

  ServiceResponse catalogMatch(const std::vector<std::string>& captures, const ServiceRequest&) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string id = percentDecodeLenient(captures[1]);
    const Json* entry = nullptr;
    std::optional<std::string> match;
    if (captures[0] == "songs") {
      for (const Json& song : songs_) {
        if (song["id"] == id) entry = &song;
      }
      if (auto found = songMatches_.find(id); found != songMatches_.end()) match = found->second;
    } else if (Container* container = find(captures[0], captures[1])) {
      match = stringMember(container->entry, "catalogMatch");
      entry = &container->entry;
    }
    if (!entry) return notFound();
    Json data = Json::array();
    if (match) data.push_back({{"id", *match}, {"type", captures[0]}});
    return ServiceResponse::json(200, Json{{"data", data}});
  }

  ServiceResponse acceptIds(const std::vector<std::string>&, const ServiceRequest& request) {
    bool any = std::any_of(request.query.begin(), request.query.end(),
                           [](const auto& item) { return item.first.starts_with("ids["); });
    if (!any) return badRequest();
    return ServiceResponse::empty(acceptStatus_ ? acceptStatus_ : 202);
  }

  static std::optional<std::vector<Json>> requestedTracks(const Json& data) {
    if (!data.is_array()) return std::nullopt;
    std::vector<Json> tracks;
    for (const Json& element : data) {
      auto id = stringMember(element, "id");
      if (!id || stringMember(element, "type") != std::optional<std::string>("songs"))
        return std::nullopt;
      tracks.push_back(
          songResource(Json{{"id", "i.added." + *id + "." + std::to_string(tracks.size())},
                            {"name", "Added " + *id},
                            {"artist", "Added Artist"},
                            {"catalogId", *id}}));
    }
    return tracks;
  }

  void schedule(const std::string& key, std::vector<Json> tracks) {
    pending_.push_back(PendingWrite{key, std::move(tracks), visibleAfterReads_,
                                    SteadyClock::now() + std::chrono::milliseconds(visibleAfterMs_),
                                    writesNever_});
  }

  ServiceResponse createPlaylist(const std::vector<std::string>&, const ServiceRequest& request) {
    auto body = parseJsonObject(request.body);
    if (!body.value) return badRequest();
    const Json& attributes = field(*body.value, "attributes");
    auto name = stringMember(attributes, "name");
    if (!name) return badRequest();
    std::vector<Json> tracks;
    const Json& relationships = field(*body.value, "relationships");
    if (!relationships.is_null()) {
      auto requested = requestedTracks(field(field(relationships, "tracks"), "data"));
      if (!requested) return badRequest();
      tracks = std::move(*requested);
    }
    std::lock_guard<std::mutex> guard(mutex_);
    std::string id = "p.created." + std::to_string(++created_);
    Json entry{{"id", id},
               {"name", *name},
               {"canEdit", true},
               {"description", text(attributes, "description")},
               {"unreadable", createdUnreadable_}};
    addContainer(entry, "library-playlists");
    std::string key = "library-playlists:" + id;
    // The new playlist exists at once; its songs arrive like any later write.
    if (!tracks.empty()) schedule(key, std::move(tracks));
    int status = acceptStatus_ ? acceptStatus_ : 201;
    if (!createReturnsData_) return ServiceResponse::json(status, Json::object());
    return ServiceResponse::json(
        status, Json{{"data", Json::array({containerResource(containers_[key])})}});
  }

  ServiceResponse addTracks(const std::vector<std::string>& captures,
                            const ServiceRequest& request) {
    auto body = parseJsonObject(request.body);
    if (!body.value) return badRequest();
    auto tracks = requestedTracks(field(*body.value, "data"));
    if (!tracks || tracks->empty()) return badRequest();
    std::lock_guard<std::mutex> guard(mutex_);
    Container* container = find("playlists", captures[0]);
    if (!container) return notFound();
    if (!flag(container->entry, "canEdit", true)) return ServiceResponse::json(403, Json::object());
    schedule(container->type + ":" + text(container->entry, "id"), std::move(*tracks));
    return ServiceResponse::empty(acceptStatus_ ? acceptStatus_ : 204);
  }

  std::mutex mutex_;
  std::size_t pageSize_ = 100;
  int visibleAfterReads_ = 1;
  std::int64_t visibleAfterMs_ = 0;
  bool writesNever_ = false;
  bool createReturnsData_ = true;
  bool createdUnreadable_ = false;
  int acceptStatus_ = 0;
  std::optional<Json> concurrentTrack_;
  std::vector<Json> songs_;
  std::map<std::string, std::string> songMatches_;  // library song id -> catalog id
  std::map<std::string, Container> containers_;     // by type + ":" + id
  std::vector<PendingWrite> pending_;
  int created_ = 0;
};

}  // namespace

void addLibraryRoutes(MusicService& service, const Json& music) {
  auto content = std::make_shared<LibraryContent>(music);
  content->registerRoutes(service, content);
}

}  // namespace kestrune::sim
