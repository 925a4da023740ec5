// A file descriptor with one owner, closed exactly once when its owner goes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace plix {

class UniqueFd {
 public:
  UniqueFd() = default;
  // close is what closes it: ::close, unless a test stands in for the system.
  explicit UniqueFd(int fd, int (*close)(int) = ::close) : fd_(fd), close_(close) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()), close_(other.close_) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset(other.release());
      close_ = other.close_;
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes the one held, if any, and holds fd instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) close_(fd_);
    fd_ = fd;
  }

  // Closes now, for a caller that must know: a file's last write may fail only
  // at its close. 0, or -1 with errno set; the descriptor is gone either way.
  int Close() { return fd_ < 0 ? 0 : close_(release()); }

 private:
  int fd_ = -1;
  int (*close_)(int) = ::close;
};

// Opens a pipe with pipe2's flags into *readEnd and *writeEnd. False, with
// errno set, when it cannot; both are then left as they were.
inline bool OpenPipe(UniqueFd* readEnd, UniqueFd* writeEnd, int flags = O_CLOEXEC) {
  int ends[2];
  if (pipe2(ends, flags) != 0) return false;
  readEnd->reset(ends[0]);
  writeEnd->reset(ends[1]);
  return true;
}

}  // namespace plix
