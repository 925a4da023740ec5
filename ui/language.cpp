#include "ui/language.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

// The translations live in a static library: naming them here keeps the linker from dropping them.
static void InitTranslationResources() { Q_INIT_RESOURCE(translations); }

namespace plix {

bool InstallTranslations(QCoreApplication& app, const QLocale& locale) {
  InitTranslationResources();
  // Children of app: they last as long as it does.
  auto* own = new QTranslator(&app);
  const bool found = own->load(locale, QStringLiteral("plix"), QStringLiteral("_"), QStringLiteral(":/translations"));
  if (found) app.installTranslator(own);
  auto* toolkit = new QTranslator(&app);
  if (toolkit->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
    app.installTranslator(toolkit);
  }
  return found;
}

}  // namespace plix
