// A small per-thread cache of tables that depend only on a frame size and an
// effect's argument: a camera keeps its size, so the table is built once.
#pragma once

#include <cstddef>
#include <list>
#include <utility>

namespace plix {

// The value kept for key, made by make(key) on first use; the most recently
// used `capacity` values are kept. One cache per thread and per Value type, so
// no locking is needed; the reference stays valid until the next call.
template <typename Value, typename Key, typename Make>
const Value& RecentlyUsed(const Key& key, size_t capacity, Make make) {
  thread_local std::list<std::pair<Key, Value>> cache;
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if (it->first == key) {
      cache.splice(cache.begin(), cache, it);
      return cache.front().second;
    }
  }
  cache.emplace_front(key, make(key));
  if (cache.size() > capacity) cache.pop_back();
  return cache.front().second;
}

}  // namespace plix
