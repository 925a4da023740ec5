#include "base/float_mode.hpp"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace plix {

namespace {
#if defined(__x86_64__)
// MXCSR at power-on: every exception masked, round to nearest, no FTZ or DAZ, no flag.
constexpr unsigned kDefaultMxcsr = 0x1F80;
#endif
}  // namespace

DefaultFloatMode::DefaultFloatMode() {
  std::fegetenv(&saved_);
#if defined(__x86_64__)
  savedMxcsr_ = _mm_getcsr();
#endif
  std::fesetenv(FE_DFL_ENV);
#if defined(__x86_64__)
  // FE_DFL_ENV names no FTZ or DAZ bit: the register is set whole.
  _mm_setcsr(kDefaultMxcsr);
#endif
}

DefaultFloatMode::~DefaultFloatMode() {
  std::fesetenv(&saved_);
#if defined(__x86_64__)
  _mm_setcsr(savedMxcsr_);
#endif
}

}  // namespace plix
