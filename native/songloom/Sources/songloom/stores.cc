#include "native/songloom/Sources/songloom/stores.h"

#include "native/songloom/Sources/songloom/stores_state.h"

namespace kestrune::songloom {

Stores::Stores() : state_(std::make_unique<State>()) {}
Stores::~Stores() = default;

void Stores::forgetSelections() {
  state_->items.forgetHandles();
  state_->pages.clear();
}

Json Stores::currentSongRow(const platform::Song& song) {
  return state_->items.row(song, state_->items.sourceOfSong(song.id));
}

}  // namespace kestrune::songloom
