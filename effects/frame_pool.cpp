#include "effects/frame_pool.hpp"

#include <algorithm>

namespace plix {

namespace {

// Only the pool holds it: nobody can take it again but through the pool. The
// load pairs with the release of the last other holder, on whatever thread.
bool Free(const cv::Mat& frame) { return __atomic_load_n(&frame.u->refcount, __ATOMIC_ACQUIRE) == 1; }

}  // namespace

cv::Mat FramePool::Take(int rows, int cols, int type) {
  const cv::Size size(cols, rows);
  if (size.empty()) return cv::Mat();
  cv::Mat* found = nullptr;
  for (cv::Mat& kept : kept_) {
    if (Free(kept) && kept.size() == size && kept.type() == type) {
      found = &kept;
      break;
    }
  }
  if (found != nullptr) return *found;
  // One row more than the frame: the frame shares its buffer and its count of
  // holders, and the row after it holds the spare bytes.
  cv::Mat made = cv::Mat(rows + 1, cols, type).rowRange(0, rows);
  if (static_cast<size_t>(rows) * cols * CV_ELEM_SIZE(type) > kLargestKept) return made;
  kept_.erase(std::remove_if(kept_.begin(), kept_.end(),
                             [&](const cv::Mat& kept) { return Free(kept) && (kept.size() != size || kept.type() != type); }),
              kept_.end());
  kept_.push_back(made);
  return made;
}

}  // namespace plix
