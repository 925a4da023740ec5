// The "Virtual camera" entry of the mirror window: a reader of a private
// PipeWire session gets the picture, and without PipeWire a note says why.

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include <QAction>
#include <QTest>

#include <gtest/gtest.h>

#include "live/virtual_camera.hpp"
#include "tests/support/still_picture_support.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/video_support.hpp"
#include "tests/support/window_support.hpp"
#include "ui/mirror_dialog.hpp"
#include "ui/on_screen_notes.hpp"
#include "ui/virtual_camera_switch.hpp"

namespace plix {
namespace {

using test::FileBytes;
using test::Hint;
using test::InSession;
using test::kWaitMs;
using test::SamePixels;
using test::Snapshot;

TEST(VirtualCameraWindow, AReaderGetsTheSnapshotWithOrWithoutASourceAndTheNodeGoesWhenTurnedOff) {
  if (!InSession()) GTEST_SKIP() << "needs a PipeWire session: run under scripts/test-camera";
  // Each row holds 161 * 3 = 483 bytes, one short of a multiple of four, so the padding shows in
  // the sizes checked below.
  const cv::Mat picture = test::StructuredPicture(161, 121, 4);
  test::FakeStillPictureUi ui;
  CMirthcamDlg dialog(test::Playing(picture), nullptr, &ui);
  dialog.show();
  QAction* entry = dialog.virtualCamera().action();
  EXPECT_EQ("Virtual camera", entry->text().toStdString());
  ASSERT_TRUE(entry->isCheckable());
  entry->setChecked(true);
  // qWaitFor keeps the window's events running while it polls, so the node may appear a while
  // after the entry is checked.
  ASSERT_TRUE(QTest::qWaitFor([] { return test::NodeListed(kVirtualCameraName); }, kWaitMs));

  const std::string path = test::ScratchPath("window-node.raw");
  // std::system blocks until the reader exits, so it runs on another thread while this one serves
  // the window. The async policy matters: a deferred call would never report ready below.
  auto reader = std::async(std::launch::async,
                           [&] { return std::system(test::ReadVirtualCameraCommand("BGR", 1, path).c_str()); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return reader.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              2 * kWaitMs));
  ASSERT_EQ(0, reader.get());
  // Rows of 161 pixels arrive padded to four bytes.
  const cv::Mat snapshot = Snapshot(dialog);
  ASSERT_EQ(picture.size(), snapshot.size());
  std::string bytes = FileBytes(path);
  // 483 bytes padded to 484, times 121 rows, is 58564. The size is checked first because cv::Mat
  // takes the pointer and step on trust.
  ASSERT_EQ(484u * 121, bytes.size());
  // Borrows the string's memory without a copy, so it is valid only until bytes is assigned again.
  const cv::Mat published(121, 161, CV_8UC3, bytes.data(), 484);
  EXPECT_TRUE(SamePixels(snapshot, published));

  // Without a source the camera stays and goes on with the last picture, by
  // itself: the reader runs while the window's loop does not.
  dialog.CloseSource();
  EXPECT_TRUE(entry->isChecked());
  const std::string kept = test::ScratchPath("window-kept.raw");
  ASSERT_EQ(0, std::system(test::ReadVirtualCameraCommand("BGR", 5, kept).c_str()));
  bytes = FileBytes(kept);
  // Five frames of 58564 bytes lie end to end; the last starts at 4 * 58564 = 234256.
  ASSERT_EQ(5u * 484 * 121, bytes.size());
  EXPECT_TRUE(SamePixels(snapshot, cv::Mat(121, 161, CV_8UC3, bytes.data() + 4 * 484 * 121, 484)));
  dialog.SwitchSource("again");
  EXPECT_TRUE(test::NodeListed(kVirtualCameraName));

  entry->setChecked(false);
  EXPECT_FALSE(dialog.virtualCamera().on());
  // The switch reads as off at once, but the node's removal from the listing is waited for.
  EXPECT_TRUE(QTest::qWaitFor([] { return !test::NodeListed(kVirtualCameraName); }, kWaitMs));
}

TEST(VirtualCameraWindow, WithoutPipeWireANoteSaysWhyAndTheMirrorGoesOn) {
  // PipeWire clients take the daemon's name from this variable, so it is set before the entry is
  // turned on.
  qputenv("PIPEWIRE_REMOTE", "plix-no-such-daemon");
  test::FakeStillPictureUi ui;
  CMirthcamDlg dialog(test::Playing(test::StructuredPicture(40, 30)), nullptr, &ui);
  dialog.show();
  dialog.virtualCamera().action()->setChecked(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.virtualCamera().action()->isChecked(); }, kWaitMs));
  // The variable belongs to the whole process. The wait above is an EXPECT, so a failure there
  // still reaches this line.
  qunsetenv("PIPEWIRE_REMOTE");
  EXPECT_TRUE(dialog.notes().note().startsWith("Virtual camera off: cannot connect to PipeWire: "))
      << dialog.notes().note().toStdString();
  EXPECT_TRUE(ui.messages.empty()) << "a note, not a message box";
  EXPECT_TRUE(Hint(dialog).isEmpty());
}

}  // namespace
}  // namespace plix
