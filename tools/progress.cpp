/*
 * Keeps a running count and redraws it as one status line that overwrites itself. The public
 * methods take the mutex, and Draw relies on its caller holding it. width_ carries the length of
 * the visible text from one draw to the next, so that a shorter line or a message can blank it
 * out.
 */
#include "tools/progress.hpp"

namespace plix {

namespace {

std::string Duration(double seconds) {
  // Rounds to the nearest second: 59.6 gives 60, shown as 1:00, and 3725 gives 1:02:05.
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

Progress::Progress(FILE* out, bool shown, const char* unit) : out_(out), shown_(shown), unit_(unit) {}

void Progress::SetTotal(int64_t total) {
  std::lock_guard<std::mutex> lock(mutex_);
  total_ = total;
}

void Progress::Add(int64_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  done_ += n;
  Draw(false);
}

void Progress::Say(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Messages print even when the progress line is not shown; width_ is then 0 and nothing needs
  // erasing.
  if (width_ > 0) std::fprintf(out_, "\r%*s\r", static_cast<int>(width_), "");
  width_ = 0;
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

void Progress::Finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!shown_) return;
  Draw(true);
  std::fputc('\n', out_);
  std::fflush(out_);
  width_ = 0;
}

void Progress::Draw(bool force) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  // A skipped draw loses nothing: done_ is already updated, and Finish forces the last one.
  if (!force && now - drawn_ < std::chrono::milliseconds(100)) return;
  drawn_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = seconds > 0 ? done_ / seconds : 0;
  std::string line = std::to_string(done_);
  if (total_ > 0) line += "/" + std::to_string(total_);
  line += std::string(" ") + unit_;
  char text[64];
  std::snprintf(text, sizeof text, ", %.1f/s", rate);
  line += text;
  // The rate averages the whole run: 50 of 200 after 10 seconds is 5.0/s, so 0:30 left.
  if (total_ > done_ && rate > 0) line += ", " + Duration((total_ - done_) / rate) + " left";
  // Spaces cover whatever is left of a longer line drawn before.
  const size_t width = line.size();
  if (line.size() < width_) line.append(width_ - line.size(), ' ');
  std::fprintf(out_, "\r%s", line.c_str());
  std::fflush(out_);
  width_ = width;
}

}  // namespace plix
