#include "ui/settings.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include "base/file_path.hpp"
#include "base/one_line.hpp"
#include "base/whole_file.hpp"

namespace plix {

namespace {

const QString kSource = QStringLiteral("source");
const QString kEffect = QStringLiteral("effect");
const QString kMirror = QStringLiteral("mirror");
const QString kFollowFace = QStringLiteral("followFace");
const QString kSaveDir = QStringLiteral("saveDir");
const QString kSound = QStringLiteral("sound");
const QString kCameraFormats = QStringLiteral("cameraFormats");
// Within the group of each file chooser.
const QString kChooserFolder = QStringLiteral("folder");
const QString kChooserFilter = QStringLiteral("filter");

// Set by "Reset settings": this run leaves the settings as the reset left them.
bool forgotten = false;

// A settings file larger than this was not written by the mirror.
constexpr size_t kMaxSettingsBytes = size_t(1) << 20;

// Where the desktop keeps the mirror's settings, as QSettings names it.
std::string SettingsPath() {
  return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/plix/plix mirror.conf"))
      .toStdString();
}

// The settings file as it was read, and a private copy of it for QSettings.
struct PrivateCopy {
  PrivateCopy() : path(SettingsPath()) {
    std::string why;
    if (ReadRegularFile(path, kMaxSettingsBytes, &original, &why)) {
      replaceable = true;
    } else {
      Tell("not read", why);
      // Nothing remembered yet, or too much to be the mirror's: a file of its own takes its place.
      replaceable = why == std::strerror(ENOENT) || why == "file too large";
    }
    // A scratch file in a folder of its own, not worth flushing to the disk.
    copy = dir.path() + QStringLiteral("/settings.conf");
    QFile scratch(copy);
    if (!dir.isValid() || !scratch.open(QIODevice::WriteOnly) ||
        scratch.write(reinterpret_cast<const char*>(original.data()), static_cast<qint64>(original.size())) !=
            static_cast<qint64>(original.size())) {
      copy.clear();
    }
  }
  // One line a run for each thing that befalls the file.
  void Tell(const char* what, const std::string& why) const {
    static QStringList told;
    const QString line = QString::fromStdString("plix-mirror: settings " + EscapeForLine(path) + " " + what + ": " + why);
    if (told.contains(line)) return;
    told << line;
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  }
  QTemporaryDir dir;
  const std::string path;
  std::vector<unsigned char> original;
  bool replaceable = false;  // read, or a file the mirror may make afresh
  QString copy;
};

// QSettings over a private copy of the settings file, written back whole when
// it goes and changed. The toolkit's own reading would wait on a FIFO, and its
// writing would replace a device or what a link points to.
class SettingsCopy : private PrivateCopy, public QSettings {
 public:
  SettingsCopy() : QSettings(copy, QSettings::IniFormat) {}
  ~SettingsCopy() override {
    sync();
    std::vector<unsigned char> bytes;
    std::string why;
    // A file that could not be read otherwise is left as it is, with whatever it held.
    if (!replaceable || copy.isEmpty() || !ReadRegularFile(QFile::encodeName(copy).toStdString(), kMaxSettingsBytes, &bytes, &why) ||
        bytes == original) {
      return;
    }
    const std::string folder = path.substr(0, path.find_last_of('/'));
    if (!QDir().mkpath(QFile::decodeName(folder.c_str())) || !WriteWhole(path, bytes, &why, Links::kRefuse)) {
      Tell("not kept", why);
    }
  }
};

// A path kept as the file system's bytes, so that any name comes back as it
// was; empty unless it is one (no zero byte, not too long) and, with absolute, starts at the root.
std::string PathBytes(const QSettings& settings, const QString& key, bool absolute) {
  const QVariant value = settings.value(key);
  if (value.type() != QVariant::ByteArray && value.type() != QVariant::String) return "";
  const QByteArray bytes = value.toByteArray();
  if (bytes.size() >= PATH_MAX || bytes.contains('\0') || (absolute && !bytes.startsWith('/'))) return "";
  return bytes.toStdString();
}

// A yes or no as QSettings writes it, else fallback.
bool Flag(const QSettings& settings, const QString& key, bool fallback) {
  const QVariant value = settings.value(key);
  if (value.type() == QVariant::Bool) return value.toBool();
  if (value.type() != QVariant::String) return fallback;
  const QString text = value.toString();
  return text == QLatin1String("true") ? true : text == QLatin1String("false") ? false : fallback;
}

// Where a camera's format is kept. In a settings key a slash or a backslash separates groups:
// they are written as %2F and %5C, and '%' as %25 so that nothing is mistaken for them.
QString CameraFormatKey(const Camera& camera) {
  QString key = QString::fromStdString(camera.key);
  key.replace(QLatin1Char('%'), QStringLiteral("%25"))
      .replace(QLatin1Char('/'), QStringLiteral("%2F"))
      .replace(QLatin1Char('\\'), QStringLiteral("%5C"));
  return kCameraFormats + QLatin1Char('/') + key;
}

}  // namespace

std::unique_ptr<QSettings> MirrorSettings() { return std::make_unique<SettingsCopy>(); }

Remembered Recall() {
  const std::unique_ptr<QSettings> store = MirrorSettings();
  const QSettings& settings = *store;
  Remembered remembered;
  remembered.source = PathBytes(settings, kSource, false);
  const QVariant effect = settings.value(kEffect);
  bool number = false;
  const int index = effect.type() == QVariant::String || effect.type() == QVariant::Int ? effect.toInt(&number) : -1;
  if (number && index >= 0 && index < kEffectCount) remembered.effect = index;
  remembered.mirror = Flag(settings, kMirror, remembered.mirror);
  remembered.followFace = Flag(settings, kFollowFace, remembered.followFace);
  remembered.saveDir = PathBytes(settings, kSaveDir, true);
  remembered.sound = Flag(settings, kSound, remembered.sound);
  return remembered;
}

void Remember(const Remembered& remembered) {
  if (forgotten) return;
  const std::unique_ptr<QSettings> store = MirrorSettings();
  QSettings& settings = *store;
  settings.setValue(kSource, QByteArray::fromStdString(remembered.source));
  settings.setValue(kEffect, remembered.effect);
  settings.setValue(kMirror, remembered.mirror);
  settings.setValue(kFollowFace, remembered.followFace);
  settings.setValue(kSaveDir, QByteArray::fromStdString(remembered.saveDir));
  settings.setValue(kSound, remembered.sound);
}

CameraFormat CameraFormatFor(const Camera& camera) {
  // Kept as "640x480@30"; QString's numbers ignore the locale either way.
  const QVariant value = MirrorSettings()->value(CameraFormatKey(camera));
  const QString text = value.type() == QVariant::String ? value.toString() : QString();
  const QStringList size = text.section(QLatin1Char('@'), 0, 0).split(QLatin1Char('x'));
  CameraFormat kept;
  bool wide = false, high = false, rated = false;
  if (size.size() == 2) {
    kept = {size[0].toInt(&wide), size[1].toInt(&high), text.section(QLatin1Char('@'), 1).toDouble(&rated)};
  }
  if (!wide || !high || !rated || !std::isfinite(kept.fps)) kept = CameraFormat{};
  const auto& offered = camera.formats;
  if (!kept.empty() && std::find(offered.begin(), offered.end(), kept) != offered.end()) return kept;
  return DefaultCameraFormat(offered);
}

void RememberCameraFormat(const Camera& camera, const CameraFormat& format) {
  if (forgotten) return;
  // Seventeen digits give back the very same rate, 30000/1001 as well as 30.
  MirrorSettings()->setValue(CameraFormatKey(camera), QStringLiteral("%1x%2@%3")
                                                          .arg(format.width)
                                                          .arg(format.height)
                                                          .arg(QString::number(format.fps, 'g', 17)));
}

ChooserPlace RecallChooser(const QString& key, const QStringList& filters) {
  const std::unique_ptr<QSettings> store = MirrorSettings();
  store->beginGroup(key);
  const QVariant folder = store->value(kChooserFolder), filter = store->value(kChooserFilter);
  ChooserPlace place;
  // Looked at without being opened: a FIFO or a device named there is no folder.
  if (folder.type() == QVariant::String && QDir::isAbsolutePath(folder.toString()) &&
      folder.toString().size() < PATH_MAX && QFileInfo(folder.toString()).isDir()) {
    place.folder = folder.toString();
  }
  if (filter.type() == QVariant::String && filters.contains(filter.toString())) place.filter = filter.toString();
  return place;
}

void RememberChooser(const QString& key, const ChooserPlace& place) {
  const std::unique_ptr<QSettings> store = MirrorSettings();
  store->beginGroup(key);
  store->setValue(kChooserFolder, place.folder);
  store->setValue(kChooserFilter, place.filter);
}

void ForgetRemembered(bool thisRun) {
  MirrorSettings()->clear();
  forgotten = forgotten || thisRun;
}

}  // namespace plix
