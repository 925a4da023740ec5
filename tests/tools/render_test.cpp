// The command-line renderer, run as a separate process.
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/unique_fd.hpp"
#include "detect/face_marker.hpp"
#include "effects/catalogue.hpp"
#include "media/containers.hpp"
#include "media/video_writer.hpp"
#include "tests/reference/reference.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/video_support.hpp"

namespace plix {
namespace {

using test::DataPath;
using test::SamePixels;

// Runs the command-line renderer as a child process and checks three things: its exit status, what
// it says on standard error and the files it leaves. Renderer gives each test a folder of its own,
// and its Run turns arguments into a shell command whose result comes back as an Outcome. Output
// pictures are compared with what the effect routines, or the literal reference, make of the same
// input inside the test process. VideoRenderer adds a generated clip with sound, and ReadVideo
// decodes what was written. TerminalOutput does without Run, which always sends standard error to
// a file.
struct Outcome {
  // The exit status the shell passes on, or -1 when the shell itself did not exit normally, which
  // equals none of the statuses the tests expect.
  int status;
  std::string err;
};

#ifdef PLIX_SANITIZE
// The renderer's own lines of what it wrote to standard error.
std::string OwnLines(const std::string& err) {
  std::string own;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    // With position 0, rfind can match only at the start of the line, so a line that merely
    // mentions the prefix further on is not counted. getline drops the newline; it is put back
    // because the callers count newlines.
    if (line.rfind("plix-mirror-render: ", 0) == 0) own += line + "\n";
  }
  return own;
}
#endif

class Renderer : public ::testing::Test {
 protected:
  // The folder carries the test's name, so tests of one process do not see each other's files. It
  // is emptied before it is made, so that a test repeated in the same process starts afresh; the
  // tests that list a folder's whole content depend on that.
  void SetUp() override {
    dir_ = test::ScratchPath() + "render-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::system(("rm -rf " + test::ShellQuoted(dir_) + " && mkdir -p " + test::ShellQuoted(dir_)).c_str());
  }

  // Runs the renderer; as an ordinary user (nobody) when the tests run as
  // root, so that file permissions apply to it.
  Outcome Run(const std::vector<std::string>& args, bool asUser = false) {
    std::string cmd = test::ShellQuoted(PLIX_RENDER);
    // Root passes permission checks whatever a file's mode, so a test of an unreadable or
    // read-only file would prove nothing as root. The shell stays root and opens the error file
    // itself; only the renderer runs as nobody, which therefore needs the scratch folder opened
    // for passage and dir_ for writing.
    if (asUser && geteuid() == 0) {
      chmod(test::ScratchPath().c_str(), 0755);
      chmod(dir_.c_str(), 0777);
      cmd = "setpriv --reuid=65534 --regid=65534 --clear-groups " + cmd;
    }
    for (const std::string& a : args) cmd += " " + test::ShellQuoted(a);
    // Put in front last, so that the line reads cd, then setpriv if any, then the renderer with
    // its arguments. The redirections added below bind to the renderer alone and are opened after
    // the cd, so once cwd_ is set, the paths used must be absolute.
    if (!cwd_.empty()) cmd = "cd " + test::ShellQuoted(cwd_) + " && " + cmd;
    // Overwritten by each run, so an Outcome holds the text of its own run only. It lies in dir_,
    // hence its place among the files the first test expects to find there.
    const std::string errFile = dir_ + "stderr.txt";
    const int raw = std::system((cmd + " >/dev/null 2>" + test::ShellQuoted(errFile)).c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Read(errFile)};
  }

  // A file that is missing or empty gives an empty string and no failure, so a test that must tell
  // these apart has to check for the file itself.
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static bool Exists(const std::string& path) {
    // stat follows symbolic links, so a link that dangles or leads back to itself counts as
    // absent.
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
  }

  // A short lossless video at path.
  static void MakeVideo(const std::string& path) {
    VideoSettings settings;
    settings.width = 32;
    settings.height = 24;
    settings.codec = VideoCodec::kFfv1;
    std::string why;
    const auto writer = VideoWriter::Open(path, settings, &why);
    ASSERT_TRUE(writer) << why;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writer->Write(test::ColourFrame(32, 24, i), i * 100, &why)) << why;
    ASSERT_TRUE(writer->Finish(&why)) << why;
  }

  std::string dir_;
  std::string cwd_;  // where the renderer runs; empty: the test's own directory
};

