// The mirror window headless: its controls, keys, context menu and About box,
// the frame ticks it drives, its sources (cameras of a private session too),
// full screen and the still-picture command.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "detect/face_marker.hpp"
#include "effects/catalogue.hpp"
#include "live/live_source.hpp"
#include "live/sources.hpp"
#include "tests/support/source_menu_support.hpp"
#include "tests/support/still_picture_support.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/window_support.hpp"
#include "ui/about_dialog.hpp"
#include "ui/control_bar.hpp"
#include "ui/effects_view.hpp"
#include "ui/keeper.hpp"
#include "ui/mirror_dialog.hpp"
#include "ui/on_screen_notes.hpp"
#include "ui/photo_booth.hpp"
#include "ui/picture_view.hpp"
#include "ui/settings.hpp"
#include "ui/virtual_camera_switch.hpp"

namespace plix {
namespace {

using test::Astronaut;
using test::Await;
using test::ChooseSource;
using test::DataPath;
using test::FakeStillPictureUi;
using test::Hint;
using test::InSession;
using test::kPictureWaitMs;
using test::kWaitMs;
using test::ModalHandler;
using test::SamePixels;
using test::ScratchWorkingDirectory;
using test::Shown;
using test::Snapshot;
using test::SourceEntries;
using test::TestCamera;

// Stands in for the camera search, so a LiveSource built on it finds no devices and the expected
// Source entries do not depend on the machine the test runs on.
std::vector<Camera> NoCameras() { return {}; }

// Goes from the catalogue index to the control id to the widget. qobject_cast gives null both for
// a missing control and for one that is no push button; the template test asserts on that, while
// the other callers use the pointer straight away and so need an effect that has a button.
QPushButton* Button(const CMirthcamDlg& dialog, const Effect& effect) {
  return qobject_cast<QPushButton*>(dialog.GetDlgItem(EffectButtonId(effect.index)));
}

// Walks the catalogue and compares each button with names and labels written out here, so that a
// reordered or relabelled catalogue entry fails the test instead of changing the expectation along
// with the window.
TEST(MirrorDialog, ControlsFollowTheTemplateAndTheCatalogue) {
  CMirthcamDlg dialog(nullptr, nullptr);
  EXPECT_EQ("plix mirror", dialog.windowTitle());
  // Equal minimum and maximum sizes are what makes the window fixed; the check after it makes sure
  // the window really has that one size.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  EXPECT_EQ(dialog.size(), dialog.minimumSize());
  EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint));
  EXPECT_EQ(QSize(32, 32), dialog.windowIcon().actualSize(QSize(32, 32)));

  QWidget* view = dialog.GetDlgItem(IDC_VIEW);
  ASSERT_TRUE(dynamic_cast<PictureView*>(view));
  EXPECT_EQ("IDC_VIEW", view->objectName());
  EXPECT_EQ(nullptr, dialog.GetDlgItem(1)) << "no control may carry the OK command's id";
  // The mosaic button is the last of the ten named below, so the id after it must belong to no
  // control.
  EXPECT_EQ(nullptr, dialog.GetDlgItem(IDC_MOSAIC + 1));

  // Both tables are indexed by effect.index, not by loop position, and need an entry for each
  // index below kButtonEffectCount. A new button effect must be added here too.
  const char* const names[] = {"IDC_CONVEX", "IDC_CONCAVE", "IDC_SQUEEZE", "IDC_SWIRL", "IDC_SKETCH",
                               "IDC_NOISE", "IDC_BLINDS", "IDC_EMBOSS", "IDC_NEGATIVE", "IDC_MOSAIC"};
  const char* const labels[] = {"凸镜", "凹镜", "挤压", "漩涡", "素描", "杂色", "百叶窗", "浮雕", "发色", "马赛克"};
  // Starts at -1 so that a first button at y 0 would still pass the strict comparison. From then
  // on each top edge must lie below the bottom edge before it, which rules out overlap as well as
  // a wrong order.
  int previousBottom = -1;
  for (int i = 0; i < kButtonEffectCount; ++i) {
    const Effect& effect = kEffects[i];
    SCOPED_TRACE(effect.name);
    QPushButton* button = Button(dialog, effect);
    ASSERT_TRUE(button);
    EXPECT_EQ(names[effect.index], button->objectName());
    EXPECT_EQ(QString::fromUtf8(labels[effect.index]), button->text());
    // In a QDialog a push button is auto-default unless told otherwise, and Enter would then click
    // the focused button instead of running the still-picture command.
    EXPECT_FALSE(button->autoDefault() || button->isDefault()) << "Enter must reach the dialog";
    // One column right of the picture area, top to bottom in catalogue order, all inside.
    EXPECT_EQ(Button(dialog, kEffects[0])->x(), button->x());
    // QRect::right() is the last column inside the rectangle, x + width - 1, so strictly greater
    // means that the button begins outside the picture. The same holds for bottom() in the check
    // of the rows.
    EXPECT_GT(button->x(), view->geometry().right());
    EXPECT_GT(button->y(), previousBottom);
    EXPECT_TRUE(dialog.rect().contains(button->geometry()));
    previousBottom = button->geometry().bottom();
  }
  EXPECT_TRUE(dialog.rect().contains(view->geometry()));
}

