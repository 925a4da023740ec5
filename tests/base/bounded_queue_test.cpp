#include <gtest/gtest.h>

#include "base/bounded_queue.hpp"

namespace plix {
namespace {

// Big frames are held by their bytes, small ones by their number; one always fits.
TEST(BoundedQueue, HoldsAFewItemsAndAFewBytes) {
  BoundedQueue<int> queue(3, 100);
  EXPECT_TRUE(queue.TryPush(1, 60));
  EXPECT_FALSE(queue.TryPush(2, 41)) << "over the bytes";
  EXPECT_TRUE(queue.TryPush(3, 40));
  EXPECT_TRUE(queue.TryPush(4, 0));
  EXPECT_FALSE(queue.TryPush(5, 0)) << "over the number";
  int item = 0;
  for (int expected : {1, 3, 4}) {
    ASSERT_TRUE(queue.Pop(item));
    EXPECT_EQ(expected, item);
  }
  EXPECT_TRUE(queue.TryPush(6, 1000)) << "alone, an item larger than the bytes";
  EXPECT_FALSE(queue.TryPush(7, 0));
  queue.Close();
  EXPECT_FALSE(queue.Push(8, 0));
  ASSERT_TRUE(queue.Pop(item)) << "what is queued outlives the close";
  EXPECT_EQ(6, item);
  EXPECT_FALSE(queue.Pop(item));
}

}  // namespace
}  // namespace plix