// Each row of the table is one run that has to fail: with 2 when the command line itself is wrong,
// with 1 when the command line is sound but a file or format is not. Many rows share out.png, so
// if one run wrote it, the rows after it would report it as well; the first failure is the one to
// look at.
TEST_F(Renderer, ErrorsExitWithTheirStatusAndOneLineAndNoOutput) {
  const std::string out = dir_ + "out.png";
  const std::string textJpg = dir_ + "text.jpg";
  std::ofstream(textJpg) << "not a picture\n";
  const std::string empty = dir_ + "empty.png";
  // Opening the stream is enough to create the file; nothing is written, so it has zero bytes.
  std::ofstream(empty).flush();
  const std::string picture = DataPath("coffee.png");
  std::vector<uchar> jpg;
  ASSERT_TRUE(cv::imencode(".jpg", cv::imread(picture), jpg));
  const std::string cutJpg = dir_ + "cut.jpg";
  // Half of a real encoding: it starts as a proper JPEG and then stops, so recognising the format
  // is not enough to accept it.
  std::ofstream(cutJpg, std::ios::binary).write(reinterpret_cast<const char*>(jpg.data()), jpg.size() / 2);
  // Relies on the order of SpecialFiles: the FIFO first, the socket second.
  const std::string fifo = test::SpecialFiles()[0].path, socket = test::SpecialFiles()[1].path;
  const cv::Size size = cv::imread(picture).size();
  // One below the picture's own number of pixels, so the picture is over the limit by exactly one;
  // 600 x 400 would give 239999. The case of a limit just met is in the test of the inclusive
  // limit further down.
  const std::string justTooFew = std::to_string(size.area() - 1);
  const std::string video = dir_ + "face.mkv", loop = dir_ + "loop";
  MakeVideo(video);
  // The target is relative and so is looked up in the link's own folder, where it names the link
  // itself. Following it never arrives anywhere and ends in an error.
  ASSERT_EQ(0, symlink("loop", loop.c_str()));
  constexpr int kBadInput = 1, kBadCommandLine = 2;
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string output;
    int status;
    // Left empty, it asks for nothing: finding an empty string succeeds at position 0, so the
    // check below passes for any message.
    std::string said = "";  // in the line, when it matters
  } cases[] = {
      {"unknown option", {"--bogus", picture, out}, out, kBadCommandLine},
      {"unknown effect", {"--effect", "twirl", picture, out}, out, kBadCommandLine},
      {"effect without value", {picture, out, "--effect"}, out, kBadCommandLine},
      {"argument of 0", {"--effect", "mosaic", "--arg", "0", picture, out}, out, kBadCommandLine},
      {"argument over the range", {"--effect", "blinds", "--arg", "1001", picture, out}, out, kBadCommandLine},
      {"argument for an effect without one", {"--effect", "swirl", "--arg", "5", picture, out}, out,
       kBadCommandLine, "'swirl' takes no argument"},
      {"missing operand", {picture}, out, kBadCommandLine},
      {"too many operands", {picture, out, out}, out, kBadCommandLine},
      {"missing input", {dir_ + "absent.png", out}, out, kBadInput},
      {"text named .jpg", {textJpg, out}, out, kBadInput},
      {"folder into a missing folder", {dir_, dir_ + "no/out"}, dir_ + "no/out", kBadInput},
      {"folder into a file", {dir_, textJpg}, dir_ + "text.jpg/", kBadInput},
      {"empty input", {empty, out}, out, kBadInput},
      {"JPEG cut short", {cutJpg, out}, out, kBadInput},
      {"missing cascade", {"--faces", "--cascade", dir_ + "absent.dat", picture, out}, out, kBadInput},
      {"malformed cascade", {"--faces", "--cascade", textJpg, picture, out}, out, kBadInput},
      {"unknown output format", {picture, dir_ + "out.gif"}, dir_ + "out.gif", kBadInput,
       "unknown format '.gif'; pictures can be .bmp, "},
      {"output without extension", {picture, dir_ + "out"}, dir_ + "out", kBadInput},
      {"video into a picture", {video, out}, out, kBadInput,
       "'" + video + "' is a video, and a video needs a video OUTPUT: .mp4, .mkv or .avi"},
      {"symbolic-link loop into a folder", {loop, dir_ + "out"}, dir_ + "out", kBadInput, "cannot read '" + loop + "'"},
      {"output directory missing", {picture, dir_ + "no/out.png"}, dir_ + "no/out.png", kBadInput},
      {"FIFO as input", {fifo, out}, out, kBadInput},
      {"FIFO as video input", {fifo, dir_ + "out.mkv"}, dir_ + "out.mkv", kBadInput},
      {"socket as input", {socket, out}, out, kBadInput},
      {"picture over the pixel limit", {"--max-pixels", justTooFew, picture, out}, out, kBadInput},
      {"pixel limit of 0", {"--max-pixels", "0", picture, out}, out, kBadCommandLine},
      {"pixel limit not a number", {"--max-pixels", "many", picture, out}, out, kBadCommandLine},
      // Control characters in every argument that is echoed.
      {"newline in an effect", {"--effect", "sw\nirl", picture, out}, out, kBadCommandLine},
      {"newline in an option", {"--bo\ngus", picture, out}, out, kBadCommandLine},
      {"newline in a pixel limit", {"--max-pixels", "1\n2", picture, out}, out, kBadCommandLine},
      {"newline in the input", {dir_ + "ab\nsent.png", out}, out, kBadInput},
      {"escape in the input", {dir_ + "\x1B[2J\r", out}, out, kBadInput},
      {"newline in the cascade", {"--faces", "--cascade", dir_ + "abs\nent.dat", picture, out}, out, kBadInput},
      {"newline in the output", {picture, dir_ + "out\n.xyz"}, dir_ + "out\n.xyz", kBadInput},
      {"newline in the extension", {picture, dir_ + "out.p\nng"}, dir_ + "out.p\nng", kBadInput},
      {"text as a video", {textJpg, dir_ + "out.mkv"}, dir_ + "out.mkv", kBadInput},
      {"lossless video as .mp4", {"--lossless", picture, dir_ + "out.mp4"}, dir_ + "out.mp4", kBadInput},
  };
  for (const auto& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(c.status, o.status) << c.what;
#ifdef PLIX_SANITIZE  // which lets the libraries' own lines through, for its reports
    const std::string err = OwnLines(o.err);
#else
    const std::string& err = o.err;
#endif
    // One newline in all, and that one at the end, means a single finished line. An argument
    // echoed raw would break this: the effect "sw\nirl" would bring a second newline.
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << c.what << ": " << o.err;
    // back() may not be called on an empty string; 0 stands in for it and fails the comparison.
    EXPECT_EQ('\n', err.empty() ? 0 : err.back()) << c.what;
    EXPECT_NE(std::string::npos, err.find(c.said)) << c.what << ": " << err;
    EXPECT_FALSE(Exists(c.output)) << c.what;
  }
  // Nothing is left behind in the output's folder either: no temporary file.
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) left.insert(entry.path().filename());
  // What the test put there itself, plus the error text of the last run. Any other name is
  // something a failed run left behind.
  EXPECT_EQ((std::set<std::string>{"stderr.txt", "text.jpg", "empty.png", "cut.jpg", "face.mkv", "loop"}), left);
}

