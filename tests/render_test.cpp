// The command-line renderer, run as a separate process.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detect/face_marker.hpp"
#include "effects/catalogue.hpp"
#include "tests/test_support.hpp"

namespace plix {
namespace {

using test::DataPath;
using test::SamePixels;

// Launches the command-line renderer through the shell and judges it by exit status, standard
// error and the file it writes. The fixture starts every test with an empty folder of its own. Run
// quotes the arguments, waits for the program to end and returns its status together with the text
// it printed as errors. Expected pictures are made in the test process with the library's own
// routines, then compared with the written file, so the program must add nothing to what those
// routines do. Failure cases look at the folder as well, since a failed run must leave no output
// in it.
struct Outcome {
  int status;
  std::string err;
};

// Inside single quotes the shell takes every character literally except the single quote, so each
// one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. Spaces,
// newlines and escape characters in the cases below reach the program unchanged.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class Renderer : public ::testing::Test {
 protected:
  // The folder carries the test's name, so tests of this fixture do not share files. It is removed
  // before it is made because leftovers of an earlier run would upset the checks for absent
  // outputs and the exact folder listing.
  void SetUp() override {
    dir_ = test::ScratchPath() + "render-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::system(("rm -rf " + Quote(dir_) + " && mkdir -p " + Quote(dir_)).c_str());
  }

  // The error file is overwritten by each call, so the returned text belongs to this run alone. It
  // lies in the test's folder and therefore appears in any listing of it.
  Outcome Run(const std::vector<std::string>& args) {
    std::string cmd = Quote(PLIX_RENDER);
    for (const std::string& a : args) cmd += " " + Quote(a);
    const std::string errFile = dir_ + "stderr.txt";
    // The redirections stay outside the quotes, where the shell acts on them instead of passing
    // them as arguments.
    const int raw = std::system((cmd + " >/dev/null 2>" + Quote(errFile)).c_str());
    // The raw value is a wait status, and an exit code can be taken from it only after a normal
    // exit. Anything else becomes -1, which no exit code can equal, as those run from 0 to 255.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Read(errFile)};
  }

  // A file that cannot be opened reads as an empty string.
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
  }

  // Ends with a slash, so file names are appended directly.
  std::string dir_;
};

