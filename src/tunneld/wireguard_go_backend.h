// NetworkBackend on a wireguard-go userspace device (configured through its UAPI socket)
// and iproute2's `ip` for addresses, MTU, link state and routes.
#pragma once

#include <QHash>
#include <QProcess>
#include <memory>

#include "network_backend.h"

class WireGuardGoBackend : public NetworkBackend {
 public:
  WireGuardGoBackend(QString wireguardGo, QString ip);
  ~WireGuardGoBackend() override;

  std::optional<QString> bringUp(const QString &iface, const TunnelConfig &config) override;
  void tearDown(const QString &iface) override;
  std::optional<qint64> latestHandshake(const QString &iface) override;
  bool isAlive(const QString &iface) override;

 private:
  std::optional<QString> startDevice(const QString &iface);
  std::optional<QString> ip(const QStringList &arguments);
  bool linkExists(const QString &iface);

  QString wireguardGo_;
  QString ip_;
  QHash<QString, std::shared_ptr<QProcess>> devices_;
};
