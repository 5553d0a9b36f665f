// The country list's search: a query matches a country when its folded form appears in the
// folded shown (localised) name or in the node list's name. Folding drops case and accents,
// so "öster" finds "Österreich" and "cote" finds "Côte d'Ivoire".
#pragma once

#include <QString>
#include <QStringView>

namespace CountrySearch {

// Longest query the field takes; longer input is cut.
inline constexpr qsizetype kMaxQueryLength = 64;

// Case-folded, accents and other combining marks removed, outer blanks trimmed.
QString fold(QStringView text);
// `foldedQuery` empty matches everything.
bool matches(const QString &foldedQuery, const QString &foldedShownName,
             const QString &foldedServiceName);

}  // namespace CountrySearch