TEST_F(Renderer, ErrorsExitNonZeroWithOneLineAndNoOutput) {
  const std::string out = dir_ + "out.png";
  const std::string textJpg = dir_ + "text.jpg";
  // The temporary stream is destroyed at the end of the statement, which writes and closes the
  // file before the renderer is started.
  std::ofstream(textJpg) << "not a picture\n";
  const std::string empty = dir_ + "empty.png";
  std::ofstream(empty).flush();
  const std::string picture = DataPath("coffee.png");
  std::vector<uchar> jpg;
  ASSERT_TRUE(cv::imencode(".jpg", cv::imread(picture), jpg));
  const std::string cutJpg = dir_ + "cut.jpg";
  // Half of a real JPEG: it begins as a valid file and then breaks off, so looking at its first
  // bytes is not enough to refuse it.
  std::ofstream(cutJpg, std::ios::binary).write(reinterpret_cast<const char*>(jpg.data()), jpg.size() / 2);
  const std::string fifo = test::SpecialFiles()[0].path, socket = test::SpecialFiles()[1].path;
  const cv::Size size = cv::imread(picture).size();
  // One pixel below the picture's own count, the nearest limit that must refuse it. The limit test
  // further down covers the equal count, which must pass.
  const std::string justTooFew = std::to_string(size.area() - 1);
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {"unknown option", {"--bogus", picture, out}, out},
      {"unknown effect", {"--effect", "twirl", picture, out}, out},
      {"effect without value", {picture, out, "--effect"}, out},
      {"missing operand", {picture}, out},
      {"too many operands", {picture, out, out}, out},
      {"missing input", {dir_ + "absent.png", out}, out},
      {"text named .jpg", {textJpg, out}, out},
      {"directory as input", {dir_, out}, out},
      {"empty input", {empty, out}, out},
      {"JPEG cut short", {cutJpg, out}, out},
      {"missing cascade", {"--faces", "--cascade", dir_ + "absent.dat", picture, out}, out},
      {"malformed cascade", {"--faces", "--cascade", textJpg, picture, out}, out},
      {"unknown output format", {picture, dir_ + "out.xyz"}, dir_ + "out.xyz"},
      {"output without extension", {picture, dir_ + "out"}, dir_ + "out"},
      {"output directory missing", {picture, dir_ + "no/out.png"}, dir_ + "no/out.png"},
      {"FIFO as input", {fifo, out}, out},
      {"socket as input", {socket, out}, out},
      {"picture over the pixel limit", {"--max-pixels", justTooFew, picture, out}, out},
      {"pixel limit of 0", {"--max-pixels", "0", picture, out}, out},
      {"pixel limit not a number", {"--max-pixels", "many", picture, out}, out},
      // Control characters in every argument that is echoed.
      {"newline in an effect", {"--effect", "sw\nirl", picture, out}, out},
      {"newline in an option", {"--bo\ngus", picture, out}, out},
      {"newline in a pixel limit", {"--max-pixels", "1\n2", picture, out}, out},
      {"newline in the input", {dir_ + "ab\nsent.png", out}, out},
      {"escape in the input", {dir_ + "\x1B[2J\r", out}, out},
      {"newline in the cascade", {"--faces", "--cascade", dir_ + "abs\nent.dat", picture, out}, out},
      {"newline in the output", {picture, dir_ + "out\n.xyz"}, dir_ + "out\n.xyz"},
      {"newline in the extension", {picture, dir_ + "out.p\nng"}, dir_ + "out.p\nng"},
  };
  for (const auto& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_NE(0, o.status) << c.what;
    // One newline in total and, by the next check, at the very end: the whole error is a single
    // line. An effect name such as "sw\nirl" echoed raw would make the count 2.
    EXPECT_EQ(1, std::count(o.err.begin(), o.err.end(), '\n')) << c.what << ": " << o.err;
    // The empty case is handled apart because back() must not be called on an empty string.
    EXPECT_EQ('\n', o.err.empty() ? 0 : o.err.back()) << c.what;
    EXPECT_FALSE(Exists(c.output)) << c.what;
  }
  // Nothing is left behind in the output's folder either: no temporary file.
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) left.insert(entry.path().filename());
  // The error file comes from Run and the other three are inputs made above. An exact set also
  // catches a stray file under a name nobody foresaw.
  EXPECT_EQ((std::set<std::string>{"stderr.txt", "text.jpg", "empty.png", "cut.jpg"}), left);
}

TEST_F(Renderer, FailedRenderLeavesAnExistingOutputAsItWas) {
  const std::string out = dir_ + "keep.png";
  std::ofstream(out) << "precious";
  const std::string text = dir_ + "text.jpg";
  std::ofstream(text) << "not a picture\n";
  // The output exists beforehand and the input cannot be decoded, so opening the output for
  // writing too early would already have emptied it.
  EXPECT_NE(0, Run({text, out}).status);
  std::ifstream in(out);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ("precious", kept.str());
}

TEST_F(Renderer, UnusualPicturesAreTakenAsEightBitColour) {
  const cv::Mat colour = test::StructuredPicture(45, 29);
  cv::Mat grey, deep, alpha, greyAsColour;
  // Channel 2 is red in OpenCV's blue, green, red order. Stored alone it gives a one-channel file,
  // expected back with that value in all three channels.
  cv::extractChannel(colour, grey, 2);
  cv::cvtColor(grey, greyAsColour, cv::COLOR_GRAY2BGR);
  // Multiplying by 257 spreads 0 to 255 over 0 to 65535 and repeats the byte in both halves: 100
  // becomes 25700, which is 100 * 256 + 100. Taking the high byte or dividing by 257 both return
  // 100, so the expected picture is the original.
  colour.convertTo(deep, CV_16UC3, 257);
  cv::cvtColor(colour, alpha, cv::COLOR_BGR2BGRA);
  const struct {
    const char* name;
    cv::Mat picture, taken;
  } cases[] = {
      {"grey.png", grey, greyAsColour},
      {"deep.png", deep, colour},
      {"alpha.png", alpha, colour},
      {"an astronaut, 宇航员.png", colour, colour},
  };
  for (const auto& c : cases) {
    const std::string input = dir_ + c.name;
    ASSERT_TRUE(cv::imwrite(input, c.picture));
    const std::string out = dir_ + "out " + c.name;
    const Outcome o = Run({"--effect", "negative", input, out});
    ASSERT_EQ(0, o.status) << c.name << ": " << o.err;
    cv::Mat expected = c.taken.clone();
    // The program gets the effect by name and the library by index, so this also ties "negative"
    // to index 8.
    ApplyEffect(expected, 8);
    // Reading unchanged keeps the depth and channels the file really has, where the default mode
    // would convert them to 8-bit colour and hide a difference.
    EXPECT_TRUE(SamePixels(expected, cv::imread(out, cv::IMREAD_UNCHANGED))) << c.name;
  }
}

