#include "stores.h"

#include "handles.h"

namespace kestrune::songloom {

// Placeholder until the item and cursor stores land: a handle per call and
// nothing kept.
struct Stores::State {};

Stores::Stores() : state_(std::make_unique<State>()) {}
Stores::~Stores() = default;

void Stores::forgetSelections() {}

Json Stores::currentSongRow(const platform::Song& song) {
  Json row = Json::object();
  row["item_id"] = newHandle();
  row["kind"] = "song";
  row["source"] = "library";
  row["title"] = song.title;
  row["artist"] = song.artistName;
  row["album"] = song.albumTitle.value_or("");
  if (song.duration) row["duration_seconds"] = *song.duration;
  return row;
}

}  // namespace kestrune::songloom
