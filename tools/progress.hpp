// The renderer's progress line: on a terminal only, rewritten in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace plix {

// One line on `out`, "done/total unit, rate per second, time left", rewritten
// with a carriage return at most ten times a second. Safe to use from several threads.
class Progress {
 public:
  // Draws nothing unless `shown`; a total of 0 means it is not known.
  Progress(FILE* out, bool shown, const char* unit);

  void SetTotal(int64_t total);
  // Counts n more done.
  void Add(int64_t n = 1);
  // Prints a line of its own (a failure), clearing the progress line first.
  void Say(const std::string& line);
  // Draws the final count and ends the line.
  void Finish();

 private:
  void Draw(bool force);

  FILE* out_;
  const bool shown_;
  const char* unit_;
  std::mutex mutex_;
  int64_t total_ = 0, done_ = 0;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point drawn_{};
  size_t width_ = 0;  // length of the line on screen, 0 when none is drawn
};

}  // namespace plix
