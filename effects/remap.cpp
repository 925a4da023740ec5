#include "effects/remap.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <tuple>


#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "effects/recent_cache.hpp"

namespace plix {

namespace {

constexpr size_t kCachedMaps = 6;

#if defined(__x86_64__)
// Moves the pixels of a run from `first` on, eight at a time with the
// processor's gather, while eleven or more remain before `last`; returns the
// first pixel not moved. Each lane reads four bytes and each 32-byte store
// reaches into the next three pixels, which the following step rewrites: the
// margin keeps both inside the run.
__attribute__((target("avx2"))) int GatherEights(uchar* to, const uchar* from, const uint32_t* offsets, int first,
                                                 int last) {
  // Three bytes of each gathered 4-byte lane, packed into the low 24 bytes.
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  int x = first;
  for (; x + 11 <= last; x += 8) {
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + x));
    const __m256i lanes = _mm256_i32gather_epi32(reinterpret_cast<const int*>(from), at, 1);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(lanes, pack), join);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 3 * x), packed);
  }
  return x;
}

// Whether this processor has the gather; asked once.
bool HasGather() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#else
int GatherEights(uchar*, const uchar*, const uint32_t*, int first, int) { return first; }
bool HasGather() { return false; }
#endif

// Rewrites the runs [begin, end) of one row: pixel x of `to` takes the three
// bytes at `from + offsets[x]`.
void GatherRow(uchar* to, const uchar* from, const uint32_t* offsets, const int32_t* run, const int32_t* end) {
  for (; run != end; run += 2) {
    const int last = run[1] - 1;
    // Four bytes are moved per pixel, the fourth being overwritten by the next
    // pixel of the run; the last pixel of a run moves exactly three, so nothing
    // outside the run is touched and no read passes the frame's final pixel.
    int x = HasGather() ? GatherEights(to, from, offsets, run[0], last) : run[0];
    for (; x < last; ++x) {
      uint32_t bytes;
      std::memcpy(&bytes, from + offsets[x], 4);
      std::memcpy(to + 3 * x, &bytes, 4);
    }
    std::memcpy(to + 3 * last, from + offsets[last], 3);
  }
}

}  // namespace

void PlanGather(PixelMap& map) {
  const int w = map.width, h = map.height;
  const int32_t finalPixel = w * h - 1;
  GatherPlan& plan = map.plan;
  plan = GatherPlan{};
  plan.offsets.resize(map.source.size());
  plan.runStart.assign(1, 0);
  plan.readsOwnRow.assign(h, 0);

  // The other rows each row reads from, and how many other rows read each row.
  std::vector<int32_t> sourceRows, sourceRowStart(1, 0), readers(h, 0), seenBy(h, -1);
  for (int y = 0; y < h; ++y) {
    const int32_t own = y * w;
    const int32_t* source = map.source.data() + own;
    int runBegin = -1;
    for (int x = 0; x < w; ++x) {
      const int32_t s = source[x];
      plan.offsets[own + x] = 3u * static_cast<uint32_t>(s);
      if (s == own + x) continue;  // keeps its colour: never written
      if (runBegin < 0) runBegin = x;
      const int sy = s / w;
      if (sy == y) {
        plan.readsOwnRow[y] = 1;
      } else if (seenBy[sy] != y) {
        seenBy[sy] = y;
        sourceRows.push_back(sy);
        ++readers[sy];
      }
      // A pixel reading the frame's final pixel ends its run: four bytes from there would pass the frame.
      if (x + 1 == w || source[x + 1] == own + x + 1 || s == finalPixel) {
        plan.runs.push_back(runBegin);
        plan.runs.push_back(x + 1);
        runBegin = -1;
      }
    }
    plan.runStart.push_back(static_cast<int32_t>(plan.runs.size() / 2));
    sourceRowStart.push_back(static_cast<int32_t>(sourceRows.size()));
  }

  // Rows nobody else reads go first; each row done releases the rows it read.
  std::vector<int32_t> order;
  order.reserve(h);
  for (int y = 0; y < h; ++y) {
    if (readers[y] == 0) order.push_back(y);
  }
  for (size_t i = 0; i < order.size(); ++i) {
    const int y = order[i];
    for (int k = sourceRowStart[y]; k < sourceRowStart[y + 1]; ++k) {
      if (--readers[sourceRows[k]] == 0) order.push_back(sourceRows[k]);
    }
  }
  // Rows that read each other in a circle are never released, nor are the rows they read.
  std::vector<uint8_t> ordered(h, 0);
  for (const int y : order) ordered[y] = 1;
  for (int y = 0; y < h; ++y) {
    if (!ordered[y]) plan.circleRows.push_back(y);
  }
  plan.inPlaceOrder = std::move(order);
}

