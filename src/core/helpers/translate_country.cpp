/*
 * Looks up country names in a compile-time table whose rows hold a code with English, German and
 * Chinese names. The table is kept sorted by code, so findRow can binary-search it. Both
 * translateCountry overloads go through findRow and return the caller's fallback name when no row
 * matches; the AppLocalizations overload only supplies its locale name. countryCodes walks the
 * same table in its stored order.
 */
#include "helpers/translate_country.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "gen_l10n/app_localizations.h"

namespace {

struct CountryRow {
  const char *code;
  const char *english;
  const char *german;
  const char *chinese;
};

constexpr CountryRow kRows[] = {
#include "helpers/country_names_table.inc"
};

constexpr bool codeBefore(const CountryRow &a, const CountryRow &b) {
  return std::string_view(a.code) < std::string_view(b.code);
}
// The row count is fixed at compile time, so a table with more or fewer rows fails to build.
static_assert(std::size(kRows) == 250);
// The lookup is a binary search; a regenerated table must stay sorted and unique.
static_assert(std::adjacent_find(std::begin(kRows), std::end(kRows),
                                 [](const CountryRow &a, const CountryRow &b) {
                                   // adjacent_find with !codeBefore finds the first pair whose
                                   // second code is not strictly greater than the first, so a
                                   // duplicate or an out-of-order row stops the build.
                                   return !codeBefore(a, b);
                                 }) == std::end(kRows));

const CountryRow *findRow(const QString &code) {
  // A code of any other length gets no row, and no search is made for it.
  if (code.size() != 2) return nullptr;
  const QByteArray key = code.toUtf8();
  const CountryRow probe{key.constData(), nullptr, nullptr, nullptr};
  // lower_bound gives the first row not less than the probe, and it counts only if its code equals
  // the key exactly. A code that falls between two rows therefore gives nullptr.
  const CountryRow *row = std::lower_bound(std::begin(kRows), std::end(kRows), probe, codeBefore);
  if (row == std::end(kRows) || std::string_view(row->code) != key.constData()) return nullptr;
  return row;
}

}  // namespace

QString translateCountry(QStringView languageCode, const QString &code,
                         const QString &fallbackName) {
  const CountryRow *row = findRow(code);
  if (!row) return fallbackName;
  // Any language other than "zh" or "en", including an empty one, gets the German name.
  if (languageCode == u"zh") return QString::fromUtf8(row->chinese);
  if (languageCode == u"en") return QString::fromUtf8(row->english);
  return QString::fromUtf8(row->german);
}

QString translateCountry(const AppLocalizations &l10n, const QString &code,
                         const QString &fallbackName) {
  return translateCountry(l10n.localeName(), code, fallbackName);
}

QStringList countryCodes() {
  QStringList codes;
  codes.reserve(std::size(kRows));
  for (const CountryRow &row : kRows) codes << QString::fromLatin1(row.code);
  return codes;
}
