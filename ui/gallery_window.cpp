#include "ui/gallery_window.hpp"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRunnable>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include "base/file_path.hpp"
#include "base/whole_file.hpp"
#include "media/picture_file.hpp"
#include "media/stream_copy.hpp"
#include "media/video_reader.hpp"

namespace plix {

namespace {

// The freedesktop "normal" thumbnail size.
constexpr int kThumbnailSize = 128;
// How long a burst of changes in a folder is gathered before the list is made again.
constexpr int kRescanMs = 200;
// A file changed this recently may still be being written.
constexpr qint64 kYoungMs = 5000;
constexpr int kYoungRescanMs = 2000;
// Where an entry keeps its file's path, and the path with its time of change.
constexpr int kPathRole = Qt::UserRole, kKeyRole = Qt::UserRole + 1;
// Frames of a video looked at for its first picture before giving up.
constexpr int kVideoTries = 200;
// Making one thumbnail holds at most this much: the file's bytes and its picture decoded.
constexpr int64_t kThumbnailBytes = int64_t(128) << 20;
// A video's decoder keeps several frames of 1.5 bytes a pixel besides the BGR one.
constexpr int64_t kVideoMaxPixels = kThumbnailBytes / 15;
// A "normal" cached thumbnail is a small PNG; a larger file is not one.
constexpr size_t kMaxCachedBytes = size_t(1) << 20;

const QStringList kPictureFiles = {QStringLiteral("*.png"),  QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                                   QStringLiteral("*.bmp"),  QStringLiteral("*.webp"), QStringLiteral("*.tif"),
                                   QStringLiteral("*.tiff")};
const QStringList kVideoFiles = {QStringLiteral("*.mp4"), QStringLiteral("*.mkv"), QStringLiteral("*.avi"),
                                 QStringLiteral("*.webm"), QStringLiteral("*.mov")};
const QStringList kShownFiles = kPictureFiles + kVideoFiles;

bool IsVideo(const QString& path) { return QDir::match(kVideoFiles, QFileInfo(path).fileName()); }

QString Key(const QString& path, qint64 modified) { return path + QLatin1Char('\n') + QString::number(modified); }

// A picture at most kThumbnailSize on its longest side, in an image of its own.
QImage Shrunk(const cv::Mat& bgr) {
  const QImage image(bgr.data, bgr.cols, bgr.rows, static_cast<int>(bgr.step), QImage::Format_BGR888);
  if (image.width() <= kThumbnailSize && image.height() <= kThumbnailSize) return image.copy();
  return image.scaled(kThumbnailSize, kThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage FirstVideoFrame(const QString& file) {
  std::string why;
  std::unique_ptr<VideoReader> reader =
      VideoReader::Open(QFile::encodeName(file).toStdString(), &why, kVideoMaxPixels);
  if (!reader) return QImage();
  cv::Mat frame;
  int64_t pts = 0;
  StreamPacket packet;
  for (int i = 0; i < kVideoTries; ++i) {
    const VideoReader::Got got = reader->Next(frame, &pts, &packet, &why);
    if (got == VideoReader::Got::kFrame) return Shrunk(frame);
    if (got != VideoReader::Got::kPacket) break;
  }
  return QImage();
}

// Decoded small where the format allows, with the renderer's limits and checks.
QImage ScaledPicture(const QString& file) {
  std::string why;
  const cv::Mat picture =
      ReadPictureReduced(QFile::encodeName(file).toStdString(), kThumbnailSize, kThumbnailBytes, &why);
  return picture.empty() ? QImage() : Shrunk(picture);
}

// The cache's thumbnail of a file, null unless it is a regular file holding a
// PNG of the "normal" size at most; reading it never waits on a FIFO.
QImage CachedThumbnail(const QString& cached) {
  std::vector<unsigned char> bytes;
  std::string why;
  if (!ReadRegularFile(QFile::encodeName(cached).toStdString(), kMaxCachedBytes, &bytes, &why)) return QImage();
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kThumbnailSize || size.height() > kThumbnailSize) return QImage();
  return reader.read();
}

// Makes folder and those above it that are missing, private to the user;
// folders already there are left as they are, whatever they point to.
bool MakePrivateFolder(const QString& folder) {
  if (QFileInfo(folder).isDir()) return true;
  const QString parent = QFileInfo(folder).absolutePath();
  if (parent != folder && !MakePrivateFolder(parent)) return false;
  return mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST;
}

// Puts image in the cache whole or not at all, private to the user, never
// through a link or over anything but a file of the cache's own.
void Cache(const QImage& image, const QString& cached) {
  if (!MakePrivateFolder(QFileInfo(cached).absolutePath())) return;
  QByteArray png;
  QBuffer out(&png);
  if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG")) return;
  std::string why;
  const std::unique_ptr<PendingFile> file =
      PendingFile::Create(QFile::encodeName(cached).toStdString(), &why, Links::kRefuse);
  if (!file) return;
  file->SetMode(0600);
  if (file->Write(std::vector<unsigned char>(png.begin(), png.end()), &why)) (void)file->Commit(&why);
}

// A video's thumbnail is shown with a film strip on its left (not in the cache,
// which other programs share).
QImage MarkedAsVideo(QImage image) {
  QPainter painter(&image);
  const int strip = std::max(6, image.width() / 10);
  painter.fillRect(0, 0, strip, image.height(), Qt::black);
  for (int y = strip / 3; y < image.height(); y += strip) {
    painter.fillRect(strip / 4, y, strip / 2, strip / 2, Qt::white);
  }
  painter.end();
  return image;
}

}  // namespace

QString CachedThumbnailPath(const QString& file) {
  const QByteArray uri = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toEncoded();
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails/normal/") +
         QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + QStringLiteral(".png");
}

QImage Thumbnail(const QString& file) {
  const QFileInfo info(file);
  const QString modified = QString::number(info.lastModified().toSecsSinceEpoch());
  const QString uri = QString::fromLatin1(QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded());
  const QString cached = CachedThumbnailPath(file);
  QImage image = CachedThumbnail(cached);
  // A cached thumbnail counts only for the very file as it is now.
  if (!image.isNull() && image.text(QStringLiteral("Thumb::URI")) == uri &&
      image.text(QStringLiteral("Thumb::MTime")) == modified) {
    return image;
  }
  image = IsVideo(file) ? FirstVideoFrame(file) : ScaledPicture(file);
  if (image.isNull()) return image;
  image = image.convertToFormat(QImage::Format_RGB32);
  image.setText(QStringLiteral("Thumb::URI"), uri);
  image.setText(QStringLiteral("Thumb::MTime"), modified);
  image.setText(QStringLiteral("Thumb::Size"), QString::number(info.size()));
  Cache(image, cached);
  return image;
}

GalleryWindow::GalleryWindow(std::function<std::vector<std::string>()> folders, QWidget* parent)
    : QWidget(parent, Qt::Window),
      folders_(std::move(folders)),
      list_(new QListWidget(this)),
      confirm_([](QWidget* parent, const QString& question) {
        return QMessageBox::question(parent, tr("Gallery"), question) == QMessageBox::Yes;
      }) {
  setWindowTitle(tr("Gallery"));
  if (parent) setWindowIcon(parent->windowIcon());
  resize(760, 520);

  list_->setViewMode(QListView::IconMode);
  list_->setIconSize(QSize(kThumbnailSize, kThumbnailSize));
  list_->setGridSize(QSize(kThumbnailSize + 72, kThumbnailSize + fontMetrics().height() + 16));
  list_->setResizeMode(QListView::Adjust);
  list_->setMovement(QListView::Static);
  list_->setUniformItemSizes(true);
  // The names differ in their ends (the time), so that is what stays.
  list_->setTextElideMode(Qt::ElideMiddle);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(list_, &QListWidget::activated, this, &GalleryWindow::OpenSelected);

  auto* openFolder = new QPushButton(tr("Open folder"), this);
  connect(openFolder, &QPushButton::clicked, this, &GalleryWindow::OpenFolder);
  auto* hint = new QLabel(tr("Enter or a double click opens a file, Delete moves it to the trash."), this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(hint, 1);
  buttons->addWidget(openFolder);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);

  auto* trash = new QShortcut(QKeySequence::Delete, this);
  connect(trash, &QShortcut::activated, this, &GalleryWindow::TrashSelected);
  auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(close, &QShortcut::activated, this, &QWidget::close);

  // Square, as large as a thumbnail may be: the entries all take the first one's size.
  QPixmap blank(kThumbnailSize, kThumbnailSize);
  blank.fill(QColor(60, 60, 60));
  placeholder_ = QIcon(blank);

  // One thumbnail at a time: the mirror's own frames come first.
  pool_.setMaxThreadCount(1);
  rescan_.setSingleShot(true);
  connect(&rescan_, &QTimer::timeout, this, &GalleryWindow::Rescan);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { rescan_.start(kRescanMs); });
  // What is on screen is looked at once the list has been laid out, scrolled or resized.
  onScreen_.setSingleShot(true);
  connect(&onScreen_, &QTimer::timeout, this, &GalleryWindow::ShowThumbnails);
  const auto look = [this] { onScreen_.start(0); };
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, look);
  connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, look);
  list_->viewport()->installEventFilter(this);
}

