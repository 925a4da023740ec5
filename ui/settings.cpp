#include "ui/settings.hpp"

#include <algorithm>
#include <memory>

#include <QSettings>
#include <QStringList>

namespace plix {

namespace {

const QString kSource = QStringLiteral("source");
const QString kEffect = QStringLiteral("effect");
const QString kMirror = QStringLiteral("mirror");
const QString kFollowFace = QStringLiteral("followFace");
const QString kSaveDir = QStringLiteral("saveDir");
const QString kSound = QStringLiteral("sound");
const QString kCameraFormats = QStringLiteral("cameraFormats");

// Set by "Reset settings": this run leaves the settings as the reset left them.
bool forgotten = false;

// Paths are kept as the file system's bytes, so that any name comes back as it was.
std::string Bytes(const QSettings& settings, const QString& key) {
  return settings.value(key).toByteArray().toStdString();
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

std::unique_ptr<QSettings> MirrorSettings() {
  return std::make_unique<QSettings>(QStringLiteral("plix"), QStringLiteral("plix mirror"));
}

Remembered Recall() {
  const std::unique_ptr<QSettings> store = MirrorSettings();
  const QSettings& settings = *store;
  Remembered remembered;
  remembered.source = Bytes(settings, kSource);
  bool number = false;
  const int effect = settings.value(kEffect).toInt(&number);
  if (number && effect >= 0 && effect < kEffectCount) remembered.effect = effect;
  remembered.mirror = settings.value(kMirror).toBool();
  remembered.followFace = settings.value(kFollowFace).toBool();
  remembered.saveDir = Bytes(settings, kSaveDir);
  remembered.sound = settings.value(kSound, true).toBool();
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
  const QString text = MirrorSettings()->value(CameraFormatKey(camera)).toString();
  const QStringList size = text.section(QLatin1Char('@'), 0, 0).split(QLatin1Char('x'));
  CameraFormat kept;
  if (size.size() == 2) kept = {size[0].toInt(), size[1].toInt(), text.section(QLatin1Char('@'), 1).toDouble()};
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

void ForgetRemembered(bool thisRun) {
  MirrorSettings()->clear();
  forgotten = forgotten || thisRun;
}

}  // namespace plix
