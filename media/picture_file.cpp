#include "media/picture_file.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

namespace plix {

namespace {

// No picture of ours is bigger; anything larger is refused before it is read.
constexpr off_t kMaxFileBytes = off_t(1) << 30;

bool IsRestartMarker(unsigned char m) { return m >= 0xD0 && m <= 0xD7; }

bool ReadWhole(const std::string& path, std::vector<uchar>* bytes, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    *error = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    ok = false;
    *error = "is a directory";
  } else if (!S_ISREG(st.st_mode)) {
    ok = false;
    *error = "not a regular file";
  } else if (st.st_size == 0) {
    ok = false;
    *error = "empty file";
  } else if (st.st_size > kMaxFileBytes) {
    ok = false;
    *error = "file too large";
  }
  if (ok) {
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    bytes->resize(done);
    if (done == 0) {
      ok = false;
      *error = "cannot read the file";
    }
  }
  close(fd);
  return ok;
}

}  // namespace

bool JpegComplete(const unsigned char* p, size_t n) {
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
  size_t i = 2;
  while (i + 1 < n) {
    if (p[i] != 0xFF) {  // stray bytes between segments: the decoder skips them too
      ++i;
      continue;
    }
    const unsigned char marker = p[i + 1];
    if (marker == 0xFF) {  // fill byte before a marker
      ++i;
      continue;
    }
    i += 2;
    if (marker == 0xD9) return true;                        // end of image
    if (marker == 0x01 || IsRestartMarker(marker)) continue;  // markers without a length
    if (i + 2 > n) return false;
    const size_t length = (size_t(p[i]) << 8) | p[i + 1];
    if (length < 2 || i + length > n) return false;
    i += length;
    if (marker == 0xDA) {
      // Entropy-coded data runs to the next marker that is neither a stuffed
      // zero, a restart marker nor a fill byte.
      while (i + 1 < n && !(p[i] == 0xFF && p[i + 1] != 0x00 && p[i + 1] != 0xFF &&
                            !IsRestartMarker(p[i + 1]))) {
        ++i;
      }
    }
  }
  return false;
}

cv::Mat ReadPicture(const std::string& path, int flags, std::string* error) {
  std::vector<uchar> bytes;
  if (!ReadWhole(path, &bytes, error)) return cv::Mat();
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8 && !JpegComplete(bytes.data(), bytes.size())) {
    *error = "JPEG data cut short";
    return cv::Mat();
  }
  cv::Mat picture;
  try {
    picture = cv::imdecode(bytes, flags);
  } catch (const cv::Exception&) {
    picture.release();
  }
  if (picture.empty()) *error = "not a picture that can be decoded";
  return picture;
}

}  // namespace plix
