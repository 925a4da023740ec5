// The mirror with real cameras: a camera device of a private PipeWire session
// (scripts/test-camera --devices) and its microphone, the mirror's own camera
// node read by another program, and a v4l2loopback device stood in for by
// tests/fake_loopback.
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/mirthcam_app.hpp"
#include "effects/catalogue.hpp"
#include "live/live_source.hpp"
#include "live/sources.hpp"
#include "live/virtual_camera.hpp"
#include "tests/reference/reference.hpp"
#include "tests/support/source_menu_support.hpp"
#include "tests/support/still_picture_support.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/video_support.hpp"
#include "ui/keeper.hpp"
#include "ui/mirror_dialog.hpp"
#include "ui/on_screen_notes.hpp"
#include "ui/picture_view.hpp"
#include "ui/virtual_camera_switch.hpp"

namespace plix {
namespace {

using test::SamePixels;

// The limit for changes that need no new camera picture; a wait ends as soon as its condition
// holds, so only a failing test takes this long.
constexpr int kWaitMs = 5000;
// A camera's first picture: on a busy machine PipeWire may take long enough to
// link a new reader that the capture gives up once (after 10 s) and opens it again.
constexpr int kPictureWaitMs = 30000;

// Only the variable's presence counts, not its value; the tests that need the session skip without
// it.
bool InSession() { return std::getenv("PLIX_TEST_CAMERA_DIR") != nullptr; }

// The cast is unchecked: it holds only while IDC_VIEW names a PictureView.
QString Hint(const CMirthcamDlg& dialog) { return static_cast<PictureView*>(dialog.GetDlgItem(IDC_VIEW))->hint(); }

// Ctrl+S into a folder of its own: the file the mirror saves, read back.
cv::Mat Snapshot(CMirthcamDlg& dialog) {
  // A new folder for each call leaves the loop below one picture to find; in a shared folder the
  // directory's order, which is unspecified, could give an earlier one.
  static int taken = 0;
  const std::string folder = test::ScratchPath("snapshot-" + std::to_string(++taken));
  dialog.keeper().SetSaveDir(folder);
  dialog.keeper().SavePicture();
  // Returns from the first entry; a folder in which nothing was saved falls through to the empty
  // Mat.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) return cv::imread(entry.path().string());
  return cv::Mat();
}

// A file that cannot be opened gives no bytes, so a caller can poll for one that another process
// has yet to create.
std::vector<uchar> FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uchar>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// PLIX_TEST_CAMERA has to be a string literal, since it is joined to the space beside it. The
// result is system's raw status, so callers compare it with 0 alone.
int TestCamera(const char* what) { return std::system((std::string(PLIX_TEST_CAMERA " ") + what).c_str()); }

TEST(CameraPath, TheFirstCameraIsListedShownExactlyAndComesBackAfterAnUnplug) {
  if (!InSession() || !std::filesystem::is_character_file("/dev/video0")) {
    GTEST_SKIP() << "needs the camera device of scripts/test-camera --devices";
  }
  const std::vector<Camera> cameras = ListCameras();
  ASSERT_EQ(1u, cameras.size());
  EXPECT_EQ("/dev/video0", cameras[0].path);
  EXPECT_EQ("plix test camera", cameras[0].card);

  // As the mirror starts without --source: the first camera found.
  auto source = std::make_unique<LiveSource>();
  ASSERT_TRUE(source->Open("")) << source->error();
  test::FakeStillPictureUi ui;
  auto cascade = test::TestCascade();
  // Taken before the cascade is moved into the dialog, so that the expected picture can be made
  // with the very detector the mirror uses.
  const Cascade* marker = cascade.get();
  CMirthcamDlg dialog(std::move(source), std::move(cascade), &ui);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.source().state() == LiveSource::State::kPlaying; }, kPictureWaitMs))
      << Hint(dialog).toStdString();

  QMenu* sources = nullptr;
  // Without a menu of that title the pointer stays null, and the assertion after the loop ends the
  // test before it is used.
  for (QMenu* menu : dialog.findChildren<QMenu*>()) {
    if (menu->title() == "Source") sources = menu;
  }
  ASSERT_TRUE(sources);
  // Emitted by hand, so that whatever fills the menu on opening runs without a popup on the
  // screen.
  emit sources->aboutToShow();
  ASSERT_FALSE(sources->actions().isEmpty());
  EXPECT_EQ("/dev/video0: plix test camera", sources->actions()[0]->text().toStdString());
  EXPECT_TRUE(sources->actions()[0]->isChecked());

  // The camera plays the picture still: every frame is the picture, byte for byte.
  EXPECT_TRUE(SamePixels(test::TickResult(test::DataPicture("astronaut.png"), kDefaultEffect, marker),
                         Snapshot(dialog)));

  ASSERT_EQ(0, TestCamera("unplug"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.source().state() == LiveSource::State::kLost; }, kWaitMs));
  EXPECT_TRUE(Hint(dialog).contains("stopped delivering")) << Hint(dialog).toStdString();
  ASSERT_EQ(0, TestCamera("replug"));
  // Coming back means waiting for a camera's first picture again, hence the longer limit than for
  // the loss above.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.source().state() == LiveSource::State::kPlaying; }, kPictureWaitMs))
      << Hint(dialog).toStdString();
  // Lets the event loop run a little longer after the state has changed, before the hint is
  // expected to be gone.
  QTest::qWait(100);
  EXPECT_TRUE(Hint(dialog).isEmpty()) << Hint(dialog).toStdString();
}

