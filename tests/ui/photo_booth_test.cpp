// The photo booth headless: the countdown and its photo, the clipboard, the
// effects view, the remembered settings and the gallery.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "effects/catalogue.hpp"
#include "live/effect_grid.hpp"
#include "live/sources.hpp"
#include "media/containers.hpp"
#include "media/video_writer.hpp"
#include "tests/support/still_picture_support.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/video_support.hpp"
#include "ui/effects_view.hpp"
#include "ui/gallery_window.hpp"
#include "ui/keeper.hpp"
#include "ui/mirror_dialog.hpp"
#include "ui/photo_booth.hpp"
#include "ui/settings.hpp"

namespace plix {
namespace {

using test::SamePixels;

// Runs the event loop until condition holds; false if it never does.
bool Await(const std::function<bool()>& condition) {
  QElapsedTimer waited;
  waited.start();
  while (!condition() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return condition();
}

std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::is_directory(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path());
  std::sort(names.begin(), names.end());
  return names;
}

cv::Mat FromImage(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  cv::Mat bgr;
  cv::cvtColor(cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()), rgb.bytesPerLine()),
               bgr, cv::COLOR_RGB2BGR);
  return bgr;
}

// A shown mirror window playing a picture, saving into a fresh folder, its
// countdown on a clock of the test's; the frame ticks come only from the test.
struct Booth {
  explicit Booth(const cv::Mat& picture)
      : folder(test::ScratchPath("booth-" + std::to_string(++made))),
        dialog(test::Playing(picture), test::TestCascade(), &ui) {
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
  test::FakeStillPictureUi ui;
  CMirthcamDlg dialog;
  int64_t now = 3'600'000;
};

TEST(PhotoBooth, CountdownTakesThePhotoCtrlSWouldAfterThreeSecondsAndEscapeCancelsIt) {
  const cv::Mat picture = test::DataPicture("astronaut.png");
  Booth booth(picture);
  PhotoBooth& countdown = booth.dialog.booth();
  booth.dialog.OnTimer();
  booth.Press(Qt::Key_S);
  ASSERT_EQ(1u, Files(booth.folder).size());
  const cv::Mat ctrlS = cv::imread(Files(booth.folder)[0], cv::IMREAD_UNCHANGED);

  booth.Press(Qt::Key_T);
  ASSERT_TRUE(countdown.counting());
  EXPECT_EQ(3, countdown.count());
  booth.After(999);
  EXPECT_EQ(3, countdown.count());
  booth.After(1);
  EXPECT_EQ(2, countdown.count());
  booth.After(1000);
  EXPECT_EQ(1, countdown.count());
  booth.After(999);
  EXPECT_EQ(1u, Files(booth.folder).size()) << "no photo before three seconds";
  booth.After(1);
  EXPECT_FALSE(countdown.counting());
  EXPECT_EQ(0, countdown.count());
  EXPECT_TRUE(countdown.flashing());
  const std::vector<std::string> files = Files(booth.folder);
  ASSERT_EQ(2u, files.size());
  for (const std::string& file : files) {
    EXPECT_TRUE(SamePixels(ctrlS, cv::imread(file, cv::IMREAD_UNCHANGED))) << file;
  }
  EXPECT_TRUE(Await([&] { return !countdown.flashing(); }));

  // Escape stops the count, not the program; the time it would have ended passes with no photo.
  booth.Press(Qt::Key_T);
  booth.After(1500);
  booth.Press(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(countdown.counting());
  EXPECT_EQ(0, countdown.count());
  EXPECT_TRUE(booth.dialog.isVisible());
  booth.After(3000);
  EXPECT_EQ(2u, Files(booth.folder).size());
  EXPECT_FALSE(countdown.flashing());
  // Without a count running, Escape ends the program as before.
  booth.Press(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(booth.dialog.isVisible());
  EXPECT_TRUE(booth.ui.messages.empty());
}

TEST(PhotoBooth, CopyPutsThePictureCtrlSWouldSaveOnTheClipboard) {
  const cv::Mat picture = test::DataPicture("astronaut.png");
  Booth booth(picture);
  QApplication::clipboard()->clear();
  booth.Press(Qt::Key_C);
  EXPECT_TRUE(QApplication::clipboard()->image().isNull()) << "nothing before the first picture";
  booth.dialog.OnTimer();
  booth.Press(Qt::Key_C);
  booth.Press(Qt::Key_S);
  ASSERT_EQ(1u, Files(booth.folder).size());
  EXPECT_TRUE(SamePixels(cv::imread(Files(booth.folder)[0], cv::IMREAD_UNCHANGED),
                         FromImage(QApplication::clipboard()->image())));
}

TEST(EffectsView, ShowsTheMarkedFrameWithEveryEffectAndAClickOrTheKeysChooseOne) {
  const cv::Mat picture = test::DataPicture("astronaut.png");
  Booth booth(picture);
  EffectsView& view = booth.dialog.booth().effectsView();
  booth.Press(Qt::Key_E);
  ASSERT_TRUE(view.isVisible());
  EXPECT_TRUE(view.hasFocus());
  EXPECT_EQ(1 + kDefaultEffect, view.selected());
  booth.dialog.OnTimer();
  // The tiles come from the frame with its faces circled, before the effect.
  const cv::Mat marked = test::TickResult(picture, -1, test::TestCascade().get());
  const QSize cell = view.TileRect(0).size();
  const cv::Size tile = EffectGrid::TileSize(marked.size(), cv::Size(cell.width(), cell.height()));
  cv::Mat small;
  cv::resize(marked, small, tile, 0, 0, cv::INTER_NEAREST);
  EXPECT_TRUE(SamePixels(small, view.grid().tile(0)));
  cv::Mat swirled = small.clone();
  ApplyEffect(swirled, FindEffect("swirl"));
  EXPECT_TRUE(SamePixels(swirled, view.grid().tile(1 + FindEffect("swirl"))));

  // From squeeze's tile two to the right and a row down, then Enter: negative.
  booth.Press(Qt::Key_Right, Qt::NoModifier);
  booth.Press(Qt::Key_Right, Qt::NoModifier);
  booth.Press(Qt::Key_Down, Qt::NoModifier);
  EXPECT_EQ(1 + kDefaultEffect + 2 + kGridColumns, view.selected());
  booth.Press(Qt::Key_Return, Qt::NoModifier);
  const int chosen = FindEffect("negative");
  EXPECT_FALSE(view.isVisible());
  EXPECT_EQ(chosen, booth.dialog.effect());
  EXPECT_TRUE(qobject_cast<QPushButton*>(booth.dialog.GetDlgItem(EffectButtonId(chosen)))->isChecked());
  EXPECT_TRUE(booth.ui.choices == 0) << "Enter in the grid is not the still-picture command";

  // A click on a tile; Escape leaves with the effect unchanged, and the program runs on.
  booth.dialog.booth().OpenEffectsView();
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.TileRect(1 + FindEffect("convex")).center());
  EXPECT_EQ(FindEffect("convex"), booth.dialog.effect());
  EXPECT_FALSE(view.isVisible());
  booth.dialog.booth().OpenEffectsView();
  booth.Press(Qt::Key_Left, Qt::NoModifier);
  booth.Press(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(view.isVisible());
  EXPECT_EQ(FindEffect("convex"), booth.dialog.effect());
  EXPECT_TRUE(booth.dialog.isVisible());
}

// Points the desktop's folders (settings, data with the trash, the thumbnail
// cache) at a fresh home of the test's own, and back at the end.
class TestHome {
 public:
  TestHome() : path(test::ScratchPath("home-" + std::to_string(++made))) {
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

TEST(Settings, TheWindowsStateIsRememberedWhenItClosesAndResetForgetsIt) {
  TestHome home;
  const cv::Mat picture = test::StructuredPicture(40, 30);
  const std::string saveDir = home.path + "/my pictures";
  {
    test::FakeStillPictureUi ui;
    CMirthcamDlg dialog(test::Playing(picture), nullptr, &ui);
    dialog.SetEffect(FindEffect("mosaic"));
    dialog.SetMirrored(true);
    dialog.keeper().SetSaveDir(saveDir);
    dialog.keeper().soundAction()->setChecked(false);
    dialog.reject();
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(home.path + "/config/plix/plix mirror.conf"));
  const Remembered remembered = Recall();
  EXPECT_EQ("picture.png", remembered.source);
  EXPECT_EQ(FindEffect("mosaic"), remembered.effect);
  EXPECT_TRUE(remembered.mirror);
  EXPECT_EQ(saveDir, remembered.saveDir);
  EXPECT_FALSE(remembered.sound);

  // Nonsense in the file gives the defaults, never an effect without a button.
  {
    const std::unique_ptr<QSettings> store = MirrorSettings();
    QSettings& settings = *store;
    settings.setValue(QStringLiteral("effect"), 10);
  }
  EXPECT_EQ(kDefaultEffect, Recall().effect);

  // "Reset settings": forgotten, and this run is not remembered either.
  test::FakeStillPictureUi ui;
  CMirthcamDlg again(test::Playing(picture), nullptr, &ui);
  ForgetRemembered(true);
  again.reject();
  const Remembered fresh = Recall();
  EXPECT_EQ("", fresh.source);
  EXPECT_EQ(kDefaultEffect, fresh.effect);
  EXPECT_FALSE(fresh.mirror);
  EXPECT_EQ("", fresh.saveDir);
  EXPECT_TRUE(fresh.sound);
}

// The program itself, started and ended (SIGTERM) in a test home: what the
// last run left comes back, what the command line gives wins and is remembered.
TEST(Settings, SurviveARestartAndTheCommandLineWins) {
  TestHome home;
  const std::string picture = test::DataPath("coffee.png");
  const auto run = [&](const QStringList& args) {
    // Ended before its window is up, the program has nothing to remember yet:
    // on a busy machine it is given longer and started again.
    for (int wait = 2000; wait <= 16000; wait *= 2) {
      QProcess mirror;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
      mirror.setProcessEnvironment(environment);
      mirror.start(QStringLiteral(PLIX_MIRROR), args);
      EXPECT_TRUE(mirror.waitForStarted());
      QTest::qWait(wait);
      mirror.terminate();
      EXPECT_TRUE(mirror.waitForFinished(20000));
      if (mirror.exitStatus() == QProcess::CrashExit) continue;
      EXPECT_EQ(143, mirror.exitCode()) << mirror.readAllStandardError().toStdString();
      break;
    }
    return Recall();
  };
  const std::string first = home.path + "/first", second = home.path + "/second";
  Remembered left = run({"--source", QString::fromStdString(picture), "--mirror", "--save-dir",
                         QString::fromStdString(first)});
  EXPECT_EQ(picture, left.source);
  EXPECT_TRUE(left.mirror);
  EXPECT_EQ(first, left.saveDir);
  EXPECT_EQ(kDefaultEffect, left.effect);
  // As if mosaic had been chosen: it comes back only if the window takes it.
  MirrorSettings()->setValue(QStringLiteral("effect"), FindEffect("mosaic"));
  left = run({"--save-dir", QString::fromStdString(second)});
  EXPECT_EQ(picture, left.source) << "remembered, opened, and remembered again";
  EXPECT_TRUE(left.mirror);
  EXPECT_EQ(second, left.saveDir);
  EXPECT_EQ(FindEffect("mosaic"), left.effect);
  left = run({"--reset", "--source", QString::fromStdString(picture)});
  EXPECT_EQ(picture, left.source);
  EXPECT_FALSE(left.mirror);
  EXPECT_EQ("", left.saveDir);
  EXPECT_EQ(kDefaultEffect, left.effect);
}

// Takes the URLs QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;

 public slots:
  void Open(const QUrl& url) { urls << url; }
};

void WriteVideo(const std::string& path) {
  VideoSettings settings;
  settings.width = 64;
  settings.height = 48;
  settings.codec = VideoCodec::kMjpeg;
  std::string why;
  auto writer = VideoWriter::Open(path, settings, &why);
  ASSERT_TRUE(writer) << why;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(writer->Write(test::ColourFrame(64, 48, i), i * 40, &why)) << why;
  ASSERT_TRUE(writer->Finish(&why)) << why;
}

void Age(const std::string& path, int seconds) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

TEST(Gallery, NewestFirstANewFileAppearsEnterOpensAndDeleteGoesToTheTrash) {
  TestHome home;
  const std::string pictures = home.path + "/Pictures/plix mirror", videos = home.path + "/Videos/plix mirror";
  std::filesystem::create_directories(pictures);
  std::filesystem::create_directories(videos);
  cv::imwrite(pictures + "/old.png", test::StructuredPicture(300, 200));
  Age(pictures + "/old.png", 300);
  WriteVideo(videos + "/recorded.avi");
  Age(videos + "/recorded.avi", 200);
  cv::imwrite(pictures + "/newer.jpg", test::StructuredPicture(30, 20));
  Age(pictures + "/newer.jpg", 100);
  std::ofstream(pictures + "/notes.txt") << "not a picture";

  GalleryWindow gallery([&] { return std::vector<std::string>{pictures, videos}; }, nullptr);
  QStringList asked;
  bool answer = false;
  gallery.SetConfirm([&](QWidget*, const QString& question) {
    asked << question;
    return answer;
  });
  gallery.Open();
  const auto q = [](const std::string& path) { return QString::fromStdString(path); };
  EXPECT_EQ(QStringList({q(pictures + "/newer.jpg"), q(videos + "/recorded.avi"), q(pictures + "/old.png")}),
            gallery.files());
  ASSERT_TRUE(Await([&] { return gallery.thumbnailsDone(); }));
  for (const QString& file : gallery.files()) {
    const QImage cached(CachedThumbnailPath(file));
    ASSERT_FALSE(cached.isNull()) << file.toStdString();
    EXPECT_LE(std::max(cached.width(), cached.height()), 128);
    EXPECT_EQ(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded), cached.text("Thumb::URI"));
    EXPECT_TRUE(CachedThumbnailPath(file).startsWith(q(home.path + "/cache/thumbnails/normal/")));
  }

  // A snapshot the mirror makes appears at the top without being asked for.
  cv::imwrite(pictures + "/.snapshot.png", test::StructuredPicture(30, 20));
  std::filesystem::rename(pictures + "/.snapshot.png", pictures + "/new.png");
  ASSERT_TRUE(Await([&] { return gallery.files().size() == 4; }));
  EXPECT_EQ(q(pictures + "/new.png"), gallery.files().first());

  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "Open");
  gallery.list()->setCurrentRow(1);
  gallery.list()->setFocus();
  QTest::keyClick(gallery.list(), Qt::Key_Return);
  QDesktopServices::unsetUrlHandler("file");
  EXPECT_EQ(QList<QUrl>({QUrl::fromLocalFile(q(pictures + "/newer.jpg"))}), catcher.urls);

  // Delete asks first; no keeps the file.
  QTest::keyClick(gallery.list(), Qt::Key_Delete);
  EXPECT_EQ(QStringList({"Move \"newer.jpg\" to the trash?"}), asked);
  EXPECT_TRUE(std::filesystem::exists(pictures + "/newer.jpg"));
  answer = true;
  QTest::keyClick(gallery.list(), Qt::Key_Delete);
  EXPECT_FALSE(std::filesystem::exists(pictures + "/newer.jpg"));
  EXPECT_TRUE(std::filesystem::is_regular_file(home.path + "/data/Trash/files/newer.jpg"));
  // The trash's own note of where the file came from, so that it can be put back.
  const QSettings info(q(home.path + "/data/Trash/info/newer.jpg.trashinfo"), QSettings::IniFormat);
  EXPECT_EQ(q(pictures + "/newer.jpg"),
            QUrl::fromPercentEncoding(info.value("Trash Info/Path").toByteArray()));
  EXPECT_TRUE(info.value("Trash Info/DeletionDate").toDateTime().isValid());
  EXPECT_EQ(3, gallery.files().size());
  EXPECT_FALSE(gallery.files().contains(q(pictures + "/newer.jpg")));
}

}  // namespace
}  // namespace plix

#include "photo_booth_test.moc"
