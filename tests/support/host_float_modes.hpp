// The floating-point modes a host may leave a thread in when it calls a
// plugin, set and read back as a host would.
#pragma once

#include <cfenv>
#include <cstdint>

#include <xmmintrin.h>

namespace plix::test {

constexpr unsigned kFlushToZero = 0x8000;       // MXCSR's FTZ bit
constexpr unsigned kDenormalsAreZero = 0x0040;  // MXCSR's DAZ bit

struct HostFloatMode {
  const char* name;
  int rounding;    // FE_TONEAREST, FE_UPWARD, ...
  unsigned mxcsr;  // FTZ and DAZ bits set besides
  int trapped;     // exceptions unmasked (feenableexcept)
};

// Every mode a host may set, alone and together; the default first.
constexpr HostFloatMode kHostFloatModes[] = {
    {"nearest", FE_TONEAREST, 0, 0},
    {"upward", FE_UPWARD, 0, 0},
    {"downward", FE_DOWNWARD, 0, 0},
    {"toward zero", FE_TOWARDZERO, 0, 0},
    {"flush to zero", FE_TONEAREST, kFlushToZero, 0},
    {"denormals are zero", FE_TONEAREST, kDenormalsAreZero, 0},
    {"downward, FTZ and DAZ", FE_DOWNWARD, kFlushToZero | kDenormalsAreZero, 0},
    {"invalid, division and overflow trapped", FE_TONEAREST, 0, FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW},
};

// What a thread's mode is: the x87 control word and the whole MXCSR, flags included.
struct FloatState {
  uint16_t x87Control = 0;
  unsigned mxcsr = 0;
  bool operator==(const FloatState& o) const { return x87Control == o.x87Control && mxcsr == o.mxcsr; }
  bool operator!=(const FloatState& o) const { return !(*this == o); }
};

inline FloatState CurrentFloatState() {
  std::fenv_t env;
  std::fegetenv(&env);
  return FloatState{env.__control_word, _mm_getcsr()};
}

// Sets the thread's mode to `mode` while it lives, then back to the default.
class InHostFloatMode {
 public:
  explicit InHostFloatMode(const HostFloatMode& mode) {
    std::fesetround(mode.rounding);
    _mm_setcsr(_mm_getcsr() | mode.mxcsr);
    if (mode.trapped != 0) feenableexcept(mode.trapped);
  }
  ~InHostFloatMode() {
    std::fesetenv(FE_DFL_ENV);
    _mm_setcsr(0x1F80);
  }
  InHostFloatMode(const InHostFloatMode&) = delete;
  InHostFloatMode& operator=(const InHostFloatMode&) = delete;
};

}  // namespace plix::test
