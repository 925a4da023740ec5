// "Gallery": the pictures and recordings in the mirror's save folders, newest
// first, as thumbnails that are made off the user-interface thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QFileSystemWatcher>
#include <QHash>
#include <QIcon>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

class QListWidget;
class QListWidgetItem;

namespace plix {

// The freedesktop thumbnail cache's file for a file (in "normal" size, 128 pixels).
QString CachedThumbnailPath(const QString& file);
// A thumbnail of a picture or a video's first frame, at most 128 pixels on its
// longest side, from the cache when it is current, else made and cached; null
// when the file cannot be read. Runs on any thread.
QImage Thumbnail(const QString& file);

class GalleryWindow : public QWidget {
  Q_OBJECT

 public:
  // Asked before a file goes to the trash; true goes ahead.
  using Confirm = std::function<bool(QWidget* parent, const QString& question)>;

  // folders gives the folders to show (file-system encoding), asked each time
  // the window opens; parent is the window it belongs to.
  GalleryWindow(std::function<std::vector<std::string>()> folders, QWidget* parent);
  ~GalleryWindow() override;

  // Shows the window, brought to the front, and the folders as they are now.
  void Open();

  // The files shown, in their order.
  QStringList files() const;
  // True when every file on screen has its thumbnail (or was found unreadable).
  bool thumbnailsDone() const;

  // Opens the selected file in the desktop's program for it.
  void OpenSelected();
  // Moves the selected file to the desktop's trash, once confirmed.
  void TrashSelected();
  // Opens the folder of the selected file, or the first folder.
  void OpenFolder();

  void SetConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
  QListWidget* list() const { return list_; }

 protected:
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Found {
    QString path;
    qint64 modified;  // ms since the epoch
  };
  void Rescan();
  void Watch(const QStringList& folders);
  // Gives the entries on screen their thumbnails, drops the others' and starts making the next one.
  void ShowThumbnails();
  void Thumbnailed(const QString& key, const QImage& image);

  std::function<std::vector<std::string>()> folders_;
  QStringList shownFolders_;
  bool placed_ = false;
  QListWidget* list_;
  QFileSystemWatcher watcher_;
  QTimer rescan_;  // gathers a burst of changes into one rescan
  QTimer onScreen_;  // gathers scrolling and layout into one look at what is on screen
  Confirm confirm_;
  QHash<QString, QIcon> thumbnails_;  // of the files on screen, by path and time of change; null when unreadable
  QString making_;  // key of the thumbnail being made, empty when none
  QIcon placeholder_;
  QThreadPool pool_;  // last: waited for before the rest goes
};

}  // namespace plix
