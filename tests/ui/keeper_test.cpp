// Snapshots and recordings from the mirror window, headless: keys and menu
// entries, the files they make, where they go, how a recording ends, and the
// sound it carries, a private session's camera's microphone's too.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "app/quit_signals.hpp"
#include "effects/catalogue.hpp"
#include "live/sources.hpp"
#include "tests/support/still_picture_support.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/video_support.hpp"
#include "tests/support/window_support.hpp"
#include "ui/keeper.hpp"
#include "ui/mirror_dialog.hpp"
#include "ui/on_screen_notes.hpp"

namespace plix {
namespace {

using test::Await;
using test::ColourFrame;
using test::FakeStillPictureUi;
using test::Hint;
using test::InSession;
using test::kPictureWaitMs;
using test::kWaitMs;
using test::SameColour;
using test::SamePixels;

// Delivers ColourFrame 0, 1, 2, … one per tick.
class ColourSource : public FrameSource {
 public:
  bool Next(cv::Mat& frame) override {
    // The number goes up with each call, so a colour found in a recording tells which tick it came
    // from. The source never ends.
    frame = ColourFrame(64, 48, next_++);
    return true;
  }

 private:
  int next_ = 0;
};

// The files in folder, by name.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  // A folder that was never made counts as empty, so tests can check that nothing was saved
  // without caring whether the folder exists.
  if (!std::filesystem::is_directory(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory is listed in no particular order; sorting lets tests refer to files by index.
  std::sort(names.begin(), names.end());
  return names;
}

// A mirror window with a fake message box, saving into a fresh scratch folder, on a fake clock.
struct Mirror {
  // The counter gives each mirror a folder of its own, so the files counted in one test, or in one
  // pass of a loop, are not mixed with those of another.
  explicit Mirror(std::unique_ptr<FrameSource> source, std::unique_ptr<Cascade> cascade = nullptr)
      : folder(test::ScratchPath("saved-" + std::to_string(++made))),
        dialog(test::Playing(std::move(source)), std::move(cascade), &ui) {
    keeper().SetSaveDir(folder);
    // The clock reads now through this, so a Mirror has to stay where it was made. It is set in
    // the body, when now already has its value.
    keeper().SetClock([this] { return now; });
  }
  Keeper& keeper() { return dialog.keeper(); }
  OnScreenNotes& notes() { return dialog.notes(); }
  // Shown and active, for the shortcuts; the ticks come only from the test.
  void Show() {
    // A tick from the window's own timer would take an extra frame from the source and upset the
    // exact colours and times that the tests expect.
    dialog.findChild<QTimer*>("ID_FRAME_TIMER")->stop();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }
  // A tick at ms into the recording, counted from when the mirror was made.
  void TickAt(int ms) {
    // The clock is moved before the tick, because the frame presented by the tick is recorded with
    // the time the clock then shows.
    now = start + ms;
    dialog.OnTimer();
  }
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    // The key goes to a button inside the window and not to the window itself, so it has to work
    // as a shortcut wherever the focus is.
    QTest::keyClick(dialog.GetDlgItem(IDC_CONVEX), key, modifiers);
  }
  // Runs the event loop until condition holds; false if it never does.

  static inline int made = 0;
  const std::string folder;
  // Declared before dialog, which is given its address: it is made first and destroyed last.
  FakeStillPictureUi ui;
  CMirthcamDlg dialog;
  // One hour, not zero, so that times counted from the start of a recording differ from the
  // clock's own: TickAt(100) sets 3600100, and the file must say 100.
  const int64_t start = 3'600'000;
  int64_t now = start;
};

// Four digits, five groups of two and perhaps a counter, as in
// plix-mirror-0000-11-22-33-44-55-2.png. The counter keeps apart pictures saved within the same
// second.
const QRegularExpression kPictureName(QStringLiteral("^plix-mirror-\\d{4}(-\\d\\d){5}(-\\d+)?\\.png$"));

TEST(Keeper, CtrlSAndTheMenuEntrySaveThePresentedFrameAsPng) {
  const cv::Mat picture = test::DataPicture("astronaut.png");
  // The mirror takes over the cascade it is given, so the expected picture is worked out with a
  // second one.
  auto cascade = test::TestCascade();
  Mirror mirror(std::make_unique<StillSource>(picture), test::TestCascade());
  mirror.Show();
  mirror.dialog.OnTimer();
  mirror.Press(Qt::Key_S);
  mirror.keeper().saveAction()->trigger();
  const std::vector<std::string> files = Files(mirror.folder);
  ASSERT_EQ(2u, files.size());
  // Both saves normally fall within one second, so the second name ends in "-2.png". The hyphen
  // sorts before the dot, which makes it files[0].
  EXPECT_NE(files[0], files[1]);
  for (const std::string& name : files) {
    EXPECT_TRUE(kPictureName.match(QString::fromStdString(name)).hasMatch()) << name;
    const cv::Mat saved = cv::imread(mirror.folder + "/" + name, cv::IMREAD_UNCHANGED);
    // PNG loses nothing, so the saved picture has to match pixel for pixel, with the default
    // effect applied and not as the source delivered it.
    EXPECT_TRUE(SamePixels(test::TickResult(picture, kDefaultEffect, cascade.get()), saved)) << name;
  }
  // The name of the last one ("-2" sorts first) and the folder it went to.
  EXPECT_EQ("Saved " + files[0] + " in " + mirror.folder, mirror.notes().note().toStdString());
  EXPECT_TRUE(mirror.ui.messages.empty());
}

TEST(Keeper, AFolderThatCannotBeWrittenGivesAMessageAndNoFile) {
  const std::string plainFile = test::ScratchPath("not-a-folder");
  std::ofstream(plainFile) << "x";
  Mirror mirror(std::make_unique<ColourSource>());
  // The folder would have to be made beneath a plain file, which the system refuses with "Not a
  // directory". Unlike missing permissions, this fails for root too.
  mirror.keeper().SetSaveDir(plainFile + "/plix mirror");
  mirror.dialog.OnTimer();
  mirror.keeper().SavePicture();
  mirror.keeper().ToggleRecording();
  EXPECT_FALSE(mirror.keeper().recording());
  ASSERT_EQ(2u, mirror.ui.messages.size());
  const std::string where = plainFile + "/plix mirror/plix-mirror-";
  // Only the beginning is compared, since the rest of the name depends on the time of the run;
  // find returning 0 means that the message starts with this text.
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
  // "Bilder" is not the usual default name, so a picture found there shows that this file was read
  // and the folder not merely guessed.
  std::ofstream(home + "/config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << home << "/Bilder\"\n"
                                                  << "XDG_VIDEOS_DIR=\"" << home << "/Videos\"\n";
  // The environment belongs to the whole process, so the old value is kept and put back for the
  // tests that follow.
  const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home + "/config"));
  {
    Mirror mirror(std::make_unique<ColourSource>());
    mirror.keeper().SetSaveDir("");
    mirror.dialog.OnTimer();
    mirror.keeper().SavePicture();
    mirror.keeper().ToggleRecording();
    // Completes the recording while the changed environment still holds; the inner block then
    // destroys the mirror before the old value returns.
    mirror.keeper().FinishOnClose();
    EXPECT_TRUE(mirror.ui.messages.empty());
  }
  // A null array means that the variable was not set at all, which is different from being set to
  // nothing, so it is removed again.
  if (previous.isNull()) {
    qunsetenv("XDG_CONFIG_HOME");
  } else {
    qputenv("XDG_CONFIG_HOME", previous);
  }
  EXPECT_EQ(1u, Files(home + "/Bilder/plix mirror").size());
  EXPECT_EQ(1u, Files(home + "/Videos/plix mirror").size());
}

// Records ticks at 0, 100 and 230 ms and ends the recording at 1000 ms the given
// way; from a new colour each tick, or from a still picture of colour 0.
void RecordAndEnd(const std::function<void(Mirror&)>& end, bool noteExpected, bool still = false) {
  // The two sources have different types, so one branch is converted to the base pointer to give
  // the conditional a common type.
  Mirror mirror(still ? std::unique_ptr<FrameSource>(std::make_unique<StillSource>(ColourFrame(64, 48, 0)))
                      : std::make_unique<ColourSource>());
  mirror.Show();
  QAction* record = mirror.keeper().recordAction();
  EXPECT_EQ("Start recording", record->text());
  // This tick puts a picture on screen first. A recording starts with the picture already shown,
  // and without one it does not start.
  mirror.TickAt(0);
  mirror.Press(Qt::Key_R);
  ASSERT_TRUE(mirror.keeper().recording());
  EXPECT_EQ("Stop recording", record->text());
  EXPECT_EQ("0:00", mirror.notes().elapsed());
  mirror.TickAt(100);
  mirror.TickAt(230);
  // Only the clock moves; no tick follows. The recording therefore ends at 1000 ms with no new
  // picture, and the one from 230 ms has to last until then.
  mirror.now = mirror.start + 1000;
  end(mirror);
  EXPECT_FALSE(mirror.keeper().recording());
  // The file is completed on the recorder's thread; the window learns of it a little later.
  ASSERT_TRUE(Await([&] { return !mirror.keeper().finishing(); }));
  EXPECT_EQ("Start recording", record->text());
  EXPECT_EQ("", mirror.notes().elapsed());
  EXPECT_TRUE(mirror.ui.messages.empty());

  const std::vector<std::string> files = Files(mirror.folder);
  ASSERT_EQ(1u, files.size());
  EXPECT_EQ(".mp4", std::filesystem::path(files[0]).extension());
  if (noteExpected) {
    EXPECT_EQ("Recorded " + files[0] + " in " + mirror.folder, mirror.notes().note().toStdString());
  }
  // Completed: the encoder's last frames and the repeated last frame are in the file.
  const test::DecodedVideo video = test::DecodeVideo(mirror.folder + "/" + files[0]);
  EXPECT_EQ("", video.error);
  // The last entry is the picture of 230 ms written once more at 1000 ms. Without it the video
  // would lose its final 770 ms.
  EXPECT_EQ((std::vector<double>{0, 100, 230, 1000}), video.ms);
  // The frame on screen at the start, then one per tick, and the last again at the end.
  const int colours[] = {0, still ? 0 : 1, still ? 0 : 2, still ? 0 : 2};
  ASSERT_EQ(4u, video.frames.size());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cv::Size(64, 48), video.frames[i].size());
    // Video coding changes pixels slightly, so colours are compared here and not exact pixels as
    // for a PNG.
    EXPECT_TRUE(SameColour(test::TickResult(ColourFrame(64, 48, colours[i]), kDefaultEffect), video.frames[i]))
        << i;
  }
}

