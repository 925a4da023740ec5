// The mirror window headless: its controls, keys, context menu and About box, the
// frame ticks it drives, the desktop pieces of the still-picture command, and the command line.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "app/mirthcam_app.hpp"
#include "detect/face_marker.hpp"
#include "effects/catalogue.hpp"
#include "live/sources.hpp"
#include "tests/still_picture_support.hpp"
#include "tests/test_support.hpp"
#include "ui/about_dialog.hpp"
#include "ui/desktop_still_picture_ui.hpp"
#include "ui/mirror_dialog.hpp"
#include "ui/picture_view.hpp"

namespace plix {
namespace {

using test::DataPath;
using test::FakeStillPictureUi;
using test::SamePixels;
using test::ScratchWorkingDirectory;

// Watches whatever event loop runs next for a modal window or popup and hands the
// first to `handle`, which must close it; one of another type fails the test and is
// closed. Any later one is closed unseen and counted, so that a window left open
// fails the test instead of hanging it.
template <typename Window>
class ModalHandler {
 public:
  // Must be constructed before the call that opens the window, because that call blocks in its own
  // event loop. The timer keeps firing inside that loop, which is how the handler gets to run
  // while the test itself is stuck. The lambda holds a pointer to this object, so the object has
  // to stay where it was built.
  explicit ModalHandler(std::function<void(Window*)> handle) {
    QObject::connect(&poll_, &QTimer::timeout, [this, handle] {
      // A context menu is a popup, which activeModalWidget does not report, so both kinds are
      // asked for, the popup first.
      QWidget* window = QApplication::activePopupWidget();
      if (window == nullptr) window = QApplication::activeModalWidget();
      if (window == nullptr) return;
      if (handled_) {
        ++unexpected_;
        window->close();
        return;
      }
      // Set whatever the window's type, so handled() tells that some window was met; a wrong type
      // is reported by the expectation below.
      handled_ = true;
      auto* typed = qobject_cast<Window*>(window);
      EXPECT_TRUE(typed) << window->metaObject()->className();
      if (typed) {
        handle(typed);
      } else {
        window->close();
      }
    });
    poll_.start(10);
  }
  // The count is judged only at the end of the scope, so the handler should live as long as any
  // window that the tested call might open.
  ~ModalHandler() { EXPECT_EQ(0, unexpected_) << "windows left open or opened again"; }
  bool handled() const { return handled_; }

 private:
  QTimer poll_;
  bool handled_ = false;
  int unexpected_ = 0;
};

cv::Mat Astronaut() { return test::DataPicture("astronaut.png"); }

// The picture the picture area currently shows; empty before the first frame.
cv::Mat Shown(const CMirthcamDlg& dialog) {
  // The static_cast is unchecked here; the first test below asserts that this control really is a
  // PictureView.
  const QImage& image = static_cast<PictureView*>(dialog.GetDlgItem(IDC_VIEW))->image();
  if (image.isNull()) return cv::Mat();
  // The matrix only borrows the image's bytes, hence the clone: a caller can keep the result while
  // later ticks replace the picture. The stride is passed on because a QImage may pad its rows to
  // four bytes; 33 pixels of three bytes then take 100 bytes, not 99.
  return cv::Mat(image.height(), image.width(), CV_8UC3, const_cast<uchar*>(image.constBits()),
                 image.bytesPerLine())
      .clone();
}

// Null when the id has no control or the control is not a push button.
QPushButton* Button(const CMirthcamDlg& dialog, const Effect& effect) {
  return qobject_cast<QPushButton*>(dialog.GetDlgItem(effect.buttonId));
}

TEST(MirrorDialog, ControlsFollowTheTemplateAndTheCatalogue) {
  CMirthcamDlg dialog(nullptr, nullptr);
  EXPECT_EQ("plix mirror", dialog.windowTitle());
  // Equal minimum and maximum sizes are what makes the dialog impossible to resize.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  EXPECT_EQ(dialog.size(), dialog.minimumSize());
  EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint));
  EXPECT_EQ(QSize(32, 32), dialog.windowIcon().actualSize(QSize(32, 32)));

  QWidget* view = dialog.GetDlgItem(IDC_VIEW);
  ASSERT_TRUE(dynamic_cast<PictureView*>(view));
  EXPECT_EQ("IDC_VIEW", view->objectName());
  EXPECT_EQ(nullptr, dialog.GetDlgItem(1)) << "no control may carry the OK command's id";
  EXPECT_EQ(nullptr, dialog.GetDlgItem(IDC_MOSAIC + 1));

