// Each frei0r plugin, loaded as a video tool loads it, against the catalogue routine it wraps.
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "detect/face_marker.hpp"
#include "effects/catalogue.hpp"
#include "frei0r/loaded_plugin.hpp"
#include "pipeline/render_frame.hpp"
#include "tests/support/host_float_modes.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::SamePixels;

std::string PluginPath(const Effect& e) { return std::string(PLIX_FREI0R_DIR) + "/plix-" + e.name + ".so"; }

using test::WithAlpha;

// What the renderer makes of the frame's colours, with the frame's own alpha bytes.
cv::Mat Expected(const cv::Mat& bgra, const Effect& e, int argument, const Cascade* cascade, bool follow = false) {
  cv::Mat bgr;
  cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
  RenderFrame(bgr, FrameStyle{e.index, argument, false, cascade, follow});
  return test::WithColours(bgra, bgr);
}

// One update of an instance on `in`, into a separate frame or in place.
cv::Mat Update(const LoadedPlugin& p, f0r_instance_t instance, const cv::Mat& in, bool inPlace, double time) {
  cv::Mat out = inPlace ? in.clone() : cv::Mat(in.size(), CV_8UC4, cv::Scalar::all(0x5A));
  const auto* source = reinterpret_cast<const uint32_t*>(inPlace ? out.data : in.data);
  p.update(instance, time, source, reinterpret_cast<uint32_t*>(out.data));
  return out;
}

// One update of a new instance whose parameters (index, value) are set first.
cv::Mat RunOnce(const LoadedPlugin& p, const cv::Mat& in, bool inPlace, double time,
                const std::vector<std::pair<int, double>>& params = {}) {
  f0r_instance_t instance = p.construct(in.cols, in.rows);
  for (auto [index, value] : params) p.setParam(instance, &value, index);
  cv::Mat out = Update(p, instance, in, inPlace, time);
  p.destruct(instance);
  return out;
}

// A test of the plugin of one effect, loaded and initialised as a host does first.
class Frei0rPlugin : public ::testing::TestWithParam<Effect> {
 protected:
  void SetUp() override {
    loaded_ = std::make_unique<LoadedPlugin>(PluginPath(GetParam()));
    ASSERT_TRUE(loaded_->complete()) << loaded_->error;
    ASSERT_EQ(1, loaded_->init());
  }
  const LoadedPlugin& Plugin() const { return *loaded_; }

 private:
  std::unique_ptr<LoadedPlugin> loaded_;
};

TEST_P(Frei0rPlugin, DescribesItselfAsAFilterOfItsEffect) {
  const Effect& e = GetParam();
  const LoadedPlugin& p = Plugin();
  f0r_plugin_info_t info{};
  p.info(&info);
  EXPECT_EQ("plix-" + std::string(e.name), info.name);
  EXPECT_EQ(F0R_PLUGIN_TYPE_FILTER, info.plugin_type);
  EXPECT_EQ(F0R_COLOR_MODEL_BGRA8888, info.color_model);
  EXPECT_EQ(FREI0R_MAJOR_VERSION, info.frei0r_version);

  // "faces", off, then "size" (the argument / 100, the catalogue's by default)
  // where the effect takes one, then "follow", off, where the effect can follow the faces.
  const bool sized = e.argument != kNoArgument;
  ASSERT_EQ(1 + sized + e.follows, info.num_params);
  f0r_instance_t instance = p.construct(8, 8);
  ASSERT_NE(nullptr, instance);
  f0r_param_info_t param{};
  double value = -1;
  p.paramInfo(&param, 0);
  EXPECT_STREQ("faces", param.name);
  EXPECT_EQ(F0R_PARAM_BOOL, param.type);
  p.getParam(instance, &value, 0);
  EXPECT_EQ(0.0, value);
  if (sized) {
    p.paramInfo(&param, 1);
    EXPECT_STREQ("size", param.name);
    EXPECT_EQ(F0R_PARAM_DOUBLE, param.type);
    p.getParam(instance, &value, 1);
    EXPECT_EQ(e.argument / 100.0, value);
  }
  if (e.follows) {
    p.paramInfo(&param, 1 + sized);
    EXPECT_STREQ("follow", param.name);
    EXPECT_EQ(F0R_PARAM_BOOL, param.type);
    p.getParam(instance, &value, 1 + sized);
    EXPECT_EQ(0.0, value);
  }
  p.destruct(instance);
}

