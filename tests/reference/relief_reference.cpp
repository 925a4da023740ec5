#include "tests/reference/reference.hpp"

namespace plix::reference {

// Not written yet: the effect leaves the frame unchanged.
void Sketch(cv::Mat&) {}
void Emboss(cv::Mat&) {}

}  // namespace plix::reference