TEST(CameraSound, ARecordingOfTheCameraCarriesTheMicrophonesTone) {
  // Null when the session has no microphone, which skips the test; the text is turned into a
  // number only for the comparison at the end.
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
  // Playing is the source's state; the recording is started only once a picture has reached the
  // keeper too.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.keeper().picture().empty(); }, kWaitMs));
  dialog.keeper().ToggleRecording();
  ASSERT_TRUE(dialog.keeper().recording());
  // Long enough for the 300 ms of tone asked for below, with the event loop running so that frames
  // and sound go on arriving.
  QTest::qWait(2500);
  EXPECT_FALSE(dialog.notes().note().startsWith("Recording without sound")) << dialog.notes().note().toStdString();
  dialog.keeper().ToggleRecording();
  // The second toggle only begins the end of the recording; the file is decoded once finishing()
  // is false, as before that it may still lack its last part.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.keeper().finishing(); }, kPictureWaitMs));
  EXPECT_TRUE(ui.messages.empty());

  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  // Exactly one file: a second one left beside the recording fails here as well.
  ASSERT_EQ(1u, files.size());
  const test::DecodedSound sound = test::DecodeSound(files[0]);
  ASSERT_EQ("", sound.error);
  const test::DecodedVideo video = test::DecodeVideo(files[0]);
  // Guards back() below, which is undefined on an empty vector. The sound's length there is
  // samples over rate: 120000 samples at 48000 a second make 2500 ms.
  ASSERT_FALSE(video.ms.empty());
  // The sound lasts as long as the picture, give or take the frames' pace, and holds the tone.
  EXPECT_NEAR(video.ms.back(), sound.first.size() * 1000.0 / sound.rate, 100);
  const test::Sounding tone = test::SoundingTone(sound, 300);
  EXPECT_NEAR(std::atof(hz), tone.hz, 1);
  EXPECT_GE(tone.ms, 300);
}

