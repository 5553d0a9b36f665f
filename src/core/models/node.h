// One VPN node as the country and node lists show it.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

struct Node {
  Q_GADGET
  Q_PROPERTY(qint64 nodeId MEMBER nodeId)
  // The id in decimal, as shown and stored: QML numbers lose digits past 2^53.
  Q_PROPERTY(QString nodeIdText READ nodeIdText)
  Q_PROPERTY(QString price MEMBER price)
  Q_PROPERTY(QString download MEMBER download)
  Q_PROPERTY(QString upload MEMBER upload)

 public:
  qint64 nodeId = 0;
  QString price;     // two decimals, "0.05"
  QString download;  // SpeedConversion::getDownload
  QString upload;

  QString nodeIdText() const { return QString::number(nodeId); }
  friend bool operator==(const Node &, const Node &) = default;
};
Q_DECLARE_METATYPE(Node)
