#include "live/snapshot.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include "base/new_file.hpp"
#include "base/one_line.hpp"

namespace plix {

namespace {

// A file being written in folder before it has its name: unnamed where the file
// system can (O_TMPFILE), else a hidden one that is removed again.
class UnnamedFile {
 public:
  UnnamedFile(const std::string& folder, const std::string& stem, std::string* error) {
    fd_ = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return;
    hidden_ = CreateNewFile(folder, "." + stem, ".partial", error);
    if (!hidden_.empty()) fd_ = open(hidden_.c_str(), O_WRONLY | O_CLOEXEC);
  }
  ~UnnamedFile() {
    if (fd_ >= 0) close(fd_);
    if (!hidden_.empty()) unlink(hidden_.c_str());
  }
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;

  int fd() const { return fd_; }
  // What LinkNewName takes to name the file.
  std::string source() const { return hidden_.empty() ? "/proc/self/fd/" + std::to_string(fd_) : hidden_; }

 private:
  int fd_ = -1;
  std::string hidden_;
};

bool WriteAndFlush(int fd, const std::vector<uchar>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return fsync(fd) == 0;
}

}  // namespace

std::string SaveSnapshot(const cv::Mat& frame, const std::string& folder, const std::string& stem,
                         std::string* error) {
  const std::string named = EscapeForLine(folder + "/" + stem + ".png") + ": ";
  std::vector<uchar> png;
  if (!cv::imencode(".png", frame, png)) {
    *error = named + "the picture could not be encoded";
    return "";
  }
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  if (failure) {
    *error = named + failure.message();
    return "";
  }
  std::string why;
  const UnnamedFile file(folder, stem, &why);
  if (file.fd() < 0) {
    *error = why.empty() ? named + std::strerror(errno) : why;
    return "";
  }
  if (!WriteAndFlush(file.fd(), png)) {
    *error = named + std::strerror(errno);
    return "";
  }
  return LinkNewName(file.source(), folder, stem, ".png", error);
}

}  // namespace plix