  const char* const names[] = {"IDC_CONVEX", "IDC_CONCAVE", "IDC_SQUEEZE", "IDC_SWIRL", "IDC_SKETCH",
                               "IDC_NOISE", "IDC_BLINDS", "IDC_EMBOSS", "IDC_NEGATIVE", "IDC_MOSAIC"};
  const char* const labels[] = {"凸镜", "凹镜", "挤压", "漩涡", "素描", "杂色", "百叶窗", "浮雕", "发色", "马赛克"};
  // Starting at -1 lets the first button sit at y = 0; from then on each top must lie below the
  // bottom of the button before, so that none overlap.
  int previousBottom = -1;
  for (const Effect& effect : kEffects) {
    SCOPED_TRACE(effect.name);
    QPushButton* button = Button(dialog, effect);
    ASSERT_TRUE(button);
    EXPECT_EQ(names[effect.index], button->objectName());
    EXPECT_EQ(QString::fromUtf8(labels[effect.index]), button->text());
    // Push buttons in a QDialog are autoDefault unless told otherwise, and such a button with the
    // focus would take Enter as a click and change the effect.
    EXPECT_FALSE(button->autoDefault() || button->isDefault()) << "Enter must reach the dialog";
    // One column right of the picture area, top to bottom in catalogue order, all inside.
    EXPECT_EQ(Button(dialog, kEffects[0])->x(), button->x());
    EXPECT_GT(button->x(), view->geometry().right());
    EXPECT_GT(button->y(), previousBottom);
    EXPECT_TRUE(dialog.rect().contains(button->geometry()));
    previousBottom = button->geometry().bottom();
  }
  EXPECT_TRUE(dialog.rect().contains(view->geometry()));
}

TEST(MirrorDialog, FocusStartsOnTheFirstButtonAndTabsInCatalogueOrder) {
  CMirthcamDlg dialog(nullptr, nullptr);
  dialog.show();
  // focusWidget() is null until the window is active, so the tab order can be checked only after
  // this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // One round more than there are effects: the extra one expects the first button again, which
  // proves that no other control takes part in the tab order.
  for (int i = 0; i <= kEffectCount; ++i) {
    const Effect& effect = kEffects[i % kEffectCount];  // the last tab comes round to the first
    EXPECT_EQ(dialog.GetDlgItem(effect.buttonId), QApplication::focusWidget()) << effect.name;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
}

TEST(MirrorDialog, EachButtonMakesItsEffectCurrent) {
  CMirthcamDlg dialog(nullptr, nullptr);
  EXPECT_EQ(kDefaultEffect, dialog.effect());
  for (auto effect = kEffects.rbegin(); effect != kEffects.rend(); ++effect) {
    // The second click on the same button must leave its effect current; a button that toggled
    // would fail here.
    for (int again = 0; again < 2; ++again) {
      QTest::mouseClick(Button(dialog, *effect), Qt::LeftButton);
      EXPECT_EQ(effect->index, dialog.effect()) << effect->name;
    }
  }
}

TEST(MirrorDialog, EnterRunsTheStillPictureCommandEscapeCloses) {
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int choices;  // still-picture commands run
    bool open;    // the dialog still open afterwards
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
    // Declared before the dialog, so that it outlives the dialog that calls it, and made anew for
    // each case, so that choices counts from zero.
    FakeStillPictureUi ui;  // its chooser answers "cancelled"
    CMirthcamDlg dialog(nullptr, nullptr, &ui);
    dialog.show();
    // The key goes to the focused first button, which passes on what it does not take.
    QTest::keyClick(dialog.GetDlgItem(IDC_CONVEX), c.key, c.modifiers);
    // Space is the case that tells the two routes apart: it clicks the focused button, giving
    // effect 0 and no command, while Return and Enter leave the effect alone and run the command
    // once.
    EXPECT_EQ(c.choices, ui.choices);
    EXPECT_EQ(c.open, dialog.isVisible());
    EXPECT_EQ(c.effect, dialog.effect());
    if (!c.open) {
      EXPECT_EQ(QDialog::Rejected, dialog.result());
    }
  }
}

