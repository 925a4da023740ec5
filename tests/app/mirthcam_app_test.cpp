// The mirror program: its command line, the display it needs, the whole
// program writing to a v4l2loopback device stood in for by tests/support/fake_loopback,
// and the whole program with a camera of a private session that crashes or stalls.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QByteArray>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "app/mirthcam_app.hpp"
#include "effects/catalogue.hpp"
#include "live/virtual_camera.hpp"
#include "tests/reference/reference.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/video_support.hpp"
#include "tests/support/window_support.hpp"

namespace plix {
namespace {

using test::FileBytes;
using test::InSession;
using test::kPictureWaitMs;
using test::kWaitMs;
using test::TestCamera;

TEST(CommandLine, Parses) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    bool help;
    std::string source;
    bool mirror;
  };
  const Case cases[] = {
      {{}, true, false, "", false},
      {{"--source", "1"}, true, false, "1", false},
      {{"--source", "照片/a b.png"}, true, false, "照片/a b.png", false},
      {{"--mirror", "--source", "2"}, true, false, "2", true},
      {{"--help"}, true, true, "", false},
      {{"-h"}, true, true, "", false},
      {{"--source"}, false, false, "", false},
      {{"--camera", "0"}, false, false, "", false},
      {{"picture.png"}, false, false, "", false},
      {{"--so\nurce", "1"}, false, false, "", false},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    const std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(c.ok, ParseCommandLine(c.args, &line, &error)) << shown;
    EXPECT_EQ(c.ok, error.empty()) << shown;
    EXPECT_EQ(std::string::npos, error.find('\n')) << "the error is one line";
    EXPECT_EQ(c.help, line.help) << shown;
    EXPECT_EQ(c.source, line.source) << shown;
    EXPECT_EQ(c.mirror, line.mirror) << shown;
  }
  CommandLine line;
  std::string error;
  EXPECT_TRUE(ParseCommandLine({"--version"}, &line, &error));
  EXPECT_TRUE(line.version);
}

TEST(CommandLine, NoDisplayIsSaidInOneLine) {
  struct Case {
    const char* platform;  // QT_QPA_PLATFORM; null: unset
    const char* display;   // DISPLAY; null: unset
    const char* said;      // in the problem; null: no problem
  };
  const Case cases[] = {
      {"offscreen", nullptr, nullptr},
      {nullptr, nullptr, "DISPLAY is not set"},
      {"xcb", ":4321", "DISPLAY=':4321'"},
      {"xcb:nograb", ":4321", "DISPLAY=':4321'"},
      {"wayland", nullptr, "WAYLAND_DISPLAY"},
  };
  const QByteArray saved[] = {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform ? c.platform : "(unset)");
    c.platform ? qputenv("QT_QPA_PLATFORM", c.platform) : qunsetenv("QT_QPA_PLATFORM");
    c.display ? qputenv("DISPLAY", c.display) : qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    const std::string problem = DisplayProblem();
    if (!c.said) {
      EXPECT_EQ("", problem);
      continue;
    }
    EXPECT_EQ(0u, problem.rfind("no display found: ", 0)) << problem;
    EXPECT_NE(std::string::npos, problem.find(c.said)) << problem;
    EXPECT_EQ(std::string::npos, problem.find('\n'));
  }
  const char* names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
  for (int i = 0; i < 3; ++i) saved[i].isNull() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);
}

TEST(CommandLine, SaveDirTakesAFolder) {
  CommandLine line;
  std::string error;
  EXPECT_TRUE(ParseCommandLine({"--save-dir", "照片/a b"}, &line, &error)) << error;
  EXPECT_EQ("照片/a b", line.saveDir);
  EXPECT_FALSE(ParseCommandLine({"--save-dir"}, &line, &error));
  EXPECT_EQ("--save-dir needs a value", error);
}

TEST(CommandLine, VersionIsAskedFor) {
  CommandLine line;
  std::string error;
  EXPECT_TRUE(ParseCommandLine({"--version"}, &line, &error)) << error;
  EXPECT_TRUE(line.version);
}

