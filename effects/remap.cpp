#include "effects/remap.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/cpu.hpp"
#include "effects/pixel.hpp"

namespace plix {

namespace {

#if defined(__x86_64__)
// Moves the pixels of a run from `first` on, eight at a time, while enough
// remain before `last`; returns the first pixel not moved. Each pixel is read
// as four bytes with a plain load: eight loads cost less than the processor's
// gather even where gathers are fast, and far less on the many processors
// whose microcode makes them slow. With 3-byte pixels each 32-byte store
// reaches into the next three pixels, which the following step rewrites: a
// margin of three keeps both inside the run. With 4-byte pixels the fourth
// byte of each pixel of `to` is kept.
template <int kBytes>
__attribute__((target("avx2"))) int MoveEights(uchar* to, const uchar* from, const PixelOffset* offsets, int first,
                                               int last) {
  // Three bytes of each 4-byte lane, packed into the low 24 bytes.
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  const __m256i colours = _mm256_set1_epi32(0x00FFFFFF);
  auto source = [from, offsets](int x) {
    int bytes;
    std::memcpy(&bytes, from + offsets[x], 4);
    return bytes;
  };
  constexpr int kMargin = kBytes == 3 ? 3 : -1;
  int x = first;
  for (; x + 8 + kMargin <= last; x += 8) {
    const __m256i lanes = _mm256_setr_epi32(source(x), source(x + 1), source(x + 2), source(x + 3), source(x + 4),
                                            source(x + 5), source(x + 6), source(x + 7));
    auto* at = reinterpret_cast<__m256i*>(to + kBytes * static_cast<size_t>(x));
    if constexpr (kBytes == 3) {
      _mm256_storeu_si256(at, _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(lanes, pack), join));
    } else {
      _mm256_storeu_si256(at, _mm256_blendv_epi8(_mm256_loadu_si256(at), lanes, colours));
    }
  }
  return x;
}
#else
template <int kBytes>
int MoveEights(uchar*, const uchar*, const PixelOffset*, int first, int) { return first; }
#endif

// Rewrites the runs [begin, end) of one row: pixel x of `to` takes the three
// bytes at `from + offsets[x]`, a 4-byte pixel keeping its fourth. `from`
// holds one spare byte after its last pixel, so every source may be read as
// four bytes. `eights`: AVX2 may be used.
template <int kBytes>
void MoveRow(uchar* to, const uchar* from, const PixelOffset* offsets, const int32_t* run, const int32_t* end,
             bool eights) {
  for (; run != end; run += 2) {
    const int last = run[1] - 1;
    int x = eights ? MoveEights<kBytes>(to, from, offsets, run[0], last) : run[0];
    if constexpr (kBytes == 3) {
      // Four bytes are moved per pixel, the fourth being overwritten by the next
      // pixel of the run; the last pixel of a run moves exactly three, so nothing
      // outside the run is written.
      for (; x < last; ++x) {
        uint32_t bytes;
        std::memcpy(&bytes, from + offsets[x], 4);
        std::memcpy(to + 3 * static_cast<size_t>(x), &bytes, 4);
      }
      std::memcpy(to + 3 * static_cast<size_t>(last), from + offsets[last], 3);
    } else {
      for (; x <= last; ++x) {
        uint32_t bytes;
        std::memcpy(&bytes, from + offsets[x], 4);
        StoreColourBytes(to + 4 * static_cast<size_t>(x), bytes);
      }
    }
  }
}

// The offsets of one row's sources, and its runs of pixels that move, written
// from `runs` on, for pixels of pixelBytes bytes; returns the end of the runs.
// `own` is the row's first pixel index. A row of w pixels has at most (w + 1) / 2 runs.
int32_t* PlanRow(const PixelIndex* source, PixelIndex own, int w, int pixelBytes, PixelOffset* offsets,
                 int32_t* runs) {
  int begin = -1;
  for (int x = 0; x < w; ++x) {
    offsets[x] = OffsetOf(source[x], pixelBytes);
    const bool moves = source[x] != own + x;
    if (moves && begin < 0) begin = x;
    if (!moves && begin >= 0) {
      *runs++ = begin;
      *runs++ = x;
      begin = -1;
    }
  }
  if (begin >= 0) {
    *runs++ = begin;
    *runs++ = w;
  }
  return runs;
}

// Rows worked at a time by one thread: their sources fit in the cache.
constexpr int kBandRows = 8;
// Frames smaller than this many pixels are worked on the calling thread alone.
constexpr int64_t kPixelsWorthThreads = 1 << 16;

// Calls work(first, last) for bands of kBandRows rows of [0, rows), handed out
// one at a time to the library's threads, so that a thread the system holds
// back delays the end by one band at most.
template <typename Work>
void ForEachBand(int rows, int64_t pixels, Work work) {
  const int bands = (rows + kBandRows - 1) / kBandRows;
  auto bandsOf = [&](const cv::Range& r) {
    for (int b = r.start; b < r.end; ++b) work(b * kBandRows, std::min((b + 1) * kBandRows, rows));
  };
  if (pixels < kPixelsWorthThreads || bands < 2) return bandsOf(cv::Range(0, bands));
  cv::parallel_for_(cv::Range(0, bands), bandsOf, bands);
}

// Everything a mapping depends on besides its builder.
std::tuple<int, int, int, bool, int, int, int> Fields(const MapShape& s) {
  return {s.width, s.height, s.argument, s.focused, s.focus.centre.x, s.focus.centre.y, s.focus.radius};
}

}  // namespace

