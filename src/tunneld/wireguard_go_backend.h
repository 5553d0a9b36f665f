// NetworkBackend on a wireguard-go userspace device (configured through its UAPI socket)
// and iproute2's `ip` for addresses, MTU, link state, routes and policy rules. Every
// change outside the device is made through SystemChanges, so it is journaled first.
#pragma once

#include <QHash>
#include <QProcess>
#include <memory>

#include "network_backend.h"
#include "state_journal.h"
#include "system_changes.h"

class WireGuardGoBackend : public NetworkBackend {
 public:
  // Reads the state file at `statePath` at once: what it holds is undone by tearDown.
  WireGuardGoBackend(QString wireguardGo, SystemOptions system, QString statePath);
  ~WireGuardGoBackend() override;

  std::optional<QString> bringUp(const QString &iface, const TunnelConfig &config,
                                 const Step &beforePeers = {}) override;
  void tearDown(const QString &iface) override;
  std::optional<qint64> latestHandshake(const QString &iface) override;
  bool isAlive(const QString &iface) override;

 private:
  std::optional<QString> startDevice(const QString &iface, std::optional<int> fwmark);
  std::optional<QString> configure(const QString &iface, const TunnelConfig &config,
                                   const Step &beforePeers);
  std::optional<QString> route(const QString &iface, const TunnelConfig &config, bool fullV4,
                               bool fullV6);
  void stopDevice(const QString &iface);

  QString wireguardGo_;
  StateJournal journal_;
  SystemChanges system_;
  QHash<QString, std::shared_ptr<QProcess>> devices_;
};
