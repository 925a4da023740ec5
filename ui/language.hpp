// The program in the user's language: its own texts and the toolkit's dialogs,
// translated as the system's locale asks.
#pragma once

#include <QLocale>

class QCoreApplication;

namespace plix {

// Installs, on app, the program's translation and the toolkit's own for the
// languages of locale, the first of them that has one; English (the texts as
// written) when none has. Returns true when the program's translation was found.
bool InstallTranslations(QCoreApplication& app, const QLocale& locale = QLocale());

}  // namespace plix
