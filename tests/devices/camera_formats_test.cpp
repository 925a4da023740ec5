/*
 * Checks how a camera's offered sizes and rates are narrowed to a usable list and how one default
 * is picked from it. Tables of plain values go through the choosing and range functions, and the
 * formats are compared as short text, so a failure shows readable sizes. The device query itself
 * is tried only with paths that cannot answer as a camera.
 */
#include "devices/camera_formats.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plix {
namespace {

using Formats = std::vector<CameraFormat>;

std::string Shown(const Formats& formats) {
  std::string text;
  for (const CameraFormat& f : formats) {
    text += (text.empty() ? "" : " ") + std::to_string(f.width) + "x" + std::to_string(f.height);
    if (f.fps != 0) text += "@" + std::to_string(f.fps).substr(0, std::to_string(f.fps).find('.') + 2);
  }
  return text;
}

TEST(CameraFormats, TheDefaultIsTheLargestFluent4To3SizeUpTo960x720ElseUpTo720p) {
  struct Case {
    const char* what;
    Formats offered;
    CameraFormat expected;
  };
  // 25 frames a second is enough to count as fluent. In the second case 800x600 at 25 therefore
  // beats 640x480 at 30, as the larger 4:3 size.
  const Case cases[] = {
      {"nothing offered", {}, {}},
      {"larger sizes and slow ones pass over",
       {{640, 480, 30}, {1280, 720, 10}, {1920, 1080, 30}, {800, 600, 25}, {320, 240, 60}},
       {800, 600, 25}},
      {"the fastest rate of the size chosen", {{1280, 720, 25}, {1280, 720, 60}, {1280, 720, 30}}, {1280, 720, 60}},
      {"4:3 before a larger wide size", {{1280, 720, 30}, {640, 480, 30}, {640, 360, 60}}, {640, 480, 30}},
      {"the largest 4:3 up to 960 x 720", {{1280, 960, 30}, {960, 720, 30}, {800, 600, 60}, {1024, 768, 30}},
       {960, 720, 30}},
      {"a slow 4:3 size gives way to a fluent wide one", {{640, 480, 15}, {1280, 720, 30}}, {1280, 720, 30}},
      {"4:3 only above 960 x 720: the largest fluent up to 720p", {{1280, 960, 30}, {960, 540, 30}}, {960, 540, 30}},
      {"a tall size over 720 rows does not count", {{960, 960, 30}, {640, 480, 30}}, {640, 480, 30}},
      {"none fluent: the fastest at or below 720p", {{640, 480, 15}, {320, 240, 20}, {1920, 1080, 30}}, {320, 240, 20}},
      {"none fluent, equal rates: the larger", {{320, 240, 15}, {640, 480, 15}}, {640, 480, 15}},
      {"rates unknown: the largest at or below 720p", {{320, 240, 0}, {1280, 720, 0}, {1920, 1080, 0}}, {1280, 720, 0}},
      {"every size larger: the smallest", {{3840, 2160, 30}, {1920, 1080, 5}, {1920, 1080, 30}}, {1920, 1080, 30}},
      {"a rate a hair under 25 from a fraction counts", {{640, 480, 24.999999999}}, {640, 480, 24.999999999}},
  };
  for (const Case& c : cases) {
    const CameraFormat chosen = DefaultCameraFormat(c.offered);
    EXPECT_EQ(Shown({c.expected}), Shown({chosen})) << c.what;
  }
  // An empty choice prints as 0x0 above, so emptiness is asked for on its own.
  EXPECT_TRUE(DefaultCameraFormat({}).empty());
}

TEST(CameraFormats, RangesComeDownToTheUsualSizesAndRates) {
  struct Case {
    const char* what;
    SizeRange range;
    const char* expected;
  };
  // A range gives least, largest and step for the width, then for the height. Steps count from the
  // least value: with 160 to 1000 by 16 the largest width is 160 + 52 * 16 = 992, and 320x180
  // drops out because 60 rows are not a multiple of 8.
  const Case cases[] = {
      {"continuous: the usual sizes within and the largest", {300, 700, 1, 200, 500, 1},
       "320x240 352x288 424x240 640x360 640x480 700x500"},
      {"steps of 16: only sizes on the steps; the largest on a step", {160, 1000, 16, 120, 600, 8},
       "160x120 176x144 320x240 352x288 640x360 640x480 800x448 848x480 800x600 992x600"},
      {"a single size", {640, 640, 0, 480, 480, 0}, "640x480"},
      {"the largest is a usual size: listed once", {160, 1280, 1, 120, 720, 1},
       "160x120 176x144 320x180 320x240 352x288 424x240 640x360 640x480 800x448 848x480 800x600 960x540 "
       "1024x576 1280x720"},
      {"nonsense: nothing", {0, 640, 1, 0, 480, 1}, ""},
      {"upside down: nothing", {640, 320, 1, 480, 240, 1}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Shown(SizesIn(c.range))) << c.what;

  EXPECT_EQ(std::vector<double>({5, 7.5, 10, 15, 20, 24, 25, 30}), RatesIn(5, 30));
  // The upper end joins the usual rates when it is not one of them; the lower end, 9, does not.
  EXPECT_EQ(std::vector<double>({10, 15, 20, 24, 25, 29.97}), RatesIn(9, 29.97));
  EXPECT_EQ(std::vector<double>({12.5}), RatesIn(12.5, 12.5));
  EXPECT_EQ(std::vector<double>(), RatesIn(0, 0));
  EXPECT_EQ(std::vector<double>(), RatesIn(30, 5));
}

TEST(CameraFormats, ADeviceThatAnswersNothingOffersNothing) {
  // This path opens but is no video device, while the next cannot be opened at all; both must give
  // an empty list.
  EXPECT_TRUE(ListCameraFormats("/dev/null").empty());
  EXPECT_TRUE(ListCameraFormats("/no/such/device").empty());
}

}  // namespace
}  // namespace plix