TEST_F(Renderer, FailedRenderLeavesAnExistingOutputAsItWas) {
  const std::string out = dir_ + "keep.png";
  std::ofstream(out) << "precious";
  const std::string text = dir_ + "text.jpg";
  std::ofstream(text) << "not a picture\n";
  // The output exists before the run and the input cannot be decoded, so a renderer that opened
  // its output for writing before it had a picture would have emptied the file by now.
  EXPECT_NE(0, Run({text, out}).status);
  std::ifstream in(out);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ("precious", kept.str());
}

TEST_F(Renderer, UnusualPicturesAreTakenAsEightBitColour) {
  const cv::Mat colour = test::StructuredPicture(45, 29);
  cv::Mat grey, deep, alpha, greyAsColour;
  cv::extractChannel(colour, grey, 2);
  cv::cvtColor(grey, greyAsColour, cv::COLOR_GRAY2BGR);
  // 257 spreads 8 bits evenly over 16: 255 becomes 65535 and 0x12 becomes 0x1212. Taking the high
  // byte and dividing by 257 both lead back to the exact value, so the result can be compared with
  // the 8-bit picture without tolerance.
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
    // 8 is the index of the effect the command line calls negative. It is applied to the picture
    // as the renderer is expected to take it in, after the change to 8-bit BGR.
    ApplyEffect(expected, 8);
    // IMREAD_UNCHANGED hands over the depth and channels as stored; the default would turn them
    // into 8-bit BGR and so hide an output written in another form.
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
    // The rest is for effects that take an argument; with the others --arg is an error of the
    // command line, as the first test checks with swirl.
    if (e.argument == kNoArgument) continue;
    const Outcome changed = Run({"--effect", e.name, "--arg", "3", input, out});
    ASSERT_EQ(0, changed.status) << e.name << " --arg 3: " << changed.err;
    expected = picture.clone();
    // The second run wrote over the same file, so this compares the picture made with 3, not the
    // one made with the default argument.
    ApplyEffect(expected, e.index, 3);
    EXPECT_TRUE(SamePixels(expected, cv::imread(out, cv::IMREAD_UNCHANGED))) << e.name << " --arg 3";
  }
  const std::string none = dir_ + "none.bmp";
  ASSERT_EQ(0, Run({"--effect", "none", input, none}).status);
  EXPECT_TRUE(SamePixels(picture, cv::imread(none, cv::IMREAD_UNCHANGED)));
  const std::string byDefault = dir_ + "default.png";
  // Without --effect the renderer applies kDefaultEffect and not none, so the expected picture
  // here is a changed one.
  ASSERT_EQ(0, Run({input, byDefault}).status);
  cv::Mat squeezed = picture.clone();
  ApplyEffect(squeezed, kDefaultEffect);
  EXPECT_TRUE(SamePixels(squeezed, cv::imread(byDefault, cv::IMREAD_UNCHANGED)));
}

TEST_F(Renderer, GreyAndBilevelFormatsGetGreyAndBlackAndWhite) {
  const cv::Mat picture = test::StructuredPicture(37, 23);
  const std::string input = dir_ + "in.png";
  ASSERT_TRUE(cv::imwrite(input, picture));
  cv::Mat grey, bilevel;
  // The effect works on the colours, and only its result is turned grey. Turning the picture grey
  // first could round differently, and the comparison allows no difference.
  cv::cvtColor(test::TickResult(picture, 8), grey, cv::COLOR_BGR2GRAY);
  // Only values above 127 become white: 127 gives 0 and 128 gives 255.
  cv::threshold(grey, bilevel, 127, 255, cv::THRESH_BINARY);
  const struct {
    const char* name;
    // The second name is in capitals, so an extension has to be recognised in either case.
    cv::Mat expected;
  } cases[] = {{"out.pgm", grey}, {"OUT.PBM", bilevel}};
  for (const auto& c : cases) {
    const Outcome o = Run({"--effect", "negative", input, dir_ + c.name});
    ASSERT_EQ(0, o.status) << c.name << ": " << o.err;
    EXPECT_TRUE(SamePixels(c.expected, cv::imread(dir_ + c.name, cv::IMREAD_UNCHANGED))) << c.name;
  }
}

TEST_F(Renderer, CirclesFacesBeforeTheEffect) {
  const std::string out = dir_ + "faces.png";
  const Outcome o = Run({"--faces", "--cascade", PLIX_CASCADE, "--effect", "8", DataPath("astronaut.png"), out});
  ASSERT_EQ(0, o.status) << o.err;
  auto cascade = test::TestCascade();
  const cv::Mat picture = test::DataPicture("astronaut.png");
  // Guards the comparison below: if the cascade found no face, both pictures would be the same,
  // and a renderer that ignored --faces would pass too. Effect -1 leaves the picture without an
  // effect, so the circles are all that can differ.
  EXPECT_FALSE(SamePixels(test::TickResult(picture, -1, nullptr), test::TickResult(picture, -1, cascade.get())))
      << "a face is circled";
  EXPECT_TRUE(SamePixels(test::TickResult(picture, 8, cascade.get()), cv::imread(out, cv::IMREAD_UNCHANGED)));
}

