// The default floating-point mode inside the scope, and the thread's own mode after it.
#include "base/float_mode.hpp"

#include <cfloat>
#include <cmath>

#include <gtest/gtest.h>

#include "tests/support/host_float_modes.hpp"

namespace plix {
namespace {

// Sums whose result tells the rounding mode and FTZ/DAZ apart; volatile, so
// that they are computed when called, in the mode of the moment.
double OneThird() {
  volatile double one = 1, three = 3;
  return one / three;
}
double HalfOfSmallest() {
  volatile double smallest = DBL_MIN, two = 2;
  return smallest / two;  // a denormal, unless flushed to zero
}

TEST(DefaultFloatMode, ComputesInTheDefaultModeAndPutsTheHostsBack) {
  const double third = OneThird(), half = HalfOfSmallest();
  ASSERT_NE(0.0, half);
  for (const test::HostFloatMode& mode : test::kHostFloatModes) {
    const test::InHostFloatMode host(mode);
    volatile double raise = 0.1;
    raise = raise * 3;  // leaves the inexact flag set, which the scope must keep for the host
    const test::FloatState before = test::CurrentFloatState();
    {
      const DefaultFloatMode inside;
      EXPECT_EQ(0x1F80u, test::CurrentFloatState().mxcsr) << mode.name;
      EXPECT_EQ(third, OneThird()) << mode.name;
      EXPECT_EQ(half, HalfOfSmallest()) << mode.name;
      {
        const DefaultFloatMode nested;
        EXPECT_EQ(third, OneThird()) << mode.name;
      }
      volatile double zero = 0;
      EXPECT_TRUE(std::isinf(1 / zero)) << mode.name;  // masked: no trap, whatever the host unmasked
    }
    EXPECT_TRUE(before == test::CurrentFloatState()) << mode.name;
  }
}

}  // namespace
}  // namespace plix
