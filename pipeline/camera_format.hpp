// A size and rate a camera delivers, as the frame sources pass it on.
#pragma once

namespace plix {

// One size at one frame rate; empty (0 × 0) for "as the camera opens".
struct CameraFormat {
  int width = 0;
  int height = 0;
  double fps = 0;  // 0 when the device does not say

  bool empty() const { return width <= 0 || height <= 0; }
  long long area() const;
  bool operator==(const CameraFormat& other) const {
    return width == other.width && height == other.height && fps == other.fps;
  }
  bool operator!=(const CameraFormat& other) const { return !(*this == other); }
  // Smaller sizes first, and within a size the slower rates.
  bool operator<(const CameraFormat& other) const;
};

}  // namespace plix
