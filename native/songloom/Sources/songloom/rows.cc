#include "native/songloom/Sources/songloom/rows.h"

namespace kestrune::songloom {
namespace {

std::string stringOr(const Json& object, std::string_view key, std::string fallback = "") {
  if (!object.is_object()) return fallback;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return fallback;
  return found->get<std::string>();
}

const Json& member(const Json& object, std::string_view key) {
  static const Json kNull;
  if (!object.is_object()) return kNull;
  auto found = object.find(key);
  return found == object.end() ? kNull : *found;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

void copyOrRemove(Json& row, const Json& cached, const char* key) {
  auto found = cached.find(key);
  if (found != cached.end()) {
    row[key] = *found;
  } else {
    row.erase(key);
  }
}

}  // namespace

std::string displayKey(std::string_view title, std::string_view artist, std::string_view album) {
  std::string key;
  key.reserve(title.size() + artist.size() + album.size() + 2);
  key.append(title).push_back('\x1f');
  key.append(artist).push_back('\x1f');
  key.append(album);
  return key;
}

std::string displayKey(const Json& row) {
  return displayKey(stringOr(row, "title"), stringOr(row, "artist"), stringOr(row, "album"));
}

std::string webKey(const Json& resource) {
  return stringOr(resource, "type") + ":" + stringOr(resource, "id");
}

std::string fillArtworkTemplate(std::string templateUrl) {
  replaceAll(templateUrl, "{w}", "600");
  replaceAll(templateUrl, "{h}", "600");
  replaceAll(templateUrl, "{f}", "jpg");
  return templateUrl;
}

Json webRowFields(const Json& resource) {
  const Json& attributes = member(resource, "attributes");
  std::string type = stringOr(resource, "type");
  const char* kind = type.find("playlist") != std::string::npos ? "playlist"
                     : type.find("album") != std::string::npos  ? "album"
                                                                : "song";
  Json row = Json::object();
  row["kind"] = kind;
  row["source"] = "library";
  auto copied = [&](std::string_view key, Json fallback) -> Json {
    const Json& value = member(attributes, key);
    return value.is_null() && !(attributes.is_object() && attributes.contains(key)) ? fallback
                                                                                    : value;
  };
  row["title"] = copied("name", "Untitled");
  row["artist"] = copied("artistName", copied("curatorName", ""));
  row["album"] = copied("albumName", "");
  const Json& millis = member(attributes, "durationInMillis");
  if (millis.is_number()) row["duration_seconds"] = millis.get<double>() / 1000.0;
  if (attributes.is_object() && attributes.contains("url")) row["url"] = attributes["url"];
  const Json& artwork = member(attributes, "artwork");
  const Json& artworkUrl = member(artwork, "url");
  if (artworkUrl.is_string()) {
    row["artwork_url"] = fillArtworkTemplate(artworkUrl.get<std::string>());
  }
  return row;
}

bool hasUsableArtwork(const Json& row) {
  const Json& artwork = member(row, "artwork_url");
  return artwork.is_string() && artwork.get_ref<const std::string&>().starts_with(kArtworkPrefix);
}

void borrowArtwork(Json& row, const Json& cached) {
  copyOrRemove(row, cached, "artwork_url");
  copyOrRemove(row, cached, "url");
}

}  // namespace kestrune::songloom
