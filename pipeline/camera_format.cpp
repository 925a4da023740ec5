/*
 * Orders formats by area, widened before multiplying against overflow, equal areas by width, then
 * by rate.
 */
#include "pipeline/camera_format.hpp"

#include <tuple>

namespace plix {

long long CameraFormat::area() const { return static_cast<long long>(width) * height; }

bool CameraFormat::operator<(const CameraFormat& other) const {
  return std::make_tuple(area(), width, fps) < std::make_tuple(other.area(), other.width, other.fps);
}

}  // namespace plix
