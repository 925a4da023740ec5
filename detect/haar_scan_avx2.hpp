// The AVX2 scan of one level; only called where the processor runs AVX2.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/scan_levels.hpp"
#include "detect/stage_loop.hpp"

namespace plix {

// The windows of one level that the cascade accepts, as offsets into the
// plain integral, appended to *accepted. When windows are two apart the
// integrals' rows hold the even columns first and the odd ones from the
// middle on, and the stumps are laid out for that. The sums must start at a
// cache line, rows a whole number of lines long, with the copy that
// s.aligned reads from (see LevelIntegrals). The stages must have exact
// fixed-point sums (FixedPointSums).
void ScanLevelAvx2(const LevelIntegrals& s, const ScanLevel& level, int rowStep, std::vector<int32_t>* accepted);

}  // namespace plix
