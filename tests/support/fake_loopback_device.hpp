// A v4l2loopback device as the loopback writer sees it through its calls, for
// the writer's tests and for those of the virtual camera that feeds it: the
// module's own state machine, with faults put in on top.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include <opencv2/core.hpp>

#include "devices/v4l2.hpp"
#include "tests/support/loopback_module.hpp"

namespace plix::test {

struct FakeDevice {
  LoopbackModule module{LoopbackVersion::k0_12};  // Debian 12's, unless a test loads another
  bool output = true;                    // false: says it is a capture device, whatever the module's state
  std::set<uint32_t> refused;            // formats it answers with another
  int formatError = 0;                   // errno of VIDIOC_S_FMT
  int openError = 0;                     // errno of open
  size_t shortBy = 0;                    // bytes each write leaves out
  bool holdWrites = false;               // writes wait until released, as to a reader that never reads
  std::vector<v4l2_pix_format> formats;  // as asked
  std::vector<unsigned long> requests;   // every ioctl, in order
  std::vector<std::vector<uchar>> frames;
  int closes = 0;
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
};

// The calls on the fake device in place; each checks that it gets a descriptor the fake gave.
extern const V4l2Calls kFakeCalls;

// Puts a fake device in place for one test.
struct UsingDevice {
  explicit UsingDevice(FakeDevice& fake);
  ~UsingDevice();
};

}  // namespace plix::test