// Builds the expected tab chain as a list of widgets first, then walks it with real Tab keys,
// comparing the focus and the visibility of the picture's controls at each stop.
TEST(MirrorDialog, FocusStartsOnTheFirstButtonAndTabsInCatalogueOrderThenThroughThePicture) {
  CMirthcamDlg dialog(nullptr, nullptr);
  dialog.show();
  // QApplication::focusWidget() is null while no window of the program is active, so the walk
  // below would have no widget to send its keys to.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QList<QWidget*> order;
  for (int i = 0; i < kButtonEffectCount; ++i) order << dialog.GetDlgItem(EffectButtonId(i));
  // Then the picture, whose controls come with the focus, and each of them.
  order << dialog.GetDlgItem(IDC_VIEW);
  // findChildren returns the buttons in the order of the child lists, so the tab order inside the
  // control bar is expected to follow that order too.
  for (QAbstractButton* button : dialog.controlBar().findChildren<QAbstractButton*>()) order << button;
  order << order.first();  // the last tab comes round to the first
  // With ten effect buttons this is 10 + 1 picture + 7 controls + 1 for the return to the start,
  // 19 stops. A control added to or taken from the bar shows up here before the walk gives
  // confusing failures.
  EXPECT_EQ(kButtonEffectCount + 1 + 7 + 1, order.size());
  // The pointer is elsewhere.
  QEvent leave(QEvent::Leave);
  // Sent so that the visibility checked below depends on the focus alone and not on where the
  // pointer happens to rest.
  QApplication::sendEvent(dialog.GetDlgItem(IDC_VIEW), &leave);
  for (QWidget* expected : order) {
    EXPECT_EQ(expected, QApplication::focusWidget()) << order.indexOf(expected);
    QWidget* view = dialog.GetDlgItem(IDC_VIEW);
    // True for the picture itself and for its controls, false for the effect buttons. Along the
    // chain the controls are therefore hidden for ten stops, visible for eight and hidden again at
    // the last, where the focus is back on the first button.
    EXPECT_EQ(expected == view || view->isAncestorOf(expected), dialog.controlBar().isVisible())
        << "the controls show with the focus in the picture: " << order.indexOf(expected);
    // The key goes to whatever has the focus now, not to the expected widget, so the walk follows
    // the window's real tab order even after a mismatch.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
}

// The effect index of the one button that looks pressed; -1 when none or several do.
int PressedButton(const CMirthcamDlg& dialog) {
  int pressed = -1;
  for (int i = 0; i < kButtonEffectCount; ++i) {
    if (!Button(dialog, kEffects[i])->isChecked()) continue;
    if (pressed >= 0) return -1;
    pressed = i;
  }
  return pressed;
}

// Runs from the last button down to the first, which leaves button 0 pressed for the checks on the
// effects without a button.
TEST(MirrorDialog, EachButtonMakesItsEffectCurrentAndStaysPressed) {
  CMirthcamDlg dialog(nullptr, nullptr);
  EXPECT_EQ(kDefaultEffect, dialog.effect());
  EXPECT_EQ(kDefaultEffect, PressedButton(dialog));
  for (int i = kButtonEffectCount - 1; i >= 0; --i) {
    const Effect& effect = kEffects[i];
    // The second click lands on a button that is already down. A plain checkable button would come
    // up again; here it must stay pressed and keep its effect.
    for (int again = 0; again < 2; ++again) {
      QTest::mouseClick(Button(dialog, effect), Qt::LeftButton);
      EXPECT_EQ(effect.index, dialog.effect()) << effect.name;
      EXPECT_EQ(effect.index, PressedButton(dialog)) << effect.name;
    }
  }
  // The effects after the buttons' have none: set, they leave every button up.
  EXPECT_EQ(nullptr, dialog.GetDlgItem(EffectButtonId(kButtonEffectCount)));
  // These effects are reached through SetEffect. On the first round button 0 is still down from
  // the loop above, so the check on it shows that setting such an effect releases the button
  // pressed before.
  for (int i = kButtonEffectCount; i < kEffectCount; ++i) {
    dialog.SetEffect(i);
    EXPECT_EQ(i, dialog.effect()) << kEffects[i].name;
    EXPECT_EQ(-1, PressedButton(dialog)) << kEffects[i].name;
    EXPECT_FALSE(Button(dialog, kEffects[0])->isChecked()) << kEffects[i].name;
  }
  // From no button pressed, setting an effect that has one must press it again, without a click.
  dialog.SetEffect(0);
  EXPECT_EQ(0, PressedButton(dialog));
}

// Sends each key to the focused first button of a fresh dialog and compares three results: how
// often the chooser was asked, whether the window is still open, and which effect is current.
TEST(MirrorDialog, EnterRunsTheStillPictureCommandEscapeCloses) {
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int choices;  // still-picture commands run
    bool open;    // the dialog still open afterwards
    // The effect current after the key. Space clicks the convex button and so gives 0; the other
    // keys must leave the default as it was.
    int effect;
  };
  const Case cases[] = {
      {"Return", Qt::Key_Return, Qt::NoModifier, 1, true, kDefaultEffect},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 1, true, kDefaultEffect},
      {"Space clicks the focused button", Qt::Key_Space, Qt::NoModifier, 0, true, 0},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, 0, false, kDefaultEffect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStillPictureUi ui;  // its chooser answers "cancelled"
    // A new dialog for each key, since Escape closes the window and Space changes the effect, and
    // either would spoil the next case.
    CMirthcamDlg dialog(nullptr, nullptr, &ui);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // The key goes to the focused first button, which passes on what it does not take.
    QTest::keyClick(dialog.GetDlgItem(IDC_CONVEX), c.key, c.modifiers);
    // The chooser answers that nothing was picked, so the command ends there and the count can be
    // read at once, with no search for faces to wait for.
    EXPECT_EQ(c.choices, ui.choices);
    EXPECT_EQ(c.open, dialog.isVisible());
    EXPECT_EQ(c.effect, dialog.effect());
    if (!c.open) {
      EXPECT_EQ(QDialog::Rejected, dialog.result());
    }
  }
}

