// Display rows: the flat objects the host shows for music items. This file
// holds the parts that need no platform: the row of a web API resource, the
// display key under which rows lend each other artwork, and artwork address
// templates.
#pragma once

#include <string>
#include <string_view>

#include "kestrune/support/json.h"

namespace kestrune::songloom {

inline constexpr std::size_t kItemCap = 2000;
inline constexpr std::string_view kArtworkPrefix = "https://";

// Title, artist and album, joined with U+001F.
std::string displayKey(std::string_view title, std::string_view artist, std::string_view album);
// The same from a row's "title", "artist" and "album" (non-strings count as "").
std::string displayKey(const Json& row);

// "type" + ":" + "id" of a web resource (non-strings count as "").
std::string webKey(const Json& resource);

// Every "{w}" and "{h}" becomes "600", every "{f}" becomes "jpg".
std::string fillArtworkTemplate(std::string templateUrl);

// The row of a web resource without "item_id": kind, source "library",
// title, artist, album, and duration, url and artwork when the resource
// carries them.
Json webRowFields(const Json& resource);

// True when the row's "artwork_url" is a string starting with "https://".
bool hasUsableArtwork(const Json& row);

// A row without usable artwork takes the cached row's "artwork_url" and
// "url"; each is removed when the cached row lacks it.
void borrowArtwork(Json& row, const Json& cached);

}  // namespace kestrune::songloom
