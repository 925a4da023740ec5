#include "effects/remap.hpp"

#include <algorithm>
#include <cstring>
#include <list>

namespace plix {

namespace {

constexpr size_t kCachedMaps = 6;

struct CacheEntry {
  MapBuilder build;
  PixelMap map;
};

}  // namespace

const PixelMap& CachedMap(MapBuilder build, int width, int height, int argument) {
  // One cache per thread: the tables are never shared, so no locking is needed.
  thread_local std::list<CacheEntry> cache;
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    const PixelMap& m = it->map;
    if (it->build == build && m.width == width && m.height == height && m.argument == argument) {
      cache.splice(cache.begin(), cache, it);
      return cache.front().map;
    }
  }
  CacheEntry entry{build, PixelMap{width, height, argument, {}}};
  entry.map.source.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  build(entry.map);
  cache.push_front(std::move(entry));
  if (cache.size() > kCachedMaps) cache.pop_back();
  return cache.front().map;
}

void ApplyMap(cv::Mat& frame, const PixelMap& map) {
  CV_Assert(frame.type() == CV_8UC3 && frame.cols == map.width && frame.rows == map.height);
  const int w = map.width, h = map.height;
  if (w == 0 || h == 0) return;
  // The snapshot keeps one spare byte so that every pixel can be read as four bytes.
  thread_local std::vector<uchar> snapshot;
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  snapshot.resize(rowBytes * h + 1);
  for (int y = 0; y < h; ++y) std::memcpy(&snapshot[rowBytes * y], frame.ptr<uchar>(y), rowBytes);
  const uchar* snap = snapshot.data();
  const int32_t* source = map.source.data();
  for (int y = 0; y < h; ++y, source += w) {
    uchar* out = frame.ptr<uchar>(y);
    // Four bytes are moved per pixel, the fourth being overwritten by the next
    // pixel; the last pixel of the row moves exactly three, so the row's padding
    // and the next row are never touched.
    for (int x = 0; x + 1 < w; ++x) {
      uint32_t bytes;
      std::memcpy(&bytes, snap + 3 * static_cast<size_t>(source[x]), 4);
      std::memcpy(out + 3 * x, &bytes, 4);
    }
    std::memcpy(out + 3 * (w - 1), snap + 3 * static_cast<size_t>(source[w - 1]), 3);
  }
}

}  // namespace plix
