/*
 * Words a file's kind from the type bits of its mode; permission bits play no part.
 */
#include "media/special_file.hpp"

namespace plix {

std::string SpecialFileKind(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  // A symbolic link's own mode, as lstat gives it, ends here.
  return "not a regular file";
}

}  // namespace plix
