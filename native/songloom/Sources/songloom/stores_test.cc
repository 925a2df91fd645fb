// The handle, row and cursor stores: caps, eviction order, one-shot cursors.
#include <gtest/gtest.h>

#include <set>

#include "native/songloom/Sources/songloom/capped_store.h"
#include "native/songloom/Sources/songloom/cursor_store.h"
#include "native/songloom/Sources/songloom/handles.h"

namespace kestrune::songloom {
namespace {

TEST(Handles, AreUpperCaseVersionFourUuids) {
  std::set<std::string> seen;
  auto wellFormed = [](const std::string& handle) {
    if (handle.size() != 36 || handle[14] != '4') return false;
    if (std::string("89AB").find(handle[19]) == std::string::npos) return false;
    for (std::size_t i = 0; i < handle.size(); ++i) {
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash != (handle[i] == '-')) return false;
      if (!dash && std::string("0123456789ABCDEF").find(handle[i]) == std::string::npos)
        return false;
    }
    return true;
  };
  for (int i = 0; i < 1000; ++i) {
    std::string handle = newHandle();
    EXPECT_TRUE(wellFormed(handle)) << handle;
    seen.insert(handle);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(CappedStore, AtTheCapExactlyTheOldestEntryGoes) {
  CappedStore<int> store(2000);
  std::vector<std::string> keys;
  for (int i = 0; i < 2000; ++i) {
    keys.push_back(newHandle());
    store.put(keys.back(), i);
  }
  store.put(newHandle(), 2000);
  EXPECT_EQ(store.size(), 2000u);
  int stale = 0;
  for (const auto& key : keys) stale += store.contains(key) ? 0 : 1;
  EXPECT_EQ(stale, 1);
  EXPECT_FALSE(store.contains(keys.front()));
  EXPECT_TRUE(store.contains(keys[1]));
}

TEST(CappedStore, PuttingAPresentKeyIntoAFullStoreStillEvictsAndMovesItToTheBack) {
  CappedStore<int> store(3);
  store.put("a", 1);
  store.put("b", 2);
  store.put("c", 3);
  store.put("b", 20);  // full: "a" goes first, then "b" becomes the newest
  EXPECT_EQ(store.size(), 2u);
  EXPECT_FALSE(store.contains("a"));
  EXPECT_EQ(*store.find("b"), 20);
  store.put("d", 4);
  store.put("e", 5);  // full again: the oldest is now "c", not "b"
  EXPECT_FALSE(store.contains("c"));
  EXPECT_TRUE(store.contains("b"));
  std::vector<std::string> order;
  store.forEach([&](const std::string& key, int) { order.push_back(key); });
  EXPECT_EQ(order, (std::vector<std::string>{"b", "d", "e"}));
}

TEST(CappedStore, ReplacingBelowTheCapKeepsTheSize) {
  CappedStore<int> store(3);
  store.put("a", 1);
  store.put("a", 2);
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(*store.find("a"), 2);
  EXPECT_TRUE(store.erase("a"));
  EXPECT_FALSE(store.erase("a"));
  EXPECT_EQ(store.find("a"), nullptr);
}

TEST(CursorStore, TheHundredAndFirstCursorEmptiesTheStore) {
  CursorStore<int> store;
  std::vector<std::string> cursors;
  for (int i = 0; i < 100; ++i) cursors.push_back(store.put(i));
  EXPECT_EQ(store.size(), 100u);
  std::string last = store.put(100);
  EXPECT_EQ(store.size(), 1u);
  for (const auto& cursor : cursors) EXPECT_FALSE(store.take(cursor).has_value());
  EXPECT_EQ(store.take(last), 100);
}

TEST(CursorStore, ACursorServesOnce) {
  CursorStore<std::string> store;
  std::string cursor = store.put("page two");
  EXPECT_EQ(store.take(cursor), "page two");
  EXPECT_FALSE(store.take(cursor).has_value());
  EXPECT_FALSE(store.take(" " + cursor).has_value());
}

}  // namespace
}  // namespace kestrune::songloom
