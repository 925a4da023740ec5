#include "effects/effects.hpp"

namespace plix {

// Not built yet: leaves the frame unchanged.
void Squeeze(cv::Mat&, int) {}

}  // namespace plix
