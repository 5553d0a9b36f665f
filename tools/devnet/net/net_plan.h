// Names and addresses of the simulated network, all derived from one name prefix:
//   <prefix>-internet  services at 10.77.0.1 (API, lookup, terms, DNS); routes between the rest
//   <prefix>-client    10.77.100.2/24, default route via the internet (10.77.100.1)
//   <prefix>-node<K>   10.77.K.2/24 towards the internet; WireGuard <prefix>-wg<K> at
//                      10.78.K.1/24, listening on 51820, clients get 10.78.K.2..254/32
// Private ranges only, and nothing of it lives in the machine's own namespace.
#pragma once

#include <QRegularExpression>
#include <QString>

struct NetPlan {
  static constexpr int kMaxNodes = 32;
  static constexpr quint16 kWireGuardPort = 51820;
  static constexpr int kFirstClientHost = 2;
  static constexpr int kLastClientHost = 254;

  QString prefix = QStringLiteral("pnet");
  int nodes = 1;

  // A prefix keeps every interface name within the kernel's 15 characters and means nothing
  // to a command line or a path.
  static bool validPrefix(const QString &prefix) {
    static const QRegularExpression re(QStringLiteral("^[a-z][a-z0-9]{0,7}$"));
    return re.match(prefix).hasMatch();
  }

  QString internetNs() const { return prefix + QStringLiteral("-internet"); }
  QString clientNs() const { return prefix + QStringLiteral("-client"); }
  QString nodeNs(int k) const { return prefix + QStringLiteral("-node%1").arg(k); }
  QString nodeInterface(int k) const { return prefix + QStringLiteral("-wg%1").arg(k); }

  static QString servicesAddress() { return QStringLiteral("10.77.0.1"); }
  static QString clientAddress() { return QStringLiteral("10.77.100.2"); }
  static QString clientGateway() { return QStringLiteral("10.77.100.1"); }
  static QString nodeAddress(int k) { return QStringLiteral("10.77.%1.2").arg(k); }
  static QString nodeGateway(int k) { return QStringLiteral("10.77.%1.1").arg(k); }
  static QString tunnelSubnet(int k) { return QStringLiteral("10.78.%1.0/24").arg(k); }
  static QString tunnelGateway(int k) { return QStringLiteral("10.78.%1.1").arg(k); }
  static QString tunnelAddress(int k, int host) {
    return QStringLiteral("10.78.%1.%2").arg(k).arg(host);
  }
  // The node whose masqueraded address this is, else 0.
  int nodeOfAddress(const QString &address) const {
    for (int k = 1; k <= nodes; ++k)
      if (address == nodeAddress(k)) return k;
    return 0;
  }
};
