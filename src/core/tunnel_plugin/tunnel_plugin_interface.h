// What the program asks of the native tunnel plug-in. Calls complete when the plug-in
// answered; a refused or failed call throws TunnelPluginError.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "tunnel_plugin/vpn_stage.h"

class TunnelPluginInterface : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual QCoro::Task<> initialize(QString name) = 0;
  virtual QCoro::Task<> startVpn(QString serverAddress, QString wgQuickConfig,
                                 QString providerBundleIdentifier) = 0;
  virtual QCoro::Task<> stopVpn() = 0;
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
