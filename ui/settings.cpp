#include "ui/settings.hpp"

#include <memory>

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "ui/keeper.hpp"
#include "ui/mirror_dialog.hpp"

namespace plix {

namespace {

const QString kSource = QStringLiteral("source");
const QString kEffect = QStringLiteral("effect");
const QString kMirror = QStringLiteral("mirror");
const QString kSaveDir = QStringLiteral("saveDir");
const QString kSound = QStringLiteral("sound");

// Set by "Reset settings": this run leaves the settings as the reset left them.
bool forgotten = false;

// Paths are kept as the file system's bytes, so that any name comes back as it was.
std::string Bytes(const QSettings& settings, const QString& key) {
  return settings.value(key).toByteArray().toStdString();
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
  remembered.saveDir = Bytes(settings, kSaveDir);
  remembered.sound = settings.value(kSound, true).toBool();
  return remembered;
}

void RememberOnClose(CMirthcamDlg& dialog) {
  QObject::connect(&dialog, &QDialog::finished, &dialog, [&dialog] {
    if (forgotten) return;
    const std::unique_ptr<QSettings> store = MirrorSettings();
    QSettings& settings = *store;
    // A file named relative to where the mirror was started is found again from anywhere.
    std::string source = dialog.source().name();
    const QFileInfo file(QFile::decodeName(source.c_str()));
    if (file.isFile()) source = QFile::encodeName(file.absoluteFilePath()).toStdString();
    settings.setValue(kSource, QByteArray::fromStdString(source));
    settings.setValue(kEffect, dialog.effect());
    settings.setValue(kMirror, dialog.mirrored());
    settings.setValue(kSaveDir, QByteArray::fromStdString(dialog.keeper().saveDir()));
    settings.setValue(kSound, dialog.keeper().soundAction()->isChecked());
  });
}

void ForgetRemembered(bool thisRun) {
  MirrorSettings()->clear();
  forgotten = forgotten || thisRun;
}

}  // namespace plix
