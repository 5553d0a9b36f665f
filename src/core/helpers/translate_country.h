// Country names in the interface language, for the country codes the node list carries.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

class AppLocalizations;

// The name of country `code` (lower-case ISO 3166-1 alpha-2, or "xk") in the language of
// `l10n`; `fallbackName` unchanged when the table has no row for `code`. Matching is exact:
// "DE" has no row.
QString translateCountry(const AppLocalizations &l10n, const QString &code,
                         const QString &fallbackName);

// Same, by language code: "zh" Chinese, "en" English, any other German.
QString translateCountry(QStringView languageCode, const QString &code,
                         const QString &fallbackName);

// Every code of the table, in alphabetical order.
QStringList countryCodes();