TEST(Keeper, CtrlRRecordsThePresentedFramesWithTheirTimes) {
  RecordAndEnd([](Mirror& mirror) { mirror.Press(Qt::Key_R); }, true);
}

TEST(Keeper, AStillPictureIsRecordedAtTheLivePace) {
  // Four frames at the same times are expected although the picture never changes: a still picture
  // is recorded at each tick, not just once.
  RecordAndEnd([](Mirror& mirror) { mirror.Press(Qt::Key_R); }, true, true);
}

TEST(Keeper, ARecordingEndsCompleteWhenTheSourceChanges) {
  RecordAndEnd(
      [](Mirror& mirror) {
        mirror.dialog.CloseSource();
        mirror.keeper().SavePicture();
        EXPECT_EQ("No picture to save", mirror.notes().note()) << "the old source's picture is gone";
      },
      true);
}

TEST(Keeper, ARecordingEndsCompleteWhenTheWindowCloses) {
  // No note is looked for here, since the window that would show it is closed.
  RecordAndEnd([](Mirror& mirror) { mirror.Press(Qt::Key_Escape, Qt::NoModifier); }, false);
}

TEST(Keeper, ARecordingEndsCompleteOnSigterm) {
  RecordAndEnd(
      [](Mirror& mirror) {
        // Without a handler SIGTERM would end the test program. quit has to live until the window
        // has closed, so the wait stays within its scope.
        QuitSignals quit([&](int) { mirror.dialog.reject(); });
        raise(SIGTERM);
        EXPECT_TRUE(Await([&] { return !mirror.dialog.isVisible(); }));
      },
      false);
}