namespace {

// Rows worked at a time by one thread: their sources fit in the cache.
constexpr int kBandRows = 8;
// Frames smaller than this many pixels are worked on the calling thread alone.
constexpr int64_t kPixelsWorthThreads = 1 << 16;

// Hands bands of `band` rows of [0, rows) to this thread and one helper per
// other core, a band at a time, so that a thread the system holds back
// delays the end by one band at most. Each thread gets a worker of its own
// from make() and calls it as worker(first, last) for each band it takes.
template <typename MakeWorker>
void ForEachBand(int rows, int band, int64_t pixels, MakeWorker make) {
  std::atomic<int> next{0};
  auto work = [&] {
    auto worker = make();
    for (int first; (first = next.fetch_add(band)) < rows;) worker(first, std::min(first + band, rows));
  };
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  const int helpers = pixels < kPixelsWorthThreads ? 0 : std::min(cores - 1, rows / band - 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < helpers; ++i) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
}

}  // namespace

PixelMap BuildMap(MapBuilder build, const MapShape& shape) {
  PixelMap map;
  static_cast<MapShape&>(map) = shape;
  const size_t w = static_cast<size_t>(shape.width);
  map.source.resize(w * static_cast<size_t>(shape.height));
  ForEachBand(shape.height, kBandRows, static_cast<int64_t>(map.source.size()), [&] {
    return [&](int first, int last) { build(shape, first, last, map.source.data() + first * w); };
  });
  PlanGather(map);
  return map;
}

namespace {

using MapKey = std::tuple<MapBuilder, int, int, int>;

// The tables kept, and the shapes seen once, by this thread.
thread_local RecentlyUsed<MapKey, PixelMap> maps(kCachedMaps);
thread_local RecentlyUsed<MapKey, bool> seen(kCachedMaps);

// Rewrites one row from its sources, reading `from`, a copy of the frame's
// rows from pixel index `base` on that ends with one spare byte.
void GatherRowFromSources(uchar* row, const uchar* from, const int32_t* source, int32_t own, int32_t base, int w,
                          uint32_t* offsets, int32_t* runs) {
  int32_t* end = runs;
  int begin = -1;
  for (int x = 0; x < w; ++x) {
    offsets[x] = 3u * static_cast<uint32_t>(source[x] - base);
    const bool moves = source[x] != own + x;
    if (moves && begin < 0) begin = x;
    if (!moves && begin >= 0) {
      *end++ = begin;
      *end++ = x;
      begin = -1;
    }
  }
  if (begin >= 0) {
    *end++ = begin;
    *end++ = w;
  }
  GatherRow(row, from, offsets, runs, end);
}

// The mapping applied without a table: every row's sources are worked out
// and gathered from a copy, bands of rows on every core. A copy of the whole
// frame when rows read other rows, else of each band's own rows.
void RemapFromCopy(cv::Mat& frame, MapBuilder build, const MapShape& shape, MapReach reach) {
  const int w = shape.width, h = shape.height;
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  const int64_t pixels = static_cast<int64_t>(w) * h;
  // The spare byte lets every pixel be read as four bytes.
  std::unique_ptr<uchar[]> whole;
  if (reach == MapReach::kAnyRow) {
    whole.reset(new uchar[rowBytes * h + 1]);
    ForEachBand(h, kBandRows, pixels, [&] {
      return [&](int first, int last) {
        for (int y = first; y < last; ++y) std::memcpy(&whole[rowBytes * y], frame.ptr<uchar>(y), rowBytes);
      };
    });
  }
  ForEachBand(h, kBandRows, pixels, [&] {
    return [&, sources = std::vector<int32_t>(static_cast<size_t>(w) * kBandRows), runs = std::vector<int32_t>(w + 1),
            offsets = std::vector<uint32_t>(w),
            band = std::vector<uchar>(whole ? 0 : rowBytes * kBandRows + 1)](int first, int last) mutable {
      build(shape, first, last, sources.data());
      if (!whole) {
        for (int y = first; y < last; ++y) std::memcpy(&band[rowBytes * (y - first)], frame.ptr<uchar>(y), rowBytes);
      }
      for (int y = first; y < last; ++y) {
        const int32_t* source = sources.data() + static_cast<size_t>(y - first) * w;
        GatherRowFromSources(frame.ptr<uchar>(y), whole ? whole.get() : band.data(), source, y * w,
                             whole ? 0 : first * w, w, offsets.data(), runs.data());
      }
    };
  });
}

}  // namespace

