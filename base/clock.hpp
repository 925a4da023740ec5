// Time as the live view and the recorder read it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace plix {

// Milliseconds on a clock that never goes back; tests pass their own.
using Clock = std::function<int64_t()>;

inline int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace plix