// Shift+F10 and the Menu key open the menu; Escape closes the menu, then the
// effects view, and only then the window.
TEST(MirrorDialog, MenuKeysOpenTheMenuAndEscapeClosesWhatIsOverThePictureFirst) {
  // Runs the whole sequence once for each key, because the last Escape closes the window and the
  // next key needs a new one.
  for (const QKeySequence& key : {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
    SCOPED_TRACE(key.toString().toStdString());
    FakeStillPictureUi ui;
    CMirthcamDlg dialog(test::Playing(test::StructuredPicture(40, 30)), nullptr, &ui);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    int entries = 0;
    {
      // Set up before the key is sent, because it has to act while the menu is open. The block
      // ends the handler's life before the Escape keys further down, which concern no menu.
      ModalHandler<QMenu> menu([&](QMenu* popup) {
        entries = popup->actions().size();
        QTest::keyClick(popup, Qt::Key_Escape);
      });
      QTest::keySequence(QApplication::focusWidget(), key);
      ASSERT_TRUE(menu.handled());
    }
    // Only shows that the full context menu came up and not some short popup; the exact entries
    // are compared in the context menu test.
    EXPECT_GT(entries, 10);
    EXPECT_TRUE(dialog.isVisible()) << "Escape closed the menu only";
    // The effects view open, the focus on a button: Escape closes the view first.
    dialog.booth().OpenEffectsView();
    dialog.GetDlgItem(IDC_SWIRL)->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(dialog.booth().effectsView().isVisible());
    // Sent to an effect button rather than to the view, so the window itself has to decide what
    // Escape closes. The same key to the same button closes the view the first time and the window
    // the second.
    QTest::keyClick(dialog.GetDlgItem(IDC_SWIRL), Qt::Key_Escape);
    EXPECT_FALSE(dialog.booth().effectsView().isVisible());
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(dialog.GetDlgItem(IDC_SWIRL), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
  }
}

// Each button names its effect in a tooltip and to assistive technology.
TEST(MirrorDialog, ButtonsSayWhichEffectTheyChoose) {
  CMirthcamDlg dialog(nullptr, nullptr);
  const QStringList titles = {"Convex mirror", "Concave mirror", "Squeeze", "Swirl", "Sketch",
                              "Noise", "Blinds", "Emboss", "Negative", "Mosaic"};
  // An assertion, since the list is indexed by effect.index in the loop and a shorter one would be
  // read past its end.
  ASSERT_EQ(kButtonEffectCount, titles.size());
  for (int i = 0; i < kButtonEffectCount; ++i) {
    const Effect& effect = kEffects[i];
    QPushButton* button = Button(dialog, effect);
    EXPECT_EQ(titles[effect.index], button->toolTip());
    EXPECT_EQ(titles[effect.index], button->accessibleDescription());
    // The accessible name joins the fixed label with the title: for button 0 it starts with 凸镜 and
    // ends with Convex mirror. What stands between the two is left open here.
    EXPECT_TRUE(button->accessibleName().startsWith(button->text())) << effect.name;
    EXPECT_TRUE(button->accessibleName().endsWith(titles[effect.index])) << effect.name;
  }
}

// Opens the menu from two places and compares its entries, then triggers the first and the last
// entry directly and inspects the About box while it is open.
TEST(MirrorDialog, ContextMenuEndsWithTheAboutEntryWhichOpensTheAboutBox) {
  FakeStillPictureUi ui;
  CMirthcamDlg dialog(test::Playing(test::StructuredPicture(40, 30)), nullptr, &ui);
  dialog.show();

  // A right click anywhere, on the picture area or on a button, opens the menu.
  for (int id : {int{IDC_VIEW}, int{IDC_SWIRL}}) {
    QStringList entries;
    ModalHandler<QMenu> menu([&](QMenu* popup) {
      for (QAction* action : popup->actions()) {
        // Text, a space, then the shortcut: an entry without a shortcut keeps the trailing space,
        // as in "Record sound ", and a separator is a lone dash. The expected list below is
        // written in that form.
        entries << (action->isSeparator() ? "-" : action->text() + " " + action->shortcut().toString());
      }
      popup->close();
    });
    QWidget* target = dialog.GetDlgItem(id);
    // Made by hand and sent to the child. Qt hands a context menu event that a widget ignores on
    // to its parent, which is how a click on a button can open the same menu as one on the
    // picture.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(target, &click);
    ASSERT_TRUE(menu.handled()) << id;
    EXPECT_EQ(QStringList({"Find faces in a &picture... Enter", "-", "Save picture Ctrl+S",
                           "Start recording Ctrl+R", "Record sound ", "Virtual camera Ctrl+Shift+V",
                           "Open folder ", "-", "Take photo in 3 seconds Ctrl+T",
                           "Copy picture Ctrl+C", "Effects Ctrl+E", "Gallery Ctrl+G", "-", "Source ",
                           "Mirror image ", "Follow the face ", "&Full screen F11", "-", "&Keys and buttons F1",
                           "&About plix mirror... "}),
              entries)
        << id;
  }

  // findChild gives the first QMenu it comes across. The Source submenu is a QMenu under the
  // dialog as well, so this and ContextMenuEntry rely on the context menu being found before it.
  QMenu* menu = dialog.findChild<QMenu*>();
  ASSERT_TRUE(menu);
  const QList<QAction*> actions = menu->actions();
  actions[0]->trigger();
  // One choice in total, so opening the menu twice above ran no command by itself.
  EXPECT_EQ(1, ui.choices) << "the first entry runs the still-picture command";

  QString title;
  QStringList texts;
  QSize icon;
  bool ticking = false;
  // Everything about the box is collected inside the handler, while it is open, and compared after
  // trigger() has returned, when the box may no longer exist.
  ModalHandler<CAboutDlg> about([&](CAboutDlg* box) {
    QSignalSpy ticks(dialog.findChild<QTimer*>("ID_FRAME_TIMER"), &QTimer::timeout);
    // Waits for a frame timer tick from inside the box's handler, so it succeeds only if the timer
    // keeps firing while the box is open.
    ticking = ticks.wait();
    title = box->windowTitle();
    for (QLabel* label : box->findChildren<QLabel*>()) {
      // A label that shows text has a null pixmap and a label with the icon has no text, so one
      // pass over the labels sorts out both.
      const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
      if (!pixmap.isNull()) icon = pixmap.size();
      if (!label->text().isEmpty()) texts << label->text();
    }
    const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
    EXPECT_EQ(2, buttons.size());
    for (QPushButton* button : buttons) texts << button->text();
    if (!buttons.isEmpty()) QTest::mouseClick(buttons.first(), Qt::LeftButton);
    // If the click on the first button did not close the box, it is closed here, so that a wrong
    // button order fails the comparison of the texts instead of leaving the box open.
    if (box->isVisible()) box->close();
  });
  actions.last()->trigger();
  ASSERT_TRUE(about.handled());
  EXPECT_EQ("About plix mirror", title);
  EXPECT_EQ(QStringList({"plix mirror Version 1.0", "OK", "&Reset settings"}), texts);
  EXPECT_EQ(QSize(32, 32), icon);
  EXPECT_TRUE(ticking) << "the live view runs on behind the About box";
  EXPECT_FALSE(Shown(dialog).empty());
  EXPECT_TRUE(dialog.isVisible()) << "closing the About box returns to the mirror";
}

TEST(MirrorDialog, TicksDrawTheCurrentEffectOnTheCircledPicture) {
  const cv::Mat picture = Astronaut();
  // A second cascade for the expected pictures, as the dialog takes its own one over. Both come
  // from TestCascade(), so the circles can be compared pixel by pixel.
  auto cascade = test::TestCascade();
  CMirthcamDlg dialog(test::Playing(picture), test::TestCascade());
  EXPECT_TRUE(Shown(dialog).empty()) << "nothing before the first tick";

  // Ticks are called by hand, which puts each one exactly between two checks instead of wherever
  // the timer would fire.
  dialog.OnTimer();
  EXPECT_TRUE(SamePixels(test::TickResult(picture, kDefaultEffect, cascade.get()), Shown(dialog)));
  // Guards the check above: if no face were found, the pictures with and without a cascade would
  // be equal and the circle would go untested.
  EXPECT_FALSE(SamePixels(test::TickResult(picture, kDefaultEffect, nullptr), Shown(dialog))) << "no circle";

  QTest::mouseClick(Button(dialog, kEffects[8]), Qt::LeftButton);
  EXPECT_TRUE(SamePixels(test::TickResult(picture, kDefaultEffect, cascade.get()), Shown(dialog)))
      << "a click alone draws nothing";
  dialog.OnTimer();
  // The click on kEffects[8] takes effect with this tick, and the live picture is circled and
  // drawn with effect 8 from the start, not on top of the previous drawing.
  EXPECT_TRUE(SamePixels(test::TickResult(picture, 8, cascade.get()), Shown(dialog)));
}

TEST(MirrorDialog, TheFrameTimerDrivesTheTicks) {
  CMirthcamDlg dialog(test::Playing(Astronaut()), nullptr);
  QTimer* timer = dialog.findChild<QTimer*>("ID_FRAME_TIMER");
  ASSERT_TRUE(timer);
  // 30 ms between ticks, at most about 33 pictures a second.
  EXPECT_EQ(30, timer->interval());
  EXPECT_TRUE(timer->isActive());
  QSignalSpy ticks(timer, &QTimer::timeout);
  // Unlike the other tests, this one lets the event loop fire the timer, so it fails if the timer
  // is not connected to the drawing.
  ASSERT_TRUE(ticks.wait());
  EXPECT_FALSE(Shown(dialog).empty());
}

// Plays a video of two frames to its end and checks what stays on screen, how a new effect is
// applied to it, and that playing again or changing the source starts afresh.
TEST(MirrorDialog, AnEndedVideoTakesNewEffectsSaysSoAndPlaysAgain) {
  const std::string path = test::ScratchPath("two-frames.avi");
  {
    // Ten frames a second makes 100 ms a frame, the figure the clock below is given, so the test
    // need not wait in real time. The writer lives in its own block because its destructor
    // finishes the file, which must happen before the video is opened.
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(64, 48));
    ASSERT_TRUE(writer.isOpened());
    for (int i = 0; i < 2; ++i) writer.write(test::StructuredPicture(64, 48, i));
  }
  auto video = std::make_unique<LiveSource>(nullptr, NoCameras, test::SteppingClock(100));
  ASSERT_TRUE(video->Open(path)) << video->error();
  CMirthcamDlg dialog(std::move(video), nullptr);
  dialog.OnTimer();
  const cv::Mat first = Shown(dialog);
  dialog.OnTimer();
  const cv::Mat last = Shown(dialog);
  ASSERT_FALSE(last.empty());
  EXPECT_FALSE(SamePixels(first, last)) << "the second frame was drawn";
  // The third tick finds no third frame: the picture must stay and the status line must say that
  // the video has ended, while the hint in the picture area stays empty.
  dialog.OnTimer();
  EXPECT_TRUE(SamePixels(last, Shown(dialog))) << "the last picture stays";
  EXPECT_TRUE(dialog.notes().status().contains("ended")) << dialog.notes().status().toStdString();
  EXPECT_TRUE(Hint(dialog).isEmpty());

  // The negative of the video's own last frame, not of what was on screen:
  // undone, and squeezed, it gives the last picture again.
  QTest::mouseClick(Button(dialog, kEffects[8]), Qt::LeftButton);
  dialog.OnTimer();
  cv::Mat kept = Shown(dialog);
  EXPECT_FALSE(SamePixels(last, kept));
  // The negative undoes itself: a value of 200 became 55 and is 200 again. What remains is the
  // plain last frame, and drawing it with the default effect must give the picture seen before.
  // Had the negative been taken of the picture on screen, the default effect would now be in it
  // twice.
  ApplyEffect(kept, 8);
  EXPECT_TRUE(SamePixels(last, test::TickResult(kept, kDefaultEffect)));

  // The star marks the ticked entry. "Play again" belongs to a video; the still picture opened
  // further down is listed without it.
  EXPECT_EQ(QStringList({"*two-frames.avi", "Play again", "Open video or picture...", "No source"}),
            SourceEntries(dialog));
  // Back to the default effect, since the first frame was kept with that effect and is compared
  // again below.
  QTest::mouseClick(Button(dialog, kEffects[kDefaultEffect]), Qt::LeftButton);
  ChooseSource(dialog, "Play again");
  EXPECT_TRUE(dialog.notes().status().isEmpty());
  dialog.OnTimer();
  EXPECT_TRUE(SamePixels(first, Shown(dialog))) << "from the beginning";

  // Another source is never taken for the old one's last picture.
  dialog.SwitchSource(DataPath("coffee.png"));
  dialog.OnTimer();
  EXPECT_TRUE(SamePixels(test::TickResult(test::DataPicture("coffee.png"), kDefaultEffect), Shown(dialog)));
  EXPECT_EQ(QStringList({"*coffee.png", "Open video or picture...", "No source"}), SourceEntries(dialog));
}

// The dialog has a null source here, so ticks and clicks must cope without a frame: the hint
// stays, nothing is drawn, and the chosen effect is still recorded for later.
TEST(MirrorDialog, WithoutSourceThePictureAreaSaysHowToChooseOneAndButtonsWork) {
  CMirthcamDlg dialog(nullptr, test::TestCascade());
  dialog.OnTimer();
  QTest::mouseClick(Button(dialog, kEffects[0]), Qt::LeftButton);
  dialog.OnTimer();
  EXPECT_TRUE(Shown(dialog).empty());
  EXPECT_TRUE(Hint(dialog).contains("Source")) << Hint(dialog).toStdString();
  EXPECT_EQ(0, dialog.effect());
}

TEST(MirrorDialog, LiveViewKeepsItsCascadeWhenTheCommandFindsNone) {
  const cv::Mat picture = Astronaut();
  auto cascade = test::TestCascade();
  const ScratchWorkingDirectory noCascadeHere;
  FakeStillPictureUi ui;
  ui.answer = DataPath("astronaut.png");
  CMirthcamDlg dialog(test::Playing(picture), test::TestCascade(), &ui);
  // A bare file name is looked up in the working directory, which is the scratch directory by now,
  // so the still-picture command finds no cascade while the live view already holds one.
  dialog.SetCascadePaths({kCascadeFileName});

  dialog.OnBnClickedOk();
  // The command works in the background; its message can be read only after findingFaces() has
  // gone back to false.
  ASSERT_TRUE(Await([&] { return !dialog.findingFaces(); }));
  ASSERT_EQ(1u, ui.messages.size());
  // rfind with position 0 can match only at the very start, so this reads "begins with" and leaves
  // the lines after the first one open.
  EXPECT_EQ(0u, ui.messages[0].rfind(kCascadeNotLoadedMessage, 0)) << "the first line";
  EXPECT_TRUE(ui.shown.empty());
  dialog.OnTimer();
  EXPECT_TRUE(SamePixels(test::TickResult(picture, kDefaultEffect, cascade.get()), Shown(dialog)));
}

TEST(MirrorDialog, SourceMenuSwitchesAndALostCameraComesBackByItself) {
  test::PluggableCamera camera(test::StructuredPicture(40, 30));
  int64_t now = 0;
  // The source gets its opener, its list of cameras and its clock from the test. The clock reads
  // the local variable now, so the steps below set the time, in milliseconds, by assignment.
  auto source = std::make_unique<LiveSource>(
      camera.Opener(), [] { return std::vector<Camera>{{"/dev/video0", "Test & camera", "Test & camera", {}}}; },
      [&now] { return now; });
  source->Open("");
  CMirthcamDlg dialog(std::move(source), nullptr);
  QMenu* sources = nullptr;
  for (QMenu* menu : dialog.findChildren<QMenu*>()) {
    if (menu->title() == "Source") sources = menu;
  }
  ASSERT_TRUE(sources);
  auto entries = [&dialog] { return test::SourceEntries(dialog); };
  // Reads the entries first so that the menu is up to date with the present state before i is
  // used; i then counts the entries as a user would see them.
  auto trigger = [sources, &entries](int i) {
    entries();
    sources->actions().at(i)->trigger();
  };
  // A single ampersand in a menu text marks the shortcut letter in Qt, so the one in the camera's
  // name has to appear doubled.
  const QString camera0 = "/dev/video0: Test && camera";

  EXPECT_EQ(QStringList({"*" + camera0, "Open video or picture...", "No source"}), entries());
  EXPECT_FALSE(Hint(dialog).isEmpty()) << "waiting for the first frame";
  dialog.OnTimer();
  EXPECT_TRUE(SamePixels(test::TickResult(camera.picture, kDefaultEffect), Shown(dialog)));
  EXPECT_TRUE(Hint(dialog).isEmpty());

  struct Step {
    int64_t at;
    bool plugged;
    bool picture;  // shown; else the hint that the camera is being opened again
  };
  // At 30 the camera is gone but its last picture stays; by 1000 it counts as lost and the hint
  // appears. At 2500 it is plugged in again, yet still without a picture: it comes back at 3000,
  // because the source does not try to open it on every tick.
  const Step steps[] = {{30, false, true}, {1000, false, false}, {2000, false, false}, {2500, true, false},
                        {3000, true, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at);
    now = step.at;
    camera.plugged = step.plugged;
    dialog.OnTimer();
    EXPECT_EQ(step.picture, !Shown(dialog).empty());
    EXPECT_EQ(step.picture, Hint(dialog).isEmpty());
    if (!step.picture) {
      EXPECT_TRUE(Hint(dialog).contains("/dev/video0")) << Hint(dialog).toStdString();
    }
  }

  trigger(2);  // No source
  // Nothing holds the camera any more, so choosing no source really closes the device and does not
  // merely hide the picture.
  EXPECT_EQ(0, camera.open);
  EXPECT_TRUE(Shown(dialog).empty());
  EXPECT_TRUE(Hint(dialog).contains("Source"));
  EXPECT_EQ(QStringList({camera0, "Open video or picture...", "*No source"}), entries());

  trigger(0);  // the camera again
  // Choosing the camera opens it but draws nothing yet; the state changes from waiting once a tick
  // has fetched a frame.
  EXPECT_EQ(LiveSource::State::kWaiting, dialog.source().state());
  dialog.OnTimer();
  EXPECT_FALSE(Shown(dialog).empty());

  camera.plugged = false;
  trigger(0);  // it fails now: the old one closed, and the hint says why
  EXPECT_EQ(0, camera.open);
  EXPECT_TRUE(Shown(dialog).empty());
  EXPECT_TRUE(Hint(dialog).contains("unplugged")) << Hint(dialog).toStdString();
}

// With v4l2loopback's exclusive_caps a device written to lists as a camera:
// while the virtual camera writes to it, it is not offered as a source.
TEST(MirrorDialog, TheVirtualCamerasOwnDeviceIsNoSource) {
  // The source is never opened in this test, so the opener can be null and "No source" is the
  // ticked entry in both lists.
  auto source = std::make_unique<LiveSource>(nullptr, [] {
    return std::vector<Camera>{{"/dev/video4", "Webcam", "Webcam", {}}, {"/dev/video9", "Dummy", "Dummy", {}}};
  });
  CMirthcamDlg dialog(std::move(source), nullptr);
  VirtualCameraSwitch& camera = dialog.virtualCamera();
  camera.SetDevice("/dev/video9");
  const QStringList others{"Open video or picture...", "*No source"};
  camera.action()->setChecked(true);
  EXPECT_EQ(QStringList{"/dev/video4: Webcam"} + others, test::SourceEntries(dialog));
  camera.action()->setChecked(false);
  // The extra parentheses keep the macro from splitting its argument at the commas inside the
  // braces, which the preprocessor does not treat as grouping. The list above has a single element
  // and needs none.
  EXPECT_EQ((QStringList{"/dev/video4: Webcam", "/dev/video9: Dummy"} + others), test::SourceEntries(dialog));
}

// Sizes and rates under the camera: the default, a choice while recording with
// the effects view open, and the choice again after a restart; a choice the
// camera no longer offers gives way to the default.
TEST(MirrorDialog, ACamerasSizesAreListedChosenAndRemembered) {
  // The choice is kept in the settings and would outlast an earlier run; without this the first
  // list could start with a remembered size instead of the default.
  MirrorSettings()->remove(QStringLiteral("cameraFormats"));
  test::PluggableCamera camera(test::StructuredPicture(64, 48));
  Camera listed{"/dev/video0", "Test camera", "Test camera @ usb-1", {{160, 120, 30}, {320, 240, 15}, {320, 240, 30}}};
  // Stands for a start of the program. It captures the listed camera by reference, so changes to
  // its formats or key further down are seen by the next start.
  const auto start = [&] {
    auto source = std::make_unique<LiveSource>(camera.Opener(), [&] { return std::vector<Camera>{listed}; });
    // Set before Open, because opening the camera is what settles the format, and the chooser is
    // where the remembered choice comes in.
    source->SetFormatChooser(CameraFormatFor);
    source->Open("");
    return source;
  };
  auto dialog = std::make_unique<CMirthcamDlg>(start(), nullptr);
  const QString entry = "/dev/video0: Test camera";
  EXPECT_EQ(QStringList({"*" + entry, "    160 × 120, 30 fps", "    320 × 240, 15 fps", "*    320 × 240, 30 fps",
                         "Open video or picture...", "No source"}),
            SourceEntries(*dialog));
  dialog->OnTimer();
  EXPECT_EQ(cv::Size(320, 240), Shown(*dialog).size());

  // Points the recording at a scratch folder so that the test leaves nothing in the user's own.
  dialog->keeper().SetSaveDir(test::ScratchPath("format-change"));
  dialog->keeper().ToggleRecording();
  ASSERT_TRUE(dialog->keeper().recording());
  dialog->booth().OpenEffectsView();
  dialog->OnTimer();
  ChooseSource(*dialog, "    160 × 120, 30 fps");
  EXPECT_FALSE(dialog->keeper().recording()) << "a picture of another size ends the recording";
  dialog->OnTimer();
  dialog->OnTimer();
  EXPECT_EQ(CameraFormat({160, 120, 30}), dialog->source().format());
  // Two stars, one for the camera and one for its format. The star has moved from 320 × 240 at 30
  // to the chosen size, and the entries keep their order.
  EXPECT_EQ(QStringList({"*" + entry, "*    160 × 120, 30 fps", "    320 × 240, 15 fps", "    320 × 240, 30 fps",
                         "Open video or picture...", "No source"}),
            SourceEntries(*dialog));
  // Changing the size opens the camera anew; a count of 1 shows that the earlier capture was
  // closed and not left beside it.
  EXPECT_EQ(1, camera.open);

  // Destroyed before the next one is made. In a plain assignment start() would run first and open
  // the camera while the old dialog still held it.
  dialog.reset();
  dialog = std::make_unique<CMirthcamDlg>(start(), nullptr);
  EXPECT_EQ(CameraFormat({160, 120, 30}), dialog->source().format()) << "remembered for this camera";
  dialog->OnTimer();
  EXPECT_EQ(cv::Size(160, 120), Shown(*dialog).size());

  dialog.reset();
  listed.formats = {{320, 240, 15}, {640, 480, 30}};
  // The remembered 160 × 120 is not in the new list, so the default applies. No window is needed,
  // as the format is settled by Open within start().
  EXPECT_EQ(CameraFormat({640, 480, 30}), start()->format()) << "no longer offered";
  listed.key = "Another camera @ usb-2";
  // This camera does offer 160 × 120 at 30, the remembered choice, and still gets the default.
  // That shows the choice is kept under the camera's key and not under its path, which is
  // unchanged.
  listed.formats = {{160, 120, 30}, {320, 240, 30}};
  EXPECT_EQ(CameraFormat({320, 240, 30}), start()->format()) << "remembered for the other camera only";
}

TEST(MirrorDialog, FullScreenShowsThePictureAloneAndEscapeOnlyLeavesIt) {
  CMirthcamDlg dialog(test::Playing(Astronaut()), nullptr);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  dialog.OnTimer();
  QWidget* view = dialog.GetDlgItem(IDC_VIEW);
  // The size of the window and the place of the picture are noted before the first change, because
  // leaving full screen has to restore both exactly, each time.
  const QSize fixed = dialog.size();
  const QRect place = view->geometry();
  enum How { kF11, kDoubleClick, kEscape, kClose };
  // A double click goes to the picture wherever it is at the moment; keys and close go to the
  // given target, which is a button when entering and the full-screen window when leaving.
  auto use = [view](How how, QWidget* target) {
    if (how == kDoubleClick) {
      QTest::mouseDClick(view, Qt::LeftButton);
    } else if (how == kClose) {
      target->close();
    } else {
      QTest::keyClick(target, how == kF11 ? Qt::Key_F11 : Qt::Key_Escape);
    }
  };
  // Pairs of a way in and a way out. Between them they use both ways in and all four ways out, on
  // one dialog, so each pair also checks that the one before left the window in order. The trace
  // prints numbers: 0 then 2 is F11, then Escape.
  const std::pair<How, How> cases[] = {{kF11, kEscape}, {kDoubleClick, kF11}, {kF11, kDoubleClick}, {kF11, kClose}};
  for (const auto& [enter, leave] : cases) {
    SCOPED_TRACE(testing::Message() << enter << " then " << leave);
    use(enter, dialog.GetDlgItem(IDC_CONVEX));
    ASSERT_TRUE(dialog.fullScreen());
    // The picture widget itself moves into another top-level window, so its window() tells which
    // one holds it now. The pointer is used again after leaving, so that window must be hidden
    // then, not deleted.
    QWidget* screen = view->window();
    EXPECT_NE(&dialog, screen);
    EXPECT_TRUE(screen->isFullScreen());
    EXPECT_EQ(screen->size(), view->size()) << "the picture alone";
    EXPECT_FALSE(Shown(dialog).empty());
    use(leave, screen);
    EXPECT_FALSE(dialog.fullScreen());
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(&dialog, view->window());
    EXPECT_EQ(place, view->geometry());
    EXPECT_TRUE(dialog.isVisible()) << "Escape in full screen does not end the program";
    EXPECT_EQ(fixed, dialog.size());
  }
}

// The context menu's entry of that text, or null.
QAction* ContextMenuEntry(const CMirthcamDlg& dialog, const QString& text) {
  // Compares the full text including the ampersand of a shortcut letter, and looks at the top
  // level of the menu only, not into the Source submenu.
  for (QAction* action : dialog.findChild<QMenu*>()->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

TEST(MirrorDialog, MirrorImageFlipsThePictureBeforeTheFacesAreMarked) {
  const cv::Mat picture = Astronaut();
  cv::Mat flipped;
  // Flip code 1 mirrors left to right: in a picture 40 wide, column 0 goes to 39. Faces are then
  // looked for in the flipped picture, so flipping after the marking could place the circle
  // differently and fail the comparison.
  cv::flip(picture, flipped, 1);
  auto cascade = test::TestCascade();
  CMirthcamDlg dialog(test::Playing(picture), test::TestCascade());
  QAction* entry = ContextMenuEntry(dialog, "Mirror image");
  ASSERT_TRUE(entry);
  ASSERT_TRUE(entry->isCheckable());
  EXPECT_FALSE(entry->isChecked());
  dialog.SetMirrored(true);  // what --mirror does
  EXPECT_TRUE(entry->isChecked());
  dialog.OnTimer();
  EXPECT_TRUE(SamePixels(test::TickResult(flipped, kDefaultEffect, cascade.get()), Shown(dialog)));
  // Unticking goes through the menu entry, ticking through SetMirrored; together they show that
  // the entry and the setting follow each other.
  entry->trigger();
  dialog.OnTimer();
  EXPECT_TRUE(SamePixels(test::TickResult(picture, kDefaultEffect, cascade.get()), Shown(dialog)));
}

TEST(MirrorDialog, FollowTheFaceCentresTheLensOnTheFaceAndIsOffAtFirst) {
  const cv::Mat picture = Astronaut();
  auto cascade = test::TestCascade();
  CMirthcamDlg dialog(test::Playing(picture), test::TestCascade());
  QAction* entry = ContextMenuEntry(dialog, "Follow the face");
  ASSERT_TRUE(entry);
  ASSERT_TRUE(entry->isCheckable());
  EXPECT_FALSE(entry->isChecked());
  EXPECT_FALSE(dialog.followsFace());
  dialog.SetEffect(FindEffect("convex"));
  auto rendered = [&](bool follow) {
    // RenderFrame draws into the frame it is given, so each call works on a copy; otherwise the
    // second expected picture would start from the first one's lens.
    cv::Mat frame = picture.clone();
    RenderFrame(frame, FrameStyle{FindEffect("convex"), kNoArgument, false, cascade.get(), follow});
    return frame;
  };
  entry->trigger();
  EXPECT_TRUE(dialog.followsFace());
  dialog.OnTimer();
  EXPECT_TRUE(SamePixels(rendered(true), Shown(dialog)));
  // Without this the check above would prove little: were the face in the middle, following it
  // would change nothing.
  EXPECT_FALSE(SamePixels(rendered(false), Shown(dialog))) << "the face lies off the picture's centre";
  dialog.SetFollowFace(false);
  EXPECT_FALSE(entry->isChecked());
  dialog.OnTimer();
  EXPECT_TRUE(SamePixels(rendered(false), Shown(dialog)));
}

// Starts the search on a large picture and checks three things: the command returns at once, a
// second one is refused while it runs, and the frame timer goes on ticking until the result is
// shown.
TEST(MirrorDialog, FacesOfAStillPictureAreFoundWhileTheLiveViewGoesOn) {
  // Large enough that finding its faces spans several ticks.
  cv::Mat large;
  cv::resize(Astronaut(), large, cv::Size(2400, 2400));
  const std::string path = test::ScratchPath("large.bmp");
  ASSERT_TRUE(cv::imwrite(path, large));
  FakeStillPictureUi ui;
  ui.answer = path;
  CMirthcamDlg dialog(test::Playing(test::StructuredPicture(40, 30)), nullptr, &ui);
  // Counting starts before the command does, and the checks up to the wait run no event loop, so
  // the ticks counted are those that came while the result was awaited.
  QSignalSpy ticks(dialog.findChild<QTimer*>("ID_FRAME_TIMER"), &QTimer::timeout);
  dialog.OnBnClickedOk();
  EXPECT_TRUE(ui.shown.empty()) << "the command returns before the faces are found";
  EXPECT_TRUE(dialog.findingFaces());
  EXPECT_EQ(Qt::BusyCursor, dialog.cursor().shape());
  EXPECT_TRUE(dialog.notes().status().contains("large.bmp")) << dialog.notes().status().toStdString();
  dialog.OnBnClickedOk();
  EXPECT_EQ(1, ui.choices) << "a second Enter while the first runs does nothing";
  ASSERT_TRUE(Await([&] { return !ui.shown.empty(); }));
  EXPECT_GT(ticks.count(), 0) << "the live view went on";
  EXPECT_FALSE(dialog.findingFaces());
  EXPECT_EQ(Qt::ArrowCursor, dialog.cursor().shape());
  EXPECT_TRUE(dialog.notes().status().isEmpty());
  // Gives a second result, had the refused Enter started one, a chance to arrive before the count
  // is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(1u, ui.shown.size());
}

// In full screen the keys go to another top-level window, which the dialog's own shortcuts would
// not cover by default in Qt. Each key is therefore sent to that window and judged by what it did.
TEST(MirrorDialog, EveryShortcutWorksInFullScreen) {
  FakeStillPictureUi ui;
  CMirthcamDlg dialog(test::Playing(Astronaut()), nullptr, &ui);
  const std::string folder = test::ScratchPath("full-screen-saves");
  dialog.keeper().SetSaveDir(folder);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  dialog.OnTimer();
  QTest::keyClick(dialog.GetDlgItem(IDC_CONVEX), Qt::Key_F11);
  ASSERT_TRUE(dialog.fullScreen());
  QWidget* screen = dialog.GetDlgItem(IDC_VIEW)->window();
  ASSERT_TRUE(QTest::qWaitForWindowActive(screen));
  // The folder may not exist before the first save, and iterating over a missing one throws, so
  // that case counts as 0.
  auto files = [&folder] {
    return std::filesystem::exists(folder) ? std::distance(std::filesystem::directory_iterator(folder), {}) : 0;
  };
  QTest::keyClick(screen, Qt::Key_S, Qt::ControlModifier);
  // Counted before the recording starts, so the one file can only be the saved picture.
  EXPECT_EQ(1, files()) << "Ctrl+S saved";
  QTest::keyClick(screen, Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(dialog.keeper().recording()) << "Ctrl+R started";
  QTest::keyClick(screen, Qt::Key_R, Qt::ControlModifier);
  EXPECT_FALSE(dialog.keeper().recording()) << "Ctrl+R stopped";
  QTest::keyClick(screen, Qt::Key_Return);
  EXPECT_EQ(1, ui.choices) << "Enter ran the still-picture command";
  EXPECT_TRUE(dialog.fullScreen());
  QTest::keyClick(screen, Qt::Key_F11);
  EXPECT_FALSE(dialog.fullScreen());
}

// Runs against a real device in a private session: the camera is listed, its picture is compared,
// then it is unplugged and plugged in again. Elsewhere the test is skipped, since the device and
// its name are fixed expectations.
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
  // Taken before the cascade is moved into the dialog, after which the local pointer is null. The
  // dialog owns it from then on, so this pointer may be used only while the dialog lives.
  const Cascade* marker = cascade.get();
  CMirthcamDlg dialog(std::move(source), std::move(cascade), &ui);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.source().state() == LiveSource::State::kPlaying; }, kPictureWaitMs))
      << Hint(dialog).toStdString();

  QMenu* sources = nullptr;
  for (QMenu* menu : dialog.findChildren<QMenu*>()) {
    if (menu->title() == "Source") sources = menu;
  }
  ASSERT_TRUE(sources);
  // Emitting the signal has the menu fill itself without showing it, as showing it would need
  // someone to close it.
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.source().state() == LiveSource::State::kPlaying; }, kPictureWaitMs))
      << Hint(dialog).toStdString();
  // At 30 ms a tick this leaves time for about three more, so the hint is read after the window
  // has caught up with the source.
  QTest::qWait(100);
  EXPECT_TRUE(Hint(dialog).isEmpty()) << Hint(dialog).toStdString();
}