TEST(VirtualCameraCommandLine, TheDeviceIsOptional) {
  struct Case {
    std::vector<std::string> args;
    bool on;
    std::string device;
  };
  const Case cases[] = {
      {{}, false, ""},
      {{"--virtual-camera"}, true, ""},
      {{"--virtual-camera=/dev/video9"}, true, "/dev/video9"},
      {{"--virtual-camera=loopback", "--mirror"}, true, kFirstLoopbackDevice},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(c.args, &line, &error)) << error;
    EXPECT_EQ(c.on, line.virtualCamera);
    EXPECT_EQ(c.device, line.virtualCameraDevice);
  }
  CommandLine line;
  std::string error;
  EXPECT_FALSE(ParseCommandLine({"--virtual-camera", "/dev/video9"}, &line, &error)) << "DEVICE goes after '='";
}

TEST(VirtualCameraCommandLine, AFailureIsOneLineOnStandardErrorWithoutVerbose) {
  struct Case {
    const char* option;
    const char* reason;
  };
  const Case cases[] = {
      {"--virtual-camera", "cannot connect to PipeWire: "},
      {"--virtual-camera=/dev/plix-no-such-device", "/dev/plix-no-such-device: No such file or directory"},
  };
  for (const Case& c : cases) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PIPEWIRE_REMOTE", "plix-no-such-daemon");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(test::ScratchPath("config")));
    QProcess mirror;
    mirror.setProcessEnvironment(environment);
    mirror.start(PLIX_MIRROR, {"--source", QString::fromStdString(test::DataPath("astronaut.png")), c.option});
    ASSERT_TRUE(mirror.waitForStarted()) << c.option;
    QByteArray said;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          said += mirror.readAllStandardError();
          return said.contains('\n');
        },
        kWaitMs))
        << c.option;
    mirror.terminate();
    ASSERT_TRUE(mirror.waitForFinished(kWaitMs)) << c.option;
    said += mirror.readAllStandardError();
    EXPECT_EQ(1, said.count('\n')) << c.option << ": " << said.toStdString();
    EXPECT_TRUE(said.startsWith(QByteArray("plix-mirror: virtual camera off: ") + c.reason))
        << c.option << ": " << said.toStdString();
  }
}

// The query the page sent with a frame, as name and value.
std::map<std::string, std::string> QueryOf(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream file(path);
  for (std::string pair; std::getline(file, pair, '&');) {
    const size_t equals = pair.find('=');
    if (equals != std::string::npos) values[pair.substr(0, equals)] = pair.substr(equals + 1);
  }
  return values;
}

TEST(BrowserCamera, ChromiumListsTheMirrorAndDrawsTheRenderersPictureInItsColours) {
  if (!InSession()) GTEST_SKIP() << "needs a PipeWire session: run under scripts/test-camera";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(test::ScratchPath("config")));
  QProcess mirror;
  mirror.setProcessEnvironment(environment);
  mirror.start(PLIX_MIRROR, {"--source", QString::fromStdString(test::DataPath("astronaut.png")), "--virtual-camera"});
  ASSERT_TRUE(mirror.waitForStarted());
  ASSERT_TRUE(QTest::qWaitFor([] { return test::NodeListed(kVirtualCameraName); }, kWaitMs))
      << mirror.readAllStandardError().toStdString();
  const std::string folder = test::ScratchPath("browser/");
  const int status = std::system((std::string(PLIX_TEST_BROWSER " ") + folder).c_str());
  mirror.terminate();
  ASSERT_TRUE(mirror.waitForFinished(kWaitMs));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no browser or no desktop portal here";
  ASSERT_EQ(0, status);

  std::ifstream devices(folder + "devices");
  std::vector<std::string> labels;
  for (std::string label; std::getline(devices, label);) labels.push_back(label);
  EXPECT_NE(labels.end(), std::find(labels.begin(), labels.end(), kVirtualCameraName)) << "listed";
  std::map<std::string, std::string> query = QueryOf(folder + "frame.query");
  EXPECT_EQ(std::to_string(kVirtualCameraRate), query["rate"]);
  const cv::Mat expected = test::TickResult(test::DataPicture("astronaut.png"), kDefaultEffect,
                                            test::TestCascade().get());
  ASSERT_EQ(std::to_string(expected.cols), query["width"]);
  ASSERT_EQ(std::to_string(expected.rows), query["height"]);
  std::string rgba = FileBytes(folder + "frame");
  ASSERT_EQ(expected.total() * 4, rgba.size());
  cv::Mat got;
  cv::cvtColor(cv::Mat(expected.size(), CV_8UC4, rgba.data()), got, cv::COLOR_RGBA2BGR);

  // Through the browser's own YUV and back: close, never exact.
  const double psnr = cv::PSNR(expected, got);
  cv::Mat difference;
  cv::subtract(got, expected, difference, cv::noArray(), CV_16SC3);
  const cv::Scalar mean = cv::mean(difference);
  cv::Mat swapped;
  cv::cvtColor(expected, swapped, cv::COLOR_BGR2RGB);
  const double swappedPsnr = cv::PSNR(swapped, got);
  std::printf("Chromium's frame against the renderer's picture: PSNR %.2f dB (%.2f dB with red and blue "
              "swapped), mean difference B %+.2f G %+.2f R %+.2f\n",
              psnr, swappedPsnr, mean[0], mean[1], mean[2]);
  EXPECT_GE(psnr, 30.0);
  EXPECT_LT(swappedPsnr, psnr - 6.0) << "red and blue are as near swapped as not";
  for (int c = 0; c < 3; ++c) EXPECT_LT(std::abs(mean[c]), 3.0) << "channel " << c;
}