// Every frame different and hard to compress, so that the file grows quickly.
class NoiseSource : public FrameSource {
 public:
  bool Next(cv::Mat& frame) override {
    // A new seed for each frame, starting at 1, leaves the encoder little to reuse from the frame
    // before.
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
  // The soft limit cannot be set above the hard one, so a machine that allows less than kLimit
  // cannot run this test.
  if (previous.rlim_max != RLIM_INFINITY && previous.rlim_max < kLimit) GTEST_SKIP() << "file size already limited";
  // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it leaves
  // the write to fail with "File too large", the text expected in the message.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = previous;
  // Only the soft limit is lowered. An ordinary process could not raise the hard one again
  // afterwards.
  limited.rlim_cur = kLimit;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));

  Mirror mirror(std::make_unique<NoiseSource>());
  mirror.TickAt(0);
  mirror.keeper().ToggleRecording();
  // Each tick waits for the last frame to reach the file: a busy machine must
  // not drop frames here, or the first second may never be complete.
  int ms = 0;
  int64_t handed = 1;  // the frame on screen when the recording starts
  // While recording, a new tick is made only when every frame handed over so far has been written:
  // the tick at 200 ms waits for two frames. Once the recording has stopped by itself, the wait
  // goes on until the file is finished.
  const bool stopped = Await([&] {
    if (!mirror.keeper().recording()) return !mirror.keeper().finishing();
    if (mirror.keeper().framesWritten() < handed) return false;
    mirror.TickAt(ms += 100);
    ++handed;
    return false;
  });
  // Limit and signal are put back before the next ASSERT, so a failure cannot leave the later
  // tests unable to write their files.
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(stopped);

  const std::vector<std::string> files = Files(mirror.folder);
  ASSERT_EQ(1u, files.size());
  const std::string path = mirror.folder + "/" + files[0];
  EXPECT_EQ(std::vector<std::string>{"Recording stopped: " + path + ": File too large"}, mirror.ui.messages);
  const test::DecodedVideo video = test::DecodeVideo(path);
  // Ticks are 100 ms apart, so ten frames make up the first second.
  EXPECT_GE(video.frames.size(), 10u) << "at least the first second plays";
  // ms / 100 is the number of ticks made after the first. Fewer frames than that in the file shows
  // that the limit really cut the recording short.
  EXPECT_LT(video.frames.size(), static_cast<size_t>(ms / 100));
}

