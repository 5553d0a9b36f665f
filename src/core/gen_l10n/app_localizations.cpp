/*
 * Looks up texts by name through the Qt property table and picks the language variant for a
 * locale. The property READ accessors are virtual, so reading a base-class property returns the
 * subclass's text.
 */
#include "gen_l10n/app_localizations.h"

#include <QMetaProperty>

#include "gen_l10n/app_localizations_de.h"
#include "gen_l10n/app_localizations_en.h"
#include "gen_l10n/app_localizations_zh.h"

QString AppLocalizations::text(const QString &id) const {
  const QMetaObject &entries = staticMetaObject;
  const int index = entries.indexOfProperty(id.toUtf8().constData());
  // QObject's own properties (objectName) are not texts.
  if (index < entries.propertyOffset()) return {};
  return entries.property(index).read(this).toString();
}

QStringList AppLocalizations::entryIds() {
  const QMetaObject &entries = staticMetaObject;
  QStringList ids;
  for (int i = entries.propertyOffset(); i < entries.propertyCount(); ++i)
    ids << QString::fromLatin1(entries.property(i).name());
  return ids;
}

QString canonicalLanguageCode(const QLocale &locale) {
  // The language enum already folds deprecated subtags into the current language.
  return QLocale::languageToCode(locale.language());
}

bool isSupportedLocale(const QLocale &locale) {
  const QString code = canonicalLanguageCode(locale);
  return code == u"de" || code == u"en" || code == u"zh";
}

// Any language other than de or zh, including one that isSupportedLocale rejects, gets English.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale) {
  const QString code = canonicalLanguageCode(locale);
  if (code == u"de") return std::make_unique<AppLocalizationsDe>();
  if (code == u"zh") return std::make_unique<AppLocalizationsZh>();
  return std::make_unique<AppLocalizationsEn>();
}
