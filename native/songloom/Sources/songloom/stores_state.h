// What the player's stores hold: the item handles and rows, and the cursors.
#pragma once

#include "native/songloom/Sources/songloom/cursor_store.h"
#include "native/songloom/Sources/songloom/item_store.h"
#include "native/songloom/Sources/songloom/pages.h"
#include "native/songloom/Sources/songloom/stores.h"

namespace kestrune::songloom {

struct Stores::State {
  ItemStore items;
  CursorStore<PageLoader> pages;
};

}  // namespace kestrune::songloom