// --follow-face and the private background give what the literal references
// make of the circles the marker drew, followed or not, found or not; --arg
// sets the private background's blocks as it does the mosaic's.
TEST_F(Renderer, FollowingTheFaceAndThePrivateBackgroundUseTheCirclesDrawn) {
  auto cascade = test::TestCascade();
  const cv::Mat picture = test::DataPicture("astronaut.png");
  const std::string input = DataPath("astronaut.png"), out = dir_ + "out.png";
  cv::Mat marked = picture.clone();
  Faces faces;
  // MarkFaces does two jobs here: it draws the circles into marked and returns them, and both are
  // needed, the drawing as the effect's input and the circles as its position.
  for (const FaceCircle& c : MarkFaces(marked, cascade.get())) faces.circles.push_back(Circle{c.centre, c.radius});
  // With no circle, the rows with faces would be the same as those without, and nothing about
  // following would be tested.
  ASSERT_FALSE(faces.circles.empty());
  struct Case {
    const char* effect;
    std::vector<std::string> options;
    bool found, follow;
    // What the reference is given. Privacy without --arg is expected to match blocks of 10, so
    // that row has to change along with the renderer's default.
    int argument;
  };
  const Case cases[] = {
      {"convex", {"--follow-face"}, true, true, kNoArgument},
      {"concave", {"--follow-face"}, true, true, kNoArgument},
      {"swirl", {"--follow-face"}, true, true, kNoArgument},
      {"swirl", {}, true, false, kNoArgument},
      {"swirl", {"--follow-face"}, false, true, kNoArgument},
      {"negative", {"--follow-face"}, true, true, kNoArgument},
      {"privacy", {}, true, false, 10},
      {"privacy", {"--arg", "23"}, true, false, 23},
      {"privacy", {"--follow-face"}, false, true, 10},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--effect", c.effect};
    if (c.found) args.insert(args.end(), {"--faces", "--cascade", PLIX_CASCADE});
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {input, out});
    const Outcome o = Run(args);
    ASSERT_EQ(0, o.status) << c.effect << ": " << o.err;
    // With --faces the circles are part of the picture the effect receives, so the reference
    // starts from the marked copy; otherwise it starts from the plain picture and an empty list of
    // circles, even where following is asked for.
    cv::Mat expected = c.found ? marked.clone() : picture.clone();
    reference::Reference(expected, FindEffect(c.effect), c.argument,
                         Faces{c.found ? faces.circles : Circles{}, c.follow});
    EXPECT_TRUE(SamePixels(expected, cv::imread(out, cv::IMREAD_UNCHANGED)))
        << c.effect << (c.found ? " with faces" : "") << (c.follow ? " followed" : "");
  }
}

TEST_F(Renderer, PixelLimitIsInclusiveAndVerboseKeepsTheLibrariesChatter) {
  const cv::Mat picture = test::StructuredPicture(97, 61);
  const std::string input = dir_ + "in.png", out = dir_ + "out.png";
  ASSERT_TRUE(cv::imwrite(input, picture));
  // 97 x 61 is 5917 pixels, and the limit given is exactly that, so the picture must still be
  // accepted.
  const Outcome atLimit = Run({"--max-pixels", std::to_string(97 * 61), "--effect", "none", input, out});
  ASSERT_EQ(0, atLimit.status) << atLimit.err;
  EXPECT_TRUE(SamePixels(picture, cv::imread(out, cv::IMREAD_UNCHANGED)));
  // The fixture carries a colour profile that libpng warns about.
  const std::string warned = DataPath("astronaut.png");
  // The same picture and options as the verbose run below. Together the two show that the warning
  // does arise and that it is --verbose that lets it through.
  const Outcome quiet = Run({"--effect", "none", warned, out});
  EXPECT_EQ(0, quiet.status) << quiet.err;
#ifndef PLIX_SANITIZE  // which keeps standard error for its reports
  EXPECT_EQ("", quiet.err);
#endif
  const Outcome verbose = Run({"--verbose", "--effect", "none", warned, out});
  EXPECT_EQ(0, verbose.status) << verbose.err;
  EXPECT_NE(std::string::npos, verbose.err.find("libpng warning")) << verbose.err;
}

TEST_F(Renderer, CascadeIsLookedForHereThenBesideTheProgram) {
  const std::string out = dir_ + "faces.png";
  // An empty folder to run in, so no cascade is found there and the first run has to find the one
  // beside the program. All the paths in args must hold from this folder too.
  cwd_ = dir_ + "here/";
  std::filesystem::create_directories(cwd_);
  const std::vector<std::string> args = {"--faces", "--effect", "8", DataPath("astronaut.png"), out};
  ASSERT_EQ(0, Run(args).status);
  auto cascade = test::TestCascade();
  EXPECT_TRUE(SamePixels(test::TickResult(test::DataPicture("astronaut.png"), 8, cascade.get()),
                         cv::imread(out, cv::IMREAD_UNCHANGED)));
  // A file of the right name but wrong content, placed where the renderer looks first. The run
  // must fail and name this file; going on quietly to the cascade beside the program would give
  // status 0.
  std::ofstream(cwd_ + "plix.dat") << "not a cascade\n";
  const Outcome o = Run(args);
  EXPECT_EQ(1, o.status);
  EXPECT_NE(std::string::npos, o.err.find(cwd_ + "plix.dat'")) << o.err;
}

TEST_F(Renderer, HelpVersionAndListSucceed) {
  for (const char* option : {"--help", "--version", "--list"}) {
    // Run discards standard output, so this checks that the options succeed and print nothing on
    // standard error, not what they print.
    const Outcome o = Run({option});
    EXPECT_EQ(0, o.status) << option;
    EXPECT_EQ("", o.err) << option;
  }
}

