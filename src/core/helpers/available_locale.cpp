/*
 * Holds the fixed list of picker languages, built once on first call and shared by reference, and
 * turns it into rows for views.
 */
#include "helpers/available_locale.h"

#include <QVariantMap>

const QList<AvailableLocale> &availableLocale() {
  static const QList<AvailableLocale> locales{
      {QStringLiteral("en-gb"), QStringLiteral("English")},
      {QStringLiteral("zh-cn"), QStringLiteral("Chinese")},
      {QStringLiteral("de-de"), QStringLiteral("German")},
  };
  return locales;
}

QVariantList availableLocaleForViews() {
  QVariantList rows;
  for (const AvailableLocale &l : availableLocale()) {
    // For "zh-cn" the row is tag "zh-cn", name "Chinese", code "zh" and flag "cn".
    rows << QVariantMap{{QStringLiteral("tag"), l.tag},
                        {QStringLiteral("name"), l.name},
                        {QStringLiteral("code"), l.languageCode()},
                        {QStringLiteral("flag"), l.flagCode()}};
  }
  return rows;
}
