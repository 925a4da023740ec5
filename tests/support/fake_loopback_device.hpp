// A v4l2loopback device as the loopback writer sees it through its calls, for
// the writer's tests and for those of the virtual camera that feeds it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include <opencv2/core.hpp>

#include "devices/v4l2.hpp"

namespace plix::test {

struct FakeDevice {
  bool output = true;                    // says it is a video output device
  std::set<uint32_t> refused;            // formats it answers with another
  int formatError = 0;                   // errno of VIDIOC_S_FMT
  int openError = 0;                     // errno of open
  size_t shortBy = 0;                    // bytes each write leaves out
  bool holdWrites = false;               // writes wait until released, as to a reader that never reads
  std::vector<v4l2_pix_format> formats;  // as asked
  std::vector<std::vector<uchar>> frames;
  int closes = 0;
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
};

// The calls on the fake device in place; each checks that it gets the fake's descriptor.
extern const V4l2Calls kFakeCalls;

// Puts a fake device in place for one test.
struct UsingDevice {
  explicit UsingDevice(FakeDevice& fake);
  ~UsingDevice();
};

}  // namespace plix::test