TEST_F(Renderer, FolderRendersEveryPictureNamesEachFailureAndPassesOverTheRest) {
  const std::string in = dir_ + "in/", out = dir_ + "out/";
  std::filesystem::create_directories(in + "subfolder");
  const cv::Mat a = test::StructuredPicture(41, 30, 1), b = test::StructuredPicture(30, 41, 2);
  cv::Mat c;
  cv::extractChannel(test::StructuredPicture(23, 17, 3), c, 1);
  ASSERT_TRUE(cv::imwrite(in + "a.png", a));
  ASSERT_TRUE(cv::imwrite(in + "b.bmp", b));
  ASSERT_TRUE(cv::imwrite(in + "c.PGM", c));
  std::ofstream(in + "notes.txt") << "not a picture\n";
  MakeVideo(in + "clip.mkv");
  ASSERT_TRUE(cv::imwrite(in + "locked.png", a));
  chmod((in + "locked.png").c_str(), 0);
  // The output folder does not exist yet; the renderer makes it, and may do so as nobody because
  // Run opens dir_ for writing. As root, the locked picture would be read like any other and no
  // failure would arise.
  const Outcome o = Run({"--effect", "swirl", "--jobs", "2", in, out}, true);
  EXPECT_EQ(1, o.status);
  // One line for the one picture that cannot be read. The text file, the video and the subfolder
  // add none, though they lie in the same folder.
  EXPECT_EQ(1, std::count(o.err.begin(), o.err.end(), '\n')) << o.err;
  EXPECT_NE(std::string::npos, o.err.find("locked.png")) << o.err;
  std::set<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(out)) written.insert(entry.path().filename());
  EXPECT_EQ((std::set<std::string>{"a.png", "b.bmp", "c.PGM"}), written);
  EXPECT_TRUE(SamePixels(test::TickResult(a, 3), cv::imread(out + "a.png", cv::IMREAD_UNCHANGED)));
  EXPECT_TRUE(SamePixels(test::TickResult(b, 3), cv::imread(out + "b.bmp", cv::IMREAD_UNCHANGED)));
  cv::Mat cColour, cRendered;
  // The single grey channel takes the same way as in the renderer: widened to three equal
  // channels, given the effect, and made grey again because the output keeps the .PGM extension.
  cv::cvtColor(c, cColour, cv::COLOR_GRAY2BGR);
  cv::cvtColor(test::TickResult(cColour, 3), cRendered, cv::COLOR_BGR2GRAY);
  EXPECT_TRUE(SamePixels(cRendered, cv::imread(out + "c.PGM", cv::IMREAD_UNCHANGED)));

  // What is not a picture makes no failure, and is named only when asked for.
  std::filesystem::remove(in + "locked.png");
  const Outcome verbose = Run({"--verbose", "--effect", "swirl", in, dir_ + "out2"});
  EXPECT_EQ(0, verbose.status) << verbose.err;
  for (const char* passed : {"notes.txt", "clip.mkv", "subfolder"}) {
    EXPECT_NE(std::string::npos, verbose.err.find(passed)) << verbose.err;
  }
}

TEST_F(Renderer, OutputThatMayNotBeWrittenIsRefused) {
  const std::string input = dir_ + "in.png";
  ASSERT_TRUE(cv::imwrite(input, test::StructuredPicture(20, 10)));
  const std::string out = dir_ + "read-only.png";
  std::ofstream(out) << "precious";
  // Only the file is closed to writing, its folder is not. Replacing it by renaming another file
  // over it would therefore succeed, so the refusal has to come from the file's own mode.
  chmod(out.c_str(), 0444);
  const Outcome o = Run({input, out}, true);
  EXPECT_EQ(1, o.status);
  EXPECT_EQ(1, std::count(o.err.begin(), o.err.end(), '\n')) << o.err;
  std::ifstream kept(out);
  std::string text;
  kept >> text;
  EXPECT_EQ("precious", text);
}

TEST_F(Renderer, RenderingOntoTheInputItselfWorks) {
  const std::string path = dir_ + "picture.png";
  const cv::Mat picture = test::StructuredPicture(33, 21);
  ASSERT_TRUE(cv::imwrite(path, picture));
  // The input has to be read completely before the output takes its place, as both are one file.
  ASSERT_EQ(0, Run({"--effect", "negative", path, path}).status);
  EXPECT_TRUE(SamePixels(test::TickResult(picture, 8), cv::imread(path, cv::IMREAD_UNCHANGED)));
}

// A video read back whole, with no error.
test::DecodedVideo ReadVideo(const std::string& path) {
  // DecodeVideo keeps the frames that came before an error, and EXPECT does not stop the test, so
  // a broken file still returns what it gave. Callers have to compare the number of frames before
  // they index them.
  test::DecodedVideo video = test::DecodeVideo(path);
  EXPECT_EQ("", video.error) << path;
  // Status 0 means a file that FFmpeg itself opens whole, not only our reader.
  EXPECT_TRUE(test::OpensInFfmpeg(path, video.frames.size()));
  return video;
}

class VideoRenderer : public Renderer {
 protected:
  // A lossless clip of odd size at 10 frames a second, the two test pictures
  // in turn, with a second of sine tone.
  std::string Clip() {
    const cv::Mat pictures[] = {test::DataPicture("astronaut.png"), test::DataPicture("coffee.png")};
    for (int i = 0; i < kClipFrames; ++i) {
      cv::Mat frame;
      cv::resize(pictures[i % 2], frame, cv::Size(97, 65), 0, 0, cv::INTER_AREA);
      // Adds the frame's number to every channel. Frames 0 and 2 come from the same picture but
      // differ by 2 wherever the values do not saturate, so frames out of order are noticed.
      frame += cv::Scalar::all(i);
      EXPECT_TRUE(cv::imwrite(dir_ + "frame" + std::to_string(i) + ".png", frame));
    }
    const std::string clip = dir_ + "clip.mkv";
    // Six frames at 10 a second cover 0 to 500 ms, while the tone lasts a second, so the sound
    // runs on after the last picture. FFV1 in bgr0 stores the colours without a conversion to YUV,
    // which would round them.
    const std::string command = "ffmpeg -nostdin -v error -framerate 10 -i " + test::ShellQuoted(dir_ + "frame%d.png") +
                                " -f lavfi -i sine=frequency=440:duration=1 -c:v ffv1 -pix_fmt bgr0 -c:a aac " +
                                test::ShellQuoted(clip);
    EXPECT_EQ(0, std::system(command.c_str())) << command;
    return clip;
  }
  static constexpr int kClipFrames = 6;
};

