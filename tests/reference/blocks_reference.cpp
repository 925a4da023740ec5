#include "tests/reference/reference.hpp"

namespace plix::reference {

// Not written yet: the effect leaves the frame unchanged.
void Blinds(cv::Mat&, int) {}
void Mosaic(cv::Mat&, int) {}

}  // namespace plix::reference