TEST(LoopbackStandIn, TheMirrorSetsAFormatAndWritesWholeFramesUntilTerminated) {
  const std::string log = test::ScratchPath("loopback.log");
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LD_PRELOAD", PLIX_FAKE_LOOPBACK_LIBRARY);
  environment.insert("PLIX_FAKE_LOOPBACK", "/dev/video42");
  environment.insert("PLIX_FAKE_LOOPBACK_LOG", QString::fromStdString(log));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  // What the mirror remembers goes to the test's folder, never the user's settings.
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(test::ScratchPath("config")));
  QProcess mirror;
  mirror.setProcessEnvironment(environment);
  mirror.start(PLIX_MIRROR, {"--source", QString::fromStdString(test::DataPath("astronaut.png")),
                             "--virtual-camera=/dev/video42", "--save-dir", QString::fromStdString(test::ScratchPath())});
  ASSERT_TRUE(mirror.waitForStarted());
  constexpr size_t kFrameBytes = 512 * 512 * 2;
  ASSERT_TRUE(QTest::qWaitFor([&] { return FileBytes(log + ".frames").size() >= 2 * kFrameBytes; }, 2 * kWaitMs))
      << mirror.readAllStandardError().toStdString();
  mirror.terminate();
  ASSERT_TRUE(mirror.waitForFinished(kWaitMs));
  EXPECT_EQ(143, mirror.exitCode()) << "the status of SIGTERM, after a clean end";

  std::ifstream lines(log);
  std::vector<std::string> calls;
  for (std::string line; std::getline(lines, line);) {
    if (calls.empty() || line != calls.back() || line.rfind("write", 0) != 0) calls.push_back(line);
  }
  EXPECT_EQ(std::vector<std::string>({"open", "s_fmt YUYV 512x512 1024 524288", "streamon output", "s_parm 1/30",
                                      "write 524288", "close"}),
            calls);
  const std::string frames = FileBytes(log + ".frames");
  ASSERT_EQ(0u, frames.size() % kFrameBytes);
  const std::vector<uchar> last(frames.end() - kFrameBytes, frames.end());
  const cv::Mat shown = test::TickResult(test::DataPicture("astronaut.png"), kDefaultEffect, test::TestCascade().get());
  EXPECT_TRUE(last == reference::Yuyv(shown)) << "the frame the mirror shows, in YUYV";
}