TEST_F(VideoRenderer, LosslessFramesAreEachFramesTickWithTimesAndSoundKept) {
  const std::string clip = Clip(), out = dir_ + "out.mkv";
  const Outcome o = Run({"--lossless", "--mirror", "--effect", "swirl", clip, out});
  ASSERT_EQ(0, o.status) << o.err;
  const test::DecodedVideo in = ReadVideo(clip), rendered = ReadVideo(out);
  ASSERT_EQ(static_cast<size_t>(kClipFrames), in.frames.size());
  ASSERT_EQ(in.frames.size(), rendered.frames.size());
  for (size_t i = 0; i < in.frames.size(); ++i) {
    cv::Mat mirrored;
    // Flips left to right, and before the effect: swirl turns one way, so mirroring its result
    // would give a different picture.
    cv::flip(in.frames[i], mirrored, 1);
    EXPECT_TRUE(SamePixels(test::TickResult(mirrored, 3), rendered.frames[i])) << "frame " << i;
  }
  EXPECT_EQ(in.ms, rendered.ms);
  // Two empty lists are equal as well, so without this a clip that had lost its sound would pass
  // the comparisons below.
  ASSERT_FALSE(in.packets.empty());
  EXPECT_EQ(in.packets, rendered.packets);
  EXPECT_EQ(in.packetMs, rendered.packetMs);
}

TEST_F(VideoRenderer, CompressedVideosKeepTheirFramesTimesAndSound) {
  const std::string clip = Clip();
  const test::DecodedVideo in = ReadVideo(clip);
  // AVI has no presentation times of its own: its first frame comes out at 0
  // whatever the input's time, so only the others keep theirs.
  const struct {
    const char* name;
    size_t firstTimed;
  } cases[] = {{"out.mp4", 0}, {"out.avi", 1}};
  for (const auto& c : cases) {
    // No --effect, so the default effect changes the pictures; only the number of frames, their
    // times and the sound are compared, not the pixels.
    const Outcome o = Run({clip, dir_ + c.name});
    ASSERT_EQ(0, o.status) << c.name << ": " << o.err;
    const test::DecodedVideo rendered = ReadVideo(dir_ + c.name);
    ASSERT_EQ(in.frames.size(), rendered.frames.size()) << c.name;
    for (size_t i = c.firstTimed; i < in.frames.size(); ++i) {
      // Containers count time in units of their own, so a time carried over may be rounded; 1 ms
      // is allowed for that, against 100 ms between frames.
      EXPECT_NEAR(in.ms[i], rendered.ms[i], 1) << c.name << " frame " << i;
    }
    // Byte for byte the same, which holds only because the sound's packets are copied and not
    // encoded again.
    EXPECT_EQ(in.packets, rendered.packets) << c.name;
  }
}

// A clip as a phone held upright makes it: landscape frames tagged BT.709 and
// turned a quarter clockwise by the track. Rendered, it is upright, in the
// colours ffmpeg's own decode gives it, and carries no turn of its own.
TEST_F(VideoRenderer, APhonesPortraitClipComesOutUprightInItsOwnColours) {
  const std::string stored = dir_ + "stored.mp4";
  // Blurred as a camera's picture is: sharper colour edges lose more to chroma subsampled twice.
  ASSERT_TRUE(test::Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=10,gblur=sigma=3 -frames:v 5 -c:v libx264 "
                           "-pix_fmt yuv420p "
                           "-colorspace bt709 -color_primaries bt709 -color_trc bt709 " + test::ShellQuoted(stored)));
  // The matrix takes a stored pixel (p, q) to (-q, p), before any shift into view: (10, 4) lands
  // on (-4, 10). The top row, q = 0, thus ends up at the right edge, which is a quarter turn
  // clockwise.
  const std::string phone = test::TurnedMp4(stored, dir_ + "phone.mp4", 0, 1, -1, 0);
  // ffmpeg's decode of the stored frames, turned after its conversion as the reader turns them.
  std::vector<cv::Mat> upright = test::FfmpegFrames(stored, cv::Size(96, 64), "-sws_flags bilinear+accurate_rnd");
  ASSERT_EQ(5u, upright.size());
  for (cv::Mat& frame : upright) cv::rotate(frame, frame, cv::ROTATE_90_CLOCKWISE);

  ASSERT_EQ(0, Run({"--lossless", "--effect", "none", phone, dir_ + "exact.mkv"}).status);
  const test::DecodedVideo exact = ReadVideo(dir_ + "exact.mkv");
  ASSERT_EQ(upright.size(), exact.frames.size());
  for (size_t i = 0; i < upright.size(); ++i) EXPECT_TRUE(SamePixels(upright[i], exact.frames[i])) << i;

  const Outcome o = Run({"--effect", "none", phone, dir_ + "out.mp4"});
  ASSERT_EQ(0, o.status) << o.err;
  // What a player shows of the output, against what it shows of the input.
  const std::vector<cv::Mat> shown = test::FfmpegFrames(dir_ + "out.mp4", cv::Size(64, 96));
  // This file still carries its turn, which ffmpeg applies by itself, so both lists come as
  // upright frames of 64 x 96 although one is stored as 96 x 64.
  const std::vector<cv::Mat> original = test::FfmpegFrames(phone, cv::Size(64, 96));
  ASSERT_EQ(original.size(), shown.size());
  // About 35 dB, and within 1.5 on the mean (each of swscale's conversions to
  // BGR leaves it about 1 lower); BT.601's coefficients give 28 dB and 3.8 off.
  for (size_t i = 0; i < shown.size(); ++i) {
    // Both limits lie between the figures above: 35 dB passes 32 and 28 dB does not; an offset of
    // 1.5 stays within 2 and 3.8 does not. Changing either limit means keeping it between the two.
    EXPECT_GT(cv::PSNR(original[i], shown[i]), 32) << i;
    const cv::Scalar off = cv::mean(original[i]) - cv::mean(shown[i]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(0, off[k], 2) << "frame " << i << " channel " << k;
  }
}

