// The mirror window as the tests drive it: the event loop run until something
// holds, what the picture area shows, modal windows, a home of the test's own,
// a shown booth, and what a private camera session gives.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QSettings>
#include <QString>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "tests/support/still_picture_support.hpp"
#include "tests/support/test_support.hpp"
#include "ui/keeper.hpp"
#include "ui/mirror_dialog.hpp"
#include "ui/photo_booth.hpp"
#include "ui/picture_view.hpp"

// Failures name the text, not its bytes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace plix::test {

// Runs the event loop until condition holds; false if it never does.
inline bool Await(const std::function<bool()>& condition) {
  QElapsedTimer waited;
  waited.start();
  while (!condition() && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return condition();
}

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

inline cv::Mat Astronaut() { return DataPicture("astronaut.png"); }

// The picture the picture area currently shows; empty before the first frame.
inline cv::Mat Shown(const CMirthcamDlg& dialog) {
  const QImage& image = static_cast<PictureView*>(dialog.GetDlgItem(IDC_VIEW))->image();
  if (image.isNull()) return cv::Mat();
  return cv::Mat(image.height(), image.width(), CV_8UC3, const_cast<uchar*>(image.constBits()),
                 image.bytesPerLine())
      .clone();
}

// The text the picture area shows in place of a picture; empty while it shows one.
inline QString Hint(const CMirthcamDlg& dialog) { return static_cast<PictureView*>(dialog.GetDlgItem(IDC_VIEW))->hint(); }

// A shown mirror window playing a picture, saving into a fresh folder, its
// countdown on a clock of the test's; the frame ticks come only from the test.
struct Booth {
  explicit Booth(const cv::Mat& picture)
      : folder(ScratchPath("booth-" + std::to_string(++made))),
        dialog(Playing(picture), TestCascade(), &ui) {
    dialog.keeper().SetSaveDir(folder);
    dialog.booth().SetClock([this] { return now; });
    dialog.findChild<QTimer*>("ID_FRAME_TIMER")->stop();
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }
  // Lets the clock move on and the booth look at it.
  void After(int ms) {
    now += ms;
    QTest::qWait(100);
  }
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }

  static inline int made = 0;
  const std::string folder;
  FakeStillPictureUi ui;
  CMirthcamDlg dialog;
  int64_t now = 3'600'000;
};

// Points the desktop's folders (settings, data with the trash, the thumbnail
// cache) at a fresh home of the test's own, and back at the end.
class TestHome {
 public:
  TestHome() : path(ScratchPath("home-" + std::to_string(++made))) {
    for (const char* name : kVariables) previous_.push_back(qgetenv(name));
    qputenv("HOME", QByteArray::fromStdString(path));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(path + "/config"));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(path + "/data"));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(path + "/cache"));
    // The toolkit reads where settings go only once per process.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(path + "/config"));
    std::filesystem::create_directories(path);
  }
  ~TestHome() {
    for (size_t i = 0; i < std::size(kVariables); ++i) qputenv(kVariables[i], previous_[i]);
  }
  static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
  static inline int made = 0;
  const std::string path;

 private:
  std::vector<QByteArray> previous_;
};

constexpr int kWaitMs = 5000;
// A camera's first picture: on a busy machine PipeWire may take long enough to
// link a new reader that the capture gives up once (after 10 s) and opens it again.
constexpr int kPictureWaitMs = 30000;

// True under scripts/test-camera, which sets up the private session.
inline bool InSession() { return std::getenv("PLIX_TEST_CAMERA_DIR") != nullptr; }

// Runs a command of scripts/test-camera in the session (unplug, replug, signal NAME); its status.
inline int TestCamera(const std::string& what) { return std::system((PLIX_TEST_CAMERA " " + what).c_str()); }

// Ctrl+S into a folder of its own: the file the mirror saves, read back.
inline cv::Mat Snapshot(CMirthcamDlg& dialog) {
  static int taken = 0;
  const std::string folder = ScratchPath("snapshot-" + std::to_string(++taken));
  dialog.keeper().SetSaveDir(folder);
  dialog.keeper().SavePicture();
  for (const auto& entry : std::filesystem::directory_iterator(folder)) return cv::imread(entry.path().string());
  return cv::Mat();
}

}  // namespace plix::test
