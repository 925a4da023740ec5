// The default microphone through the sound server: stamps from arrivals, the
// test session's tone heard with its times, and sound servers that are missing,
// mute or gone.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "devices/microphone.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/video_support.hpp"

namespace plix {
namespace {

// Stretches of 50 ms (2400 frames at 48 kHz, stereo) arriving at the times a case gives.
struct StampCase {
  const char* name;
  std::function<int64_t(int)> arrived;  // of stretch i, whose sound began at 1000 + 50 i
  int64_t first;  // the first stretch's stamp
  std::vector<std::pair<int, int64_t>> moves;  // (i, how far stretch i starts from the end of the one before)
};

TEST(SoundStamper, StretchesFollowEachOtherByTheirSamplesUnlessTheArrivalsLeaveThem) {
  const StampCase cases[] = {
      // The server's rhythm: each stretch up to 20 ms after its last sample.
      {"rhythm", [](int i) { return 1000 + 50 * (i + 1) + i * 7 % 3 * 10; }, 1000, {}},
      // What the server kept comes at once, 300 ms of it.
      {"kept", [](int i) { return i < 6 ? 1300 : 1000 + 50 * (i + 1); }, 1000, {}},
      // 200 ms lost before stretch 20: noticed once it has lasted 300 ms.
      {"lost", [](int i) { return 1000 + 50 * (i + 1) + (i >= 20 ? 200 : 0); }, 1000, {{25, 200}}},
      // The device's clock runs 1 % fast: the stamps step back once 30 ms ahead.
      {"fast", [](int i) { return 1000 + 50 * (i + 1) - (i + 1) / 2; }, 996, {{69, -31}}},
  };
  for (const StampCase& c : cases) {
    SoundStamper stamper;
    std::vector<SoundChunk> stamped;
    for (int i = 0; i < 100; ++i) {
      SoundChunk chunk;
      chunk.rate = 48000;
      chunk.channels = 2;
      chunk.samples.assign(4800, static_cast<float>(i));
      for (SoundChunk& ready : stamper.Take(std::move(chunk), c.arrived(i))) stamped.push_back(std::move(ready));
    }
    ASSERT_EQ(100u, stamped.size()) << c.name;
    EXPECT_EQ(c.first, stamped[0].ms) << c.name;
    std::vector<std::pair<int, int64_t>> moves;
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(i, stamped[i].samples[0]) << c.name << ": in order";
      if (i > 0 && stamped[i].ms != stamped[i - 1].ms + 50) moves.emplace_back(i, stamped[i].ms - stamped[i - 1].ms - 50);
    }
    EXPECT_EQ(c.moves, moves) << c.name;
  }
}

// A clock far from the steady one, so that stamps taken on another clock show.
int64_t TestClock() { return SteadyMilliseconds() + 987'654'321; }

// What a sink was handed, with the clock when each stretch arrived.
struct Heard {
  std::mutex mutex;
  std::vector<SoundChunk> chunks;
  std::vector<int64_t> arrived;

