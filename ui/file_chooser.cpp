/*
 * Runs a modal open dialog for one existing file, starting from the folder and filter stored under
 * the key and storing the new ones only when a file is accepted, so cancelling changes neither
 * them nor *path.
 */
#include "ui/file_chooser.hpp"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "ui/settings.hpp"

namespace plix {

bool ChooseFile(QWidget* parent, const QString& key, const QString& title, const QStringList& filters,
                std::string* path) {
  const ChooserPlace left = RecallChooser(key, filters);
  QFileDialog chooser(parent, title);
  chooser.setAcceptMode(QFileDialog::AcceptOpen);
  chooser.setFileMode(QFileDialog::ExistingFile);
  chooser.setNameFilters(filters);
  if (!left.folder.isEmpty()) chooser.setDirectory(left.folder);
  // Must follow setNameFilters, which supplies the filters this picks from.
  if (!left.filter.isEmpty()) chooser.selectNameFilter(left.filter);
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return false;
  const QString chosen = chooser.selectedFiles().first();
  RememberChooser(key, {QFileInfo(chosen).absolutePath(), chooser.selectedNameFilter()});
  // The readers get the name as the file system spells it, with no lossy conversion.
  *path = QFile::encodeName(chosen).toStdString();
  return true;
}

}  // namespace plix
