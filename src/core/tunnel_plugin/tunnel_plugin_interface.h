// What the program asks of the native tunnel plug-in. Calls complete when the plug-in
// answered; a refused or failed call throws TunnelPluginError.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include "controls/host_pins.h"
#include "tunnel_plugin/protection_state.h"
#include "tunnel_plugin/vpn_stage.h"

class TunnelPluginInterface : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual QCoro::Task<> initialize(QString name) = 0;
  virtual QCoro::Task<> startVpn(QString serverAddress, QString wgQuickConfig,
                                 QString providerBundleIdentifier) = 0;
  virtual QCoro::Task<> stopVpn() = 0;
  // Leak protection. A plug-in without a firewall (a stand-in) keeps these defaults: a stop
  // is a stop, the setting is taken and nothing is ever blocked.
  // A stop that leaves the machine blocked when protection is on (switching nodes).
  virtual QCoro::Task<> stopVpnKeepingBlock();
  // On or off, the local network allowed or not, and the account service's "host:port"
  // entries that a blocked machine may still reach.
  virtual QCoro::Task<> setProtection(bool on, bool allowLan, QStringList services);
  // The firewall's state now.
  virtual QCoro::Task<ProtectionState> protection();
  // The service entries a blocked machine still reaches, by name and address.
  virtual QCoro::Task<QList<PinnedHost>> reachable();
  // The current stage, decoded with decodePolledStage.
  virtual QCoro::Task<VpnStage> stage() = 0;

  // True exactly when stage() is connected; errors of stage() pass through.
  QCoro::Task<bool> isConnected();

 signals:
  // The broadcast stage stream: every stage event, decoded with decodeStageEvent.
  // Await it with qCoro(plugin, &TunnelPluginInterface::vpnStageSnapshot) or
  // qCoroSignalListener(...).
  void vpnStageSnapshot(VpnStage stage);
};
