#include "effects/effects.hpp"

namespace plix {

// Not built yet: leave the frame unchanged.
void Blinds(cv::Mat&, int) {}
void Mosaic(cv::Mat&, int) {}

}  // namespace plix
