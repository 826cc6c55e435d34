// A map for the few entries the user's aircraft keeps (its radios, its
// engines), which the plug-ins read several times a frame: the entries in
// one vector in key order, found by a walk, which for a handful costs less
// than a tree's search. The interface is the part of std::map's the host
// uses; an entry's place moves when another is added or removed.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace standin {

template <typename Key, typename Value>
class SmallMap {
 public:
  using value_type = std::pair<Key, Value>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

  iterator find(const Key& key) {
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      if (entry->first == key) return entry;
    }
    return entries_.end();
  }
  const_iterator find(const Key& key) const {
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      if (entry->first == key) return entry;
    }
    return entries_.end();
  }
  size_t count(const Key& key) const { return find(key) == end() ? 0 : 1; }
  const Value& at(const Key& key) const {
    const auto found = find(key);
    if (found == end()) throw std::out_of_range("SmallMap::at");
    return found->second;
  }
  Value& at(const Key& key) {
    return const_cast<Value&>(std::as_const(*this).at(key));
  }
  // The entry for the key, made with a default value where there is none.
  Value& operator[](const Key& key) {
    auto place = entries_.begin();
    while (place != entries_.end() && place->first < key) ++place;
    if (place != entries_.end() && place->first == key) return place->second;
    return entries_.insert(place, value_type{key, Value{}})->second;
  }

  bool operator==(const SmallMap& other) const {
    return entries_ == other.entries_;
  }

 private:
  std::vector<value_type> entries_;  // in key order
};

}  // namespace standin
