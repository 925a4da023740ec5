// The gallery headless: the files newest first, their thumbnails, a new file,
// opening one and moving one to the trash.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QFileInfo>
#include <QProcess>
#include <QScrollBar>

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
  // setUrlHandler finds this slot by its name, "Open", at run time, through the moc code included
  // at the end of the file. A renamed slot would still compile but catch nothing.
  void Open(const QUrl& url) { urls << url; }
};

// Three frames at 0, 40 and 80 ms. A failed ASSERT leaves only this helper: the test that called
// it goes on, though marked as failed.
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

// Sets the modification time back, so that a test fixes the order of its files itself and does not
// depend on how quickly they were written.
void Age(const std::string& path, int seconds) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

TEST(Gallery, NewestFirstANewFileAppearsEnterOpensAndDeleteGoesToTheTrash) {
  TestHome home;
  const std::string pictures = home.path + "/Pictures/plix mirror", videos = home.path + "/Videos/plix mirror";
  std::filesystem::create_directories(pictures);
  std::filesystem::create_directories(videos);
  cv::imwrite(pictures + "/old.png", test::StructuredPicture(300, 200));
  // The ages of 300, 200 and 100 seconds put newer.jpg first, recorded.avi next and old.png last,
  // across both folders. notes.txt gets no age, so it would come first if it were listed.
  Age(pictures + "/old.png", 300);
  WriteVideo(videos + "/recorded.avi");
  Age(videos + "/recorded.avi", 200);
  cv::imwrite(pictures + "/newer.jpg", test::StructuredPicture(30, 20));
  Age(pictures + "/newer.jpg", 100);
  std::ofstream(pictures + "/notes.txt") << "not a picture";

  GalleryWindow gallery([&] { return std::vector<std::string>{pictures, videos}; }, nullptr);
  QStringList asked;
  bool answer = false;
  // answer is held by reference: the same callback refuses the first deletion and allows the
  // second, once the test has set it to true.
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
    // Of the three only old.png, at 300 x 200, has to be scaled down; 64 x 48 and 30 x 20 already
    // fit.
    EXPECT_LE(std::max(cached.width(), cached.height()), 128);
    // A thumbnail names its source in the Thumb::URI text. The space in "plix mirror" has to be
    // stored there as %20, so the URL is compared in its fully encoded form.
    EXPECT_EQ(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded), cached.text("Thumb::URI"));
    EXPECT_TRUE(CachedThumbnailPath(file).startsWith(q(home.path + "/cache/thumbnails/normal/")));
  }

  // A snapshot the mirror makes appears at the top without being asked for.
  cv::imwrite(pictures + "/.snapshot.png", test::StructuredPicture(30, 20));
  // A rename within one folder is a single step, so new.png is complete from the moment it can be
  // seen. Its modification time is that of the write just above, 100 seconds ahead of newer.jpg.
  std::filesystem::rename(pictures + "/.snapshot.png", pictures + "/new.png");
  ASSERT_TRUE(Await([&] { return gallery.files().size() == 4; }));
  EXPECT_EQ(q(pictures + "/new.png"), gallery.files().first());

  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "Open");
  // new.png has taken row 0, which leaves newer.jpg in row 1. The two Delete presses below rely on
  // this row staying the current one.
  gallery.list()->setCurrentRow(1);
  gallery.list()->setFocus();
  QTest::keyClick(gallery.list(), Qt::Key_Return);
  // The handler holds for the whole process, so it is taken out before the catcher goes out of
  // scope.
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
  // The note keeps the path percent-encoded, with %20 for the space in "plix mirror", so it is
  // decoded before it is compared.
  EXPECT_EQ(q(pictures + "/newer.jpg"),
            QUrl::fromPercentEncoding(info.value("Trash Info/Path").toByteArray()));
  EXPECT_TRUE(info.value("Trash Info/DeletionDate").toDateTime().isValid());
  // Four files less the one in the trash, checked without waiting: the list has to be right when
  // the key press returns.
  EXPECT_EQ(3, gallery.files().size());
  EXPECT_FALSE(gallery.files().contains(q(pictures + "/newer.jpg")));
}