// ColourFrame 0, 1, … at 64 × 48 for the first `small` ticks, larger after.
class GrowingSource : public FrameSource {
 public:
  explicit GrowingSource(int small) : small_(small) {}
  bool Next(cv::Mat& frame) override {
    // next_ counts across the change of size, so with small_ at 2 the frames 0 and 1 are 64 x 48
    // and frame 2 is the first at 80 x 60.
    frame = next_ < small_ ? ColourFrame(64, 48, next_) : ColourFrame(80, 60, next_);
    ++next_;
    return true;
  }

 private:
  int small_, next_ = 0;
};

TEST(Keeper, APictureOfAnotherSizeEndsTheRecording) {
  Mirror mirror(std::make_unique<GrowingSource>(2));
  mirror.TickAt(0);
  mirror.keeper().ToggleRecording();
  mirror.TickAt(100);
  mirror.TickAt(200);  // larger
  ASSERT_TRUE(Await([&] { return !mirror.keeper().recording() && !mirror.keeper().finishing(); }));
  const std::vector<std::string> files = Files(mirror.folder);
  ASSERT_EQ(1u, files.size());
  const test::DecodedVideo video = test::DecodeVideo(mirror.folder + "/" + files[0]);
  EXPECT_EQ("", video.error);
  // The larger picture is not in the file. Its arrival at 200 ms ends the recording, and the small
  // picture of 100 ms is repeated at that time.
  EXPECT_EQ((std::vector<double>{0, 100, 200}), video.ms) << "the last small frame lasts until the stop";
  EXPECT_TRUE(mirror.ui.messages.empty());
}

