// The node list the simulated network offers: realistic names, codes, prices and rates,
// the same for the same seed.
#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <optional>

struct NodeInfo {
  qint64 nodeId = 0;
  QString country;
  QString countryIso;  // upper case, as the network reports it
  QString city;
  QString ip;
};

class NodeCatalog {
 public:
  // `countries`: ISO codes to draw from (empty: all known); unknown codes are skipped.
  NodeCatalog(int count, const QStringList &countries, quint32 seed);

  QJsonArray list() const { return list_; }
  std::optional<NodeInfo> find(qint64 nodeId) const;
  int size() const { return int(list_.size()); }
  qint64 nodeIdAt(int index) const;
  // Gives the node at `index` another address (a real node's endpoint).
  void setAddress(int index, const QString &ip);
  // The ISO codes the catalogue knows.
  static QStringList knownCountries();

 private:
  QJsonArray list_;
};
