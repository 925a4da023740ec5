#include "effects/effects.hpp"

namespace plix {

// Not built yet: leave the frame unchanged.
void Sketch(cv::Mat&) {}
void Emboss(cv::Mat&) {}

}  // namespace plix
