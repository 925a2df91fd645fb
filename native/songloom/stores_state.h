// What the player's stores hold: the item handles and rows, and the cursors.
#pragma once

#include "native/songloom/cursor_store.h"
#include "native/songloom/item_store.h"
#include "native/songloom/pages.h"
#include "native/songloom/stores.h"

namespace kestrune::songloom {

struct Stores::State {
  ItemStore items;
  CursorStore<PageLoader> pages;
};

}  // namespace kestrune::songloom
