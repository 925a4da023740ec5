// The camera reader's messages, and a reader whose device cannot be opened.
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include <gtest/gtest.h>

#include "base/unique_fd.hpp"
#include "devices/camera_reader.hpp"

namespace plix {
namespace {

// A connected pair of stream sockets standing for the two processes. Each end closes with its
// UniqueFd, or earlier through reset().
struct SocketPair {
  SocketPair() {
    int ends[2];
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends));
    mirror.reset(ends[0]);
    reader.reset(ends[1]);
  }
  UniqueFd mirror, reader;
};

TEST(CameraReader, MessagesArriveWholeAndInOrderUntilTheOtherEndGoes) {
  SocketPair pair;
  // A full-HD picture is many times what the socket holds at once.
  std::vector<uint8_t> bytes(1920 * 1080 * 3);
  // The added i / 1920 shifts the pattern as it goes on, so lost or misplaced blocks do not
  // compare equal.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 1920);
  // The sender needs its own thread: the 6220800 bytes do not fit in the socket, so the send
  // blocks until this thread reads.
  std::thread sender([&] {
    EXPECT_TRUE(SendReaderMessage(pair.reader.get(), {ReaderMessage::kOpened, 640, 480, 30}));
    EXPECT_TRUE(SendReaderMessage(pair.reader.get(), {ReaderMessage::kPicture, 1920, 1080, 0}, bytes.data(),
                                  bytes.size()));
    EXPECT_TRUE(SendReaderMessage(pair.reader.get(), {ReaderMessage::kFormat, 1920, 1080, 15}));
  });
  ReaderMessage message;
  // A message is a header of fixed size; for a picture the pixels follow it directly, and their
  // number comes from the width and height.
  ASSERT_TRUE(ReceiveAll(pair.mirror.get(), &message, sizeof message));
  EXPECT_EQ(ReaderMessage::kOpened, message.kind);
  EXPECT_EQ(640, message.width);
  EXPECT_EQ(480, message.height);
  EXPECT_EQ(30, message.fps);
  ASSERT_TRUE(ReceiveAll(pair.mirror.get(), &message, sizeof message));
  EXPECT_EQ(ReaderMessage::kPicture, message.kind);
  std::vector<uint8_t> received(bytes.size());
  ASSERT_TRUE(ReceiveAll(pair.mirror.get(), received.data(), received.size()));
  EXPECT_TRUE(received == bytes);
  ASSERT_TRUE(ReceiveAll(pair.mirror.get(), &message, sizeof message));
  EXPECT_EQ(ReaderMessage::kFormat, message.kind);
  EXPECT_EQ(15, message.fps);
  sender.join();

  // Either end gone: the other is told, and a send raises no SIGPIPE.
  pair.mirror.reset();
  // Writing to a socket whose peer has closed raises SIGPIPE by default, which would end the whole
  // test program; the send must return false instead.
  EXPECT_FALSE(SendReaderMessage(pair.reader.get(), {ReaderMessage::kFormat, 1, 1, 0}));
  EXPECT_FALSE(ReceiveAll(pair.reader.get(), &message, sizeof message));
}

TEST(CameraReader, ADeviceThatCannotBeOpenedIsSaidSoFirst) {
  struct Case {
    const char* option;
    std::string target;
  };
  const Case cases[] = {
      {kReadDevicePath, "/dev/null"},
      {kReadDevicePath, "/no/such/device"},
      {kReadCameraNumber, "97"},
      {"--neither", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.target);
    SocketPair pair;
    // This can run without a second thread because the one short message waits in the socket until
    // it is read below.
    EXPECT_EQ(1, RunCameraReader(pair.reader.get(), c.option, c.target));
    // With this end closed, the second receive meets the end of the stream instead of waiting for
    // more.
    pair.reader.reset();
    ReaderMessage message;
    ASSERT_TRUE(ReceiveAll(pair.mirror.get(), &message, sizeof message));
    EXPECT_EQ(ReaderMessage::kFailed, message.kind);
    EXPECT_FALSE(ReceiveAll(pair.mirror.get(), &message, sizeof message)) << "nothing after it";
  }
}

}  // namespace
}  // namespace plix
