#include "tests/reference/reference.hpp"

namespace plix::reference {

// Not written yet: the effect leaves the frame unchanged.
void Squeeze(cv::Mat&, int) {}

}  // namespace plix::reference