bool GalleryWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    onScreen_.start(0);
  }
  return QWidget::eventFilter(watched, event);
}

GalleryWindow::~GalleryWindow() {
  pool_.clear();
  pool_.waitForDone();
}

void GalleryWindow::Open() {
  QStringList folders;
  for (const std::string& folder : folders_()) {
    const QString shown = QDir::cleanPath(QFile::decodeName(folder.c_str()));
    if (!folders.contains(shown)) folders << shown;
  }
  shownFolders_ = folders;
  Watch(folders);
  Rescan();
  // The first time over the mirror's middle; afterwards where the user left it.
  if (!isVisible() && !placed_ && parentWidget()) {
    move(parentWidget()->geometry().center() - rect().center());
    placed_ = true;
  }
  show();
  raise();
  activateWindow();
}

void GalleryWindow::hideEvent(QHideEvent* event) {
  // Closed, the gallery costs nothing: no watching, no thumbnails; Open() looks afresh.
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  rescan_.stop();
  onScreen_.stop();
  ShowThumbnails();
  QWidget::hideEvent(event);
}

void GalleryWindow::Watch(const QStringList& folders) {
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  for (const QString& folder : folders) {
    // A folder not made yet is awaited in the nearest one that exists.
    QString existing = folder;
    while (!QFileInfo(existing).isDir() && QFileInfo(existing).absolutePath() != existing) {
      existing = QFileInfo(existing).absolutePath();
    }
    if (!watcher_.directories().contains(existing)) watcher_.addPath(existing);
  }
}

