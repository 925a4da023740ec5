// The mirror window headless: its controls, keys, context menu and About box, the
// frame ticks it drives, the desktop pieces of the still-picture command, and the command line.
#include <filesystem>
#include <fstream>
#include <ostream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "app/mirthcam_app.hpp"
#include "detect/face_marker.hpp"
#include "effects/catalogue.hpp"
#include "live/live_source.hpp"
#include "live/sources.hpp"
#include "media/picture_file.hpp"
#include "tests/support/source_menu_support.hpp"
#include "tests/support/still_picture_support.hpp"
#include "tests/support/test_support.hpp"
#include "ui/about_dialog.hpp"
#include "ui/desktop_still_picture_ui.hpp"
#include "ui/mirror_dialog.hpp"
#include "ui/keeper.hpp"
#include "ui/on_screen_notes.hpp"
#include "ui/photo_booth.hpp"
#include "ui/picture_view.hpp"
#include "ui/settings.hpp"
#include "ui/still_picture_window.hpp"
#include "ui/virtual_camera_switch.hpp"

// Failures name the text, not its bytes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace plix {
namespace {

using test::DataPath;
using test::FakeStillPictureUi;
using test::ChooseSource;
using test::SamePixels;
using test::ScratchWorkingDirectory;
using test::SourceEntries;

// Watches whatever event loop runs next for a modal window or popup and hands the
// first to `handle`, which must close it; one of another type fails the test and is
// closed. Any later one is closed unseen and counted, so that a window left open
// fails the test instead of hanging it.
template <typename Window>
class ModalHandler {
 public:
  explicit ModalHandler(std::function<void(Window*)> handle) {
    QObject::connect(&poll_, &QTimer::timeout, [this, handle] {
      QWidget* window = QApplication::activePopupWidget();
      if (window == nullptr) window = QApplication::activeModalWidget();
      if (window == nullptr) return;
      if (handled_) {
        ++unexpected_;
        window->close();
        return;
      }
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
  const QImage& image = static_cast<PictureView*>(dialog.GetDlgItem(IDC_VIEW))->image();
  if (image.isNull()) return cv::Mat();
  return cv::Mat(image.height(), image.width(), CV_8UC3, const_cast<uchar*>(image.constBits()),
                 image.bytesPerLine())
      .clone();
}

// The text the picture area shows in place of a picture; empty while it shows one.
QString Hint(const CMirthcamDlg& dialog) { return static_cast<PictureView*>(dialog.GetDlgItem(IDC_VIEW))->hint(); }

std::vector<Camera> NoCameras() { return {}; }

QPushButton* Button(const CMirthcamDlg& dialog, const Effect& effect) {
  return qobject_cast<QPushButton*>(dialog.GetDlgItem(EffectButtonId(effect.index)));
}

// Runs the event loop until condition holds; false if it never does.
bool Await(const std::function<bool()>& condition) {
  QElapsedTimer waited;
  waited.start();
  while (!condition() && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return condition();
}

TEST(MirrorDialog, ControlsFollowTheTemplateAndTheCatalogue) {
  CMirthcamDlg dialog(nullptr, nullptr);
  EXPECT_EQ("plix mirror", dialog.windowTitle());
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
  int previousBottom = -1;
  for (const Effect& effect : kEffects) {
    SCOPED_TRACE(effect.name);
    QPushButton* button = Button(dialog, effect);
    ASSERT_TRUE(button);
    EXPECT_EQ(names[effect.index], button->objectName());
    EXPECT_EQ(QString::fromUtf8(labels[effect.index]), button->text());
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
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  for (int i = 0; i <= kEffectCount; ++i) {
    const Effect& effect = kEffects[i % kEffectCount];  // the last tab comes round to the first
    EXPECT_EQ(dialog.GetDlgItem(EffectButtonId(effect.index)), QApplication::focusWidget()) << effect.name;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
}

// The effect index of the one button that looks pressed; -1 when none or several do.
int PressedButton(const CMirthcamDlg& dialog) {
  int pressed = -1;
  for (const Effect& effect : kEffects) {
    if (!Button(dialog, effect)->isChecked()) continue;
    if (pressed >= 0) return -1;
    pressed = effect.index;
  }
  return pressed;
}

TEST(MirrorDialog, EachButtonMakesItsEffectCurrentAndStaysPressed) {
  CMirthcamDlg dialog(nullptr, nullptr);
  EXPECT_EQ(kDefaultEffect, dialog.effect());
  EXPECT_EQ(kDefaultEffect, PressedButton(dialog));
  for (auto effect = kEffects.rbegin(); effect != kEffects.rend(); ++effect) {
    for (int again = 0; again < 2; ++again) {
      QTest::mouseClick(Button(dialog, *effect), Qt::LeftButton);
      EXPECT_EQ(effect->index, dialog.effect()) << effect->name;
      EXPECT_EQ(effect->index, PressedButton(dialog)) << effect->name;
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
    FakeStillPictureUi ui;  // its chooser answers "cancelled"
    CMirthcamDlg dialog(nullptr, nullptr, &ui);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // The key goes to the focused first button, which passes on what it does not take.
    QTest::keyClick(dialog.GetDlgItem(IDC_CONVEX), c.key, c.modifiers);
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
  CMirthcamDlg dialog(test::Playing(test::StructuredPicture(40, 30)), nullptr, &ui);
  dialog.show();

  // A right click anywhere, on the picture area or on a button, opens the menu.
  for (int id : {int{IDC_VIEW}, int{IDC_SWIRL}}) {
    QStringList entries;
    ModalHandler<QMenu> menu([&](QMenu* popup) {
      for (QAction* action : popup->actions()) {
        entries << (action->isSeparator() ? "-" : action->text() + " " + action->shortcut().toString());
      }
      popup->close();
    });
    QWidget* target = dialog.GetDlgItem(id);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(target, &click);
    ASSERT_TRUE(menu.handled()) << id;
    EXPECT_EQ(QStringList({"Find faces in a &picture... Enter", "-", "Save picture Ctrl+S",
                           "Start recording Ctrl+R", "Record sound ", "Virtual camera ",
                           "Open folder ", "-", "Take photo in 3 seconds Ctrl+T",
                           "Copy picture Ctrl+C", "Effects Ctrl+E", "Gallery Ctrl+G", "-", "Source ",
                           "Mirror image ", "&Full screen F11", "-", "&About plix mirror... "}),
              entries)
        << id;
  }

  QMenu* menu = dialog.findChild<QMenu*>();
  ASSERT_TRUE(menu);
  const QList<QAction*> actions = menu->actions();
  actions[0]->trigger();
  EXPECT_EQ(1, ui.choices) << "the first entry runs the still-picture command";

  QString title;
  QStringList texts;
  QSize icon;
  bool ticking = false;
  ModalHandler<CAboutDlg> about([&](CAboutDlg* box) {
    QSignalSpy ticks(dialog.findChild<QTimer*>("ID_FRAME_TIMER"), &QTimer::timeout);
    ticking = ticks.wait();
    title = box->windowTitle();
    for (QLabel* label : box->findChildren<QLabel*>()) {
      const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
      if (!pixmap.isNull()) icon = pixmap.size();
      if (!label->text().isEmpty()) texts << label->text();
    }
    const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
    EXPECT_EQ(2, buttons.size());
    for (QPushButton* button : buttons) texts << button->text();
    if (!buttons.isEmpty()) QTest::mouseClick(buttons.first(), Qt::LeftButton);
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
  auto cascade = test::TestCascade();
  CMirthcamDlg dialog(test::Playing(picture), test::TestCascade());
  EXPECT_TRUE(Shown(dialog).empty()) << "nothing before the first tick";

  dialog.OnTimer();
  EXPECT_TRUE(SamePixels(test::TickResult(picture, kDefaultEffect, cascade.get()), Shown(dialog)));
  EXPECT_FALSE(SamePixels(test::TickResult(picture, kDefaultEffect, nullptr), Shown(dialog))) << "no circle";

  QTest::mouseClick(Button(dialog, kEffects[8]), Qt::LeftButton);
  EXPECT_TRUE(SamePixels(test::TickResult(picture, kDefaultEffect, cascade.get()), Shown(dialog)))
      << "a click alone draws nothing";
  dialog.OnTimer();
  EXPECT_TRUE(SamePixels(test::TickResult(picture, 8, cascade.get()), Shown(dialog)));
}

TEST(MirrorDialog, TheFrameTimerDrivesTheTicks) {
  CMirthcamDlg dialog(test::Playing(Astronaut()), nullptr);
  QTimer* timer = dialog.findChild<QTimer*>("ID_FRAME_TIMER");
  ASSERT_TRUE(timer);
  EXPECT_EQ(30, timer->interval());
  EXPECT_TRUE(timer->isActive());
  QSignalSpy ticks(timer, &QTimer::timeout);
  ASSERT_TRUE(ticks.wait());
  EXPECT_FALSE(Shown(dialog).empty());
}

TEST(MirrorDialog, AnEndedVideoTakesNewEffectsSaysSoAndPlaysAgain) {
  const std::string path = test::ScratchPath("two-frames.avi");
  {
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
  ApplyEffect(kept, 8);
  EXPECT_TRUE(SamePixels(last, test::TickResult(kept, kDefaultEffect)));

  EXPECT_EQ(QStringList({"*two-frames.avi", "Play again", "Open video or picture...", "No source"}),
            SourceEntries(dialog));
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
  dialog.SetCascadePaths({kCascadeFileName});

  dialog.OnBnClickedOk();
  ASSERT_TRUE(Await([&] { return !dialog.findingFaces(); }));
  ASSERT_EQ(1u, ui.messages.size());
  EXPECT_EQ(0u, ui.messages[0].rfind(kCascadeNotLoadedMessage, 0)) << "the first line";
  EXPECT_TRUE(ui.shown.empty());
  dialog.OnTimer();
  EXPECT_TRUE(SamePixels(test::TickResult(picture, kDefaultEffect, cascade.get()), Shown(dialog)));
}

TEST(MirrorDialog, SourceMenuSwitchesAndALostCameraComesBackByItself) {
  test::PluggableCamera camera(test::StructuredPicture(40, 30));
  int64_t now = 0;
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
  auto trigger = [sources, &entries](int i) {
    entries();
    sources->actions().at(i)->trigger();
  };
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
  EXPECT_EQ(0, camera.open);
  EXPECT_TRUE(Shown(dialog).empty());
  EXPECT_TRUE(Hint(dialog).contains("Source"));
  EXPECT_EQ(QStringList({camera0, "Open video or picture...", "*No source"}), entries());

  trigger(0);  // the camera again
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
  EXPECT_EQ((QStringList{"/dev/video4: Webcam", "/dev/video9: Dummy"} + others), test::SourceEntries(dialog));
}

// Sizes and rates under the camera: the default, a choice while recording with
// the effects view open, and the choice again after a restart; a choice the
// camera no longer offers gives way to the default.
TEST(MirrorDialog, ACamerasSizesAreListedChosenAndRemembered) {
  MirrorSettings()->remove(QStringLiteral("cameraFormats"));
  test::PluggableCamera camera(test::StructuredPicture(64, 48));
  Camera listed{"/dev/video0", "Test camera", "Test camera @ usb-1", {{160, 120, 30}, {320, 240, 15}, {320, 240, 30}}};
  const auto start = [&] {
    auto source = std::make_unique<LiveSource>(camera.Opener(), [&] { return std::vector<Camera>{listed}; });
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
  EXPECT_EQ(QStringList({"*" + entry, "*    160 × 120, 30 fps", "    320 × 240, 15 fps", "    320 × 240, 30 fps",
                         "Open video or picture...", "No source"}),
            SourceEntries(*dialog));
  EXPECT_EQ(1, camera.open);

  dialog.reset();
  dialog = std::make_unique<CMirthcamDlg>(start(), nullptr);
  EXPECT_EQ(CameraFormat({160, 120, 30}), dialog->source().format()) << "remembered for this camera";
  dialog->OnTimer();
  EXPECT_EQ(cv::Size(160, 120), Shown(*dialog).size());

  dialog.reset();
  listed.formats = {{320, 240, 15}, {640, 480, 30}};
  EXPECT_EQ(CameraFormat({640, 480, 30}), start()->format()) << "no longer offered";
  listed.key = "Another camera @ usb-2";
  listed.formats = {{160, 120, 30}, {320, 240, 30}};
  EXPECT_EQ(CameraFormat({320, 240, 30}), start()->format()) << "remembered for the other camera only";
}

TEST(MirrorDialog, FullScreenShowsThePictureAloneAndEscapeOnlyLeavesIt) {
  CMirthcamDlg dialog(test::Playing(Astronaut()), nullptr);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  dialog.OnTimer();
  QWidget* view = dialog.GetDlgItem(IDC_VIEW);
  const QSize fixed = dialog.size();
  const QRect place = view->geometry();
  enum How { kF11, kDoubleClick, kEscape, kClose };
  auto use = [view](How how, QWidget* target) {
    if (how == kDoubleClick) {
      QTest::mouseDClick(view, Qt::LeftButton);
    } else if (how == kClose) {
      target->close();
    } else {
      QTest::keyClick(target, how == kF11 ? Qt::Key_F11 : Qt::Key_Escape);
    }
  };
  const std::pair<How, How> cases[] = {{kF11, kEscape}, {kDoubleClick, kF11}, {kF11, kDoubleClick}, {kF11, kClose}};
  for (const auto& [enter, leave] : cases) {
    SCOPED_TRACE(testing::Message() << enter << " then " << leave);
    use(enter, dialog.GetDlgItem(IDC_CONVEX));
    ASSERT_TRUE(dialog.fullScreen());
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

TEST(MirrorDialog, MirrorImageFlipsThePictureBeforeTheFacesAreMarked) {
  const cv::Mat picture = Astronaut();
  cv::Mat flipped;
  cv::flip(picture, flipped, 1);
  auto cascade = test::TestCascade();
  CMirthcamDlg dialog(test::Playing(picture), test::TestCascade());
  QAction* entry = nullptr;
  for (QAction* action : dialog.findChild<QMenu*>()->actions()) {
    if (action->text() == "Mirror image") entry = action;
  }
  ASSERT_TRUE(entry);
  ASSERT_TRUE(entry->isCheckable());
  EXPECT_FALSE(entry->isChecked());
  dialog.SetMirrored(true);  // what --mirror does
  EXPECT_TRUE(entry->isChecked());
  dialog.OnTimer();
  EXPECT_TRUE(SamePixels(test::TickResult(flipped, kDefaultEffect, cascade.get()), Shown(dialog)));
  entry->trigger();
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

TEST(DesktopStillPictureUi, ImageWindowIsReusedAtEachPictureSizeAndClosesWithTheMirror) {
  DesktopStillPictureUi ui(nullptr);
  CMirthcamDlg dialog(nullptr, nullptr, &ui);
  dialog.show();
  const QString name = QString::fromUtf8(kStillWindowName);
  struct Step {
    const char* file;
    bool closedBefore;  // the user closed the window before this picture
  };
  for (const Step& step : {Step{"astronaut.png", false}, Step{"coffee.png", false}, Step{"astronaut.png", true}}) {
    SCOPED_TRACE(step.file);
    if (step.closedBefore) {
      for (QWidget* window : WindowsTitled(name)) window->close();
      ASSERT_TRUE(WindowsTitled(name).empty());
    }
    const cv::Mat picture = test::DataPicture(step.file);
    ui.ShowPicture(kStillWindowName, picture);
    QCoreApplication::processEvents();
    EXPECT_EQ(std::vector<QWidget*>{ui.window()}, WindowsTitled(name));
    EXPECT_EQ(QSize(picture.cols, picture.rows), ui.window()->size()) << "smaller than the screen: its own size";
  }
  QTest::keyClick(dialog.GetDlgItem(IDC_CONVEX), Qt::Key_Escape);
  EXPECT_TRUE(WindowsTitled(name).empty());
}

TEST(DesktopStillPictureUi, ImageWindowIsAWindowOfItsOwnThatKeepsItsKeys) {
  DesktopStillPictureUi ui(nullptr);
  CMirthcamDlg dialog(test::Playing(Astronaut()), nullptr, &ui);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  EXPECT_EQ(nullptr, QApplication::activeModalWidget()) << "the mirror blocks no other window";

  ui.ShowPicture(kStillWindowName, Astronaut());
  StillPictureWindow* window = ui.window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isWindow());
  EXPECT_EQ(nullptr, window->parentWidget());
  EXPECT_TRUE(QTest::qWaitForWindowActive(window)) << "raised and activated";
  // Keys that the mirror would take: an effect button, the OK command, full screen.
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Tab, Qt::Key_F11}) QTest::keyClick(window, key);
  EXPECT_EQ(kDefaultEffect, dialog.effect());
  EXPECT_FALSE(dialog.fullScreen());

  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  for (const Case& c : {Case{"Escape", Qt::Key_Escape, Qt::NoModifier}, Case{"Ctrl+W", Qt::Key_W, Qt::ControlModifier}}) {
    SCOPED_TRACE(c.name);
    ui.ShowPicture(kStillWindowName, Astronaut());
    EXPECT_EQ(window, ui.window()) << "reused";
    ASSERT_TRUE(window->isVisible());
    QTest::keyClick(window, c.key, c.modifiers);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(dialog.isVisible()) << "the mirror runs on";
  }
  QSignalSpy ticks(dialog.findChild<QTimer*>("ID_FRAME_TIMER"), &QTimer::timeout);
  EXPECT_TRUE(ticks.wait());
}

TEST(MirrorDialog, FacesOfAStillPictureAreFoundWhileTheLiveViewGoesOn) {
  // Large enough that finding its faces spans several ticks.
  cv::Mat large;
  cv::resize(Astronaut(), large, cv::Size(2400, 2400));
  const std::string path = test::ScratchPath("large.bmp");
  ASSERT_TRUE(cv::imwrite(path, large));
  FakeStillPictureUi ui;
  ui.answer = path;
  CMirthcamDlg dialog(test::Playing(test::StructuredPicture(40, 30)), nullptr, &ui);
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
  QCoreApplication::processEvents();
  EXPECT_EQ(1u, ui.shown.size());
}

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
  auto files = [&folder] {
    return std::filesystem::exists(folder) ? std::distance(std::filesystem::directory_iterator(folder), {}) : 0;
  };
  QTest::keyClick(screen, Qt::Key_S, Qt::ControlModifier);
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

TEST(DesktopStillPictureUi, TheChooserKeepsItsFiltersAndOpensWithTheOneLastUsed) {
  const QString folder = QString::fromStdString(test::ScratchPath("chooser"));
  QDir().mkpath(folder);
  ASSERT_TRUE(cv::imwrite((folder + "/a.png").toStdString(), test::StructuredPicture(8, 8)));
  struct Seen {
    QStringList filters;
    QString filter;
    QString folder;
  };
  // One run of the mirror: the chooser is opened, the PNG filter and the picture chosen.
  auto run = [&] {
    Seen seen;
    ModalHandler<QFileDialog> chooser([&](QFileDialog* dialog) {
      seen = {dialog->nameFilters(), dialog->selectedNameFilter(), dialog->directory().absolutePath()};
      dialog->selectNameFilter("PNG (*.png)");
      dialog->setDirectory(folder);
      // Typed by its name, as a user would: the folder's listing may still be loading.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_TRUE(name);
      name->setText("a.png");
      static_cast<QDialog*>(dialog)->accept();
    });
    DesktopStillPictureUi ui(nullptr);
    std::string path;
    EXPECT_TRUE(ui.ChoosePicture(&path));
    EXPECT_EQ((folder + "/a.png").toStdString(), path);
    return seen;
  };
  const Seen firstRun = run();
  EXPECT_EQ(PictureFilters(), firstRun.filters);
  EXPECT_EQ(PictureFilters().first(), firstRun.filter);
  const Seen nextRun = run();
  EXPECT_EQ(PictureFilters(), nextRun.filters) << "the list and its order stay";
  EXPECT_EQ("PNG (*.png)", nextRun.filter);
  EXPECT_EQ(folder, nextRun.folder);
}

TEST(StillPictureWindow, LargePicturesAreScaledDownToTheAvailableArea) {
  struct Case {
    QSize picture, area, shown;
  };
  const Case cases[] = {
      {{512, 512}, {1280, 770}, {512, 512}},
      {{1280, 770}, {1280, 770}, {1280, 770}},
      {{4000, 3000}, {1270, 770}, {1026, 770}},
      {{3000, 100}, {1280, 770}, {1280, 42}},
      {{1281, 770}, {1280, 770}, {1280, 769}},
      {{100000, 1}, {1280, 770}, {1280, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.shown, FitInside(c.picture, c.area)) << c.picture.width() << "x" << c.picture.height();
  }
  // The window with its frame fits the area: the frame's size comes off first.
  StillPictureWindow window;
  window.ShowPicture("big", cv::Mat(3000, 4000, CV_8UC3, cv::Scalar(10, 20, 30)), QRect(0, 0, 1280, 800),
                     QSize(10, 30));
  EXPECT_EQ(QSize(1026, 770), window.size());
  EXPECT_EQ(QSize(1026, 770), window.image().size());
}

TEST(PictureView, FullScreenKeepsTheAspectWithBlackBars) {
  EXPECT_EQ(QRect(0, 0, 1280, 800), PictureView::PictureRect({400, 300}, {1280, 800}, false));
  EXPECT_EQ(QRect(107, 0, 1066, 800), PictureView::PictureRect({400, 300}, {1280, 800}, true));
  EXPECT_EQ(QRect(0, 160, 1280, 480), PictureView::PictureRect({640, 240}, {1280, 800}, true));
}

TEST(PictureFilters, EveryTypeOfferedIsReadAndTheFirstTwoComeFirst) {
  const QStringList filters = PictureFilters();
  ASSERT_GE(filters.size(), 4);
  EXPECT_EQ("图像文件格式(*.bmp)", filters[0]);
  EXPECT_EQ("JPG file format (*.jpg)", filters[1]);
  EXPECT_EQ("All files (*)", filters.last());
  // Some writers take only colour, bitmaps only grey.
  const cv::Mat colour = test::StructuredPicture(64, 48);
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  for (int i = 2; i + 1 < filters.size(); ++i) {
    const QStringList patterns = filters[i].section('(', -1).chopped(1).split(' ');
    for (const QString& pattern : patterns) {
      SCOPED_TRACE(pattern.toStdString());
      ASSERT_TRUE(pattern.startsWith("*.")) << filters[i].toStdString();
      const std::string extension = pattern.mid(1).toStdString();
      std::vector<uchar> bytes;
      for (const cv::Mat& picture : {colour, grey}) {
        try {
          if (cv::imencode(extension, picture, bytes)) break;
        } catch (const cv::Exception&) {
          bytes.clear();
        }
      }
      ASSERT_FALSE(bytes.empty());
      const std::string path = test::ScratchPath("probe" + extension);
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      std::string why;
      EXPECT_FALSE(ReadPicture(path, cv::IMREAD_COLOR, &why).empty()) << why;
    }
  }
}

TEST(DesktopStillPictureUi, MessageBoxHasTheTextOkAndTheApplicationName) {
  QString text, title;
  QMessageBox::StandardButtons buttons;
  ModalHandler<QMessageBox> message([&](QMessageBox* box) {
    text = box->text();
    title = box->windowTitle();
    buttons = box->standardButtons();
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  DesktopStillPictureUi ui(nullptr);
  ui.ShowMessage(kCascadeNotLoadedMessage);
  ASSERT_TRUE(message.handled());
  EXPECT_EQ("无法加载分类器，请确认后重试！", text);
  EXPECT_EQ(QCoreApplication::applicationName(), title);
  EXPECT_EQ(QMessageBox::Ok, buttons);
}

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

}  // namespace
}  // namespace plix
