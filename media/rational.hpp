// Time bases and frame rates of videos, as their files give them.
#pragma once

namespace plix {

// A time base or a frame rate: num / den.
struct Rational {
  int num = 0;
  int den = 1;
};

}  // namespace plix
