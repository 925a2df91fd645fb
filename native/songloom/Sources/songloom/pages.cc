#include "native/songloom/Sources/songloom/pages.h"

namespace kestrune::songloom {

Json page(ItemStore& items, CursorStore<PageLoader>& pages,
          const platform::MusicItemCollection& collection, const std::string& source) {
  Json rows = Json::array();
  for (const auto& item : collection.items) rows.push_back(items.row(item, source));
  Json result{{"items", std::move(rows)}, {"next_cursor", nullptr}};
  if (collection.hasNextBatch()) {
    result["next_cursor"] = pages.put(BatchLoader{*collection.nextBatch, source});
  }
  return result;
}

Json webPageResult(ItemStore& items, CursorStore<PageLoader>& pages, const Json& pageObject,
                   std::optional<std::string> resultsKey) {
  Json rows = Json::array();
  const Json* data = nullptr;
  if (pageObject.is_object()) {
    auto found = pageObject.find("data");
    if (found != pageObject.end() && found->is_array()) data = &*found;
  }
  bool allObjects = data != nullptr;
  if (data) {
    for (const Json& element : *data) allObjects = allObjects && element.is_object();
  }
  if (allObjects) {
    for (const Json& resource : *data) rows.push_back(items.webRow(resource));
  }
  Json result{{"items", std::move(rows)}, {"next_cursor", nullptr}};
  if (pageObject.is_object()) {
    auto next = pageObject.find("next");
    if (next != pageObject.end() && next->is_string()) {
      if (auto address = parseLibraryNext(next->get_ref<const std::string&>())) {
        result["next_cursor"] =
            pages.put(WebPageLoader{std::move(*address), std::move(resultsKey)});
      }
    }
  }
  return result;
}

const Json& searchResultsPage(const Json& response, const std::string& resultsKey) {
  static const Json kEmpty = Json::object();
  if (!response.is_object()) return kEmpty;
  auto results = response.find("results");
  if (results == response.end() || !results->is_object()) return kEmpty;
  auto page = results->find(resultsKey);
  if (page == results->end() || !page->is_object()) return kEmpty;
  return *page;
}

}  // namespace kestrune::songloom
