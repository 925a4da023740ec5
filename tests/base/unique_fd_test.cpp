// A descriptor with one owner: closed once, when the owner goes or is told to.
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/unique_fd.hpp"

namespace plix {
namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesWhatItOwnsOnceAndNothingItGaveAway) {
  UniqueFd readEnd, writeEnd;
  ASSERT_TRUE(OpenPipe(&readEnd, &writeEnd));
  const int fd = readEnd.get(), kept = writeEnd.get();
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  {
    const UniqueFd moved(std::move(readEnd));
    EXPECT_FALSE(readEnd);
    EXPECT_EQ(fd, moved.get());
    EXPECT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_EQ(kept, writeEnd.release());
  EXPECT_TRUE(IsOpen(kept));
  UniqueFd again(kept);
  again = UniqueFd();
  EXPECT_FALSE(IsOpen(kept));
}

TEST(UniqueFd, CloseSaysWhenClosingFailed) {
  UniqueFd readEnd, writeEnd;
  ASSERT_TRUE(OpenPipe(&readEnd, &writeEnd));
  EXPECT_EQ(0, writeEnd.Close());
  EXPECT_FALSE(writeEnd);
  EXPECT_EQ(0, writeEnd.Close()) << "nothing left to close";
  // A number no file is open under fails as a close that loses data does.
  UniqueFd notOpen(readEnd.get() + 1000);
  ASSERT_FALSE(IsOpen(notOpen.get()));
  errno = 0;
  EXPECT_EQ(-1, notOpen.Close());
  EXPECT_EQ(EBADF, errno);
  EXPECT_FALSE(notOpen);
}

}  // namespace
}  // namespace plix