// The real mirror on a screen of its own (Xvfb), where keys reach its window
// as a user's do; both end with the test.
class MirrorOnScreen {
 public:
  explicit MirrorOnScreen(const QStringList& args) {
    screen_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
    EXPECT_TRUE(screen_.waitForStarted()) << "Xvfb is missing; scripts/setup installs it";
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen_.canReadLine(); }, kWaitMs)) << "Xvfb gave no display";
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert("DISPLAY", ":" + QString::fromUtf8(screen_.readLine()).trimmed());
    environment_.remove("QT_QPA_PLATFORM");
    // What the mirror remembers goes to the test's folder, never the user's settings.
    environment_.insert("XDG_CONFIG_HOME", QString::fromStdString(test::ScratchPath("config")));
    mirror.setProcessEnvironment(environment_);
    mirror.start(PLIX_MIRROR, args);
    EXPECT_TRUE(mirror.waitForStarted());
  }
  ~MirrorOnScreen() {
    mirror.kill();
    mirror.waitForFinished();
    screen_.terminate();
    screen_.waitForFinished();
  }

  // Presses keys (as xdotool names them: "ctrl+s") in the mirror's window, once it shows.
  bool Press(const char* keys) {
    QProcess tool;
    tool.setProcessEnvironment(environment_);
    tool.start("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^plix mirror$", "windowfocus", "--sync",
                           "key", "--clearmodifiers", keys});
    return tool.waitForFinished(kWaitMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
  }

  QProcess mirror;

 private:
  QProcess screen_;
  QProcessEnvironment environment_;
};

// The pictures in folder, by name.
std::set<std::string> Pictures(const std::string& folder) {
  std::set<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".png") found.insert(entry.path().string());
  }
  return found;
}

// Ctrl+S in the mirror, and the picture it saves within ms; empty for none.
cv::Mat SavedWithin(MirrorOnScreen& screen, const std::string& folder, int ms) {
  const std::set<std::string> before = Pictures(folder);
  if (!screen.Press("ctrl+s")) return cv::Mat();
  std::string saved;
  const bool appeared = QTest::qWaitFor(
      [&] {
        for (const std::string& path : Pictures(folder)) {
          if (!before.count(path)) saved = path;
        }
        return !saved.empty();
      },
      ms);
  if (!appeared) return cv::Mat();
  // A file appears as it is written: read once it is whole.
  QTest::qWait(200);
  return cv::imread(saved);
}

enum class Trouble { kReplugStorm, kStall };

// The mirror meets a camera that crashes or stalls: its producer is sent signals.
// It stays up, Ctrl+S saves the last picture shown within 3 s, and SIGTERM ends
// it within 5 s with the shell's status, its recording whole.
void OutlivesTheCamera(Trouble trouble) {
  const cv::Mat shown = test::TickResult(test::DataPicture("astronaut.png"), kDefaultEffect, test::TestCascade().get());
  const std::string folder = test::ScratchPath(trouble == Trouble::kStall ? "stall" : "storm");
  // A producer of its own: one serves nothing to a reader that comes soon after another.
  ASSERT_EQ(0, TestCamera("signal KILL"));
  ASSERT_EQ(0, TestCamera("replug"));
  MirrorOnScreen screen({"--source", "/dev/video0", "--save-dir", QString::fromStdString(folder)});
  // Saved once the camera plays: before, Ctrl+S only says there is no picture.
  cv::Mat saved;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !(saved = SavedWithin(screen, folder, 500)).empty(); }, kPictureWaitMs))
      << screen.mirror.readAllStandardError().toStdString();
  EXPECT_TRUE(test::SamePixels(shown, saved));
  ASSERT_TRUE(screen.Press("ctrl+r"));
  if (trouble == Trouble::kReplugStorm) {
    // Killed and started again once a second, ten times.
    for (int i = 0; i < 10 && screen.mirror.state() == QProcess::Running; ++i) {
      ASSERT_EQ(0, TestCamera("signal KILL"));
      ASSERT_EQ(0, TestCamera("replug"));
      QTest::qWait(1000);
    }
  } else {
    ASSERT_EQ(0, TestCamera("signal STOP"));
    // Long enough for the mirror to find the camera lost and open it again.
    QTest::qWait(2500);
  }
  ASSERT_EQ(QProcess::Running, screen.mirror.state()) << "ended with signal " << screen.mirror.exitCode();
  saved = SavedWithin(screen, folder, 3000);
  EXPECT_TRUE(!saved.empty() && test::SamePixels(shown, saved)) << "Ctrl+S saves the last picture shown";
  screen.mirror.terminate();
  EXPECT_TRUE(screen.mirror.waitForFinished(kWaitMs)) << "SIGTERM ends the mirror";
  if (trouble == Trouble::kStall) TestCamera("signal CONT");
  EXPECT_EQ(QProcess::NormalExit, screen.mirror.exitStatus());
  EXPECT_EQ(143, screen.mirror.exitCode());
  std::string recording;
  for (const QString& line : QString::fromUtf8(screen.mirror.readAllStandardOutput()).split('\n')) {
    if (line.endsWith(".mp4")) recording = line.toStdString();
  }
  ASSERT_FALSE(recording.empty()) << "the recording is announced once it is complete";
  EXPECT_FALSE(test::DecodeVideo(recording).ms.empty());
}

