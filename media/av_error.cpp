#include "media/av_error.hpp"

extern "C" {
#include <libavutil/error.h>
}

#include "base/one_line.hpp"

namespace plix {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return FirstLine(text);
}

}  // namespace plix
