// Snapshots and recordings from the mirror window, headless: keys and menu
// entries, the files they make, where they go, and how a recording ends.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "app/mirthcam_app.hpp"
#include "app/quit_signals.hpp"
#include "effects/catalogue.hpp"
#include "live/sources.hpp"
#include "tests/still_picture_support.hpp"
#include "tests/test_support.hpp"
#include "tests/video_support.hpp"
#include "ui/keeper.hpp"
#include "ui/mirror_dialog.hpp"

namespace plix {
namespace {

using std::chrono::milliseconds;
using test::ColourFrame;
using test::FakeStillPictureUi;
using test::SameColour;
using test::SamePixels;

// Delivers ColourFrame 0, 1, 2, … one per tick.
class ColourSource : public FrameSource {
 public:
  bool Next(cv::Mat& frame) override {
    // Tick n, counted from 0, gives ColourFrame(64, 48, n), which lets a test name the frame it
    // expects from the tick's number.
    frame = ColourFrame(64, 48, next_++);
    return true;
  }

 private:
  int next_ = 0;
};

// The files in folder, by name.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  // A folder that was never made counts as empty; directory_iterator would throw on it.
  if (!std::filesystem::is_directory(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory order is unspecified, and the tests index into this list.
  std::sort(names.begin(), names.end());
  return names;
}

// A mirror window with a fake message box, saving into a fresh scratch folder, on a fake clock.
struct Mirror {
  explicit Mirror(std::unique_ptr<FrameSource> source, std::unique_ptr<Cascade> cascade = nullptr)
      : folder(test::ScratchPath("saved-" + std::to_string(++made))),
        dialog(test::Playing(std::move(source)), std::move(cascade), &ui) {
    keeper().SetSaveDir(folder);
    keeper().SetClock([this] { return now; });
  }
  Keeper& keeper() { return dialog.keeper(); }
  // Shown and active, for the shortcuts; the ticks come only from the test.
  void Show() {
    dialog.findChild<QTimer*>("ID_FRAME_TIMER")->stop();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }
  // A tick at ms into the recording, counted from when the mirror was made.
  void TickAt(int ms) {
    now = start + milliseconds(ms);
    dialog.OnTimer();
  }
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    QTest::keyClick(dialog.GetDlgItem(IDC_CONVEX), key, modifiers);
  }
  // Runs the event loop until condition holds; false if it never does.
  static bool Await(const std::function<bool()>& condition) {
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
  }

  static inline int made = 0;
  const std::string folder;
  FakeStillPictureUi ui;
  CMirthcamDlg dialog;
  const std::chrono::steady_clock::time_point start{std::chrono::hours(1)};
  std::chrono::steady_clock::time_point now = start;
};

// Four digits and five two-digit groups, then optionally a dash and a number that keeps a second
// file of the same second apart.
const QRegularExpression kPictureName(QStringLiteral("^plix-mirror-\\d{4}(-\\d\\d){5}(-\\d+)?\\.png$"));

TEST(Keeper, CtrlSAndTheMenuEntrySaveThePresentedFrameAsPng) {
  const cv::Mat picture = test::DataPicture("astronaut.png");
  auto cascade = test::TestCascade();
  Mirror mirror(std::make_unique<StillSource>(picture), test::TestCascade());
  mirror.Show();
  mirror.dialog.OnTimer();
  mirror.Press(Qt::Key_S);
  mirror.keeper().saveAction()->trigger();
  const std::vector<std::string> files = Files(mirror.folder);
  ASSERT_EQ(2u, files.size());
  EXPECT_NE(files[0], files[1]);
  for (const std::string& name : files) {
    EXPECT_TRUE(kPictureName.match(QString::fromStdString(name)).hasMatch()) << name;
    const cv::Mat saved = cv::imread(mirror.folder + "/" + name, cv::IMREAD_UNCHANGED);
    EXPECT_TRUE(SamePixels(test::TickResult(picture, kDefaultEffect, cascade.get()), saved)) << name;
  }
  EXPECT_TRUE(mirror.keeper().note().startsWith("Saved plix-mirror-")) << mirror.keeper().note().toStdString();
  EXPECT_TRUE(mirror.ui.messages.empty());
}

TEST(Keeper, AFolderThatCannotBeWrittenGivesAMessageAndNoFile) {
  const std::string plainFile = test::ScratchPath("not-a-folder");
  std::ofstream(plainFile) << "x";
  Mirror mirror(std::make_unique<ColourSource>());
  // A path below a plain file cannot be created by any user, root included, whereas missing write
  // permission would not stop root.
  mirror.keeper().SetSaveDir(plainFile + "/plix mirror");
  // Without a picture both calls would end at the note about having none and never reach the
  // folder.
  mirror.dialog.OnTimer();
  mirror.keeper().SavePicture();
  mirror.keeper().ToggleRecording();
  EXPECT_FALSE(mirror.keeper().recording());
  ASSERT_EQ(2u, mirror.ui.messages.size());
  const std::string where = plainFile + "/plix mirror/plix-mirror-";
  // find returning 0 means the message starts with this text; the time in the file name follows
  // and is left unchecked.
  EXPECT_EQ(0u, mirror.ui.messages[0].find("Picture not saved: " + where)) << mirror.ui.messages[0];
  EXPECT_EQ(0u, mirror.ui.messages[1].find("Recording not started: " + where)) << mirror.ui.messages[1];
  for (const std::string& message : mirror.ui.messages) {
    EXPECT_NE(std::string::npos, message.find(": Not a directory")) << message;
  }
  std::ifstream left(plainFile);
  EXPECT_EQ("x", std::string(std::istreambuf_iterator<char>(left), {})) << "the file in the way is untouched";
}

TEST(Keeper, WithoutSaveDirFilesGoToTheDesktopsPicturesAndVideosFolders) {
  // The desktop's folders as its user-dirs.dirs names them.
  const std::string home = test::ScratchPath("home");
  std::filesystem::create_directories(home + "/config");
  // Bilder is not the English default name, so the pictures folder must really be read from this
  // file.
  std::ofstream(home + "/config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << home << "/Bilder\"\n"
                                                  << "XDG_VIDEOS_DIR=\"" << home << "/Videos\"\n";
  // A null result means the variable was unset, an empty one that it was set to nothing; the
  // restore below keeps the two apart.
  const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home + "/config"));
  {
    Mirror mirror(std::make_unique<ColourSource>());
    // Replaces the scratch folder that Mirror's constructor set.
    mirror.keeper().SetSaveDir("");
    mirror.dialog.OnTimer();
    mirror.keeper().SavePicture();
    mirror.keeper().ToggleRecording();
    // Ends the recording, so that its file is in place when the folders are counted.
    mirror.keeper().FinishOnClose();
    EXPECT_TRUE(mirror.ui.messages.empty());
  }
  if (previous.isNull()) {
    qunsetenv("XDG_CONFIG_HOME");
  } else {
    qputenv("XDG_CONFIG_HOME", previous);
  }
  EXPECT_EQ(1u, Files(home + "/Bilder/plix mirror").size());
  EXPECT_EQ(1u, Files(home + "/Videos/plix mirror").size());
}

// Records ticks at 0, 100 and 230 ms and ends the recording at 1000 ms the given way.
void RecordAndEnd(const std::function<void(Mirror&)>& end, bool noteExpected) {
  Mirror mirror(std::make_unique<ColourSource>());
  mirror.Show();
  QAction* record = mirror.keeper().recordAction();
  EXPECT_EQ("Start recording\tCtrl+R", record->text());
  mirror.TickAt(0);
  mirror.Press(Qt::Key_R);
  ASSERT_TRUE(mirror.keeper().recording());
  EXPECT_EQ("Stop recording\tCtrl+R", record->text());
  EXPECT_EQ("0:00", mirror.keeper().elapsedShown());
  mirror.TickAt(100);
  mirror.TickAt(230);
  mirror.now = mirror.start + milliseconds(1000);
  end(mirror);
  EXPECT_FALSE(mirror.keeper().recording());
  // The file is completed on the recorder's thread; the window learns of it a little later.
  ASSERT_TRUE(Mirror::Await([&] { return !mirror.keeper().finishing(); }));
  EXPECT_EQ("Start recording\tCtrl+R", record->text());
  EXPECT_EQ("", mirror.keeper().elapsedShown());
  EXPECT_TRUE(mirror.ui.messages.empty());

  const std::vector<std::string> files = Files(mirror.folder);
  ASSERT_EQ(1u, files.size());
  EXPECT_EQ(".mp4", std::filesystem::path(files[0]).extension());
  if (noteExpected) {
    EXPECT_EQ(QString::fromStdString("Recorded " + files[0]), mirror.keeper().note());
  }
  // Completed: the encoder's last frames and the repeated last frame are in the file.
  const test::DecodedVideo video = test::DecodeVideo(mirror.folder + "/" + files[0]);
  EXPECT_EQ("", video.error);
  EXPECT_EQ((std::vector<double>{0, 100, 230, 1000}), video.ms);
  const int colours[] = {0, 1, 2, 2};  // the frame on screen at the start, then one per tick
  ASSERT_EQ(4u, video.frames.size());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cv::Size(64, 48), video.frames[i].size());
    EXPECT_TRUE(SameColour(test::TickResult(ColourFrame(64, 48, colours[i]), kDefaultEffect), video.frames[i]))
        << i;
  }
}

