// What the player's stores hold: the item handles and rows, and the cursors.
#pragma once

#include "cursor_store.h"
#include "item_store.h"
#include "pages.h"
#include "stores.h"

namespace kestrune::songloom {

struct Stores::State {
  ItemStore items;
  CursorStore<PageLoader> pages;
};

}  // namespace kestrune::songloom
