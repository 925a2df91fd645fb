// The player's handle and cursor stores, as the rest of the player uses them.
// (Rows, handles and cursors themselves: item_store.h, cursor_store.h.)
#pragma once

#include <memory>
#include <string>

#include "kestrune/platform/music.h"
#include "kestrune/support/json.h"

namespace kestrune::songloom {

class Stores {
 public:
  Stores();
  ~Stores();
  Stores(const Stores&) = delete;
  Stores& operator=(const Stores&) = delete;

  // Music access was lost: every handle and cursor given out goes; the
  // display-row cache and the web-handle index stay.
  void forgetSelections();

  // The row of `song` (the current queue entry's song) with a new handle; its
  // source is that of the first stored song or track with the same id, else
  // "library".
  Json currentSongRow(const platform::Song& song);

  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kestrune::songloom