TEST(MirrorDialog, ContextMenuEndsWithTheAboutEntryWhichOpensTheAboutBox) {
  FakeStillPictureUi ui;
  CMirthcamDlg dialog(std::make_unique<StillSource>(test::StructuredPicture(40, 30)), nullptr, &ui);
  dialog.show();

  // A right click anywhere, on the picture area or on a button, opens the menu.
  for (int id : {int{IDC_VIEW}, int{IDC_SWIRL}}) {
    QStringList entries;
    // Lives for one round only, so each menu gets a fresh handler, and a second popup in the same
    // round is counted as unexpected.
    ModalHandler<QMenu> menu([&](QMenu* popup) {
      // The entries are copied as text while the menu is open, with a dash for each separator, so
      // that the checks can run after it has closed.
      for (QAction* action : popup->actions()) entries << (action->isSeparator() ? "-" : action->text());
      popup->close();
    });
    QWidget* target = dialog.GetDlgItem(id);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
    // sendEvent delivers at once, and Qt offers a context menu event that a widget ignores to its
    // parent, so a click on a child can reach the dialog. The menu has been opened and closed
    // again by the time this returns.
    QApplication::sendEvent(target, &click);
    ASSERT_TRUE(menu.handled()) << id;
    // An assertion rather than an expectation, because the lines below index into the list. With
    // six entries the separators are at 1 and 4, and the About entry is at 5.
    ASSERT_EQ(6, entries.size()) << id;
    EXPECT_EQ("-", entries[1]);
    EXPECT_EQ("-", entries[entries.size() - 2]);
    EXPECT_EQ("&About plix mirror...", entries.last());
  }

  // The menu remains a child of the dialog after closing, so its actions can be triggered here
  // without opening it again.
  QMenu* menu = dialog.findChild<QMenu*>();
  ASSERT_TRUE(menu);
  const QList<QAction*> actions = menu->actions();
  actions[0]->trigger();
  EXPECT_EQ(1, ui.choices) << "the first entry runs the still-picture command";

  // Filled in by the handler while the box is open and checked after it has closed, when the box
  // itself may no longer exist.
  QString title;
  QStringList texts;
  QSize icon;
  bool ticking = false;
  ModalHandler<CAboutDlg> about([&](CAboutDlg* box) {
    // The spy is created while the box is open, so it can count only ticks that happen behind it;
    // wait() runs an event loop until one arrives or its time limit passes.
    QSignalSpy ticks(dialog.findChild<QTimer*>("ID_FRAME_TIMER"), &QTimer::timeout);
    ticking = ticks.wait();
    title = box->windowTitle();
    for (QLabel* label : box->findChildren<QLabel*>()) {
      const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
      // One label carries the icon and another the text, so each label is asked for both and only
      // what it has is kept.
      if (!pixmap.isNull()) icon = pixmap.size();
      if (!label->text().isEmpty()) texts << label->text();
    }
    const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
    EXPECT_EQ(1, buttons.size());
    for (QPushButton* button : buttons) texts << button->text();
    if (!buttons.isEmpty()) QTest::mouseClick(buttons.first(), Qt::LeftButton);
    // A fallback for when the click did not close the box: without it the trigger below would
    // never return.
    if (box->isVisible()) box->close();
  });
  // Blocks until the handler has closed the box, so everything the handler records is ready on the
  // next line.
  actions.last()->trigger();
  ASSERT_TRUE(about.handled());
  EXPECT_EQ("About plix mirror", title);
  EXPECT_EQ(QStringList({"plix mirror Version 1.0", "OK"}), texts);
  EXPECT_EQ(QSize(32, 32), icon);
  EXPECT_TRUE(ticking) << "the live view runs on behind the About box";
  EXPECT_FALSE(Shown(dialog).empty());
  EXPECT_TRUE(dialog.isVisible()) << "closing the About box returns to the mirror";
}

TEST(MirrorDialog, TicksDrawTheCurrentEffectOnTheCircledPicture) {
  const cv::Mat picture = Astronaut();
  auto cascade = test::TestCascade();
  // The dialog takes ownership of its cascade, so the expected pictures are computed with a second
  // one made the same way.
  CMirthcamDlg dialog(std::make_unique<StillSource>(picture), test::TestCascade());
  EXPECT_TRUE(Shown(dialog).empty()) << "nothing before the first tick";

  // Ticks are made by calling OnTimer directly. No event loop runs in this test, so the dialog's
  // own timer cannot slip in a frame between a click and the check that follows it.
  dialog.OnTimer();
  EXPECT_TRUE(SamePixels(test::TickResult(picture, kDefaultEffect, cascade.get()), Shown(dialog)));
  // Guards the check above: if the cascade found no face, the pictures with and without it would
  // be equal and the first check would prove nothing about circles.
  EXPECT_FALSE(SamePixels(test::TickResult(picture, kDefaultEffect, nullptr), Shown(dialog))) << "no circle";

  QTest::mouseClick(Button(dialog, kEffects[8]), Qt::LeftButton);
  EXPECT_TRUE(SamePixels(test::TickResult(picture, kDefaultEffect, cascade.get()), Shown(dialog)))
      << "a click alone draws nothing";
  dialog.OnTimer();
  EXPECT_TRUE(SamePixels(test::TickResult(picture, 8, cascade.get()), Shown(dialog)));
}

