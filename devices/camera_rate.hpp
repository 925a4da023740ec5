// The pace of the virtual camera, whichever kind it is.
#pragma once

namespace plix {

// Frames a second the virtual camera announces and keeps, frames or none.
constexpr int kVirtualCameraRate = 30;

}  // namespace plix