TEST_F(Renderer, WritesWhatTheLibraryRoutinesProduce) {
  const cv::Mat picture = test::StructuredPicture(97, 61);
  const std::string input = dir_ + "in.png";
  ASSERT_TRUE(cv::imwrite(input, picture));
  for (const Effect& e : kEffects) {
    const std::string out = dir_ + e.name + ".png";
    const Outcome o = Run({"--effect", e.name, input, out});
    ASSERT_EQ(0, o.status) << e.name << ": " << o.err;
    cv::Mat expected = picture.clone();
    ApplyEffect(expected, e.index);
    EXPECT_TRUE(SamePixels(expected, cv::imread(out, cv::IMREAD_UNCHANGED))) << e.name;
  }
  // PNG and BMP are both lossless, so exact comparison is possible; this run also covers a second
  // output format.
  const std::string none = dir_ + "none.bmp";
  ASSERT_EQ(0, Run({"--effect", "none", input, none}).status);
  EXPECT_TRUE(SamePixels(picture, cv::imread(none, cv::IMREAD_UNCHANGED)));
  // Without an effect option the program must behave as if the default effect had been named.
  const std::string byDefault = dir_ + "default.png";
  ASSERT_EQ(0, Run({input, byDefault}).status);
  cv::Mat squeezed = picture.clone();
  ApplyEffect(squeezed, kDefaultEffect);
  EXPECT_TRUE(SamePixels(squeezed, cv::imread(byDefault, cv::IMREAD_UNCHANGED)));
}

TEST_F(Renderer, CirclesFacesBeforeTheEffect) {
  const std::string out = dir_ + "faces.png";
  const Outcome o = Run({"--faces", "--cascade", PLIX_CASCADE, "--effect", "8", DataPath("astronaut.png"), out});
  ASSERT_EQ(0, o.status) << o.err;
  auto cascade = test::TestCascade();
  const cv::Mat picture = test::DataPicture("astronaut.png");
  // Only the cascade differs between the two sides. Were they equal, the comparison below would
  // pass even if the program ignored the faces option.
  EXPECT_FALSE(SamePixels(test::TickResult(picture, -1, nullptr), test::TickResult(picture, -1, cascade.get())))
      << "a face is circled";
  EXPECT_TRUE(SamePixels(test::TickResult(picture, 8, cascade.get()), cv::imread(out, cv::IMREAD_UNCHANGED)));
}

TEST_F(Renderer, PixelLimitIsInclusiveAndVerboseKeepsTheLibrariesChatter) {
  const cv::Mat picture = test::StructuredPicture(97, 61);
  const std::string input = dir_ + "in.png", out = dir_ + "out.png";
  ASSERT_TRUE(cv::imwrite(input, picture));
  // 97 * 61 is 5917, exactly the picture's pixel count, so the limit itself is still allowed.
  const Outcome atLimit = Run({"--max-pixels", std::to_string(97 * 61), "--effect", "none", input, out});
  ASSERT_EQ(0, atLimit.status) << atLimit.err;
  EXPECT_TRUE(SamePixels(picture, cv::imread(out, cv::IMREAD_UNCHANGED)));
  // The fixture carries a colour profile that libpng warns about.
  const std::string warned = DataPath("astronaut.png");
  const Outcome quiet = Run({"--effect", "none", warned, out});
  EXPECT_EQ(0, quiet.status) << quiet.err;
#ifndef PLIX_SANITIZE  // which keeps standard error for its reports
  EXPECT_EQ("", quiet.err);
#endif
  const Outcome verbose = Run({"--verbose", "--effect", "none", warned, out});
  EXPECT_EQ(0, verbose.status) << verbose.err;
  EXPECT_NE(std::string::npos, verbose.err.find("libpng warning")) << verbose.err;
}

TEST_F(Renderer, HelpAndListSucceed) {
  EXPECT_EQ(0, Run({"--help"}).status);
  EXPECT_EQ(0, Run({"--list"}).status);
}

}  // namespace
}  // namespace plix
