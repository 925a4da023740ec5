#include "media/library_messages.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <opencv2/core/utils/logger.hpp>

namespace plix {

namespace {

FILE* own = stderr;

}  // namespace

FILE* OwnMessages() { return own; }

void HideLibraryMessages() {
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
#ifndef PLIX_SANITIZE
  if (own != stderr) return;
  const int saved = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  FILE* kept = saved < 0 ? nullptr : fdopen(saved, "w");
  if (kept == nullptr || null < 0) {
    if (kept != nullptr) std::fclose(kept);
    else if (saved >= 0) close(saved);
    if (null >= 0) close(null);
    return;
  }
  // Our lines are whole lines: unbuffered as standard error is, they interleave in order.
  std::setvbuf(kept, nullptr, _IONBF, 0);
  std::fflush(stderr);
  dup2(null, STDERR_FILENO);
  close(null);
  own = kept;
#endif
}

}  // namespace plix
