// The floating-point mode the effects' pixels are defined in, for code that a
// foreign program calls: it may have set another rounding mode, flushed
// denormals to zero or unmasked exceptions, and expects its mode back.
#pragma once

#include <cfenv>

namespace plix {

// While one lives, the thread computes in the default mode: round to nearest,
// denormals kept (neither flush-to-zero nor denormals-are-zero), every
// exception masked. Its end puts back the thread's mode and flags as they were
// (the x87 environment and the SSE control register, MXCSR).
class DefaultFloatMode {
 public:
  DefaultFloatMode();
  ~DefaultFloatMode();
  DefaultFloatMode(const DefaultFloatMode&) = delete;
  DefaultFloatMode& operator=(const DefaultFloatMode&) = delete;

 private:
  std::fenv_t saved_;
  unsigned savedMxcsr_ = 0;
};

}  // namespace plix
