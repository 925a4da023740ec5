// The buttons over the picture headless: when they show, what they say and do,
// and that no picture the mirror makes ever carries them.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/test_support.hpp"
#include "tests/support/window_support.hpp"
#include "ui/control_bar.hpp"
#include "ui/effects_view.hpp"
#include "ui/keeper.hpp"
#include "ui/mirror_dialog.hpp"
#include "ui/on_screen_notes.hpp"
#include "ui/photo_booth.hpp"
#include "ui/virtual_camera_switch.hpp"

namespace plix {
namespace {

using test::Booth;
using test::SamePixels;

void Pointer(QWidget* view, QEvent::Type type) {
  QEvent event(type);
  QApplication::sendEvent(view, &event);
}

TEST(ControlBar, ShowsWhileThePointerOrTheFocusIsInThePictureAndLiesAlongItsLowerEdge) {
  Booth booth(test::Astronaut());
  QWidget* view = booth.dialog.GetDlgItem(IDC_VIEW);
  ControlBar& bar = booth.dialog.controlBar();
  Pointer(view, QEvent::Leave);
  EXPECT_FALSE(bar.isVisible());
  Pointer(view, QEvent::Enter);
  ASSERT_TRUE(bar.isVisible());
  EXPECT_EQ(view->rect().bottom(), bar.geometry().bottom());
  EXPECT_EQ(view->width(), bar.width());
  EXPECT_LT(bar.height(), view->height() / 4);
  Pointer(view, QEvent::Leave);
  EXPECT_FALSE(bar.isVisible());

  // The effects view takes the focus inside the picture: the bar stays over it.
  booth.Press(Qt::Key_E);
  EXPECT_TRUE(bar.isVisible());
  const QWidget* top = view->childAt(bar.geometry().center());
  EXPECT_TRUE(top == &bar || bar.isAncestorOf(top));
  booth.Press(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(booth.dialog.booth().effectsView().isVisible());
  EXPECT_FALSE(bar.isVisible()) << "the focus went back to a button";

  // Full screen takes the picture area and its bar along.
  booth.dialog.SetFullScreen(true);
  EXPECT_EQ(view, bar.parentWidget());
  EXPECT_EQ(view->width(), bar.width());
  booth.dialog.SetFullScreen(false);
}

TEST(ControlBar, EachButtonIsAnEntryOfTheMenuWithItsKeyAndShowsItsState) {
  Booth booth(test::Astronaut());
  booth.dialog.OnTimer();
  const QList<QAbstractButton*> buttons = booth.dialog.controlBar().findChildren<QAbstractButton*>();
  QStringList tips;
  for (QAbstractButton* button : buttons) tips << button->toolTip();
  EXPECT_EQ(QStringList({"Save picture (Ctrl+S)", "Take photo in 3 seconds (Ctrl+T)", "Start recording (Ctrl+R)",
                         "Effects (Ctrl+E)", "Gallery (Ctrl+G)", "Virtual camera (Ctrl+Shift+V)",
                         "Menu (Shift+F10)"}),
            tips);
  for (QAbstractButton* button : buttons) {
    EXPECT_FALSE(button->accessibleName().isEmpty());
    EXPECT_TRUE(button->toolTip().startsWith(button->accessibleName())) << button->toolTip().toStdString();
  }

  // Recording: the button says it stops and shows it, and stops it.
  auto* record = static_cast<ControlButton*>(buttons[2]);
  QTest::mouseClick(record, Qt::LeftButton);
  ASSERT_TRUE(booth.dialog.keeper().recording());
  EXPECT_TRUE(record->on());
  EXPECT_EQ("Stop recording (Ctrl+R)", record->toolTip());
  QTest::mouseClick(record, Qt::LeftButton);
  EXPECT_FALSE(booth.dialog.keeper().recording());
  EXPECT_FALSE(record->on());

  // A click on the effects button opens the effects view without taking its focus.
  QTest::mouseClick(buttons[3], Qt::LeftButton);
  EXPECT_TRUE(booth.dialog.booth().effectsView().isVisible());
  EXPECT_TRUE(booth.dialog.booth().effectsView().hasFocus());
  QTest::mouseClick(buttons[3], Qt::LeftButton);
  EXPECT_FALSE(booth.dialog.booth().effectsView().isVisible());

  // The virtual camera's button and the mark over the picture follow the entry.
  auto* camera = static_cast<ControlButton*>(buttons[5]);
  OnScreenNotes& notes = booth.dialog.notes();
  EXPECT_FALSE(camera->on());
  EXPECT_FALSE(notes.virtualCamera());
  booth.dialog.virtualCamera().SetDevice(test::ScratchPath("no-such-loopback"));
  booth.dialog.virtualCamera().action()->setChecked(true);
  EXPECT_EQ(booth.dialog.virtualCamera().on(), camera->on());
  EXPECT_EQ(booth.dialog.virtualCamera().on(), notes.virtualCamera());
  booth.dialog.virtualCamera().action()->setChecked(false);
  EXPECT_FALSE(camera->on());
  EXPECT_FALSE(notes.virtualCamera());
}

TEST(ControlBar, IsNeverInASnapshotWhichStaysTheRenderersPicture) {
  const cv::Mat picture = test::Astronaut();
  Booth booth(picture);
  Pointer(booth.dialog.GetDlgItem(IDC_VIEW), QEvent::Enter);
  ASSERT_TRUE(booth.dialog.controlBar().isVisible());
  booth.dialog.notes().SetVirtualCamera(true);
  booth.dialog.OnTimer();
  const cv::Mat expected = test::TickResult(picture, kDefaultEffect, test::TestCascade().get());
  EXPECT_TRUE(SamePixels(expected, test::Shown(booth.dialog)));
  EXPECT_TRUE(SamePixels(expected, test::Snapshot(booth.dialog)));
}

}  // namespace
}  // namespace plix
