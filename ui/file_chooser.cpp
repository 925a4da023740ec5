/*
 * Runs a modal open dialog whose folder and filter are restored from the settings group named by
 * key, and written back only after a file is accepted.
 */
#include "ui/file_chooser.hpp"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "ui/settings.hpp"

namespace plix {

bool ChooseFile(QWidget* parent, const QString& key, const QString& title, const QStringList& filters,
                std::string* path) {
  const std::unique_ptr<QSettings> store = MirrorSettings();
  QSettings& settings = *store;
  settings.beginGroup(key);
  QFileDialog chooser(parent, title);
  chooser.setAcceptMode(QFileDialog::AcceptOpen);
  chooser.setFileMode(QFileDialog::ExistingFile);
  chooser.setNameFilters(filters);
  const QString folder = settings.value(QStringLiteral("folder")).toString();
  if (!folder.isEmpty()) chooser.setDirectory(folder);
  const QString filter = settings.value(QStringLiteral("filter")).toString();
  // A remembered filter that is no longer offered is skipped, leaving the first one active.
  if (filters.contains(filter)) chooser.selectNameFilter(filter);
  // Cancelling returns before anything is stored, so the settings and the caller's path stay
  // unchanged.
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return false;
  const QString chosen = chooser.selectedFiles().first();
  settings.setValue(QStringLiteral("folder"), QFileInfo(chosen).absolutePath());
  settings.setValue(QStringLiteral("filter"), chooser.selectedNameFilter());
  // The readers get the name as the file system spells it, with no lossy conversion.
  *path = QFile::encodeName(chosen).toStdString();
  return true;
}

}  // namespace plix