PixelMap BuildMap(MapBuilder build, const MapShape& shape, int pixelBytes) {
  PixelMap map;
  static_cast<MapShape&>(map) = shape;
  map.pixelBytes = pixelBytes;
  const int w = shape.width, h = shape.height;
  const size_t pixels = static_cast<size_t>(w) * h;
  map.offsets.resize(pixels);
  // Each band's runs apart, joined in row order once all are planned.
  std::vector<std::vector<int32_t>> bandRuns((h + kBandRows - 1) / kBandRows);
  std::vector<int32_t> runCount(h);
  ForEachBand(h, static_cast<int64_t>(pixels), [&](int first, int last) {
    std::vector<PixelIndex> sources(static_cast<size_t>(w) * (last - first));
    build(shape, first, last, sources.data());
    std::vector<int32_t>& runs = bandRuns[first / kBandRows];
    runs.resize(static_cast<size_t>(last - first) * (w + 1));
    int32_t* end = runs.data();
    for (int y = first; y < last; ++y) {
      const size_t own = static_cast<size_t>(y) * w;
      int32_t* rowEnd = PlanRow(sources.data() + (own - static_cast<size_t>(first) * w), static_cast<PixelIndex>(own),
                                w, pixelBytes, map.offsets.data() + own, end);
      runCount[y] = static_cast<int32_t>((rowEnd - end) / 2);
      end = rowEnd;
    }
    runs.resize(end - runs.data());
  });
  map.runStart.assign(h + 1, 0);  // all the frame's runs: more than 2^31 on a frame of more than 2^32 pixels
  for (int y = 0; y < h; ++y) map.runStart[y + 1] = map.runStart[y] + runCount[y];
  map.runs.reserve(2 * static_cast<size_t>(map.runStart[h]));
  for (const std::vector<int32_t>& runs : bandRuns) map.runs.insert(map.runs.end(), runs.begin(), runs.end());
  return map;
}

MapShape ShapeOf(const cv::Mat& frame, int argument, const Focus* focus) {
  MapShape shape{frame.cols, frame.rows, argument};
  if (focus != nullptr) {
    // A lens reads between its centre and the pixel: the centre must be a pixel of the frame.
    CV_Assert(0 <= focus->centre.x && focus->centre.x < frame.cols && 0 <= focus->centre.y &&
              focus->centre.y < frame.rows);
    shape.focused = true;
    shape.focus = *focus;
  }
  return shape;
}

