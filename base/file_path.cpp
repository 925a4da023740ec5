/*
 * Tells kinds of file apart by their mode and moves bytes through descriptors in a loop that
 * outlasts short and interrupted calls. ReadRegularFile joins the two: it checks the path, opens
 * it, checks the open descriptor again, then reads up to the size found. Path functions give their
 * reasons as text, descriptor functions as errno values.
 */
#include "base/file_path.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "base/unique_fd.hpp"

namespace plix {

namespace {

// Calls move(done), a read or a write of the bytes from done on, until size
// bytes are through, again after each interruption. A call that moves nothing
// ends it: the end of the file, or a failure, whose errno goes to *error.
template <typename Move>
size_t Fully(size_t size, int* error, Move move) {
  *error = 0;
  size_t done = 0;
  while (done < size) {
    // One call may move fewer bytes than asked: if 4 of 10 go through, done becomes 4 and the next
    // call is for the other 6.
    const ssize_t n = move(done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      *error = n < 0 ? errno : 0;
      break;
    }
  }
  return done;
}

}  // namespace

std::string SpecialFileKind(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

bool IsRegularFile(const std::string& path, std::string* error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  const std::string kind = SpecialFileKind(st.st_mode);
  if (!kind.empty()) *error = "is " + kind;
  return kind.empty();
}

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<unsigned char>* bytes, std::string* error) {
  bytes->clear();
  if (!IsRegularFile(path, error)) return false;
  // The path may name something else since the check above: O_NONBLOCK keeps a FIFO from holding
  // up the open, and fstat then judges what was really opened.
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd || fstat(fd.get(), &st) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  const std::string kind = SpecialFileKind(st.st_mode);
  if (!kind.empty()) {
    *error = "is " + kind;
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    *error = "file too large";
    return false;
  }
  bytes->resize(static_cast<size_t>(st.st_size));
  int why = 0;
  // A file that shrank since fstat ends the read early, and this resize cuts the buffer to the
  // bytes read; what was appended since is left out.
  bytes->resize(ReadFully(fd.get(), bytes->data(), bytes->size(), &why));
  if (why != 0) {
    *error = std::strerror(why);
    bytes->clear();
  }
  return why == 0;
}

std::string FileExtension(const std::string& path) {
  // Looking for the slash too keeps a folder's dot out: in "a.b/photo" the last hit is the slash,
  // so the result is empty.
  const size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return "";
  std::string extension = path.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

size_t ReadFully(int fd, void* data, size_t size, int* error) {
  auto* bytes = static_cast<unsigned char*>(data);
  return Fully(size, error, [&](size_t done) { return read(fd, bytes + done, size - done); });
}

size_t WriteFully(int fd, const void* data, size_t size, int* error) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  const size_t done = Fully(size, error, [&](size_t at) { return write(fd, bytes + at, size - at); });
  if (done < size && *error == 0) *error = EIO;
  return done;
}

}  // namespace plix
