// Linux connectivity from the kernel's view of the network interfaces: wireless links are
// wifi, WireGuard/TUN links vpn, other links carrying a default route ethernet; none up: none.
// QNetworkInformation only reports reachability here, which cannot tell the kinds apart.
#pragma once

#include <QTimer>

#include "platform/connectivity.h"

class SysfsConnectivityMonitor : public ConnectivityMonitor {
  Q_OBJECT
 public:
  // `sysClassNet` and `procNet` are the kernel's folders; tests pass fixture trees.
  explicit SysfsConnectivityMonitor(QString sysClassNet = QStringLiteral("/sys/class/net"),
                                    QString procNet = QStringLiteral("/proc/net"),
                                    QObject *parent = nullptr);

  QCoro::Task<ConnectivitySet> checkConnectivity() override;
  // Synchronous form of the same reading.
  ConnectivitySet read() const;

 protected:
  void connectNotify(const QMetaMethod &signal) override;

 private:
  QSet<QString> linksWithDefaultRoute() const;
  void poll();

  QString sysClassNet_;
  QString procNet_;
  QTimer pollTimer_;
  ConnectivitySet last_;
};
