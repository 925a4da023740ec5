#include "tests/reference/reference.hpp"

namespace plix::reference {

// Not written yet: the effect leaves the frame unchanged.
void AddNoise(cv::Mat&, int) {}
void Negative(cv::Mat&) {}

}  // namespace plix::reference
