// The frame pool: a buffer comes back only once nothing else holds it.
#include <thread>

#include <gtest/gtest.h>

#include "effects/frame_pool.hpp"

namespace plix {
namespace {

// True when frame is continuous and FramePool::kSpareBytes can be read after its last pixel.
bool HasSpareBytes(const cv::Mat& frame) {
  if (!frame.isContinuous() || frame.u == nullptr || frame.empty()) return false;
  const uchar* end = frame.data + frame.total() * frame.elemSize();
  return end + FramePool::kSpareBytes <= frame.u->data + frame.u->size;
}

TEST(FramePool, ABufferIsHandedOutAgainOnlyOnceEveryOtherHolderLetGo) {
  FramePool pool;
  cv::Mat a = pool.Take(5, 7, CV_8UC3);
  ASSERT_EQ(cv::Size(7, 5), a.size());
  ASSERT_EQ(CV_8UC3, a.type());
  EXPECT_TRUE(HasSpareBytes(a));
  const uchar* first = a.data;
  cv::Mat shared = a;
  a.release();
  cv::Mat b = pool.Take(5, 7, CV_8UC3);
  EXPECT_NE(first, b.data) << "still held elsewhere";
  // Let go of on another thread, as a recording's worker does.
  std::thread([held = std::move(shared)]() mutable { held.release(); }).join();
  EXPECT_EQ(first, pool.Take(5, 7, CV_8UC3).data);
  EXPECT_EQ(2u, pool.size());
}

TEST(FramePool, FreeBuffersOfAnotherSizeGoAndHugeFramesAreNotKept) {
  FramePool pool;
  cv::Mat held = pool.Take(4, 4, CV_8UC3);
  pool.Take(4, 4, CV_8UC3);
  pool.Take(4, 4, CV_8UC1);  // the free 4 x 4 BGR buffer goes, the held one stays
  EXPECT_EQ(2u, pool.size());
  const int side = 4800;     // 69 MB of BGR
  const cv::Mat huge = pool.Take(side, side, CV_8UC3);
  EXPECT_TRUE(HasSpareBytes(huge));
  EXPECT_EQ(2u, pool.size());
  EXPECT_TRUE(pool.Take(0, 3, CV_8UC3).empty());
}

TEST(FramePool, TheSpareBytesCheckTellsContinuousFramesWithRoomAfterThem) {
  const cv::Mat plain(3, 3, CV_8UC3), padded = cv::Mat(3, 4, CV_8UC3).colRange(0, 3);
  const cv::Mat roomy = cv::Mat(4, 3, CV_8UC3).rowRange(0, 3);
  EXPECT_FALSE(HasSpareBytes(plain));
  EXPECT_FALSE(HasSpareBytes(padded));
  EXPECT_TRUE(HasSpareBytes(roomy));
  EXPECT_FALSE(HasSpareBytes(cv::Mat()));
}

}  // namespace
}  // namespace plix
