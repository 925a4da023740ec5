/*
 * Claims a free name by creating the file itself, counting up from the plain stem until open
 * succeeds.
 */
#include "media/new_file.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "media/one_line.hpp"

namespace plix {

namespace {

// Beyond this many names taken something else is wrong with the folder.
constexpr int kMaxTries = 1000;

}  // namespace

std::string CreateNewFile(const std::string& folder, const std::string& stem, const std::string& extension,
                          std::string* error) {
  const std::string base = folder + "/" + stem;
  for (int n = 1; n <= kMaxTries; ++n) {
    const std::string path = base + (n == 1 ? "" : "-" + std::to_string(n)) + extension;
    // With O_EXCL an existing name, even a dangling symbolic link, fails with EEXIST instead of
    // being opened.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    // Another number helps only against a taken name; a missing folder would fail every try.
    if (errno != EEXIST) {
      *error = EscapeForLine(path) + ": " + std::strerror(errno);
      return "";
    }
  }
  *error = EscapeForLine(base + extension) + ": every name up to -" + std::to_string(kMaxTries) + " is taken";
  return "";
}

}  // namespace plix