// A process's peak resident memory in bytes, and the processor time it has
// used in clock ticks; both 0 once it is gone.
std::pair<int64_t, int64_t> PeakAndTicks(qint64 pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  int64_t peak = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) peak = std::stoll(line.substr(6)) * 1024;
  }
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::vector<std::string> field{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
  // utime and stime, the 12th and 13th fields after the name.
  const int64_t ticks = field.size() > 12 ? std::stoll(field[11]) + std::stoll(field[12]) : 0;
  return {peak, ticks};
}

TEST(HugeVideo, TheMirrorShowsAnFfv1VideoOf8192SquaredWithinThreeFramesAnd200MB) {
#ifdef PLIX_SANITIZE
  GTEST_SKIP() << "the sanitizers' own memory is beyond any budget";
#endif
  // Files of about 17 KB a frame: the whole picture is 8192 x 8192 grey, in
  // planes of YUV or in four bytes a pixel, which the decoder keeps as they
  // are. The decoder holds two pictures while a video plays: four bytes a
  // pixel are played within the budget as a single picture only.
  struct Case {
    const char* format;
    const char* seconds;  // at 10 frames a second
  };
  for (const Case& c : {Case{"yuv420p", "0.1"}, Case{"bgr0", "0.1"}, Case{"yuv420p", "1"}}) {
    SCOPED_TRACE(std::string(c.format) + " for " + c.seconds + " s");
    const std::string video = test::ScratchPath(std::string("huge-") + c.format + "-" + c.seconds + ".mkv");
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:s=8192x8192:r=10:d=" +
                             std::string(c.seconds) + " -c:v ffv1 -pix_fmt " + c.format + " '" + video + "'";
    ASSERT_EQ(0, std::system(make.c_str()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(test::ScratchPath("huge-config")));
    QProcess mirror;
    mirror.setProcessEnvironment(environment);
    mirror.start(PLIX_MIRROR, {"--source", QString::fromStdString(video), "--save-dir",
                               QString::fromStdString(test::ScratchPath("huge-saved")), "--verbose"});
    ASSERT_TRUE(mirror.waitForStarted());
    // Shown once the process has had nothing to do for three seconds: an ended
    // video is made once, then held.
    int64_t peak = 0, ticks = -1;
    for (int idle = 0, polls = 0; idle < 12 && polls < 480; ++polls) {
      QTest::qWait(250);
      const auto [now, used] = PeakAndTicks(mirror.processId());
      idle = used == ticks ? idle + 1 : 0;
      ticks = used;
      peak = std::max(peak, now);
    }
    mirror.terminate();
    ASSERT_TRUE(mirror.waitForFinished(kWaitMs));
    const std::string said = mirror.readAllStandardError().toStdString();
    EXPECT_NE(std::string::npos, said.find(" frames shown in ")) << said;
    EXPECT_EQ(std::string::npos, said.find("plix-mirror: 0 frames shown")) << said;
    const int64_t frame = int64_t{8192} * 8192 * 3;
    EXPECT_LE(peak, 3 * frame + (int64_t{200} << 20)) << "peak " << (peak >> 20) << " MB";
  }
}

TEST(CameraTrouble, TheMirrorOutlivesACameraThatCrashesOrStalls) {
  if (!InSession() || !std::filesystem::is_character_file("/dev/video0")) {
    GTEST_SKIP() << "needs the camera device of scripts/test-camera --play astronaut.png --devices";
  }
  for (const Trouble trouble : {Trouble::kReplugStorm, Trouble::kStall}) {
    SCOPED_TRACE(trouble == Trouble::kStall ? "stall" : "replug storm");
    OutlivesTheCamera(trouble);
  }
}

}  // namespace
}  // namespace plix
