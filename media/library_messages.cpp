#include "media/library_messages.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <opencv2/core/utils/logger.hpp>

#include "base/unique_fd.hpp"

namespace plix {

namespace {

FILE* own = stderr;

}  // namespace

FILE* OwnMessages() { return own; }

void HideLibraryMessages() {
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
#ifndef PLIX_SANITIZE
  if (own != stderr) return;
  UniqueFd saved(dup(STDERR_FILENO));
  const UniqueFd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!saved || !null) return;
  FILE* kept = fdopen(saved.get(), "w");
  if (kept == nullptr) return;
  saved.release();  // kept owns it now
  // Our lines are whole lines: unbuffered as standard error is, they interleave in order.
  std::setvbuf(kept, nullptr, _IONBF, 0);
  std::fflush(stderr);
  dup2(null.get(), STDERR_FILENO);
  own = kept;
#endif
}

}  // namespace plix
