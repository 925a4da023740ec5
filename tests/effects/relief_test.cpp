// Sketch and emboss: their defining examples on every instruction set the
// processor runs, and proofs over the whole input domain that the vector
// kernels and tables give what the double arithmetic gives.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects/effects.hpp"
#include "effects/pixel.hpp"
#include "effects/relief_kernels.hpp"
#include "tests/reference/reference.hpp"
#include "tests/support/instruction_sets.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::PaddedFrame;
using test::SamePixels;

// The sketch gradient of one channel from dv * dv + dh * dh, as the effect defines it.
int LiteralGradient(double squares) {
  const int g = static_cast<int>(16.0 * std::sqrt(squares));
  return g > 255 ? 255 : g;
}

// The sketch grey of three channel gradients, as the effect defines it.
int LiteralGrey(int g0, int g1, int g2) {
  double s = (255 - g0) * 0.299 + (255 - g1) * 0.587;
  s = s + (255 - g2) * 0.114;
  return static_cast<int>(s);
}

// Runs a byte kernel over 16 cases at a time: case n has the bytes of n as its
// inputs, the lowest byte last; check(n, output) judges the result.
template <int Inputs, typename Kernel, typename Check>
void ForAllCases(Kernel kernel, Check check) {
  const long cases = 1L << (8 * Inputs);
  for (long first = 0; first < cases; first += 16) {
    alignas(16) uchar lanes[Inputs][16];
    for (int lane = 0; lane < 16; ++lane) {
      for (int i = 0; i < Inputs; ++i) lanes[i][lane] = static_cast<uchar>((first + lane) >> (8 * (Inputs - 1 - i)));
    }
    __m128i in[Inputs];
    for (int i = 0; i < Inputs; ++i) in[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[i]));
    alignas(16) uchar out[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(out), kernel(in));
    for (int lane = 0; lane < 16; ++lane) check(first + lane, out[lane]);
  }
}

// Failures are counted rather than reported one by one: a wrong formula fails
// millions of cases, and the first one is enough to see why.
struct FirstFailure {
  long count = 0;
  std::string first;
  void Add(const std::string& what) {
    if (count++ == 0) first = what;
  }
};

TEST(SketchProof, IndexKeepsTheGradientOfEveryDifferencePair) {
  // The gradient depends on dv * dv + dh * dh only, and saturating that sum at
  // 255 loses nothing: every sum from 255 up gives the cap.
  FirstFailure f;
  for (int dv = -255; dv <= 255; ++dv) {
    for (int dh = -255; dh <= 255; ++dh) {
      const int index = std::min(dv * dv + dh * dh, 255);
      const double v = dv, h = dh;
      if (LiteralGradient(v * v + h * h) != LiteralGradient(index)) {
        f.Add("dv " + std::to_string(dv) + " dh " + std::to_string(dh));
      }
    }
  }
  EXPECT_EQ(0, f.count) << f.first;
}

// The index kernel of a path: the SSE2 squares, or the multiply-add of byte
// pairs of the wider paths.
TEST(SketchProof, KernelIndexForEveryPixelAndNeighbours) {
  test::ForEachInstructionSet({InstructionSet::kSse2, InstructionSet::kAvx2}, [](InstructionSet set) {
    const auto kernel = [](const __m128i (&v)[3]) {
      uchar bytes[3][16], index[16];
      for (int i = 0; i < 3; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes[i]), v[i]);
      relief::KernelSketchIndices(bytes[0], bytes[1], bytes[2], index);
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(index));
    };
    FirstFailure f;
    ForAllCases<3>(kernel, [&f](long n, int index) {
      const int p = (n >> 16) & 255, r = (n >> 8) & 255, d = n & 255;
      const int expected = std::min((p - d) * (p - d) + (p - r) * (p - r), 255);
      if (index != expected) f.Add("p r d " + std::to_string(n) + " gave " + std::to_string(index));
    });
    EXPECT_EQ(0, f.count) << InstructionSetName(set) << ": " << f.first;
  });
}