// Every size, odd ones included, in place and into another frame, at any time
// the hosts pass (ffmpeg gives a huge negative one to frames without a timestamp).
TEST_P(Frei0rPlugin, MatchesTheRendererPixelForPixel) {
  const Effect& e = GetParam();
  const LoadedPlugin& p = Plugin();
  const cv::Size sizes[] = {{101, 75}, {1, 1}, {641, 481}, {640, 480}};
  for (const cv::Size& size : sizes) {
    const cv::Mat in = WithAlpha(test::StructuredPicture(size.width, size.height));
    const cv::Mat expected = Expected(in, e, e.argument, nullptr);
    for (const bool inPlace : {false, true}) {
      for (const double time : {0.0, 1234.567, -9223372036854775.0}) {
        EXPECT_TRUE(SamePixels(expected, RunOnce(p, in, inPlace, time)))
            << size << (inPlace ? " in place" : "") << " at " << time;
      }
    }
  }
}

TEST_P(Frei0rPlugin, SizeFacesAndFollowParametersAreTheRenderersArgumentMarkerAndFollowing) {
  const Effect& e = GetParam();
  const LoadedPlugin& p = Plugin();
  // The plugins take their cascade from PLIX_CASCADE, when the first frame asks for faces.
  setenv("PLIX_CASCADE", PLIX_CASCADE, 1);
  const std::unique_ptr<Cascade> cascade = test::TestCascade();
  const cv::Mat picture = test::DataPicture("astronaut.png");
  ASSERT_FALSE(DetectFaces(picture, cascade.get()).empty());
  const cv::Mat in = WithAlpha(picture);
  EXPECT_TRUE(SamePixels(Expected(in, e, e.argument, cascade.get()), RunOnce(p, in, false, 0, {{0, 1.0}})));
  if (e.follows) {
    // The face lies off the frame's centre: following it gives another picture, the renderer's.
    const int follow = 1 + (e.argument != kNoArgument);
    const cv::Mat followed = Expected(in, e, e.argument, cascade.get(), true);
    EXPECT_FALSE(SamePixels(Expected(in, e, e.argument, cascade.get()), followed));
    EXPECT_TRUE(SamePixels(followed, RunOnce(p, in, false, 0, {{0, 1.0}, {follow, 1.0}})));
    // Without faces the lens follows the frame's centre.
    EXPECT_TRUE(SamePixels(Expected(in, e, e.argument, nullptr, true), RunOnce(p, in, true, 0, {{follow, 1.0}})));
  }
  if (e.argument != kNoArgument) {
    for (const auto& [value, argument] : {std::pair(0.33, 33), std::pair(0.0, 1), std::pair(1.0, 100)}) {
      EXPECT_TRUE(SamePixels(Expected(in, e, argument, nullptr), RunOnce(p, in, true, 0, {{1, value}})))
          << "size " << value;
    }
  }
}

// Instances on separate threads share nothing that one frame could spoil for another.
TEST_P(Frei0rPlugin, InstancesRunSideBySide) {
  const Effect& e = GetParam();
  const LoadedPlugin& p = Plugin();
  const cv::Mat small = WithAlpha(test::StructuredPicture(96, 64));
  const cv::Mat large = WithAlpha(test::StructuredPicture(320, 240));
  const cv::Mat expectedSmall = Expected(small, e, e.argument, nullptr);
  const cv::Mat expectedLarge = Expected(large, e, e.argument, nullptr);
  // Each thread keeps one instance, as MLT does, and updates it frame after frame.
  auto frames = [&p](const cv::Mat& in) {
    std::vector<cv::Mat> outs(20);
    f0r_instance_t instance = p.construct(in.cols, in.rows);
    for (cv::Mat& out : outs) out = Update(p, instance, in, false, 0);
    p.destruct(instance);
    return outs;
  };
  std::vector<cv::Mat> outSmall;
  std::thread other([&] { outSmall = frames(small); });
  const std::vector<cv::Mat> outLarge = frames(large);
  other.join();
  for (const cv::Mat& out : outSmall) EXPECT_TRUE(SamePixels(expectedSmall, out));
  for (const cv::Mat& out : outLarge) EXPECT_TRUE(SamePixels(expectedLarge, out));
}

// One instance called on the bands of a frame from several threads at once, as
// MLT does with its threads property: each band is the picture that band alone gives.
TEST_P(Frei0rPlugin, OneInstanceOnManyThreadsGivesEachBandItsOwnPicture) {
  const Effect& e = GetParam();
  const LoadedPlugin& p = Plugin();
  constexpr int kBands = 8;
  // Bands of 97 x 13 run on their caller alone, bands of 400 x 180 on the pool as well.
  for (const cv::Size band : {cv::Size(97, 13), cv::Size(400, 180)}) {
    const cv::Mat in = WithAlpha(test::StructuredPicture(band.width, band.height * kBands));
    std::vector<cv::Mat> expected;
    for (int b = 0; b < kBands; ++b) {
      expected.push_back(Expected(in.rowRange(b * band.height, (b + 1) * band.height), e, e.argument, nullptr));
    }
    f0r_instance_t instance = p.construct(band.width, band.height);
    // Frames after the first: a geometric effect builds its table at the second.
    for (int frame = 0; frame < 3; ++frame) {
      cv::Mat out(in.size(), CV_8UC4, cv::Scalar::all(0x5A));
      std::vector<std::thread> threads;
      for (int b = 0; b < kBands; ++b) {
        threads.emplace_back([&, b] {
          const size_t at = static_cast<size_t>(b) * band.area();
          p.update(instance, frame, reinterpret_cast<const uint32_t*>(in.data) + at,
                   reinterpret_cast<uint32_t*>(out.data) + at);
        });
      }
      for (std::thread& t : threads) t.join();
      for (int b = 0; b < kBands; ++b) {
        EXPECT_TRUE(SamePixels(expected[b], out.rowRange(b * band.height, (b + 1) * band.height)))
            << band << " band " << b << " of frame " << frame;
      }
    }
    p.destruct(instance);
  }
}