void GalleryWindow::Rescan() {
  // A folder that has just been made is watched itself from now on.
  bool missingWatched = false;
  for (const QString& folder : shownFolders_) missingWatched |= !watcher_.directories().contains(folder);
  if (missingWatched) Watch(shownFolders_);

  std::vector<Found> found;
  for (const QString& folder : shownFolders_) {
    const QFileInfoList entries = QDir(folder).entryInfoList(kShownFiles, QDir::Files | QDir::Readable);
    for (const QFileInfo& entry : entries) {
      // The filter lets a link to a FIFO or a device through.
      if (!entry.isFile()) continue;
      found.push_back(Found{entry.absoluteFilePath(), entry.lastModified().toMSecsSinceEpoch()});
    }
  }
  // Newest first; files of the same moment by name, the later name first.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.modified != b.modified ? a.modified > b.modified : a.path > b.path;
  });

  QStringList paths;
  for (const Found& file : found) paths << file.path;
  if (paths != files()) {
    // Made afresh only when files come, go or change places, keeping the selection and the scrolling.
    const QString selected = list_->currentItem() ? list_->currentItem()->data(kPathRole).toString() : QString();
    const int scrolled = list_->verticalScrollBar()->value();
    list_->clear();
    for (const QString& path : paths) {
      auto* item = new QListWidgetItem(QFileInfo(path).fileName(), list_);
      item->setData(kPathRole, path);
      item->setToolTip(path);
      if (path == selected) list_->setCurrentItem(item);
    }
    if (!list_->currentItem() && list_->count() > 0) list_->setCurrentRow(0);
    list_->verticalScrollBar()->setValue(scrolled);
  }

  // A file being written (a recording) changes without telling its folder: looked at again shortly.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  bool young = false;
  for (size_t i = 0; i < found.size(); ++i) {
    young |= now - found[i].modified < kYoungMs;
    list_->item(static_cast<int>(i))->setData(kKeyRole, Key(found[i].path, found[i].modified));
  }
  onScreen_.start(0);
  if (young && !rescan_.isActive()) rescan_.start(kYoungRescanMs);
}