TEST(Keeper, CtrlRRecordsThePresentedFramesWithTheirTimes) {
  RecordAndEnd([](Mirror& mirror) { mirror.Press(Qt::Key_R); }, true);
}

TEST(Keeper, ARecordingEndsCompleteWhenTheSourceChanges) {
  RecordAndEnd(
      [](Mirror& mirror) {
        mirror.dialog.CloseSource();
        mirror.keeper().SavePicture();
        EXPECT_EQ("No picture to save", mirror.keeper().note()) << "the old source's picture is gone";
      },
      true);
}

TEST(Keeper, ARecordingEndsCompleteWhenTheWindowCloses) {
  // Escape closes the dialog, so no modifier is held.
  RecordAndEnd([](Mirror& mirror) { mirror.Press(Qt::Key_Escape, Qt::NoModifier); }, false);
}

TEST(Keeper, ARecordingEndsCompleteOnSigterm) {
  RecordAndEnd(
      [](Mirror& mirror) {
        // Must live until the window has closed: the signal comes back as a call of this lambda
        // while Await runs the event loop.
        QuitSignals quit([&](int) { mirror.dialog.reject(); });
        raise(SIGTERM);
        EXPECT_TRUE(Mirror::Await([&] { return !mirror.dialog.isVisible(); }));
      },
      false);
}