const PixelMap& CachedMap(MapBuilder build, int width, int height, int argument) {
  return maps.Get(MapKey(build, width, height, argument),
                  [&](const MapKey&) { return BuildMap(build, MapShape{width, height, argument}); });
}

void Remap(cv::Mat& frame, MapBuilder build, int argument, MapReach reach) {
  CV_Assert(frame.type() == CV_8UC3);
  if (frame.empty()) return;
  const MapKey key(build, frame.cols, frame.rows, argument);
  if (const PixelMap* map = maps.Find(key)) return ApplyMap(frame, *map);
  if (seen.Find(key) == nullptr) {
    seen.Get(key, [](const MapKey&) { return true; });
    return RemapFromCopy(frame, build, MapShape{frame.cols, frame.rows, argument}, reach);
  }
  ApplyMap(frame, CachedMap(build, frame.cols, frame.rows, argument));
}

void ForgetMaps() {
  maps.Clear();
  seen.Clear();
}

void ApplyMap(cv::Mat& frame, const PixelMap& map) {
  const GatherPlan& plan = map.plan;
  CV_Assert(frame.type() == CV_8UC3 && frame.cols == map.width && frame.rows == map.height);
  CV_Assert(plan.offsets.size() == map.source.size() && plan.runStart.size() == map.height + 1u);
  const int w = map.width, h = map.height;
  if (w == 0 || h == 0) return;
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  auto rowRuns = [&](int y) { return plan.runs.data() + 2 * plan.runStart[y]; };
  auto rowOffsets = [&](int y) { return plan.offsets.data() + static_cast<size_t>(y) * w; };

  // A copy of rows, laid out as in a frame without row padding, for rows that
  // must read the picture as it was after parts of it have been rewritten.
  thread_local std::vector<uchar> snapshot;
  const bool padded = !frame.isContinuous();
  if (padded || !plan.circleRows.empty()) snapshot.resize(rowBytes * h);
  auto save = [&](int y) { std::memcpy(&snapshot[rowBytes * y], frame.ptr<uchar>(y), rowBytes); };
  auto rewriteFromSaved = [&](int y) {
    GatherRow(frame.ptr<uchar>(y), snapshot.data(), rowOffsets(y), rowRuns(y), rowRuns(y + 1));
  };
  if (padded) {
    // The offsets do not fit padded rows: every row is read from the copy.
    for (int y = 0; y < h; ++y) save(y);
    for (int y = 0; y < h; ++y) rewriteFromSaved(y);
    return;
  }

  // In this order every row is read only before it is rewritten, so the frame
  // itself is the picture as it was; a row that reads itself is gathered aside first.
  thread_local std::vector<uchar> rowCopy;
  rowCopy.resize(rowBytes);
  for (const int y : plan.inPlaceOrder) {
    uchar* row = frame.ptr<uchar>(y);
    if (!plan.readsOwnRow[y]) {
      GatherRow(row, frame.data, rowOffsets(y), rowRuns(y), rowRuns(y + 1));
      continue;
    }
    GatherRow(rowCopy.data(), frame.data, rowOffsets(y), rowRuns(y), rowRuns(y + 1));
    for (const int32_t* run = rowRuns(y); run != rowRuns(y + 1); run += 2) {
      std::memcpy(row + 3 * run[0], rowCopy.data() + 3 * run[0], 3 * (run[1] - run[0]));
    }
  }
  // The rows left over read only one another, and none of them has been written yet.
  for (const int y : plan.circleRows) save(y);
  for (const int y : plan.circleRows) rewriteFromSaved(y);
}

}  // namespace plix
