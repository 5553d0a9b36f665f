/*
 * Picks the program's language at start. A stored "locale" wins; otherwise the device locale is
 * used when its language code matches a supported one; otherwise English.
 */
#include "helpers/locale_resolution.h"

#include "gen_l10n/app_localizations.h"
#include "helpers/pref.h"

QList<QLocale> supportedLocales() {
  return {QLocale(QLocale::English), QLocale(QLocale::Chinese), QLocale(QLocale::German)};
}

QLocale resolveAppLocale(const std::optional<QLocale> &deviceLocale,
                         const QList<QLocale> &supported) {
  const QString stored = Pref::locale();
  // The stored value is used as it is, without checking it against supported, and "currentLocale"
  // is left unchanged.
  if (!stored.isEmpty()) return QLocale(stored);

  if (deviceLocale) {
    const QString deviceCode = canonicalLanguageCode(*deviceLocale);
    for (const QLocale &candidate : supported) {
      const QString code = canonicalLanguageCode(candidate);
      if (code == deviceCode) {
        Pref::currentLocale(code);
        return *deviceLocale;
      }
    }
  }
  Pref::currentLocale(QStringLiteral("en"));
  return QLocale(QLocale::English);
}

std::optional<QLocale> systemLocale() {
  const QLocale system = QLocale::system();
  // The C locale names no language, so returning nullopt sends resolveAppLocale to English.
  if (system.language() == QLocale::C) return std::nullopt;
  return system;
}
