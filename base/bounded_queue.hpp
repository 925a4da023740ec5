// A queue between two threads that holds a few items and a few bytes at most:
// big frames are bounded by their size, small ones by their number.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace plix {

template <typename T>
class BoundedQueue {
 public:
  // An item larger than maxBytes still goes in, alone.
  BoundedQueue(size_t maxItems, size_t maxBytes) : maxItems_(maxItems), maxBytes_(maxBytes) {}

  // Waits for room for an item of the given size; false once the queue is
  // closed, the item then dropped.
  bool Push(T item, size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return closed_ || HasRoom(bytes); });
    return Add(std::move(item), bytes);
  }

  // Never waits: false, the item dropped, when the queue is full or closed.
  bool TryPush(T item, size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    return !closed_ && HasRoom(bytes) && Add(std::move(item), bytes);
  }

  // Waits for an item; false when the queue is closed and empty.
  bool Pop(T& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
    return Take(item);
  }

  enum class Popped { kItem, kNone, kEnd };
  // Waits for an item no longer than wait: kNone when none came in time, kEnd
  // when the queue is closed and empty.
  template <typename Duration>
  Popped PopFor(T& item, Duration wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait_for(lock, wait, [&] { return closed_ || !items_.empty(); });
    if (Take(item)) return Popped::kItem;
    return closed_ ? Popped::kEnd : Popped::kNone;
  }

  // Never waits: false when the queue is empty.
  bool TryPop(T& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Take(item);
  }

  // No more pushes: the items left can still be taken. Either side may close,
  // the producer when it is done, the consumer when it gives up.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_all();
    room_.notify_all();
  }

 private:
  bool HasRoom(size_t bytes) const {
    return items_.empty() || (items_.size() < maxItems_ && bytes_ + bytes <= maxBytes_);
  }

  bool Take(T& item) {
    if (items_.empty()) return false;
    item = std::move(items_.front().first);
    bytes_ -= items_.front().second;
    items_.pop_front();
    room_.notify_all();
    return true;
  }

  bool Add(T item, size_t bytes) {
    if (closed_) return false;
    items_.emplace_back(std::move(item), bytes);
    bytes_ += bytes;
    ready_.notify_one();
    return true;
  }

  const size_t maxItems_, maxBytes_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<std::pair<T, size_t>> items_;
  size_t bytes_ = 0;
  bool closed_ = false;
};

}  // namespace plix
