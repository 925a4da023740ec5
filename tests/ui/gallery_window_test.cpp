// The gallery headless: the files newest first, their thumbnails, a new file,
// opening one and moving one to the trash.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QDesktopServices>
#include <QImage>
#include <QListWidget>
#include <QObject>
#include <QSettings>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "media/containers.hpp"
#include "media/video_writer.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/video_support.hpp"
#include "tests/support/window_support.hpp"
#include "ui/gallery_window.hpp"

namespace plix {
namespace {

using test::Await;
using test::TestHome;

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

#include "gallery_window_test.moc"
