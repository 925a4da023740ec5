#include "tests/reference/reference.hpp"

namespace plix::reference {

// Not written yet: the effect leaves the frame unchanged.
void ConvexMirror(cv::Mat&) {}
void ConcaveMirror(cv::Mat&) {}

}  // namespace plix::reference
