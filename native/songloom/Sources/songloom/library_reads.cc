#include "native/songloom/Sources/songloom/library_reads.h"

#include <set>

#include "native/songloom/Sources/songloom/pages.h"
#include "native/songloom/Sources/songloom/player.h"
#include "native/songloom/Sources/songloom/player_error.h"
#include "native/songloom/Sources/songloom/stores_state.h"
#include "native/songloom/Sources/songloom/web_path.h"

namespace kestrune::songloom {
namespace {

const Json* objectMember(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found != object.end() && found->is_object() ? &*found : nullptr;
}

bool isListOfObjects(const Json& value) {
  if (!value.is_array()) return false;
  for (const Json& element : value) {
    if (!element.is_object()) return false;
  }
  return true;
}

}  // namespace

asio::awaitable<Json> searchWebLibrary(Player& player, std::string term, std::string kind,
                                       std::int64_t limit) {
  std::string types = "library-" + kind + "s";
  WebApiQuery query{{"term", term}, {"types", types}, {"limit", std::to_string(limit)}};
  Json response = co_await player.webPayload("me/library/search", std::move(query));
  auto& state = player.stores.state();
  co_return webPageResult(state.items, state.pages, searchResultsPage(response, types), types);
}

asio::awaitable<Json> playlistTrackPayload(Player& player, std::string id, std::string collection) {
  std::string path = WebPath::of({"me", "library"}).add(collection).add(id).text();
  WebApiQuery query{{"include", "tracks"}, {"include[library-songs]", "catalog"}};
  Json response = co_await player.webPayload(std::move(path), std::move(query));
  const Json* data =
      response.is_object() && response.contains("data") ? &response["data"] : nullptr;
  if (!data || !isListOfObjects(*data) || data->empty()) {
    throw PlayerError{"not_found", "This playlist is no longer available."};
  }
  const Json* relationships = objectMember((*data)[0], "relationships");
  const Json* tracks = relationships ? objectMember(*relationships, "tracks") : nullptr;
  co_return tracks ? *tracks : Json{{"data", Json::array()}};
}

asio::awaitable<std::vector<Json>> allPlaylistTracks(Player& player, std::string id,
                                                     std::string collection) {
  Json page = co_await playlistTrackPayload(player, id, collection);
  std::vector<Json> tracks;
  std::set<std::string> nextSeen;
  std::size_t pagesRead = 1;
  while (true) {
    if (auto data = page.find("data"); data != page.end() && isListOfObjects(*data)) {
      for (Json& resource : *data) tracks.push_back(std::move(resource));
    }
    if (tracks.size() > kTrackLimit) {
      throw PlayerError{"playlist_too_large",
                        "This playlist exceeds the current 10,000-song limit."};
    }
    auto next = page.find("next");
    if (next == page.end() || !next->is_string()) break;
    const std::string& nextText = next->get_ref<const std::string&>();
    auto address = parseLibraryNext(nextText);
    if (!address || !nextSeen.insert(nextText).second || pagesRead >= kTrackPageBudget) break;
    Json response = co_await player.webPayload(address->path.text(), std::move(address->query));
    page = response.is_object() ? std::move(response) : Json::object();
    ++pagesRead;
  }
  co_return tracks;
}

}  // namespace kestrune::songloom
