// Whole reads and writes through a file descriptor, and whole regular files read.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/file_path.hpp"
#include "base/unique_fd.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

// Interrupts thread once it has had time to block in a read or write of a pipe.
void InterruptSoon(pthread_t thread) {
  usleep(100'000);
  pthread_kill(thread, SIGUSR1);
  usleep(20'000);
}

TEST(FilePath, WholeReadsAndWritesGoOnAfterAnInterruption) {
  // Without SA_RESTART, a read or write that waits gives up when the signal comes.
  struct sigaction action {}, saved{};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(0, sigaction(SIGUSR1, &action, &saved));

  // With the pipe full, the writer waits for the reader, and is interrupted there.
  UniqueFd readEnd, writeEnd;
  ASSERT_TRUE(OpenPipe(&readEnd, &writeEnd, O_NONBLOCK));
  size_t full = 0;
  while (write(writeEnd.get(), "f", 1) == 1) ++full;
  ASSERT_EQ(0, fcntl(writeEnd.get(), F_SETFL, 0));
  ASSERT_EQ(0, fcntl(readEnd.get(), F_SETFL, 0));
  const std::string sent(100'000, 'w');
  int writeError = -1;
  size_t written = 0;
  std::thread writer([&] {
    written = WriteFully(writeEnd.get(), sent.data(), sent.size(), &writeError);
    writeEnd.reset();
  });
  InterruptSoon(writer.native_handle());
  std::string got(full + sent.size(), '\0');
  int readError = -1;
  EXPECT_EQ(got.size(), ReadFully(readEnd.get(), got.data(), got.size(), &readError));
  writer.join();
  EXPECT_EQ(sent.size(), written);
  EXPECT_EQ(0, writeError);
  EXPECT_EQ(0, readError);
  EXPECT_EQ(sent, got.substr(full));

  // The reader waits on the empty pipe, is interrupted there, and stops at the end.
  ASSERT_TRUE(OpenPipe(&readEnd, &writeEnd, 0));
  const pthread_t reader = pthread_self();
  std::thread late([&] {
    InterruptSoon(reader);
    int error = 0;
    WriteFully(writeEnd.get(), "end", 3, &error);
    writeEnd.reset();
  });
  std::string end(10, '\0');
  EXPECT_EQ(3u, ReadFully(readEnd.get(), end.data(), end.size(), &readError));
  late.join();
  EXPECT_EQ(0, readError);
  EXPECT_EQ("end", end.substr(0, 3));
  sigaction(SIGUSR1, &saved, nullptr);
}

TEST(FilePath, ARegularFileIsReadWholeAndNothingElseIsOpened) {
  const std::string dir = test::ScratchPath("read-regular/");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "folder");
  std::ofstream(dir + "file") << "bytes";
  std::ofstream(dir + "empty");
  ASSERT_EQ(0, mkfifo((dir + "fifo").c_str(), 0600));
  ASSERT_EQ(0, symlink("fifo", (dir + "link-to-fifo").c_str()));
  // A device that never ends, where the test may make one.
  const bool device = mknod((dir + "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
  struct Case {
    const char* name;
    size_t maxBytes;
    const char* bytes;  // null: refused with why
    const char* why;
  };
  const Case cases[] = {
      {"file", 5, "bytes", ""},
      {"empty", 5, "", ""},
      {"file", 4, nullptr, "file too large"},
      {"fifo", 5, nullptr, "is a FIFO"},
      {"link-to-fifo", 5, nullptr, "is a FIFO"},
      {"folder", 5, nullptr, "is a directory"},
      {"missing", 5, nullptr, "No such file or directory"},
      {"zero", 5, nullptr, "is a character device"},
  };
  for (const Case& c : cases) {
    if (std::string(c.name) == "zero" && !device) continue;
    std::vector<unsigned char> bytes = {'o', 'l', 'd'};
    std::string why;
    EXPECT_EQ(c.bytes != nullptr, ReadRegularFile(dir + c.name, c.maxBytes, &bytes, &why)) << c.name;
    EXPECT_EQ(c.bytes ? c.bytes : "", std::string(bytes.begin(), bytes.end())) << c.name;
    if (!c.bytes) {
      EXPECT_EQ(c.why, why) << c.name;
    }
  }
}

}  // namespace
}  // namespace plix