// Under scripts/test-camera --sizes 320x240,640x480 --devices: both sizes are
// listed, and with no rate of 25 the larger is the default. Choosing the other
// opens the camera again; PipeWire's V4L2 layer gives every reader the size of
// the node's first and nothing to a reader that comes back soon, so the camera
// comes back as it comes, and the menu checks what it delivers. (The switch
// itself is tested with a stand-in camera.)
TEST(CameraFormats, BothSizesAreListedAndAChoiceReopensTheCamera) {
  // The sizes are not part of this condition: a session started with others does not skip but
  // fails at the list of formats.
  if (!InSession() || !std::filesystem::is_character_file("/dev/video0")) {
    GTEST_SKIP() << "needs the camera device of scripts/test-camera --sizes 320x240,640x480 --devices";
  }
  const std::vector<Camera> cameras = ListCameras();
  ASSERT_EQ(1u, cameras.size());
  EXPECT_EQ("plix test camera", cameras[0].key) << "the same after the camera's node is made again";
  // The vectors compare in order, so this also checks that the smaller size comes first.
  EXPECT_EQ(std::vector<CameraFormat>({{320, 240, 15}, {640, 480, 15}}), cameras[0].formats);

  auto source = std::make_unique<LiveSource>();
  ASSERT_TRUE(source->Open("")) << source->error();
  EXPECT_EQ(CameraFormat({640, 480, 15}), source->format());
  test::FakeStillPictureUi ui;
  CMirthcamDlg dialog(std::move(source), nullptr, &ui);
  dialog.show();
  // The empty choice leaves the camera as it was opened, at its default; the second round picks
  // the smaller size, the leading spaces being part of the menu entry's text.
  for (const QString choice : {"", "    320 × 240, 15 fps"}) {
    SCOPED_TRACE(choice.toStdString());
    if (!choice.isEmpty()) test::ChooseSource(dialog, choice);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.source().state() == LiveSource::State::kPlaying; }, kPictureWaitMs))
        << Hint(dialog).toStdString();
    // Read from the source once it plays, not taken from the choice, because the camera may come
    // back at either size; the expected picture is scaled to what is delivered.
    const CameraFormat format = dialog.source().format();
    cv::Mat expected;
    cv::resize(test::DataPicture("astronaut.png"), expected, {format.width, format.height}, 0, 0, cv::INTER_AREA);
    EXPECT_TRUE(SamePixels(test::TickResult(expected, kDefaultEffect), Snapshot(dialog)));
    // A leading star marks a checked entry. At 320 × 240 the camera and the first size carry one
    // and the second size none; at 640 × 480 the star moves to the second size.
    EXPECT_EQ(QStringList({"*/dev/video0: plix test camera",
                           QString(format.width == 320 ? "*" : "") + "    320 × 240, 15 fps",
                           QString(format.width == 640 ? "*" : "") + "    640 × 480, 15 fps",
                           "Open video or picture...", "No source"}),
              test::SourceEntries(dialog));
  }
}

TEST(VirtualCameraWindow, AReaderGetsTheSnapshotAndTheNodeGoesWithTheSourceAndWhenTurnedOff) {
  if (!InSession()) GTEST_SKIP() << "needs a PipeWire session: run under scripts/test-camera";
  // The odd width makes BGR rows of 3 × 161 = 483 bytes, not a multiple of four, so the padding is
  // put to the test.
  const cv::Mat picture = test::StructuredPicture(161, 121, 4);
  test::FakeStillPictureUi ui;
  CMirthcamDlg dialog(test::Playing(picture), nullptr, &ui);
  dialog.show();
  QAction* entry = dialog.virtualCamera().action();
  EXPECT_EQ("Virtual camera", entry->text().toStdString());
  ASSERT_TRUE(entry->isCheckable());
  entry->setChecked(true);
  // The node is made after the switch returns, so the test polls for its name before starting a
  // reader.
  ASSERT_TRUE(QTest::qWaitFor([] { return test::NodeListed(kVirtualCameraName); }, kWaitMs));

  const std::string path = test::ScratchPath("window-node.raw");
  // The command blocks until the reader ends, so it runs on another thread: on this one it would
  // stop the event loop the mirror needs to go on making frames. The future of std::async waits in
  // its destructor, so path outlives the thread even when an assertion returns early.
  auto reader = std::async(std::launch::async,
                           [&] { return std::system(test::ReadVirtualCameraCommand("BGR", 1, path).c_str()); });
  // A wait of zero seconds only asks whether the reader is done, leaving the time between to the
  // event loop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reader.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              2 * kWaitMs));
  ASSERT_EQ(0, reader.get());
  // Rows of 161 pixels arrive padded to four bytes.
  const cv::Mat snapshot = Snapshot(dialog);
  ASSERT_EQ(picture.size(), snapshot.size());
  std::vector<uchar> bytes = FileBytes(path);
  // One frame: 121 rows of 484 bytes, 58564 in all.
  ASSERT_EQ(484u * 121, bytes.size());
  // Wraps the bytes without copying, so they must outlive it; the step of 484 keeps each row's
  // padding byte out of the comparison.
  const cv::Mat published(121, 161, CV_8UC3, bytes.data(), 484);
  EXPECT_TRUE(SamePixels(snapshot, published));

  // Without a source the camera goes; with the next source's first frame it is back.
  dialog.CloseSource();
  EXPECT_TRUE(QTest::qWaitFor([] { return !test::NodeListed(kVirtualCameraName); }, kWaitMs));
  // Closing the source takes the node away but not the user's choice, which is why the node can
  // return without another click.
  EXPECT_TRUE(entry->isChecked());
  dialog.SwitchSource("again");
  EXPECT_TRUE(QTest::qWaitFor([] { return test::NodeListed(kVirtualCameraName); }, kWaitMs));

  entry->setChecked(false);
  // The switch reads as off at once, while the node's disappearance is waited for.
  EXPECT_FALSE(dialog.virtualCamera().on());
  EXPECT_TRUE(QTest::qWaitFor([] { return !test::NodeListed(kVirtualCameraName); }, kWaitMs));
}

