/*
 * Judges a path's file by the mode stat reports, and cuts its extension from the text alone.
 */
#include "media/file_path.hpp"

#include <cerrno>
#include <cstring>

namespace plix {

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
  // stat follows symbolic links, so a link to a regular file passes.
  if (stat(path.c_str(), &st) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  const std::string kind = SpecialFileKind(st.st_mode);
  if (!kind.empty()) *error = "is " + kind;
  return kind.empty();
}

std::string FileExtension(const std::string& path) {
  // The last dot or slash decides: "a.b/c" stops at the slash and gives "", "x.tar.gz" gives
  // ".gz".
  const size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return "";
  return path.substr(dot);
}

}  // namespace plix
