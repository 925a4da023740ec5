/*
 * Turns FFmpeg's error codes into text and sets its process-wide log level once.
 */
#include "media/av_error.hpp"

#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "base/one_line.hpp"

namespace plix {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  // An unknown code still leaves a generic message in text.
  av_strerror(code, text, sizeof text);
  return FirstLine(text);
}

void QuietenLibrary() {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
}

}  // namespace plix
