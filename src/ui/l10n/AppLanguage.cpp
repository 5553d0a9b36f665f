/*
 * Resolves the locale from the system's, makes it the default, installs the matching catalogue
 * and, when it is found, the toolkit's own translation.
 */
#include "l10n/AppLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "gen_l10n/app_localizations.h"
#include "helpers/locale_resolution.h"
#include "l10n/L10n.h"

namespace AppLanguage {

QLocale apply() {
  const QLocale locale = resolveAppLocale(systemLocale());
  QLocale::setDefault(locale);
  L10n::install(lookupAppLocalizations(locale));
  // The toolkit's own texts, where the system has its translations installed.
  auto *toolkit = new QTranslator(QCoreApplication::instance());
  if (toolkit->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(toolkit);
  } else {
    delete toolkit;
  }
  return locale;
}

}  // namespace AppLanguage
