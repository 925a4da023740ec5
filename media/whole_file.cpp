/*
 * One flag carries success through the steps: the first failure skips the later ones, gives the
 * reason and ends in the temporary file's removal.
 */
#include "media/whole_file.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plix {

bool WriteWhole(const std::string& path, const std::vector<unsigned char>& bytes, std::string* error) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  // The mask can only be read by setting it, so it is put back at once; mkstemp's 0600 then
  // becomes 0644 under a mask of 022.
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  if (!ok) *error = std::strerror(errno);
  if (close(fd) != 0 && ok) {
    ok = false;
    *error = std::strerror(errno);
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    *error = std::strerror(errno);
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace plix
