// A string-keyed store with a size cap that forgets its oldest entry first.
// Handles, web handles and display rows all live in one of these: a reply
// that hands out many rows (a long playlist) must not invalidate the handles
// it carries, so eviction follows insertion order rather than hash order.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace kestrune::songloom {

template <class Value>
class CappedStore {
 public:
  explicit CappedStore(std::size_t cap) : cap_(cap) {}
  CappedStore(const CappedStore&) = delete;
  CappedStore& operator=(const CappedStore&) = delete;

  // Before anything is put into a full store, its oldest entry goes, even
  // when `key` is already present. The entry put is then the newest, whether
  // it replaced an earlier value or not.
  void put(const std::string& key, Value value) {
    if (entries_.size() >= cap_ && !entries_.empty()) evictOldest();
    auto found = index_.find(key);
    if (found != index_.end()) {
      found->second->second = std::move(value);
      entries_.splice(entries_.end(), entries_, found->second);
      return;
    }
    entries_.emplace_back(key, std::move(value));
    index_.emplace(key, std::prev(entries_.end()));
  }

  // Null when absent. The pointer is valid until the store next changes.
  const Value* find(const std::string& key) const {
    auto found = index_.find(key);
    return found == index_.end() ? nullptr : &found->second->second;
  }
  bool contains(const std::string& key) const { return index_.count(key) != 0; }

  bool erase(const std::string& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return false;
    entries_.erase(found->second);
    index_.erase(found);
    return true;
  }

  void clear() {
    entries_.clear();
    index_.clear();
  }

  std::size_t size() const { return entries_.size(); }
  std::size_t cap() const { return cap_; }

  // Oldest first.
  template <class Visit>
  void forEach(Visit&& visit) const {
    for (const auto& [key, value] : entries_) visit(key, value);
  }

 private:
  void evictOldest() {
    index_.erase(entries_.front().first);
    entries_.pop_front();
  }

  using Entries = std::list<std::pair<std::string, Value>>;
  std::size_t cap_;
  Entries entries_;
  std::unordered_map<std::string, typename Entries::iterator> index_;
};

}  // namespace kestrune::songloom