// A ColourSource that is a camera or has a sound of its own, and keeps the sinks it is given.
class SoundingSource : public ColourSource {
 public:
  // sinks is not owned and has to outlive the source. It may be null when sound is false, as it is
  // then never touched.
  SoundingSource(bool camera, bool sound, std::vector<bool>* sinks) : camera_(camera), sound_(sound), sinks_(sinks) {}
  bool camera() const override { return camera_; }
  bool SetSoundSink(SoundSink sink) override {
    // Notes only whether a sink was given or taken away, so a test can read the order of starts
    // and ends from the list.
    if (sound_) sinks_->push_back(sink != nullptr);
    return sound_;
  }

 private:
  bool camera_, sound_;
  std::vector<bool>* sinks_;  // true for a sink, false for none
};

TEST(Keeper, ARecordingTakesTheSourcesOwnSoundUntilItEnds) {
  std::vector<bool> sinks;
  Mirror mirror(std::make_unique<SoundingSource>(false, true, &sinks));
  QAction* sound = mirror.keeper().soundAction();
  EXPECT_TRUE(sound->isChecked()) << "on unless turned off";
  mirror.TickAt(0);
  mirror.keeper().ToggleRecording();
  EXPECT_EQ(std::vector<bool>{true}, sinks);
  mirror.keeper().ToggleRecording();
  EXPECT_EQ((std::vector<bool>{true, false}), sinks);
  sound->setChecked(false);
  mirror.keeper().ToggleRecording();
  mirror.keeper().ToggleRecording();
  // With the box unchecked neither the start nor the end of a recording touches the source's sink,
  // so the list stays as it was.
  EXPECT_EQ((std::vector<bool>{true, false}), sinks) << "not asked for with Record sound off";
  sound->setChecked(true);
  mirror.keeper().ToggleRecording();
  mirror.dialog.CloseSource();
  EXPECT_EQ((std::vector<bool>{true, false, true, false}), sinks) << "a change of source ends it";
  EXPECT_TRUE(Await([&] { return !mirror.keeper().finishing(); }));
  // Three recordings were started, with and without sound, and each leaves a file of its own.
  EXPECT_EQ(3u, Files(mirror.folder).size());
  EXPECT_TRUE(mirror.ui.messages.empty());
}

TEST(Keeper, ACameraWithoutASoundServerRecordsWithoutSoundAndSaysSoOnce) {
  // Points the sound client at a path where no server listens, so the outcome does not depend on
  // whether the machine running the test has sound.
  test::SoundServerAt missing(test::ScratchPath("no-sound-server"));
  for (const bool sound : {true, false}) {
    Mirror mirror(std::make_unique<SoundingSource>(true, false, nullptr));
    mirror.keeper().soundAction()->setChecked(sound);
    mirror.TickAt(0);
    testing::internal::CaptureStderr();
    mirror.keeper().ToggleRecording();
    mirror.TickAt(100);
    // Two more ticks after the start would bring out a message repeated with each frame; the
    // captured text has to hold it exactly once.
    mirror.TickAt(500);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(mirror.keeper().recording()) << sound;
    const char why[] = "no sound server answers (PulseAudio, or PipeWire's PulseAudio layer)";
    EXPECT_EQ(sound ? std::string("plix-mirror: recording without sound: ") + why + "\n" : "", said);
    // With "Record sound" off nothing is said, since silence is then what was asked for.
    EXPECT_EQ(sound ? QStringLiteral("Recording without sound: ") + why : QString(), mirror.notes().note());
    mirror.keeper().ToggleRecording();
    EXPECT_TRUE(Await([&] { return !mirror.keeper().finishing(); }));
    EXPECT_EQ(1u, Files(mirror.folder).size());
    EXPECT_TRUE(mirror.ui.messages.empty());
  }
}