// A PNG of one colour, made row by row: large pictures in small files, without
// ever holding the picture. colour is PNG's (0 grey, 2 RGB), depth 8 or 16.
void WriteFlatPng(const std::string& path, uint32_t width, uint32_t height, int depth, int colour) {
  std::ofstream out(path, std::ios::binary);
  // A PNG chunk is the length of its data, a four-letter type, the data and a checksum, with both
  // numbers big-endian. The length counts the data alone.
  const auto chunk = [&](const char* type, const std::vector<unsigned char>& data) {
    const unsigned char length[] = {static_cast<unsigned char>(data.size() >> 24),
                                    static_cast<unsigned char>(data.size() >> 16),
                                    static_cast<unsigned char>(data.size() >> 8), static_cast<unsigned char>(data.size())};
    out.write(reinterpret_cast<const char*>(length), 4);
    out.write(type, 4);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // The checksum covers the type and the data but not the length, so it is started on the type
    // and carried on over the data.
    uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(type), 4);
    // Given no bytes at all, crc32 would start afresh.
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    const unsigned char sum[] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                                 static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
    out.write(reinterpret_cast<const char*>(sum), 4);
  };
  out.write("\x89PNG\r\n\x1A\n", 8);
  const auto big = [](uint32_t v) {
    return std::vector<unsigned char>{static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                      static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  };
  std::vector<unsigned char> header = big(width);
  for (unsigned char b : big(height)) header.push_back(b);
  // This completes the 13 bytes of the header: four each for width and height, then depth, colour
  // and zeros for the compression, filter and interlace methods.
  header.insert(header.end(), {static_cast<unsigned char>(depth), static_cast<unsigned char>(colour), 0, 0, 0});
  chunk("IHDR", header);
  // One filter byte, then the samples: 10000 pixels of 16-bit RGB take 1 + 10000 * 3 * 2 = 60001
  // bytes, and 20000 of 8-bit grey take 20001.
  const size_t rowBytes = 1 + size_t(width) * (colour == 2 ? 3 : 1) * (depth / 8);
  std::vector<unsigned char> row(rowBytes, 0x40), coded(1 << 20);
  row[0] = 0;  // no filter
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  // The loop runs height + 1 times. The last pass has no input and only asks deflate to finish,
  // which writes out what it still holds and ends the stream.
  for (uint32_t y = 0; y <= height; ++y) {
    z.next_in = row.data();
    z.avail_in = y < height ? static_cast<uInt>(rowBytes) : 0;
    // A completely filled buffer may mean that deflate has more to give, so it is called again
    // until space is left over. The pieces become IDAT chunks that a reader joins into one stream;
    // a pass that makes nothing adds no chunk.
    do {
      z.next_out = coded.data();
      z.avail_out = static_cast<uInt>(coded.size());
      deflate(&z, y < height ? Z_NO_FLUSH : Z_FINISH);
      const size_t made = coded.size() - z.avail_out;
      if (made > 0) chunk("IDAT", std::vector<unsigned char>(coded.begin(), coded.begin() + made));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  chunk("IEND", {});
}

// A small progressive JPEG whose header is made to claim width x height.
void WriteClaimingJpeg(const std::string& path, int width, int height) {
  std::vector<unsigned char> bytes;
  cv::imencode(".jpg", test::StructuredPicture(64, 64), bytes, {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
  // The search starts behind the two bytes that open every JPEG and looks for FF C2, the start of
  // a progressive frame. The bound keeps i + 8, the last byte changed, inside the data.
  for (size_t i = 2; i + 9 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC2) {
      // After the marker come two bytes of length and one of precision, then height before width,
      // both big-endian. A claim of 30000 is written as 0x75, 0x30; the picture data stays that of
      // 64 x 64.
      bytes[i + 5] = static_cast<unsigned char>(height >> 8);
      bytes[i + 6] = static_cast<unsigned char>(height);
      bytes[i + 7] = static_cast<unsigned char>(width >> 8);
      bytes[i + 8] = static_cast<unsigned char>(width);
      break;
    }
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The peak resident size, in MB, of a process that makes the thumbnails of files.
double ThumbnailPeakMb(const QStringList& files) {
  // A process's peak never falls again, so each measurement needs a fresh process; otherwise a
  // large file would hide what the next one takes.
  QProcess probe;
  probe.start(QStringLiteral(PLIX_THUMBNAIL_PROBE), files);
  EXPECT_TRUE(probe.waitForFinished(60000));
  return probe.readAllStandardOutput().trimmed().toDouble() / 1024;
}

// The gallery's budget: making one thumbnail holds at most 128 MB more than a small one does.
TEST(Gallery, AThumbnailStaysWithinItsBudgetWhateverTheFileClaims) {
  TestHome home;
  const std::string dir = home.path + "/Pictures/";
  std::filesystem::create_directories(dir);
  cv::imwrite(dir + "small.png", test::StructuredPicture(64, 48));
  // What the process needs anyway, libraries included, is in this figure too, so subtracting it
  // leaves the cost of the larger picture.
  const double small = ThumbnailPeakMb({QString::fromStdString(dir + "small.png")});
  WriteClaimingJpeg(dir + "claims.jpg", 30000, 30000);
  // Decoded in full this is 10000 * 10000 * 6 bytes, about 600 MB, and grey.png is 300 MB;
  // fits.png, at 4000 * 3000 * 6, is 72 MB.
  WriteFlatPng(dir + "deep.png", 10000, 10000, 16, 2);
  WriteFlatPng(dir + "grey.png", 20000, 15000, 8, 0);
  // A picture that decodes well within the budget still gets its thumbnail.
  WriteFlatPng(dir + "fits.png", 4000, 3000, 16, 2);
  // The same 16-bit picture where the cache keeps the thumbnail of a small file.
  cv::imwrite(dir + "cached.png", test::StructuredPicture(64, 48));
  const QString cached = CachedThumbnailPath(QString::fromStdString(dir + "cached.png"));
  std::filesystem::create_directories(QFileInfo(cached).absolutePath().toStdString());
  // The cache entry of a small picture now holds the 600 MB one, so reading the cache has to keep
  // to the budget as well.
  std::filesystem::copy_file(dir + "deep.png", cached.toStdString());
  for (const char* name : {"claims.jpg", "deep.png", "grey.png", "fits.png", "cached.png"}) {
    EXPECT_LT(ThumbnailPeakMb({QString::fromStdString(dir + name)}) - small, 128) << name;
  }
  EXPECT_TRUE(Thumbnail(QString::fromStdString(dir + "claims.jpg")).isNull());
  EXPECT_TRUE(Thumbnail(QString::fromStdString(dir + "grey.png")).isNull());
  const QImage fits = Thumbnail(QString::fromStdString(dir + "fits.png"));
  // The longer side sets the scale: 4000 / 128 is 31.25, and 3000 / 31.25 gives 96.
  EXPECT_EQ(QSize(128, 96), fits.size());
  // This is the size of cached.png itself, so the thumbnail came from the file and not from the
  // oversized entry in the cache.
  EXPECT_EQ(QSize(64, 48), Thumbnail(QString::fromStdString(dir + "cached.png")).size());
}

// Makes the thumbnail of file on a thread of its own; null when it takes longer than 10 s.
std::optional<QImage> ThumbnailWithin10s(const QString& file) {
  // The thread shares ownership of the promise, because after a timeout it may still be running
  // when this function has returned.
  auto made = std::make_shared<std::promise<QImage>>();
  std::future<QImage> image = made->get_future();
  // Left to wait should it hang: the test fails and the process still ends.
  std::thread([made, file] { made->set_value(Thumbnail(file)); }).detach();
  // No value means that time ran out. A null QImage inside the optional is an answer: no thumbnail
  // can be made.
  if (image.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
  return image.get();
}

// Folders and a cache that hold what no gallery should open or write through:
// nothing waits, nothing but a file of the cache's own is written.
TEST(Gallery, FifosDevicesAndLinksAreNeitherWaitedOnNorWrittenThrough) {
  TestHome home;
  namespace fs = std::filesystem;
  const std::string dir = home.path + "/Pictures/";
  fs::create_directories(dir);
  // Opening a FIFO to read normally blocks until something opens it to write, which nothing here
  // does. /dev/zero below opens at once but never comes to an end.
  ASSERT_EQ(0, mkfifo((home.path + "/fifo").c_str(), 0600));
  ASSERT_EQ(0, symlink((home.path + "/fifo").c_str(), (dir + "fifo.png").c_str()));
  ASSERT_EQ(0, symlink("/dev/zero", (dir + "zero.jpg").c_str()));
  for (const char* name : {"a.png", "b.png", "c.png"}) cv::imwrite(dir + name, test::StructuredPicture(40, 30));
  const auto cachedOf = [&](const char* name) { return CachedThumbnailPath(QString::fromStdString(dir + name)).toStdString(); };
  fs::create_directories(fs::path(cachedOf("a.png")).parent_path());
  ASSERT_EQ(0, mkfifo(cachedOf("a.png").c_str(), 0600));
  std::ofstream(home.path + "/precious") << "precious";
  // Writing the thumbnail of b.png through this link would overwrite the file named precious.
  ASSERT_EQ(0, symlink((home.path + "/precious").c_str(), cachedOf("b.png").c_str()));

  for (const char* name : {"fifo.png", "zero.jpg"}) {
    const std::optional<QImage> image = ThumbnailWithin10s(QString::fromStdString(dir + name));
    ASSERT_TRUE(image) << name << " waited on";
    EXPECT_TRUE(image->isNull()) << name;
  }
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    const std::optional<QImage> image = ThumbnailWithin10s(QString::fromStdString(dir + name));
    ASSERT_TRUE(image) << name << " waited on";
    // The pictures are smaller than 128 pixels, so they keep their size. a.png and b.png get their
    // thumbnails although their places in the cache are taken.
    EXPECT_EQ(QSize(40, 30), image->size()) << name;
  }
  EXPECT_TRUE(fs::is_fifo(cachedOf("a.png")));
  EXPECT_TRUE(fs::is_symlink(cachedOf("b.png")));
  std::ifstream precious(home.path + "/precious");
  EXPECT_EQ("precious", std::string(std::istreambuf_iterator<char>(precious), {}));
  // symlink_status does not follow links, so the entry has to be a file itself and not a link to
  // one.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cachedOf("c.png"))));
  struct stat st {};
  ASSERT_EQ(0, stat(cachedOf("c.png").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);

  // The gallery lists only what a link leads to that is a file.
  GalleryWindow gallery([&] { return std::vector<std::string>{dir}; }, nullptr);
  gallery.Open();
  // The pictures were written in the order a, b, c, so newest first turns it round. The two links
  // are left out, since they lead to a FIFO and a device.
  EXPECT_EQ(QStringList({QString::fromStdString(dir + "c.png"), QString::fromStdString(dir + "b.png"),
                         QString::fromStdString(dir + "a.png")}),
            gallery.files());
}

// Only the entries on screen hold thumbnails, whatever the number of files.
TEST(Gallery, OnlyTheFilesOnScreenHaveThumbnails) {
  TestHome home;
  const std::string dir = home.path + "/Pictures/";
  std::filesystem::create_directories(dir);
  const cv::Mat picture = test::StructuredPicture(16, 12);
  for (int i = 0; i < 300; ++i) cv::imwrite(dir + std::to_string(1000 + i) + ".png", picture);
  GalleryWindow gallery([&] { return std::vector<std::string>{dir}; }, nullptr);
  gallery.resize(480, 360);
  gallery.Open();
  ASSERT_TRUE(Await([&] { return gallery.thumbnailsDone(); }));
  const auto withThumbnails = [&] {
    std::vector<int> rows;
    std::set<qint64> seen;
    for (int i = 0; i < gallery.list()->count(); ++i) seen.insert(gallery.list()->item(i)->icon().cacheKey());
    // The placeholder is the icon that many entries share.
    std::map<qint64, int> uses;
    for (int i = 0; i < gallery.list()->count(); ++i) ++uses[gallery.list()->item(i)->icon().cacheKey()];
    for (int i = 0; i < gallery.list()->count(); ++i) {
      // An icon used once is an entry's own thumbnail. With 12 thumbnails among 300 entries, the
      // placeholder's key is counted 288 times and the other keys once each.
      if (uses[gallery.list()->item(i)->icon().cacheKey()] == 1) rows.push_back(i);
    }
    return rows;
  };
  const std::vector<int> top = withThumbnails();
  ASSERT_FALSE(top.empty());
  EXPECT_LT(top.size(), 30u);
  EXPECT_EQ(0, top.front());
  const auto cacheFiles = [&] {
    return std::distance(std::filesystem::directory_iterator(home.path + "/cache/thumbnails/normal"), {});
  };
  // One cache file for each thumbnail shown: the entries further down have not even been worked
  // on.
  EXPECT_EQ(static_cast<long>(top.size()), cacheFiles());

  gallery.list()->verticalScrollBar()->setValue(gallery.list()->verticalScrollBar()->maximum());
  // The last row, 299, is asked for as well, so that a finished state left over from the top rows
  // cannot end the wait too early.
  ASSERT_TRUE(Await([&] { return gallery.thumbnailsDone() && !withThumbnails().empty() && withThumbnails().back() == 299; }));
  const std::vector<int> bottom = withThumbnails();
  EXPECT_LT(bottom.size(), 30u);
  EXPECT_GT(bottom.front(), top.back()) << "the entries scrolled away hold theirs no longer";
}

}  // namespace
}  // namespace plix

#include "gallery_window_test.moc"