// Under scripts/test-camera --sizes 320x240,640x480 --devices: both sizes are
// listed, and with no rate of 25 the larger is the default. Choosing the other
// opens the camera again; PipeWire's V4L2 layer gives every reader the size of
// the node's first and nothing to a reader that comes back soon, so the camera
// comes back as it comes, and the menu checks what it delivers. (The switch
// itself is tested with a stand-in camera.)
TEST(CameraFormats, BothSizesAreListedAndAChoiceReopensTheCamera) {
  if (!InSession() || !std::filesystem::is_character_file("/dev/video0")) {
    GTEST_SKIP() << "needs the camera device of scripts/test-camera --sizes 320x240,640x480 --devices";
  }
  const std::vector<Camera> cameras = ListCameras();
  ASSERT_EQ(1u, cameras.size());
  EXPECT_EQ("plix test camera", cameras[0].key) << "the same after the camera's node is made again";
  EXPECT_EQ(std::vector<CameraFormat>({{320, 240, 15}, {640, 480, 15}}), cameras[0].formats);

  // Opened without a chosen size and without a format chooser, so the format checked next is the
  // source's own default.
  auto source = std::make_unique<LiveSource>();
  ASSERT_TRUE(source->Open("")) << source->error();
  EXPECT_EQ(CameraFormat({640, 480, 15}), source->format());
  test::FakeStillPictureUi ui;
  CMirthcamDlg dialog(std::move(source), nullptr, &ui);
  dialog.show();
  // The empty first choice keeps the default size; the second round picks the smaller one from the
  // menu.
  for (const QString choice : {"", "    320 × 240, 15 fps"}) {
    SCOPED_TRACE(choice.toStdString());
    if (!choice.isEmpty()) test::ChooseSource(dialog, choice);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.source().state() == LiveSource::State::kPlaying; }, kPictureWaitMs))
        << Hint(dialog).toStdString();
    // Read back from the source instead of taken from the choice, so the picture and the ticked
    // entry are compared with the size the source reports.
    const CameraFormat format = dialog.source().format();
    cv::Mat expected;
    cv::resize(test::DataPicture("astronaut.png"), expected, {format.width, format.height}, 0, 0, cv::INTER_AREA);
    EXPECT_TRUE(SamePixels(test::TickResult(expected, kDefaultEffect), Snapshot(dialog)));
    // Exactly one of the two sizes gets the star, by the reported width: at 640 the second is
    // ticked, at 320 the first.
    EXPECT_EQ(QStringList({"*/dev/video0: plix test camera",
                           QString(format.width == 320 ? "*" : "") + "    320 × 240, 15 fps",
                           QString(format.width == 640 ? "*" : "") + "    640 × 480, 15 fps",
                           "Open video or picture...", "No source"}),
              test::SourceEntries(dialog));
  }
}

}  // namespace
}  // namespace plix
