#include "effects/effects.hpp"

namespace plix {

// Not built yet: leave the frame unchanged.
void AddNoise(cv::Mat&, int) {}
void Negative(cv::Mat&) {}

}  // namespace plix