TEST(MirrorDialog, TheFrameTimerDrivesTheTicks) {
  CMirthcamDlg dialog(std::make_unique<StillSource>(Astronaut()), nullptr);
  QTimer* timer = dialog.findChild<QTimer*>("ID_FRAME_TIMER");
  ASSERT_TRUE(timer);
  EXPECT_EQ(30, timer->interval());
  EXPECT_TRUE(timer->isActive());
  // Connected after the dialog's own slot, so a tick seen by the spy has also been handled by the
  // dialog, and a picture must be there.
  QSignalSpy ticks(timer, &QTimer::timeout);
  ASSERT_TRUE(ticks.wait());
  EXPECT_FALSE(Shown(dialog).empty());
}

TEST(MirrorDialog, TheLastPictureStaysWhenTheVideoEnds) {
  const std::string path = test::ScratchPath("two-frames.avi");
  {
    // The writer sits in its own block because its destructor finishes the file, which has to
    // happen before OpenSource reads it.
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(64, 48));
    ASSERT_TRUE(writer.isOpened());
    // The third argument differs per frame so that the two pictures can be told apart. Motion JPEG
    // is lossy, so the test compares shown pictures with each other and not with these.
    for (int i = 0; i < 2; ++i) writer.write(test::StructuredPicture(64, 48, i));
  }
  std::string why;
  std::unique_ptr<FrameSource> video = OpenSource(path, &why);
  ASSERT_TRUE(video) << why;
  CMirthcamDlg dialog(std::move(video), nullptr);
  dialog.OnTimer();
  const cv::Mat first = Shown(dialog);
  dialog.OnTimer();
  const cv::Mat last = Shown(dialog);
  ASSERT_FALSE(last.empty());
  EXPECT_FALSE(SamePixels(first, last)) << "the second frame was drawn";
  // The two frames are used up, so each of these ticks finds no new frame and must leave the
  // second one on view.
  for (int tick = 0; tick < 3; ++tick) {
    dialog.OnTimer();
    EXPECT_TRUE(SamePixels(last, Shown(dialog))) << "tick " << tick << " after the end";
  }
}

TEST(MirrorDialog, WithoutSourceThePictureAreaStaysEmptyAndButtonsWork) {
  CMirthcamDlg dialog(nullptr, test::TestCascade());
  dialog.OnTimer();
  QTest::mouseClick(Button(dialog, kEffects[0]), Qt::LeftButton);
  // A tick both before and after the click: neither the start nor a change of effect may draw
  // anything when there is no source.
  dialog.OnTimer();
  EXPECT_TRUE(Shown(dialog).empty());
  EXPECT_EQ(0, dialog.effect());
}

TEST(MirrorDialog, LiveViewKeepsItsCascadeWhenTheCommandFindsNone) {
  const cv::Mat picture = Astronaut();
  auto cascade = test::TestCascade();
  // From here on the working directory holds no cascade file, so the command fails to load one
  // although the live view has its own.
  const ScratchWorkingDirectory noCascadeHere;
  FakeStillPictureUi ui;
  ui.answer = DataPath("astronaut.png");
  CMirthcamDlg dialog(std::make_unique<StillSource>(picture), test::TestCascade(), &ui);

  dialog.OnBnClickedOk();
  // Exactly one message and no picture: the command stops at the missing cascade.
  EXPECT_EQ(std::vector<std::string>{kCascadeNotLoadedMessage}, ui.messages);
  EXPECT_TRUE(ui.shown.empty());
  dialog.OnTimer();
  EXPECT_TRUE(SamePixels(test::TickResult(picture, kDefaultEffect, cascade.get()), Shown(dialog)));
}

// The visible top-level windows with the given title.
std::vector<QWidget*> WindowsTitled(const QString& title) {
  std::vector<QWidget*> windows;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->windowTitle() == title) windows.push_back(window);
  }
  return windows;
}

