// The AVX2 scan of one level; only called where the processor runs AVX2.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/scan_levels.hpp"
#include "detect/stage_loop.hpp"

namespace plix {

// The windows of one level that the cascade accepts, as offsets into the
// (unsplit) integral, appended to *accepted. Windows two apart are read from
// integrals split by SplitColumns. The cascade's stages must have exact
// fixed-point sums (FixedPointSums).
void ScanLevelAvx2(const LevelIntegrals& s, const ScanLevel& level, int rowStep, std::vector<int32_t>* accepted);

}  // namespace plix
