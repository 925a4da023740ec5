// The mirror's file chooser, for still pictures and for sources alike.
#pragma once

#include <string>

#include <QString>
#include <QStringList>

class QWidget;

namespace plix {

// Asks for an existing file with the filters in the order given. The chooser
// opens in the folder and with the filter last used under key, remembered
// across runs; at first with the first filter. The path comes in the file
// system's own encoding, ready for the readers; false when the user cancels.
bool ChooseFile(QWidget* parent, const QString& key, const QString& title, const QStringList& filters,
                std::string* path);

}  // namespace plix
