// The catalog behind the framework's search and resource requests.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "platform/sim/music/sim_music_parts.h"
#include "platform/sim/sim_world.h"

namespace kestrune::sim {

using platform::Completion;
using platform::MusicItem;
using platform::MusicItemCollection;
using platform::Outcome;
using platform::Song;

namespace {

std::optional<std::string> optionalText(const Json& object, const char* key) {
  return stringMember(object, key);
}

std::optional<platform::Artwork> artworkOf(const Json& object) {
  auto text = stringMember(object, "artwork");
  if (!text) return std::nullopt;
  return platform::Artwork{*text};
}

std::optional<double> durationOf(const Json& object) {
  auto it = object.find("duration");
  if (it == object.end()) return std::nullopt;
  auto value = jsonNumber(*it);
  if (!value || *value < 0) throw WorldError("music.catalog: \"duration\" must be seconds");
  return value;
}

std::string requiredId(const Json& object) {
  auto id = stringMember(object, "id");
  if (!id) throw WorldError("music.catalog: every item needs a string \"id\"");
  return *id;
}

std::vector<std::string> trackIds(const Json& object) {
  std::vector<std::string> ids;
  auto it = object.find("tracks");
  if (it == object.end()) return ids;
  if (!it->is_array()) throw WorldError("music.catalog: \"tracks\" must be a list of ids");
  for (const auto& id : *it) {
    if (!id.is_string()) throw WorldError("music.catalog: \"tracks\" must be a list of ids");
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

const Json& list(const Json& catalog, const char* key) {
  static const Json kEmpty = Json::array();
  auto it = catalog.find(key);
  if (it == catalog.end()) return kEmpty;
  if (!it->is_array())
    throw WorldError(std::string("music.catalog: \"") + key + "\" must be a list");
  return *it;
}

bool contains(const std::string& text, const std::string& lowerTerm) {
  std::string lowered = text;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered.find(lowerTerm) != std::string::npos;
}

constexpr std::string_view kTokenPrefix = "batch:";

const std::string& listingId(const MusicItem& item) {
  if (const auto* album = std::get_if<platform::Album>(&item)) return album->id;
  return std::get<platform::Playlist>(item).id;
}

}  // namespace

std::vector<MusicItem> SimMusic::Catalog::items(const List& list) const {
  std::vector<MusicItem> found;
  if (list.kind == "songs") {
    for (const auto& s : songs)
      if (contains(s.title + " " + s.artistName, list.key)) found.push_back(s);
  } else if (list.kind == "albums") {
    for (const auto& a : albums) {
      const auto& album = std::get<platform::Album>(a.item);
      if (contains(album.title + " " + album.artistName, list.key)) found.push_back(album);
    }
  } else if (list.kind == "playlists") {
    for (const auto& p : playlists)
      if (contains(std::get<platform::Playlist>(p.item).name, list.key)) found.push_back(p.item);
  } else if (list.kind == "album" || list.kind == "playlist") {
    for (const auto& l : list.kind == "album" ? albums : playlists) {
      if (listingId(l.item) != list.key) continue;
      for (const auto& id : l.tracks)
        if (auto t = track(id)) found.push_back(*t);
      break;
    }
  }
  return found;
}

MusicItemCollection SimMusic::Catalog::cut(const List& list, std::vector<MusicItem> items,
                                           std::size_t from, int limit) {
  MusicItemCollection collection;
  std::size_t begin = std::min(from, items.size());
  std::size_t keep =
      std::min<std::size_t>(items.size() - begin, static_cast<std::size_t>(std::max(limit, 0)));
  auto first = items.begin() + static_cast<std::ptrdiff_t>(begin);
  collection.items.assign(std::make_move_iterator(first),
                          std::make_move_iterator(first + static_cast<std::ptrdiff_t>(keep)));
  if (begin + keep < items.size()) {
    collection.nextBatch =
        std::string(kTokenPrefix) +
        Json{{"list", list.kind}, {"key", list.key}, {"from", begin + keep}}.dump();
  }
  return collection;
}

std::optional<std::pair<SimMusic::Catalog::List, std::size_t>> SimMusic::Catalog::parseToken(
    const std::string& token) {
  if (token.rfind(kTokenPrefix, 0) != 0) return std::nullopt;
  auto parsed = parseJson(token.substr(kTokenPrefix.size())).value;
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto kind = stringMember(*parsed, "list");
  auto key = stringMember(*parsed, "key");
  auto from = parsed->find("from");
  if (!kind || !key || from == parsed->end() || !from->is_number_unsigned()) return std::nullopt;
  return std::make_pair(List{*kind, *key}, from->get<std::size_t>());
}

Song songFromWorld(const Json& s) {
  if (!s.is_object()) throw WorldError("music: a song must be an object");
  return Song{requiredId(s),
              stringMember(s, "title").value_or(""),
              stringMember(s, "artist").value_or(""),
              optionalText(s, "album"),
              durationOf(s),
              optionalText(s, "isrc"),
              optionalText(s, "url"),
              artworkOf(s)};
}

void SimMusic::loadCatalog(const Json& catalog) {
  catalog_ = std::make_unique<Catalog>();
  if (!catalog.is_object()) throw WorldError("music.catalog must be an object");
  for (const auto& s : list(catalog, "songs")) catalog_->songs.push_back(songFromWorld(s));
  // Large catalogs without large world files: songs <prefix>1 .. <prefix><count>.
  if (auto it = catalog.find("generate"); it != catalog.end() && it->is_object()) {
    auto count = exactInt64(it->value("count", Json(0))).value_or(0);
    std::string prefix = stringMember(*it, "prefix").value_or("9");
    if (count < 0 || count > 1000000)
      throw WorldError("music.catalog.generate: \"count\" must be 0 to 1000000");
    for (std::int64_t i = 1; i <= count; ++i) {
      std::string n = std::to_string(i);
      catalog_->songs.push_back(Song{prefix + n, "Track " + n, "Generated Artist",
                                     std::string("Generated Album"), 180.0, std::nullopt,
                                     std::nullopt, std::nullopt});
    }
  }
  for (const auto& v : list(catalog, "musicVideos")) {
    catalog_->videos.push_back(
        platform::MusicVideo{requiredId(v), stringMember(v, "title").value_or(""),
                             stringMember(v, "artist").value_or(""), durationOf(v),
                             optionalText(v, "url"), artworkOf(v)});
  }
  auto flags = [](Catalog::Listing& l, const Json& j) {
    l.tracks = trackIds(j);
    l.noTracks = j.value("noTracks", false);
    l.tracksFail = j.value("tracksFail", false);
  };
  for (const auto& a : list(catalog, "albums")) {
    platform::Album album{requiredId(a),
                          stringMember(a, "title").value_or(""),
                          stringMember(a, "artist").value_or(""),
                          optionalText(a, "url"),
                          artworkOf(a),
                          0};
    Catalog::Listing l{album, {}, false, false};
    flags(l, a);
    std::get<platform::Album>(l.item).trackCount = a.contains("trackCount")
                                                       ? exactInt64(a["trackCount"]).value_or(0)
                                                       : static_cast<std::int64_t>(l.tracks.size());
    catalog_->albums.push_back(std::move(l));
  }
  for (const auto& p : list(catalog, "playlists")) {
    platform::Playlist playlist{requiredId(p), stringMember(p, "name").value_or(""),
                                optionalText(p, "curator"), optionalText(p, "url"), artworkOf(p)};
    Catalog::Listing l{playlist, {}, false, false};
    flags(l, p);
    catalog_->playlists.push_back(std::move(l));
  }
  for (const auto& f : list(catalog, "searchFaults")) {
    Catalog::Fault fault;
    fault.term = stringMember(f, "term").value_or("");
    fault.delay = f.contains("delay") ? jsonNumber(f["delay"]).value_or(0) : 0;
    fault.never = f.value("never", false);
    fault.error = f.value("error", false);
    catalog_->faults.push_back(fault);
  }
}

void SimMusic::searchCatalog(platform::CatalogSearchRequest request,
                             Completion<platform::CatalogSearchResponse> done) {
  using O = Outcome<platform::CatalogSearchResponse>;
  done = withDeadline("catalog-search", std::move(done));
  record({{"op", "catalog-search"}, {"term", request.term}, {"limit", request.limit}});
  std::string term = request.term;
  for (char& c : term) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto wants = [&](platform::CatalogSearchType type) {
    return std::find(request.types.begin(), request.types.end(), type) != request.types.end();
  };
  auto collection = [&](platform::CatalogSearchType type, const char* kind) {
    if (!wants(type)) return MusicItemCollection{};
    Catalog::List list{kind, term};
    return Catalog::cut(list, catalog_->items(list), 0, request.limit);
  };
  platform::CatalogSearchResponse response{
      collection(platform::CatalogSearchType::song, "songs"),
      collection(platform::CatalogSearchType::playlist, "playlists"),
      collection(platform::CatalogSearchType::album, "albums")};
  Catalog::Fault fault;
  for (const auto& f : catalog_->faults)
    if (f.term == request.term) fault = f;
  if (fault.never) {
    keepUnanswered(std::make_shared<Completion<platform::CatalogSearchResponse>>(std::move(done)));
    return;
  }
  thread_.postAfter(fault.delay, [done, response = std::move(response), fault]() mutable {
    if (fault.error)
      return done(
          O::failure(std::make_exception_ptr(platform::MusicPlatformError("search failed"))));
    done(O::success(std::move(response)));
  });
}

void SimMusic::nextBatch(std::string token, int limit, Completion<MusicItemCollection> done) {
  done = withDeadline("catalog-next-batch", std::move(done));
  MusicItemCollection collection;
  if (auto rest = Catalog::parseToken(token)) {
    collection =
        Catalog::cut(rest->first, catalog_->items(rest->first), rest->second, std::min(limit, 50));
  }
  thread_.post([done, collection = std::move(collection)]() mutable {
    done(Outcome<MusicItemCollection>::success(std::move(collection)));
  });
}

void SimMusic::loadTracks(MusicItem item, Completion<std::optional<MusicItemCollection>> done) {
  using O = Outcome<std::optional<MusicItemCollection>>;
  done = withDeadline("catalog-tracks", std::move(done));
  const Catalog::Listing* listing = catalog_->listing(item);
  record({{"op", "catalog-tracks"}, {"found", listing != nullptr}});
  if (listing == nullptr || listing->tracksFail) {
    thread_.post([done] {
      done(O::failure(std::make_exception_ptr(platform::MusicPlatformError("no such item"))));
    });
    return;
  }
  std::optional<MusicItemCollection> tracks;
  if (!listing->noTracks) {
    Catalog::List list{
        std::holds_alternative<platform::Album>(listing->item) ? "album" : "playlist",
        listingId(listing->item)};
    tracks = Catalog::cut(list, catalog_->items(list), 0, 300);
  }
  thread_.post(
      [done, tracks = std::move(tracks)]() mutable { done(O::success(std::move(tracks))); });
}

void SimMusic::catalogSongsByIsrc(std::string isrc, Completion<std::vector<Song>> done) {
  done = withDeadline("catalog-resource", std::move(done));
  std::vector<Song> found;
  for (const auto& s : catalog_->songs)
    if (s.isrc == isrc) found.push_back(s);
  record({{"op", "catalog-resource"},
          {"filter", "isrc"},
          {"values", Json::array({isrc})},
          {"count", found.size()}});
  thread_.post([done, found = std::move(found)]() mutable {
    done(Outcome<std::vector<Song>>::success(std::move(found)));
  });
}

void SimMusic::catalogSongsById(std::vector<std::string> ids, Completion<std::vector<Song>> done) {
  done = withDeadline("catalog-resource", std::move(done));
  std::vector<Song> found;
  // Reversed on purpose: the framework promises no order.
  std::set<std::string> wanted(ids.begin(), ids.end());
  for (auto it = catalog_->songs.rbegin(); it != catalog_->songs.rend(); ++it)
    if (wanted.count(it->id) != 0) found.push_back(*it);
  record({{"op", "catalog-resource"}, {"filter", "id"}, {"values", ids}, {"count", found.size()}});
  if (ids.size() > 100) {
    thread_.post([done] {
      done(Outcome<std::vector<Song>>::failure(
          std::make_exception_ptr(platform::MusicPlatformError("more than 100 ids"))));
    });
    return;
  }
  thread_.post([done, found = std::move(found)]() mutable {
    done(Outcome<std::vector<Song>>::success(std::move(found)));
  });
}

}  // namespace kestrune::sim