TEST(SketchProof, GreyForEveryIndexTriple) {
  // One pixel at a time, and 64 at a time in vectors where the processor can.
  const bool vectors = CpuHas(InstructionSet::kAvx512Vbmi);
  FirstFailure f;
  int gradient[256];
  for (int index = 0; index < 256; ++index) gradient[index] = LiteralGradient(index);
  for (int i0 = 0; i0 < 256; ++i0) {
    for (int i1 = 0; i1 < 256; ++i1) {
      uchar indices[192], greys[64];
      for (int i2 = 0; i2 < 256; ++i2) {
        const int expected = LiteralGrey(gradient[i0], gradient[i1], gradient[i2]);
        if (relief::SketchGrey(i0, i1, i2) != expected) {
          f.Add(std::to_string(i0) + " " + std::to_string(i1) + " " + std::to_string(i2));
        }
        const int x = i2 % 64;
        indices[3 * x] = static_cast<uchar>(i0);
        indices[3 * x + 1] = static_cast<uchar>(i1);
        indices[3 * x + 2] = static_cast<uchar>(i2);
        if (vectors && x == 63) {
          relief::VectorSketchGreys(indices, greys);
          for (int k = 0; k < 64; ++k) {
            if (greys[k] != LiteralGrey(gradient[i0], gradient[i1], gradient[i2 - 63 + k])) {
              f.Add("vectors: " + std::to_string(i0) + " " + std::to_string(i1) + " " + std::to_string(i2 - 63 + k));
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(0, f.count) << f.first;
}

TEST(EmbossProof, LevelForEveryPixelPair) {
  FirstFailure f;
  ForAllCases<2>(
      [](const __m128i (&v)[2]) { return relief::EmbossLevel<relief::Sse2Ops>(v[0], v[1]); },
      [&f](long n, int level) {
        double e = static_cast<double>(n >> 8) * 5.0 - static_cast<double>(n & 255) * 5.0 + 128.0;
        if (e > 255) {
          e = 255;
        } else if (e < 0) {
          e = 0;
        }
        if (level != static_cast<int>(e)) f.Add("p d " + std::to_string(n) + " gave " + std::to_string(level));
      });
  EXPECT_EQ(0, f.count) << f.first;
}

// The emboss grey of one pixel from its three levels, through the kernel as an
// even pixel, as an odd one and as a 4-byte pixel whose fourth byte is 255 - e0;
// -1 if they disagree.
int KernelEmbossGrey(int e0, int e1, int e2) {
  const __m128i sum = _mm_set1_epi16(static_cast<short>(e0 + e1 + e2));
  const int bytes = _mm_cvtsi128_si32(relief::EmbossGrey<relief::Sse2Ops>(sum, sum));
  const __m128i levels = _mm_set1_epi32(e0 | e1 << 8 | e2 << 16 | (255 - e0) << 24);
  const int quad = _mm_cvtsi128_si32(relief::EmbossGrey4<relief::Sse2Ops>(levels));
  return (bytes & 255) == ((bytes >> 8) & 255) && quad == (bytes & 255) ? quad : -1;
}

TEST(EmbossProof, GreyForEveryLevelTriple) {
  // The kernel sees only the integer sum of the levels; the double sum of three
  // integers below 256 is exact, so it is the same number.
  FirstFailure f;
  for (int e0 = 0; e0 < 256; ++e0) {
    for (int e1 = 0; e1 < 256; ++e1) {
      for (int e2 = 0; e2 < 256; ++e2) {
        const double mean = ((static_cast<double>(e0) + e1) + e2) / 3.0;
        if (KernelEmbossGrey(e0, e1, e2) != SaturateRound(mean)) {
          f.Add(std::to_string(e0) + " " + std::to_string(e1) + " " + std::to_string(e2));
        }
      }
    }
  }
  EXPECT_EQ(0, f.count) << f.first;
}

TEST(EmbossProof, MeanOfClampedLevels) {
  // Level triples the effect's own examples name; a rounding slip shows here first.
  struct Case {
    int e0, e1, e2, grey;
  };
  const Case cases[] = {{255, 0, 1, 85}, {2, 0, 0, 1}, {0, 0, 0, 0}, {255, 255, 255, 255}, {128, 128, 130, 129}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.grey, KernelEmbossGrey(c.e0, c.e1, c.e2)) << c.e0 << " " << c.e1 << " " << c.e2;
  }
}

// The effects, beside their literal references.
struct Relief {
  const char* name;
  void (*effect)(cv::Mat&);
  void (*reference)(cv::Mat&);
  bool bgra;  // also takes BGRA frames
};
const Relief kSketch{"sketch", Sketch, reference::Sketch, false};
const Relief kEmboss{"emboss", Emboss, reference::Emboss, true};

// A frame the effect takes of a picture and what the effect makes of it.
struct Trial {
  std::string kind;
  cv::Mat frame, expected;
};

// The picture as BGR, and as BGRA with an alpha of noise where the effect takes
// that: the reference's colours, every alpha byte kept.
std::vector<Trial> Trials(const Relief& r, const cv::Mat& picture) {
  cv::Mat expected = picture.clone();
  r.reference(expected);
  std::vector<Trial> trials{{"BGR", picture, expected}};
  if (r.bgra) {
    const cv::Mat bgra = test::WithAlpha(picture);
    trials.push_back({"BGRA", bgra, test::WithColours(bgra, expected)});
  }
  return trials;
}

// Every test below runs once per instruction set, skipped where the processor lacks it.
class ReliefPath : public test::OnEachInstructionSet {
 protected:
  static void Run(const Relief& r, cv::Mat& frame) { r.effect(frame); }
};

// The effects' own examples, each on a small frame: the pixel at (0, 0) is P,
// (0, 1) its right neighbour R and (1, 0) the pixel below, D.
struct Example {
  const char* name;
  const Relief& effect;
  cv::Vec3b p, r, d;
  uchar grey;  // what P becomes
};

const Example kExamples[] = {
    {"sketch: flat is white", kSketch, {10, 200, 77}, {10, 200, 77}, {10, 200, 77}, 255},
    {"sketch: one level below gives 238, not 239", kSketch, {100, 100, 100}, {100, 100, 100}, {101, 101, 101}, 238},
    {"sketch: one level above gives 238 too", kSketch, {100, 100, 100}, {100, 100, 100}, {99, 99, 99}, 238},
    {"sketch: every gradient capped is black", kSketch, {0, 50, 255}, {0, 50, 255}, {16, 66, 239}, 0},
    {"sketch: blue alone capped gives 178", kSketch, {50, 9, 9}, {10, 9, 9}, {90, 9, 9}, 178},
    {"emboss: flat is mid-grey", kEmboss, {10, 200, 77}, {0, 0, 0}, {10, 200, 77}, 128},
    {"emboss: 26 brighter is white", kEmboss, {126, 126, 126}, {0, 0, 0}, {100, 100, 100}, 255},
    {"emboss: 26 darker is black", kEmboss, {100, 100, 100}, {0, 0, 0}, {126, 126, 126}, 0},
    {"emboss: 25 brighter is 253", kEmboss, {125, 125, 125}, {0, 0, 0}, {100, 100, 100}, 253},
    {"emboss: the right neighbour plays no part", kEmboss, {100, 100, 100}, {255, 0, 7}, {100, 100, 100}, 128},
};

TEST_P(ReliefPath, Examples) {
  for (const Example& e : kExamples) {
    // A 3x3 frame: P, R and D as named, the rest a colour of its own, so that the
    // last row and column can be seen to keep their colours.
    const cv::Vec3b other(33, 66, 99);
    cv::Mat picture(3, 3, CV_8UC3, cv::Scalar(other[0], other[1], other[2]));
    picture.at<cv::Vec3b>(0, 0) = e.p;
    picture.at<cv::Vec3b>(0, 1) = e.r;
    picture.at<cv::Vec3b>(1, 0) = e.d;
    cv::Mat expected = picture.clone(), frame = picture.clone();
    e.effect.reference(expected);
    Run(e.effect, frame);
    for (const cv::Mat& result : {expected, frame}) {
      EXPECT_EQ(cv::Vec3b(e.grey, e.grey, e.grey), result.at<cv::Vec3b>(0, 0)) << e.name;
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(picture.at<cv::Vec3b>(2, i), result.at<cv::Vec3b>(2, i)) << e.name << ": last row";
        EXPECT_EQ(picture.at<cv::Vec3b>(i, 2), result.at<cv::Vec3b>(i, 2)) << e.name << ": last column";
      }
    }
  }
}

TEST_P(ReliefPath, OneColourFrame) {
  // 37 columns: two blocks of 16 pixels and a partial one, one of 32 and a
  // partial one, or a partial block of 64 alone.
  const cv::Mat picture(9, 37, CV_8UC3, cv::Scalar(10, 200, 77));
  struct Case {
    const Relief& effect;
    uchar grey;
  };
  for (const Case& c : {Case{kSketch, 255}, Case{kEmboss, 128}}) {
    cv::Mat expected = picture.clone();
    expected(cv::Rect(0, 0, 36, 8)).setTo(cv::Scalar(c.grey, c.grey, c.grey));
    cv::Mat frame = picture.clone();
    Run(c.effect, frame);
    EXPECT_TRUE(SamePixels(expected, frame)) << c.effect.name;
  }
}

TEST_P(ReliefPath, SingleRowOrColumnUnchanged) {
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(40, 1), cv::Size(1, 40)}) {
    const cv::Mat picture = test::StructuredPicture(size.width, size.height);
    for (const Relief& r : {kSketch, kEmboss}) {
      cv::Mat frame = picture.clone();
      Run(r, frame);
      EXPECT_TRUE(SamePixels(picture, frame)) << r.name << " " << size;
    }
  }
}

// Grey with steps of a few levels, the channels mostly moving together:
// gradients stay under the cap, and equal channel terms give sketch sums that
// fall just below an integer in double arithmetic (some 200 pixels here).
// With `steps`, one pixel in `steps` also jumps by up to 40 levels in one
// channel, so that blocks mix small and large sketch indices.
cv::Mat FineTexture(int steps) {
  cv::Mat picture(61, 83, CV_8UC3);
  cv::RNG rng(5);
  for (int y = 0; y < picture.rows; ++y) {
    for (int x = 0; x < picture.cols; ++x) {
      const int common = 100 + rng.uniform(0, 3);
      for (int c = 0; c < 3; ++c) {
        picture.at<cv::Vec3b>(y, x)[c] = static_cast<uchar>(common + (rng.uniform(0, 4) == 0 ? rng.uniform(0, 12) : 0));
      }
      if (steps > 0 && rng.uniform(0, steps) == 0) picture.at<cv::Vec3b>(y, x)[rng.uniform(0, 3)] += rng.uniform(0, 41);
    }
  }
  return picture;
}

TEST_P(ReliefPath, TexturesMatchReference) {
  // Fine texture, fine texture with steps, and uniform noise, where nearly
  // every sketch gradient is capped and every emboss level clamped; BGR, and
  // BGRA for the effects that take it.
  cv::Mat noise(37, 101, CV_8UC3);
  cv::RNG(9).fill(noise, cv::RNG::UNIFORM, 0, 256);
  const std::pair<const char*, cv::Mat> pictures[] = {
      {"fine texture", FineTexture(0)}, {"fine texture with steps", FineTexture(7)}, {"noise", noise}};
  for (const auto& [name, picture] : pictures) {
    for (const Relief& r : {kSketch, kEmboss}) {
      for (const Trial& t : Trials(r, picture)) {
        cv::Mat frame = t.frame.clone();
        Run(r, frame);
        EXPECT_TRUE(SamePixels(t.expected, frame)) << r.name << " " << t.kind << ", " << name;
      }
    }
  }
}

TEST_P(ReliefPath, EveryWidthMatchesReferenceInsidePaddedRows) {
  // Widths around the blocks of 16, 32 and 64 pixels and their tails, each as a
  // frame of its own and as a view whose row padding must stay untouched, in
  // every kind of frame the effect takes.
  for (int width = 1; width <= 70; ++width) {
    const cv::Mat picture = test::StructuredPicture(width, 3 + width % 4, width);
    for (const Relief& r : {kSketch, kEmboss}) {
      for (const Trial& t : Trials(r, picture)) {
        for (int pad : {0, 1, 64}) {
          PaddedFrame padded(t.frame, pad);
          Run(r, padded.view);
          const std::string what = std::string(r.name) + " " + t.kind + " width " + std::to_string(width);
          ASSERT_TRUE(SamePixels(t.expected, padded.view)) << what << " pad " << pad;
          ASSERT_TRUE(padded.SentinelIntact()) << what << " pad " << pad;
        }
      }
    }
  }
}

TEST_P(ReliefPath, VgaMatchesReference) {
  const cv::Mat picture = test::StructuredPicture(640, 480, 3);
  for (const Relief& r : {kSketch, kEmboss}) {
    cv::Mat expected = picture.clone(), frame = picture.clone();
    r.reference(expected);
    Run(r, frame);
    EXPECT_TRUE(SamePixels(expected, frame)) << r.name;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, ReliefPath, ::testing::ValuesIn(kInstructionSets), test::InstructionSetParamName);

}  // namespace
}  // namespace plix
