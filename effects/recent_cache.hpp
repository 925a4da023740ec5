// A small cache of tables that depend only on a frame size and an effect's
// argument: a camera keeps its size, so the table is built once.
#pragma once

#include <cstddef>
#include <list>
#include <utility>

namespace plix {

// The most recently used `capacity` values, by key. Not locked: each holder
// is used by one thread at a time (a thread_local, or a member of its caller).
template <typename Key, typename Value>
class RecentlyUsed {
 public:
  explicit RecentlyUsed(size_t capacity) : capacity_(capacity) {}

  // The value kept for key, or null; a value found becomes the most recent.
  const Value* Find(const Key& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key) {
        entries_.splice(entries_.begin(), entries_, it);
        return &entries_.front().second;
      }
    }
    return nullptr;
  }

  // The value kept for key, made by make(key) when there is none. The
  // reference stays valid until the next call.
  template <typename Make>
  const Value& Get(const Key& key, Make make) {
    if (const Value* kept = Find(key)) return *kept;
    entries_.emplace_front(key, make(key));
    if (entries_.size() > capacity_) entries_.pop_back();
    return entries_.front().second;
  }

  void Clear() { entries_.clear(); }

 private:
  size_t capacity_;
  std::list<std::pair<Key, Value>> entries_;
};

}  // namespace plix