TEST(VirtualCameraWindow, WithoutPipeWireANoteSaysWhyAndTheMirrorGoesOn) {
  // Holds for the whole process, so it is taken back below; the wait in between is an EXPECT,
  // which goes on after a failure and so reaches that line.
  qputenv("PIPEWIRE_REMOTE", "plix-no-such-daemon");
  test::FakeStillPictureUi ui;
  CMirthcamDlg dialog(test::Playing(test::StructuredPicture(40, 30)), nullptr, &ui);
  dialog.show();
  dialog.virtualCamera().action()->setChecked(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.virtualCamera().action()->isChecked(); }, kWaitMs));
  qunsetenv("PIPEWIRE_REMOTE");
  // Only the beginning is compared, as the reason after the colon is not fixed here.
  EXPECT_TRUE(dialog.notes().note().startsWith("Virtual camera off: cannot connect to PipeWire: "))
      << dialog.notes().note().toStdString();
  EXPECT_TRUE(ui.messages.empty()) << "a note, not a message box";
  EXPECT_TRUE(Hint(dialog).isEmpty());
}

TEST(VirtualCameraCommandLine, TheDeviceIsOptional) {
  struct Case {
    std::vector<std::string> args;
    bool on;
    std::string device;
  };
  // No option, the option alone, a device by path, and the word loopback, which stands for
  // kFirstLoopbackDevice; there a further option follows, which must not disturb the device.
  const Case cases[] = {
      {{}, false, ""},
      {{"--virtual-camera"}, true, ""},
      {{"--virtual-camera=/dev/video9"}, true, "/dev/video9"},
      {{"--virtual-camera=loopback", "--mirror"}, true, kFirstLoopbackDevice},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so that nothing set by one case is left for the next.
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
  // YUYV takes two bytes a pixel: rows of 1024 bytes and 524288 in a frame, the numbers the log
  // shows below.
  constexpr size_t kFrameBytes = 512 * 512 * 2;
  // Two whole frames, so that writing is seen to go on after the first; this also makes sure that
  // there is a last frame to cut out below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return FileBytes(log + ".frames").size() >= 2 * kFrameBytes; }, 2 * kWaitMs))
      << mirror.readAllStandardError().toStdString();
  mirror.terminate();
  ASSERT_TRUE(mirror.waitForFinished(kWaitMs));
  // 128 plus 15, the number of SIGTERM, which terminate() sends.
  EXPECT_EQ(143, mirror.exitCode()) << "the status of SIGTERM, after a clean end";

  std::ifstream lines(log);
  std::vector<std::string> calls;
  for (std::string line; std::getline(lines, line);) {
    // How many frames are written depends on timing, so equal writes in a row count once: open,
    // s_fmt, write, write, close gives four entries. Other repeated calls are kept, and so is a
    // write of another size, and either fails the comparison.
    if (calls.empty() || line != calls.back() || line.rfind("write", 0) != 0) calls.push_back(line);
  }
  EXPECT_EQ(std::vector<std::string>({"open", "s_fmt YUYV 512x512 1024 524288", "write 524288", "close"}), calls);
  const std::vector<uchar> frames = FileBytes(log + ".frames");
  // A remainder would mean that the mirror stopped in the middle of a frame.
  ASSERT_EQ(0u, frames.size() % kFrameBytes);
  const std::vector<uchar> last(frames.end() - kFrameBytes, frames.end());
  // The cascade is a temporary that lives until the end of this statement, long enough for the
  // call that uses its pointer.
  const cv::Mat shown = test::TickResult(test::DataPicture("astronaut.png"), kDefaultEffect, test::TestCascade().get());
  EXPECT_TRUE(last == reference::Yuyv(shown)) << "the frame the mirror shows, in YUYV";
}

}  // namespace
}  // namespace plix