// Every frame different and hard to compress, so that the file grows quickly.
class NoiseSource : public FrameSource {
 public:
  bool Next(cv::Mat& frame) override {
    // The seed starts at 1 and rises with each call, so no frame repeats the one before.
    frame = test::StructuredPicture(64, 48, ++seed_);
    return true;
  }

 private:
  unsigned seed_ = 0;
};

TEST(Keeper, AFileThatCannotGrowStopsTheRecordingWithAMessageAndStaysPlayable) {
  // A file-size limit fails writes as a full disk does, in this process only.
  // Room for a few seconds of noise, so the first second is surely complete.
  constexpr rlim_t kLimit = 160 * 1024;
  rlimit previous;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &previous));
  // A hard limit below kLimit rules out the soft limit needed here, so the test is skipped before
  // anything is changed.
  if (previous.rlim_max != RLIM_INFINITY && previous.rlim_max < kLimit) GTEST_SKIP() << "file size already limited";
  // By default SIGXFSZ kills the process at the limit. Ignored, it lets the write fail with EFBIG,
  // whose text is the "File too large" expected below.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = previous;
  // Only the soft limit is lowered; an ordinary user could not raise the hard one again.
  limited.rlim_cur = kLimit;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));

  Mirror mirror(std::make_unique<NoiseSource>());
  mirror.TickAt(0);
  mirror.keeper().ToggleRecording();
  // Each tick waits for the last frame to reach the file: a busy machine must
  // not drop frames here, or the first second may never be complete.
  int ms = 0;
  int64_t handed = 1;  // the frame on screen when the recording starts
  // The condition also drives the recording. With handed at 1 it waits until one frame is written,
  // ticks at 100 ms and raises handed to 2, and so on. Once the recording has stopped by itself,
  // it waits for the file to be finished.
  const bool stopped = Mirror::Await([&] {
    if (!mirror.keeper().recording()) return !mirror.keeper().finishing();
    if (mirror.keeper().framesWritten() < handed) return false;
    mirror.TickAt(ms += 100);
    ++handed;
    return false;
  });
  // Restored before the assertion, so that a failure does not leave the limit on for later tests.
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(stopped);

  const std::vector<std::string> files = Files(mirror.folder);
  ASSERT_EQ(1u, files.size());
  const std::string path = mirror.folder + "/" + files[0];
  // The whole list is compared, so the failure must be reported exactly once.
  EXPECT_EQ(std::vector<std::string>{"Recording stopped: " + path + ": File too large"}, mirror.ui.messages);
  const test::DecodedVideo video = test::DecodeVideo(path);
  // Ten frames at 100 ms apart make up the first second.
  EXPECT_GE(video.frames.size(), 10u) << "at least the first second plays";
  // One frame per 100 ms was handed over, plus the first. A file with fewer than ms / 100 has lost
  // its tail, which shows that the limit really cut it short.
  EXPECT_LT(video.frames.size(), static_cast<size_t>(ms / 100));
}