TEST(Keeper, AMicrophoneThatStopsLeavesTheRecordingGoingAndSaysSoOnce) {
  const char* dir = std::getenv("PLIX_TEST_CAMERA_DIR");
  if (std::getenv("PLIX_TEST_MICROPHONE_HZ") == nullptr || dir == nullptr) {
    GTEST_SKIP() << "needs a test microphone: run under scripts/test-camera --microphone HZ";
  }
  Mirror mirror(std::make_unique<SoundingSource>(true, false, nullptr));
  // The microphone delivers in real time, so the fixed clock of the other tests is replaced by the
  // steady one.
  mirror.keeper().SetClock(SteadyMilliseconds);
  mirror.dialog.OnTimer();
  testing::internal::CaptureStderr();
  mirror.keeper().ToggleRecording();
  EXPECT_EQ("", mirror.notes().note()) << "the microphone is heard";
  pid_t server = 0;
  std::ifstream(std::string(dir) + "/pulse.pid") >> server;
  // The number stays 0 if the file cannot be read, and kill with 0 would signal the test's own
  // process group, so this has to stop the test.
  ASSERT_GT(server, 0);
  ASSERT_EQ(0, kill(server, SIGTERM));
  const QString stopped = QStringLiteral("Recording without sound: the microphone stopped: the sound server closed it");
  EXPECT_TRUE(Await([&] { return mirror.notes().note() == stopped; }));
  // Half a second more gives a second message time to appear before the captured text is compared.
  QTest::qWait(500);
  EXPECT_TRUE(mirror.keeper().recording());
  mirror.keeper().ToggleRecording();
  EXPECT_EQ("plix-mirror: recording without sound: the microphone stopped: the sound server closed it\n",
            testing::internal::GetCapturedStderr());
  EXPECT_TRUE(Await([&] { return !mirror.keeper().finishing(); }));
  const std::vector<std::string> files = Files(mirror.folder);
  ASSERT_EQ(1u, files.size());
  EXPECT_EQ("", test::DecodeSound(mirror.folder + "/" + files[0]).error) << "what was heard is kept";
  EXPECT_TRUE(mirror.ui.messages.empty());
}

TEST(Keeper, MenuEntriesFollowTheStillPictureEntryWithTheirShortcuts) {
  Mirror mirror(nullptr);
  QMenu* menu = mirror.dialog.findChild<QMenu*>();
  ASSERT_TRUE(menu);
  QStringList entries;
  for (QAction* action : menu->actions()) {
    // An entry without a shortcut keeps the space after its text, which is why "Record sound " and
    // "Open folder " are expected with one at the end.
    entries << (action->isSeparator() ? "-" : action->text() + " " + action->shortcut().toString());
  }
  // mid(1, 7) leaves out entry 0, the still picture's, and needs the indices up to 7, hence at
  // least eight entries.
  ASSERT_GE(entries.size(), 8);
  EXPECT_EQ(QStringList({"-", "Save picture Ctrl+S", "Start recording Ctrl+R", "Record sound ", "Virtual camera Ctrl+Shift+V",
                         "Open folder ", "-"}),
            entries.mid(1, 7));
  mirror.keeper().saveAction()->trigger();
  EXPECT_EQ("No picture to save", mirror.notes().note());
  mirror.keeper().recordAction()->trigger();
  EXPECT_FALSE(mirror.keeper().recording()) << "nothing to record without a picture";
  EXPECT_EQ("No picture to record", mirror.notes().note());
  // Holds both when the folder was never made and when it is empty.
  EXPECT_TRUE(Files(mirror.folder).empty());
}

// Takes the URLs the desktop would open.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  // The handler applies to the whole process, so it is tied to the life of this object and removed
  // before the pointer to it becomes invalid.
  UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  QList<QUrl> opened;

 public slots:
  void Open(const QUrl& url) { opened << url; }
};

