/*
 * Builds one display entry per country, holding its translated name, price line, flag path and
 * folded search keys. shown_ keeps, in order, the positions in entries_ of the entries that match
 * the folded query. Row numbers are therefore positions in the filtered list, and countryAt() maps
 * them back to the list given to setCountries(). Both setCountries() and setQuery() end in a full
 * model reset.
 */
#include "pages/list/CountryListModel.h"

#include <QFile>

#include "gen_l10n/app_localizations.h"
#include "helpers/translate_country.h"
#include "models/country_search.h"

CountryListModel::CountryListModel(QObject *parent) : QAbstractListModel(parent) {}

void CountryListModel::setCountries(const QList<Country> &countries,
                                    const AppLocalizations &texts) {
  entries_.clear();
  entries_.reserve(countries.size());
  // A label "Cost" and a price "0.5" give "Cost: 0.5 Ø". The price comes from the first node only,
  // and a country with no nodes gets "Cost:  Ø".
  const QString label = texts.cost() + QStringLiteral(": ");
  for (const Country &c : countries) {
    const QString name = translateCountry(texts, c.isoCode, c.countryName);
    const QString price = c.nodes.isEmpty() ? QString() : c.nodes.first().price;
    entries_.append({name, label + price + QStringLiteral(" Ø"), flagSource(c.isoCode),
                     CountrySearch::fold(name), CountrySearch::fold(c.countryName)});
  }
  refilter();
}

void CountryListModel::setQuery(const QString &query) {
  // The query is cut to the maximum length before folding, and a folded query equal to the current
  // one skips the reset. For example, "DE" followed by "de" resets only once if both fold to the
  // same text.
  const QString folded = CountrySearch::fold(query.left(CountrySearch::kMaxQueryLength));
  if (folded == foldedQuery_) return;
  foldedQuery_ = folded;
  refilter();
}

void CountryListModel::refilter() {
  // The whole model is reset rather than rows inserted or removed; countChanged follows so that
  // count is read afresh.
  beginResetModel();
  shown_.clear();
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    const Entry &e = entries_[i];
    if (CountrySearch::matches(foldedQuery_, e.foldedName, e.foldedServiceName)) shown_.append(i);
  }
  endResetModel();
  emit countChanged();
}

qsizetype CountryListModel::countryAt(int row) const {
  // Any row outside the shown range, a negative one included, gives -1, which data() turns into an
  // empty value.
  return row >= 0 && row < shown_.size() ? shown_[row] : -1;
}

int CountryListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(shown_.size());
}

QVariant CountryListModel::data(const QModelIndex &index, int role) const {
  const qsizetype at = countryAt(index.row());
  if (at < 0) return {};
  const Entry &e = entries_[at];
  switch (role) {
    case NameRole:
      return e.name;
    case PriceLineRole:
      return e.priceLine;
    case FlagRole:
      return e.flag;
    case AccessibleNameRole:
      return e.name + QStringLiteral(", ") + e.priceLine;
    default:
      return {};
  }
}

QHash<int, QByteArray> CountryListModel::roleNames() const {
  return {{NameRole, "name"},
          {PriceLineRole, "priceLine"},
          {FlagRole, "flag"},
          {AccessibleNameRole, "spokenName"}};
}

QString CountryListModel::flagSource(const QString &isoCode) {
  // The check accepts a-z only: "de" gives ":/assets/flags/de.png", which becomes
  // "qrc:/assets/flags/de.png" if it exists, while "DE" or "d" gives an empty string.
  const bool twoLetters = isoCode.size() == 2 && isoCode[0] >= u'a' && isoCode[0] <= u'z' &&
                          isoCode[1] >= u'a' && isoCode[1] <= u'z';
  if (!twoLetters) return {};
  const QString path = QStringLiteral(":/assets/flags/") + isoCode + QStringLiteral(".png");
  return QFile::exists(path) ? QStringLiteral("qrc") + path : QString();
}
