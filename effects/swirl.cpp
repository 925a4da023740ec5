#include "effects/effects.hpp"

namespace plix {

// Not built yet: leaves the frame unchanged.
void Swirl(cv::Mat&) {}

}  // namespace plix