TEST(Keeper, NotesNameTheFolderShortenedInTheMiddleAndOpenFolderOpensIt) {
  Mirror mirror(std::make_unique<ColourSource>());
  const std::string folder = mirror.folder + "/a folder name long enough to be shortened";
  mirror.keeper().SetSaveDir(folder);
  UrlCatcher desktop;
  mirror.keeper().openFolderAction()->trigger();
  mirror.dialog.OnTimer();
  mirror.keeper().SavePicture();
  mirror.keeper().openFolderAction()->trigger();
  const QString note = mirror.notes().note();
  const std::vector<std::string> files = Files(folder);
  ASSERT_EQ(1u, files.size());
  const QString start = QString::fromStdString("Saved " + files[0] + " in ");
  ASSERT_TRUE(note.startsWith(start)) << note.toStdString();
  const QString shown = note.mid(start.size());
  // The length of 40 includes the ellipsis, which stands for the part cut out of the middle.
  EXPECT_EQ(40, shown.size()) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026)));
  // The text after the ellipsis has to be the real end of the path and the text before it the real
  // beginning, wherever the cut was made.
  EXPECT_TRUE(QString::fromStdString(folder).endsWith(shown.section(QChar(0x2026), 1)));
  EXPECT_TRUE(QString::fromStdString(folder).startsWith(shown.section(QChar(0x2026), 0, 0)));
  // Before the first file: the folder snapshots go to, made for the purpose; then the last file's.
  EXPECT_EQ(QList<QUrl>({QUrl::fromLocalFile(QString::fromStdString(folder)),
                         QUrl::fromLocalFile(QString::fromStdString(folder))}),
            desktop.opened);
}

TEST(CameraSound, ARecordingOfTheCameraCarriesTheMicrophonesTone) {
  const char* hz = std::getenv("PLIX_TEST_MICROPHONE_HZ");
  if (!InSession() || !std::filesystem::is_character_file("/dev/video0") || hz == nullptr) {
    GTEST_SKIP() << "needs the camera device and microphone of scripts/test-camera --devices --microphone HZ";
  }
  auto source = std::make_unique<LiveSource>();
  ASSERT_TRUE(source->Open("")) << source->error();
  test::FakeStillPictureUi ui;
  CMirthcamDlg dialog(std::move(source), nullptr, &ui);
  const std::string folder = test::ScratchPath("camera-sound");
  dialog.keeper().SetSaveDir(folder);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.source().state() == LiveSource::State::kPlaying; }, kPictureWaitMs))
      << Hint(dialog).toStdString();
  // Playing does not yet mean that a picture has been presented, and a recording cannot start
  // without one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.keeper().picture().empty(); }, kWaitMs));
  dialog.keeper().ToggleRecording();
  ASSERT_TRUE(dialog.keeper().recording());
  QTest::qWait(2500);
  EXPECT_FALSE(dialog.notes().note().startsWith("Recording without sound")) << dialog.notes().note().toStdString();
  dialog.keeper().ToggleRecording();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.keeper().finishing(); }, kPictureWaitMs));
  EXPECT_TRUE(ui.messages.empty());

  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  ASSERT_EQ(1u, files.size());
  const test::DecodedSound sound = test::DecodeSound(files[0]);
  ASSERT_EQ("", sound.error);
  const test::DecodedVideo video = test::DecodeVideo(files[0]);
  ASSERT_FALSE(video.ms.empty());
  // The sound lasts as long as the picture, give or take the frames' pace, and holds the tone.
  EXPECT_NEAR(video.ms.back(), sound.first.size() * 1000.0 / sound.rate, 100);
  const test::Sounding tone = test::SoundingTone(sound, 300);
  EXPECT_NEAR(std::atof(hz), tone.hz, 1);
  EXPECT_GE(tone.ms, 300);
}

}  // namespace
}  // namespace plix

#include "keeper_test.moc"