  SoundSink Sink() {
    return [this](SoundChunk chunk) {
      std::lock_guard<std::mutex> lock(mutex);
      arrived.push_back(TestClock());
      chunks.push_back(std::move(chunk));
    };
  }
  size_t Frames() {
    std::lock_guard<std::mutex> lock(mutex);
    size_t frames = 0;
    for (const SoundChunk& chunk : chunks) frames += chunk.samples.size() / chunk.channels;
    return frames;
  }
};

// Waits up to ten seconds for condition.
template <typename Condition>
bool Await(Condition condition) {
  for (int i = 0; i < 1000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

TEST(Microphone, HearsTheSessionsToneStampedWhenItWasHeard) {
  const char* hz = std::getenv("PLIX_TEST_MICROPHONE_HZ");
  if (hz == nullptr) GTEST_SKIP() << "needs a test microphone: run under scripts/test-camera --microphone HZ";
  Heard heard;
  std::string why;
  const int64_t opened = TestClock();
  std::unique_ptr<Microphone> microphone = Microphone::Open(heard.Sink(), TestClock, &why);
  ASSERT_TRUE(microphone) << why;
  EXPECT_EQ("plix test microphone", microphone->name());
  ASSERT_TRUE(Await([&] { return heard.Frames() >= 48000 * 3 / 2; }));
  microphone.reset();
  const size_t count = heard.chunks.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(count, heard.chunks.size()) << "nothing is handed on once the microphone is closed";

  test::DecodedSound first;  // the first channel
  first.rate = 48000;
  for (size_t i = 0; i < heard.chunks.size(); ++i) {
    const SoundChunk& chunk = heard.chunks[i];
    ASSERT_EQ(48000, chunk.rate);
    ASSERT_EQ(2, chunk.channels);
    ASSERT_EQ(0u, chunk.samples.size() % 2);
    // Heard before it arrived, and not long before: the first are held only while the stamps settle.
    EXPECT_LE(chunk.ms, heard.arrived[i]) << i;
    EXPECT_GE(chunk.ms, heard.arrived[i] - 500) << i;
    if (i > 0) {
      EXPECT_GT(chunk.ms, heard.chunks[i - 1].ms) << i;
      const double counted = heard.chunks[0].ms + first.first.size() * 1000.0 / 48000;
      EXPECT_NEAR(counted, chunk.ms, 1) << i << ": the stamps follow the sample count";
    }
    for (size_t s = 0; s < chunk.samples.size(); s += 2) first.first.push_back(chunk.samples[s]);
  }
  EXPECT_GE(heard.chunks[0].ms, opened - 1000);
  // The first stretches may be silence while the tone reaches the stream.
  const test::Sounding tone = test::SoundingTone(first, 300);
  EXPECT_NEAR(std::atof(hz), tone.hz, 1);
  EXPECT_GE(tone.ms, 300);
}

TEST(Microphone, TellsWhenTheSoundServerGoesAway) {
  const char* dir = std::getenv("PLIX_TEST_CAMERA_DIR");
  if (std::getenv("PLIX_TEST_MICROPHONE_HZ") == nullptr || dir == nullptr) {
    GTEST_SKIP() << "needs a test microphone: run under scripts/test-camera --microphone HZ";
  }
  Heard heard;
  std::string why;
  std::unique_ptr<Microphone> microphone = Microphone::Open(heard.Sink(), TestClock, &why);
  ASSERT_TRUE(microphone) << why;
  ASSERT_TRUE(Await([&] { return heard.Frames() > 0; }));
  EXPECT_FALSE(microphone->failed());
  pid_t server = 0;
  std::ifstream(std::string(dir) + "/pulse.pid") >> server;
  ASSERT_GT(server, 0);
  ASSERT_EQ(0, kill(server, SIGTERM));
  ASSERT_TRUE(Await([&] { return microphone->failed(); }));
  EXPECT_EQ("the microphone stopped: the sound server closed it", microphone->reason());
}

TEST(Microphone, WithoutAMicrophoneOpenFailsWithTheReason) {
  if (std::getenv("PLIX_TEST_MICROPHONE_HZ") == nullptr) {
    GTEST_SKIP() << "needs a test microphone: run under scripts/test-camera --microphone HZ";
  }
  ASSERT_EQ(0, std::system("pw-cli destroy plix-test-microphone >/dev/null"));
  // The sound server learns a moment later that its default source is gone.
  std::string why;
  EXPECT_TRUE(Await([&] {
    Heard heard;
    return Microphone::Open(heard.Sink(), TestClock, &why) == nullptr;
  }));
  EXPECT_EQ("no microphone found", why);
}

TEST(Microphone, WithoutASoundServerOpenFailsWithTheReason) {
  test::SoundServerAt missing(test::ScratchPath("no-server"));
  std::string why;
  Heard heard;
  EXPECT_FALSE(Microphone::Open(heard.Sink(), TestClock, &why));
  EXPECT_EQ("no sound server answers (PulseAudio, or PipeWire's PulseAudio layer)", why);
}

TEST(Microphone, ASoundServerThatNeverAnswersDoesNotHoldOpenUp) {
  // A socket that takes connections and never says a word.
  const std::string path = test::ScratchPath("mute-server");
  const int mute = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(mute, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(0, bind(mute, reinterpret_cast<const sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, listen(mute, 4));
  test::SoundServerAt silent(path);
  std::string why;
  Heard heard;
  EXPECT_FALSE(Microphone::Open(heard.Sink(), TestClock, &why));
  EXPECT_EQ("the sound server did not answer within 5 seconds", why);
  close(mute);
}

}  // namespace
}  // namespace plix
