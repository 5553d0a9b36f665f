// A tiny authoritative DNS server (UDP) for the simulated network's own names: A records
// from a fixed table, and "whoami.<zone>" answering the address the query came from, so a
// test sees which way its name lookups travel. Names outside the zone are refused.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>

class QUdpSocket;

struct DnsZone {
  QString zone;                        // e.g. "pellora.test", lower case
  QHash<QString, QHostAddress> hosts;  // full lower-case names -> IPv4 address
};

// The answer to one query datagram; empty when it deserves none (not a query, unreadable).
QByteArray dnsAnswer(const QByteArray &query, const QHostAddress &sender, const DnsZone &zone);

class DnsResponder : public QObject {
 public:
  DnsResponder(DnsZone zone, QObject *parent = nullptr);
  bool listen(const QHostAddress &address, quint16 port, QString *why);

 private:
  void readPending();
  DnsZone zone_;
  QUdpSocket *socket_;
};