// ColourFrame 0, 1, … at 64 × 48 for the first `small` ticks, larger after.
class GrowingSource : public FrameSource {
 public:
  explicit GrowingSource(int small) : small_(small) {}
  bool Next(cv::Mat& frame) override {
    // The colour number runs on across the change of size, so only the size sets the later frames
    // apart.
    frame = next_ < small_ ? ColourFrame(64, 48, next_) : ColourFrame(80, 60, next_);
    ++next_;
    return true;
  }

 private:
  int small_, next_ = 0;
};

TEST(Keeper, APictureOfAnotherSizeEndsTheRecording) {
  // Two small frames, for the ticks at 0 and 100 ms; the tick at 200 ms brings the first large
  // one.
  Mirror mirror(std::make_unique<GrowingSource>(2));
  mirror.TickAt(0);
  mirror.keeper().ToggleRecording();
  mirror.TickAt(100);
  mirror.TickAt(200);  // larger
  // No call here stops the recording, so both conditions are awaited: that it ended by itself and
  // that its file is complete.
  ASSERT_TRUE(Mirror::Await([&] { return !mirror.keeper().recording() && !mirror.keeper().finishing(); }));
  const std::vector<std::string> files = Files(mirror.folder);
  ASSERT_EQ(1u, files.size());
  const test::DecodedVideo video = test::DecodeVideo(mirror.folder + "/" + files[0]);
  EXPECT_EQ("", video.error);
  // Two small frames and a repeat of the second at 200 ms; the large frame is not in the file.
  EXPECT_EQ((std::vector<double>{0, 100, 200}), video.ms) << "the last small frame lasts until the stop";
  // A change of size is an ordinary end, not an error.
  EXPECT_TRUE(mirror.ui.messages.empty());
}

TEST(Keeper, MenuEntriesFollowTheStillPictureEntry) {
  Mirror mirror(nullptr);
  QMenu* menu = mirror.dialog.findChild<QMenu*>();
  ASSERT_TRUE(menu);
  QStringList entries;
  for (QAction* action : menu->actions()) entries << (action->isSeparator() ? "-" : action->text());
  ASSERT_GE(entries.size(), 6);
  EXPECT_EQ("-", entries[1]);
  EXPECT_EQ("Save picture\tCtrl+S", entries[2]);
  EXPECT_EQ("Start recording\tCtrl+R", entries[3]);
  EXPECT_EQ("Virtual camera", entries[4]);
  EXPECT_EQ("-", entries[5]);
  mirror.keeper().saveAction()->trigger();
  EXPECT_EQ("No picture to save", mirror.keeper().note());
  mirror.keeper().recordAction()->trigger();
  EXPECT_FALSE(mirror.keeper().recording()) << "nothing to record without a picture";
  EXPECT_EQ("No picture to record", mirror.keeper().note());
  EXPECT_TRUE(Files(mirror.folder).empty());
}

TEST(CommandLine, SaveDirTakesAFolder) {
  CommandLine line;
  std::string error;
  // A value with a space and non-ASCII letters must come through unchanged.
  EXPECT_TRUE(ParseCommandLine({"--save-dir", "照片/a b"}, &line, &error)) << error;
  EXPECT_EQ("照片/a b", line.saveDir);
  // The option as the last argument has no value to take: parsing fails and error names the
  // option.
  EXPECT_FALSE(ParseCommandLine({"--save-dir"}, &line, &error));
  EXPECT_EQ("--save-dir needs a value", error);
}

}  // namespace
}  // namespace plix
