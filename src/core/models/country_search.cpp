/*
 * Folds search text and names into one comparable form, then tests a query against two folded
 * names by plain substring search.
 */
#include "models/country_search.h"

QString CountrySearch::fold(QStringView text) {
  // Decomposed, an accented letter is its base letter followed by marks that can be dropped.
  const QString decomposed = text.trimmed().toString().normalized(QString::NormalizationForm_KD);
  QString out;
  out.reserve(decomposed.size());
  for (const QChar c : decomposed) {
    const QChar::Category category = c.category();
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
        category == QChar::Mark_Enclosing)
      continue;
    out.append(c);
  }
  // Case folding runs last, on the text with its marks removed.
  return out.toCaseFolded();
}

bool CountrySearch::matches(const QString &foldedQuery, const QString &foldedShownName,
                            const QString &foldedServiceName) {
  return foldedQuery.isEmpty() || foldedShownName.contains(foldedQuery) ||
         foldedServiceName.contains(foldedQuery);
}