// Whatever mode the host left the thread in, the picture is the one of the
// default mode, and the host finds its mode, flags included, as it left it.
TEST_P(Frei0rPlugin, TheHostsFloatingPointModeNeitherChangesThePictureNorIsLost) {
  const Effect& e = GetParam();
  const LoadedPlugin& p = Plugin();
  // 0.015 x 100 lies on a rounding edge of the size; 320 x 240 goes to the pool's threads.
  const bool sized = e.argument != kNoArgument;
  for (const cv::Size size : {cv::Size(97, 61), cv::Size(320, 240)}) {
    const cv::Mat in = WithAlpha(test::StructuredPicture(size.width, size.height));
    for (const double value : {-1.0, 0.015}) {
      const int argument = value < 0 ? e.argument : 2;
      const cv::Mat expected = Expected(in, e, argument, nullptr);
      for (const test::HostFloatMode& mode : test::kHostFloatModes) {
        cv::Mat out(in.size(), CV_8UC4, cv::Scalar::all(0x5A));
        test::FloatState before, after;
        double kept = -1;
        {
          const test::InHostFloatMode host(mode);
          before = test::CurrentFloatState();
          f0r_instance_t instance = p.construct(size.width, size.height);
          if (value >= 0 && sized) p.setParam(instance, const_cast<double*>(&value), 1);
          if (sized) p.getParam(instance, &kept, 1);
          p.update(instance, 0, reinterpret_cast<const uint32_t*>(in.data), reinterpret_cast<uint32_t*>(out.data));
          p.destruct(instance);
          after = test::CurrentFloatState();
        }
        EXPECT_TRUE(before == after) << mode.name;
        if (sized) {
          EXPECT_EQ(value < 0 ? e.argument / 100.0 : value, kept) << mode.name;
        }
        if (value < 0 || sized) {
          EXPECT_TRUE(SamePixels(expected, out)) << size << " size " << value << " " << mode.name;
        }
      }
    }
  }
}

// A host that hands over no frame, or no instance (its construct failed), or a
// size no frame can have: nothing is written and nothing breaks.
TEST_P(Frei0rPlugin, MissingFramesAndInstancesAreLeftAlone) {
  const LoadedPlugin& p = Plugin();
  const cv::Mat in = WithAlpha(test::StructuredPicture(33, 17));
  const cv::Mat untouched(in.size(), CV_8UC4, cv::Scalar::all(0x5A));
  const auto* source = reinterpret_cast<const uint32_t*>(in.data);
  f0r_instance_t instance = p.construct(in.cols, in.rows);
  ASSERT_NE(nullptr, instance);
  for (f0r_instance_t given : {instance, static_cast<f0r_instance_t>(nullptr)}) {
    cv::Mat out = untouched.clone();
    p.update(given, 0, nullptr, reinterpret_cast<uint32_t*>(out.data));
    EXPECT_TRUE(SamePixels(untouched, out)) << "no input frame";
    p.update(given, 0, source, nullptr);
    double value = 0.5;
    p.setParam(given, nullptr, 0);
    p.setParam(given, &value, 0);
    p.getParam(given, nullptr, 0);
    p.getParam(given, &value, 0);
  }
  cv::Mat out = untouched.clone();
  p.update(nullptr, 0, source, reinterpret_cast<uint32_t*>(out.data));
  EXPECT_TRUE(SamePixels(untouched, out)) << "no instance";
  p.destruct(instance);
  p.destruct(nullptr);
  for (const auto& [width, height] : {std::pair(UINT_MAX, 1u), std::pair(1u, 1u + INT_MAX)}) {
    EXPECT_EQ(nullptr, p.construct(width, height)) << width << " x " << height;
  }
}

INSTANTIATE_TEST_SUITE_P(AllEffects, Frei0rPlugin, ::testing::ValuesIn(kEffects),
                         [](const ::testing::TestParamInfo<Effect>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plix
