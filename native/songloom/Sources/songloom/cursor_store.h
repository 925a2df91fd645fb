// Cursors: one-shot names for "the page after this one". The store holds at
// most 100; storing one more empties it first, so an old cursor the host still
// holds then answers as expired. A cursor leaves the store when it is taken,
// before its loader runs, so it serves exactly one request even when loading
// fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "native/songloom/Sources/songloom/handles.h"

namespace kestrune::songloom {

inline constexpr std::size_t kCursorCap = 100;

template <class Loader>
class CursorStore {
 public:
  std::string put(Loader loader) {
    if (loaders_.size() >= kCursorCap) loaders_.clear();
    std::string cursor = newHandle();
    loaders_.insert_or_assign(cursor, std::move(loader));
    return cursor;
  }

  // Removes and returns the loader stored under exactly `cursor`.
  std::optional<Loader> take(const std::string& cursor) {
    auto found = loaders_.find(cursor);
    if (found == loaders_.end()) return std::nullopt;
    std::optional<Loader> loader(std::move(found->second));
    loaders_.erase(found);
    return loader;
  }

  void clear() { loaders_.clear(); }
  std::size_t size() const { return loaders_.size(); }

 private:
  std::unordered_map<std::string, Loader> loaders_;
};

}  // namespace kestrune::songloom
