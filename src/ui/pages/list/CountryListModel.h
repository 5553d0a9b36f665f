// The country rows as the list shows them, filtered by the search. Rows are made only for
// the rows a view asks for, so thousands of countries cost nothing until scrolled to.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>

#include "models/country.h"

class AppLocalizations;

class CountryListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by ListPageState")
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

 public:
  enum Role { NameRole = Qt::UserRole + 1, PriceLineRole, FlagRole, AccessibleNameRole };

  explicit CountryListModel(QObject *parent = nullptr);

  // Shown names through `texts`; every row shown again.
  void setCountries(const QList<Country> &countries, const AppLocalizations &texts);
  // Keeps the rows whose names match `query` (see CountrySearch).
  void setQuery(const QString &query);
  // The position in the countries of the row at `row`, or -1.
  qsizetype countryAt(int row) const;

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // "qrc:/assets/flags/<code>.png" when that image exists, else empty. Only two small
  // letters make a path: the code comes from the network.
  static QString flagSource(const QString &isoCode);

 signals:
  void countChanged();

 private:
  struct Entry {
    QString name;
    QString priceLine;
    QString flag;
    QString foldedName;
    QString foldedServiceName;
  };
  void refilter();

  QList<Entry> entries_;
  QList<qsizetype> shown_;
  QString foldedQuery_;
};