// The three steps cover a new window, the same window at another picture size, and a window made
// again after the user closed it.
TEST(DesktopStillPictureUi, ImageWindowIsReusedAtEachPictureSizeAndClosesWithTheMirror) {
  CMirthcamDlg dialog(nullptr, nullptr);
  dialog.show();
  DesktopStillPictureUi ui(&dialog);
  const QString name = QString::fromUtf8(kStillWindowName);
  struct Step {
    const char* file;
    bool closedBefore;  // the user closed the window before this picture
  };
  for (const Step& step : {Step{"astronaut.png", false}, Step{"coffee.png", false}, Step{"astronaut.png", true}}) {
    SCOPED_TRACE(step.file);
    if (step.closedBefore) {
      for (QWidget* window : WindowsTitled(name)) window->close();
      // close() may only schedule the window's deletion, and processEvents does not reliably carry
      // that out, so the pending deletions are delivered explicitly before the next picture is
      // shown.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      ASSERT_TRUE(WindowsTitled(name).empty());
    }
    const cv::Mat picture = cv::imread(DataPath(step.file), cv::IMREAD_COLOR);
    ui.ShowPicture(kStillWindowName, picture);
    // Lets the window system catch up with the showing and resizing before the window is counted
    // and measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(1u, WindowsTitled(name).size());
    EXPECT_EQ(picture.size(), cv::getWindowImageRect(kStillWindowName).size());
  }
  // Escape closes the mirror, and the picture window, still open from the last step, has to go
  // with it.
  QTest::keyClick(dialog.GetDlgItem(IDC_CONVEX), Qt::Key_Escape);
  EXPECT_TRUE(WindowsTitled(name).empty());
}

TEST(DesktopStillPictureUi, ChooserOffersBmpThenJpgAndGivesTheFileSystemName) {
  const ScratchWorkingDirectory dir;
  // The name mixes Chinese, a space, an umlaut, a long dash and a Greek letter, so any lossy
  // conversion between the dialog's text and the file system's bytes shows up as a different path.
  const std::string file = dir.Write("照片 ü/宇航员—Ω.jpg", "any bytes");
  for (bool choose : {true, false}) {
    QStringList filters;
    QString active;
    ModalHandler<QFileDialog> chooser([&](QFileDialog* files) {
      filters = files->nameFilters();
      active = files->selectedNameFilter();
      EXPECT_EQ(QFileDialog::ExistingFile, files->fileMode());
      if (choose) {
        // selectFile fills in the name field only while that field has no focus.
        if (QApplication::focusWidget()) QApplication::focusWidget()->clearFocus();
        files->selectFile(QFile::decodeName(file.c_str()));
        // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(files)->accept();
      } else {
        files->reject();
      }
    });
    DesktopStillPictureUi ui(nullptr);
    std::string path;
    EXPECT_EQ(choose, ui.ChoosePicture(&path));
    ASSERT_TRUE(chooser.handled());
    EXPECT_EQ(QStringList({"图像文件格式(*.bmp)", "JPG file format (*.jpg)"}), filters);
    EXPECT_EQ(filters.value(0), active);
    // A cancelled chooser must leave the path empty, as it was before the call.
    EXPECT_EQ(choose ? file : "", path);
  }
}

TEST(DesktopStillPictureUi, MessageBoxHasTheTextOkAndTheApplicationName) {
  QString text, title;
  QMessageBox::StandardButtons buttons;
  ModalHandler<QMessageBox> message([&](QMessageBox* box) {
    text = box->text();
    title = box->windowTitle();
    buttons = box->standardButtons();
    // Clicking OK ends the box's event loop, so the text, title and buttons are read first.
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  DesktopStillPictureUi ui(nullptr);
  ui.ShowMessage(kCascadeNotLoadedMessage);
  ASSERT_TRUE(message.handled());
  EXPECT_EQ("无法加载分类器，请确认后重试！", text);
  // Compared with the running program's name, not a fixed text, because Qt takes it from the
  // executable when none has been set.
  EXPECT_EQ(QCoreApplication::applicationName(), title);
  EXPECT_EQ(QMessageBox::Ok, buttons);
}

TEST(CommandLine, Parses) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    bool help;
    std::string source;
  };
  // The source stays text, even for "1". An option without its value, an unknown option and a bare
  // file name are all refused.
  const Case cases[] = {
      {{}, true, false, ""},
      {{"--source", "1"}, true, false, "1"},
      {{"--source", "照片/a b.png"}, true, false, "照片/a b.png"},
      {{"--help"}, true, true, ""},
      {{"-h"}, true, true, ""},
      {{"--source"}, false, false, ""},
      {{"--camera", "0"}, false, false, ""},
      {{"picture.png"}, false, false, ""},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    const std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(c.ok, ParseCommandLine(c.args, &line, &error)) << shown;
    // The error text is empty exactly when parsing succeeds. The checks below also run for refused
    // lines, where help must stay false and the source empty.
    EXPECT_EQ(c.ok, error.empty()) << shown;
    EXPECT_EQ(c.help, line.help) << shown;
    EXPECT_EQ(c.source, line.source) << shown;
  }
}

}  // namespace
}  // namespace plix
