#include "effects/effects.hpp"

namespace plix {

// Not built yet: leaves the frame unchanged.
void ConvexMirror(cv::Mat&) {}
void ConcaveMirror(cv::Mat&) {}

}  // namespace plix
