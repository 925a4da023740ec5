#include "base/new_file.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "base/one_line.hpp"

namespace plix {

namespace {

// Beyond this many names taken something else is wrong with the folder.
constexpr int kMaxTries = 1000;

// Tries folder/stem + extension, stem-2, … with claim(path), which fails with
// EEXIST for a taken name, until one is claimed.
template <typename Claim>
std::string ClaimFreeName(const std::string& folder, const std::string& stem, const std::string& extension,
                          Claim claim, std::string* error) {
  const std::string base = folder + "/" + stem;
  for (int n = 1; n <= kMaxTries; ++n) {
    const std::string path = base + (n == 1 ? "" : "-" + std::to_string(n)) + extension;
    if (claim(path)) return path;
    if (errno != EEXIST) {
      *error = EscapeForLine(path) + ": " + std::strerror(errno);
      return "";
    }
  }
  *error = EscapeForLine(base + extension) + ": every name up to -" + std::to_string(kMaxTries) + " is taken";
  return "";
}

}  // namespace

std::string CreateNewFile(const std::string& folder, const std::string& stem, const std::string& extension,
                          std::string* error) {
  return ClaimFreeName(
      folder, stem, extension,
      [](const std::string& path) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        close(fd);
        return true;
      },
      error);
}

std::string LinkNewName(const std::string& from, const std::string& folder, const std::string& stem,
                        const std::string& extension, std::string* error) {
  return ClaimFreeName(
      folder, stem, extension,
      [&from](const std::string& path) {
        // Following the link is what lets /proc/self/fd/N name the open file itself.
        return linkat(AT_FDCWD, from.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
      },
      error);
}

}  // namespace plix