void GalleryWindow::ShowThumbnails() {
  // Only the entries on screen hold thumbnails; the others show the placeholder.
  const QRect view = list_->viewport()->rect();
  const bool shown = isVisible();
  QSet<QString> onScreen;
  int next = -1;
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    const QString key = item->data(kKeyRole).toString();
    QIcon icon = placeholder_;
    if (shown && list_->visualItemRect(item).intersects(view)) {
      onScreen.insert(key);
      const auto known = thumbnails_.constFind(key);
      if (known == thumbnails_.constEnd()) {
        if (next < 0) next = i;
      } else if (!known->isNull()) {
        icon = *known;
      }
    }
    if (item->icon().cacheKey() != icon.cacheKey()) item->setIcon(icon);
  }
  for (auto it = thumbnails_.begin(); it != thumbnails_.end();) {
    it = onScreen.contains(it.key()) ? std::next(it) : thumbnails_.erase(it);
  }
  // One thumbnail is made at a time, the first one on screen that has none.
  if (!making_.isEmpty() || next < 0) return;
  QListWidgetItem* item = list_->item(next);
  making_ = item->data(kKeyRole).toString();
  // The pool is drained before the window goes, and a call queued for a window that is gone is dropped.
  pool_.start(QRunnable::create([this, key = making_, path = item->data(kPathRole).toString()] {
    QImage image = Thumbnail(path);
    if (!image.isNull() && IsVideo(path)) image = MarkedAsVideo(image);
    QMetaObject::invokeMethod(this, [this, key, image] { Thumbnailed(key, image); }, Qt::QueuedConnection);
  }));
}

void GalleryWindow::Thumbnailed(const QString& key, const QImage& image) {
  making_.clear();
  thumbnails_.insert(key, image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
  ShowThumbnails();
}

QStringList GalleryWindow::files() const {
  QStringList paths;
  for (int i = 0; i < list_->count(); ++i) paths << list_->item(i)->data(kPathRole).toString();
  return paths;
}

bool GalleryWindow::thumbnailsDone() const {
  if (!making_.isEmpty() || onScreen_.isActive()) return false;
  const QRect view = list_->viewport()->rect();
  for (int i = 0; i < list_->count(); ++i) {
    const QListWidgetItem* item = list_->item(i);
    if (list_->visualItemRect(item).intersects(view) && !thumbnails_.contains(item->data(kKeyRole).toString())) {
      return false;
    }
  }
  return true;
}

void GalleryWindow::OpenSelected() {
  if (QListWidgetItem* item = list_->currentItem()) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(item->data(kPathRole).toString()));
  }
}

void GalleryWindow::OpenFolder() {
  QListWidgetItem* item = list_->currentItem();
  const QString folder = item ? QFileInfo(item->data(kPathRole).toString()).absolutePath()
                              : (shownFolders_.isEmpty() ? QString() : shownFolders_.first());
  if (!folder.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void GalleryWindow::TrashSelected() {
  QListWidgetItem* item = list_->currentItem();
  if (!item) return;
  const QString path = item->data(kPathRole).toString();
  if (!confirm_(this, tr("Move \"%1\" to the trash?").arg(QFileInfo(path).fileName()))) return;
  // Without the data folder the toolkit would put its trash in the current directory.
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  QFile file(path);
  if (data.isEmpty() || !QDir().mkpath(data) || !file.moveToTrash()) {
    const QString why = file.error() == QFile::NoError ? tr("no trash folder in %1").arg(data)
                                                        : file.errorString();
    QMessageBox::warning(this, tr("Gallery"),
                         tr("\"%1\" could not be moved to the trash: %2").arg(path, why));
    return;
  }
  // The watcher would tell soon; the list shows it at once.
  const int row = list_->row(item);
  delete item;
  if (list_->count() > 0) list_->setCurrentRow(std::min(row, list_->count() - 1));
}

}  // namespace plix
