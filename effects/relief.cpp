#include "effects/relief.hpp"

#include <cmath>
#include <cstring>

#include "effects/effects.hpp"

namespace plix {
namespace relief {
namespace {

constexpr int kBlockPixels = 16;
constexpr int kBlockBytes = 3 * kBlockPixels;

// For each channel and gradient index, (255 - gradient) times the channel's weight,
// with the truncation, cap and double products of the sketch's own definition.
struct GreyTerms {
  double term[3][256];
};

GreyTerms MakeGreyTerms() {
  const double weight[3] = {0.299, 0.587, 0.114};
  GreyTerms t{};
  for (int index = 0; index < 256; ++index) {
    int gradient = static_cast<int>(16.0 * std::sqrt(static_cast<double>(index)));
    if (gradient > 255) gradient = 255;
    for (int c = 0; c < 3; ++c) t.term[c][index] = (255 - gradient) * weight[c];
  }
  return t;
}

const GreyTerms kGreyTerms = MakeGreyTerms();

// The grey of one pixel from its three channel indices.
inline int Grey(const uchar* index) {
  // Blue and green are summed first, then red: the order fixes the last bit,
  // and the truncation of sums that fall just below an integer.
  const double s = (kGreyTerms.term[0][index[0]] + kGreyTerms.term[1][index[1]]) +
                   kGreyTerms.term[2][index[2]];
  return static_cast<int>(s);
}

// A block of 16 pixels reads those pixels and the one after them from `row`,
// and the 16 pixels under them from `below`; every read comes before the first
// write to `out`, which may therefore be `row` itself.
inline void SketchBlock(const uchar* row, const uchar* below, uchar* out) {
  uchar index[kBlockBytes];
  for (int i = 0; i < kBlockBytes; i += 16) {
    cv::v_store(index + i,
                SketchIndex(cv::v_load(row + i), cv::v_load(row + i + 3), cv::v_load(below + i)));
  }
  uchar grey[kBlockPixels];
  for (int x = 0; x < kBlockPixels; ++x) grey[x] = static_cast<uchar>(Grey(index + 3 * x));
  const v_uint8x16 g = cv::v_load(grey);
  cv::v_store_interleave(out, g, g, g);
}

inline void EmbossBlock(const uchar* row, const uchar* below, uchar* out) {
  uchar level[kBlockBytes];
  for (int i = 0; i < kBlockBytes; i += 16) {
    cv::v_store(level + i, EmbossLevel(cv::v_load(row + i), cv::v_load(below + i)));
  }
  v_uint8x16 c0, c1, c2;
  cv::v_load_deinterleave(level, c0, c1, c2);
  const v_uint8x16 g = EmbossGrey(c0, c1, c2);
  cv::v_store_interleave(out, g, g, g);
}

// Rewrites pixels 0 .. W-2 of rows 0 .. H-2, top to bottom and left to right,
// block by block. A block is written only after it has read its right
// neighbour and the row below, neither of which has been rewritten yet, so
// the frame never needs a copy.
template <typename Block>
void ScanRows(cv::Mat& frame, Block block) {
  const int scanned = frame.cols - 1;
  for (int y = 0; y + 1 < frame.rows; ++y) {
    uchar* row = frame.ptr<uchar>(y);
    const uchar* below = frame.ptr<uchar>(y + 1);
    int x = 0;
    for (; x + kBlockPixels <= scanned; x += kBlockPixels) {
      block(row + 3 * x, below + 3 * x, row + 3 * x);
    }
    if (x < scanned) {
      // The last, partial block works on copies, so that no read or write
      // strays past the row.
      const size_t bytes = 3 * static_cast<size_t>(scanned - x);
      uchar here[kBlockBytes + 3] = {}, under[kBlockBytes] = {}, out[kBlockBytes];
      std::memcpy(here, row + 3 * x, bytes + 3);
      std::memcpy(under, below + 3 * x, bytes);
      block(here, under, out);
      std::memcpy(row + 3 * x, out, bytes);
    }
  }
}

}  // namespace

int SketchGrey(int index0, int index1, int index2) {
  const uchar index[3] = {static_cast<uchar>(index0), static_cast<uchar>(index1),
                          static_cast<uchar>(index2)};
  return Grey(index);
}

}  // namespace relief

void Sketch(cv::Mat& frame) {
  relief::ScanRows(frame, [](const uchar* row, const uchar* below, uchar* out) {
    relief::SketchBlock(row, below, out);
  });
}

void Emboss(cv::Mat& frame) {
  relief::ScanRows(frame, [](const uchar* row, const uchar* below, uchar* out) {
    relief::EmbossBlock(row, below, out);
  });
}

}  // namespace plix
