// The languages the language picker offers, in the order shown. Names are not translated.
#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

struct AvailableLocale {
  QString tag;   // e.g. "en-gb"
  QString name;  // e.g. "English"

  // The part before "-": the code stored as the chosen language.
  QString languageCode() const { return tag.section(u'-', 0, 0); }
  // The part after "-": names the flag image.
  QString flagCode() const { return tag.section(u'-', 1); }
};

const QList<AvailableLocale> &availableLocale();

// The same list for views: maps with "tag", "name", "code" and "flag".
QVariantList availableLocaleForViews();