// Files that lie, made here: each gives one line, and either no output or one that plays whole.
TEST_F(VideoRenderer, HostileVideosGiveOneLineAndNoOutputOrAPlayableOne) {
  // The arguments follow the test picture's input, so they may add further inputs before the
  // output options. Ten frames a second for two seconds make the 20 frames the table below
  // expects.
  auto ffmpeg = [&](const std::string& args, const std::string& name) {
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=64x48:r=10:d=2 " + args + " " +
                                test::ShellQuoted(dir_ + name);
    EXPECT_EQ(0, std::system(command.c_str())) << command;
    return dir_ + name;
  };
  // Replaces the first occurrence only, so the bytes searched for must be distinctive enough not
  // to turn up earlier. The replacement has to be of the same length: otherwise the sizes and
  // offsets stored in the container would no longer fit, and the file would be broken in more than
  // the one place meant.
  auto patched = [&](const std::string& from, const std::string& name, const std::string& was,
                     const std::string& is) {
    std::string bytes = test::FileBytes(from);
    const size_t at = bytes.find(was);
    EXPECT_NE(std::string::npos, at) << name;
    if (at != std::string::npos) bytes.replace(at, was.size(), is);
    test::WriteBytes(dir_ + name, bytes);
    return dir_ + name;
  };
  const std::string webm = ffmpeg("-c:v libvpx-vp9 -cpu-used 8", "whole.webm");
  // The headers promise a video stream, but the file ends before its first frame.
  test::WriteBytes(dir_ + "cut.webm", test::MatroskaHeaders(webm));
  const std::string sound = ffmpeg("-f lavfi -i sine=d=2 -c:v libx264 -c:a aac", "sound.mkv");
  const std::string flac = ffmpeg("-f lavfi -i sine=d=2 -c:v libx264 -c:a flac", "flac.mkv");
  // 256 is the point of this size: it needs two bytes, 01 00, which leaves room for 15000, 3A 98.
  // A side below 256 fits into one byte and could not be patched that way.
  ASSERT_TRUE(test::WriteClip(dir_ + "small.mkv", 256, 256, 3, VideoCodec::kFfv1));
  // With +faststart the index stands before the media data, so wiping everything from the media
  // data to the end leaves the description of the streams and frames whole.
  std::string zeroed = test::FileBytes(ffmpeg("-c:v libx264 -movflags +faststart", "whole.mp4"));
  const size_t media = zeroed.find("mdat");
  ASSERT_NE(std::string::npos, media);
  // Keeps the four letters of the tag itself. The index still points at every frame, but each now
  // consists of zeros.
  std::fill(zeroed.begin() + media + 4, zeroed.end(), '\0');
  test::WriteBytes(dir_ + "zeroed.mp4", zeroed);
  test::WriteBytes(dir_ + "cutflac.mkv", test::MatroskaHeaders(flac));
  // Sound whose parameters lie, and a second video stream with none: each is left out.
  const std::string stereo = "-f lavfi -i sine=d=2:sample_rate=48000 -ac 2 -c:v libx264 -c:a aac";
  auto rate = [](double hz) {
    std::string bytes = "\xB5\x88";  // Matroska's SamplingFrequency, an eight-byte float
    uint64_t bits = 0;
    std::memcpy(&bits, &hz, sizeof bits);
    // Highest byte first, as Matroska stores numbers. 48000 becomes 40 E7 70 and five zero bytes;
    // adding them one at a time keeps the zeros, at which a plain C string would end.
    for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>(bits >> shift);
    return bytes;
  };
  // The table below picks these by index, so their order matters. Patterns holding zero bytes are
  // given with their length, since a bare literal would be cut at the first zero. The PCM channel
  // count is stored low byte first: 01 FF is 0xFF01, or 65,281.
  const std::string lying[] = {
      // Opus without the header Matroska's CodecPrivate carries.
      patched(ffmpeg("-f lavfi -i sine=d=2 -c:v libvpx-vp9 -cpu-used 8 -c:a libopus", "opus.webm"), "noheader.webm",
              "\x63\xA2", "\x6F\xA2"),
      // 16-bit PCM in one channel that claims 65,281.
      patched(ffmpeg("-f lavfi -i sine=d=2 -c:v mjpeg -c:a pcm_s16le", "pcm.avi"), "channels.avi",
              {"strf\x10\0\0\0\x01\0\x01\0", 12}, {"strf\x10\0\0\0\x01\0\x01\xFF", 12}),
      // AAC at 48 kHz in stereo whose configuration names sampling rate index 14.
      patched(ffmpeg(stereo, "aac.mp4"), "rate14.mp4", "\x05\x80\x80\x80\x05\x11\x90",
              "\x05\x80\x80\x80\x05\x17\x10"),
      patched(ffmpeg(stereo, "aac.mkv"), "fast.mkv", rate(48000), rate(11e6)),
      // The second track renumbered: its block, alone in its cluster, belongs to no track, and its pixel format
      // is never found.
      patched(ffmpeg("-f lavfi -i testsrc=s=32x32:r=10:d=0.1 -map 0 -map 1 -c:v libvpx-vp9 -cpu-used 8 "
                     "-cluster_time_limit 10",
                     "two.webm"),
              "noparams.webm", "\xD7\x81\x02", "\xD7\x81\x03"),
  };
  // Status 1 goes with 0 frames and no output, status 0 with an output that must decode to the
  // number given. The limit of 3071 is one less than 64 x 48, which is 3072.
  const struct {
    std::string input;
    std::vector<std::string> options;
    const char* output;
    int status;
    std::string line;  // a part of the one line
    size_t frames;     // in the output; 0 for none
  } cases[] = {
      {dir_ + "cut.webm", {}, "cut.mkv", 1, "no frame of its video can be decoded", 0},
      {patched(sound, "unknown.mkv", "A_AAC", "A_XYZ"), {}, "unknown.mp4", 0,
       "leaving out stream 1 of '" + dir_ + "unknown.mkv': its codec is not known", 20},
      {flac, {}, "flac.mp4", 0, "flac cannot go into .mp4: Experimental feature", 20},
      // Matroska's frame width and height, 256 in two bytes, become 15000.
      {patched(patched(dir_ + "small.mkv", "wide.mkv", {"\xB0\x82\x01\x00", 4}, "\xB0\x82\x3A\x98"),
               "huge.mkv", {"\xBA\x82\x01\x00", 4}, "\xBA\x82\x3A\x98"),
       {}, "huge.mkv", 1, "claims 15000 x 15000 pixels but holds far too little data for them", 0},
      {dir_ + "zeroed.mp4", {}, "zeroed.mp4", 1, "cannot read '" + dir_ + "zeroed.mp4'", 0},
      {webm, {"--max-pixels", "3071"}, "limit.mkv", 1, "claims 64 x 48 pixels, over the limit of 3071", 0},
      // A stream left out, then no frame: the refusal is the one line.
      {dir_ + "cutflac.mkv", {}, "cutflac.mp4", 1, "no frame of its video can be decoded", 0},
      {lying[0], {}, "noheader.mp4", 0, "opus cannot go into .mp4: Invalid data found", 20},
      {lying[1], {}, "channels.mkv", 0, "pcm_s16le cannot be copied: 65281 channels", 20},
      {lying[2], {}, "rate14.mp4", 0, "aac cannot be copied: its decoder refuses its parameters", 20},
      {lying[2], {}, "rate14.mkv", 0, "aac cannot be copied: its decoder refuses its parameters", 20},
      {lying[3], {}, "fast.mkv", 0, "aac cannot be copied: a sampling rate of 11000000 Hz", 20},
      {lying[4], {}, "noparams.mp4", 0,
       "leaving out stream 1 of '" + dir_ + "noparams.webm': vp9 cannot be copied: no pixel format", 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::vector<std::string> args = c.options;
    // The prefix keeps outputs apart from inputs: zeroed.mp4 and huge.mkv, for example, are names
    // of both.
    args.insert(args.end(), {"--effect", "none", c.input, dir_ + "out-" + c.output});
    const Outcome o = Run(args);
    EXPECT_EQ(c.status, o.status);
#ifdef PLIX_SANITIZE
    const std::string err = OwnLines(o.err);
#else
    const std::string& err = o.err;
#endif
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
    EXPECT_NE(std::string::npos, err.find(c.line)) << err;
    if (c.frames == 0) {
      EXPECT_FALSE(Exists(dir_ + "out-" + c.output));
    } else {
      // ReadVideo also requires that the file decodes without error and that FFmpeg itself accepts
      // it, so the number of frames is not the only check.
      EXPECT_EQ(c.frames, ReadVideo(dir_ + "out-" + c.output).frames.size());
    }
  }
}

// What the renderer writes to standard error when that is a terminal.
std::string TerminalOutput(const std::vector<std::string>& args, int* status) {
  // The arguments are copied because execv wants pointers to characters it could change, ended by
  // a null pointer; the strings have to outlive the array built from them.
  std::vector<std::string> argv = {PLIX_RENDER};
  argv.insert(argv.end(), args.begin(), args.end());
  int terminal = -1;
  // The child's input, output and error all become the new terminal, so the text returned holds
  // standard output as well.
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(&a[0]);
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    // Reached only when execv fails. _exit leaves out the exit handlers and buffers the child
    // inherited from the test process, which could otherwise print text twice or remove the
    // scratch folder while the tests still use it.
    _exit(127);
  }
  std::string text;
  char buffer[4096];
  // The terminal reports an error once the renderer has ended and closed it.
  const UniqueFd owned(terminal);
  // Reads to the end before waiting for the child: a terminal holds only so much unread text, and
  // a renderer stuck on writing more would never end.
  for (ssize_t n; (n = read(owned.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  int raw = 0;
  // Collects the finished child, which would otherwise remain as a zombie, and gets the status
  // reported to the caller.
  waitpid(child, &raw, 0);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return text;
}

TEST_F(Renderer, ProgressOnlyOnATerminalAndNotWhenQuiet) {
  const std::string in = dir_ + "in/";
  std::filesystem::create_directories(in);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(cv::imwrite(in + std::to_string(i) + ".png", test::StructuredPicture(20, 20, i)));
  int status = -1;
  const std::string shown = TerminalOutput({in, dir_ + "out1"}, &status);
  EXPECT_EQ(0, status);
  // The carriage return is part of the check: each count is written over the one before it, and
  // the last must have reached all three files.
  EXPECT_NE(std::string::npos, shown.find("\r3/3 files")) << shown;
  // The line is finished at the end, so that whatever the terminal shows next starts on a line of
  // its own. A terminal puts a carriage return before the newline, but the newline stays last.
  EXPECT_EQ('\n', shown.empty() ? 0 : shown.back()) << shown;
  EXPECT_EQ("", TerminalOutput({"--quiet", in, dir_ + "out2"}, &status));
  EXPECT_EQ(0, status);
  // Run sends standard error to a file, so progress must stay away here even without --quiet.
  const Outcome toFile = Run({in, dir_ + "out3"});
  EXPECT_EQ(0, toFile.status);
  EXPECT_EQ("", toFile.err);
}

}  // namespace
}  // namespace plix