void Remap(cv::Mat& frame, MapBuilder build, const MapShape& shape, const PixelMap* table, const cv::Mat* before,
           FramePool* pool) {
  CV_Assert(frame.type() == CV_8UC3 || frame.type() == CV_8UC4);
  const int w = frame.cols, h = frame.rows;
  CV_Assert(shape.width == w && shape.height == h);
  if (w == 0 || h == 0) return;
  const int pixelBytes = static_cast<int>(frame.elemSize());
  CV_Assert(table == nullptr || (Fields(*table) == Fields(shape) && table->pixelBytes == pixelBytes));
  const size_t rowBytes = static_cast<size_t>(w) * pixelBytes;
  const int64_t pixels = static_cast<int64_t>(w) * h;
  const bool eights = CpuHas(InstructionSet::kAvx2);
  const auto moveRow = pixelBytes == 3 ? MoveRow<3> : MoveRow<4>;

  // The frame as it was, without row padding, and with the spare byte that
  // lets every 3-byte pixel be read as four bytes: the caller's, or a snapshot
  // (in a buffer of the pool when there is one).
  std::unique_ptr<uchar[]> owned;
  cv::Mat lent;
  const uchar* from = nullptr;
  if (before != nullptr) {
    CV_Assert(pixelBytes == 4 && before->type() == frame.type() && before->size() == frame.size() &&
              before->isContinuous() && before->data != frame.data);
    from = before->data;
  } else {
    uchar* to = nullptr;
    if (pool != nullptr) {
      lent = pool->Take(h, w, frame.type());
      to = lent.data;
    } else {
      owned.reset(new uchar[rowBytes * h + 1]);
      to = owned.get();
    }
    ForEachBand(h, pixels, [&](int first, int last) {
      for (int y = first; y < last; ++y) std::memcpy(to + rowBytes * y, frame.ptr<uchar>(y), rowBytes);
    });
    from = to;
  }

  ForEachBand(h, pixels, [&](int first, int last) {
    // From the caller's pixels, each row starts as it was, while it is in the cache.
    if (before != nullptr) {
      for (int y = first; y < last; ++y) std::memcpy(frame.ptr<uchar>(y), from + rowBytes * y, rowBytes);
    }
    if (table != nullptr) {
      for (int y = first; y < last; ++y) {
        const int32_t* runs = table->runs.data();
        moveRow(frame.ptr<uchar>(y), from, table->offsets.data() + static_cast<size_t>(y) * w,
                runs + 2 * table->runStart[y], runs + 2 * table->runStart[y + 1], eights);
      }
      return;
    }
    std::vector<PixelIndex> sources(static_cast<size_t>(w) * (last - first));
    std::vector<int32_t> runs(w + 1);
    std::vector<PixelOffset> offsets(w);
    build(shape, first, last, sources.data());
    for (int y = first; y < last; ++y) {
      const int32_t* end = PlanRow(sources.data() + static_cast<size_t>(y - first) * w, PixelIndex{y} * w, w,
                                   pixelBytes, offsets.data(), runs.data());
      moveRow(frame.ptr<uchar>(y), from, offsets.data(), runs.data(), end, eights);
    }
  });
}

void RemapTables::Remap(cv::Mat& frame, MapBuilder build, const MapShape& shape, const cv::Mat* before) {
  if (int64_t{shape.width} * shape.height > kTablePixels) return plix::Remap(frame, build, shape, nullptr, before, pool_);
  const int pixelBytes = static_cast<int>(frame.elemSize());
  const Key key(build, Fields(shape), pixelBytes);
  if (const PixelMap* table = tables_.Find(key)) return plix::Remap(frame, build, shape, table, before, pool_);
  if (seen_.Find(key) == nullptr) {
    seen_.Get(key, [](const Key&) { return true; });
    return plix::Remap(frame, build, shape, nullptr, before, pool_);
  }
  const PixelMap& table = tables_.Get(key, [&](const Key&) { return BuildMap(build, shape, pixelBytes); });
  plix::Remap(frame, build, shape, &table, before, pool_);
}

}  // namespace plix
