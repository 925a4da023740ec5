#include "tools/render_video.hpp"

namespace plix {

bool IsVideoName(const std::string&) { return false; }

bool RenderVideo(const std::string&, const std::string&, const TickSettings&, bool, Progress&, std::string* message) {
  *message = "videos are not written yet";
  return false;
}

}  // namespace plix
