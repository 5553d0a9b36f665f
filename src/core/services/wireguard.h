// The controller through which the program drives the WireGuard tunnel: every operation
// is one call of the tunnel plug-in; its own work is finding the server's Endpoint.
#pragma once

#include <QCoroAsyncGenerator>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

#include "tunnel_plugin/tunnel_plugin_interface.h"

class WireGuard : public QObject {
  Q_OBJECT
 public:
  static constexpr char kServiceName[] = "Pellora Wireguard Service";
  static constexpr char kTunnelName[] = "pellora";

  // `plugin` nullptr: the program's registered plug-in client.
  explicit WireGuard(TunnelPluginInterface *plugin = nullptr, QObject *parent = nullptr);

  // True when the plug-in accepted; every failure is false.
  QCoro::Task<bool> initializeVPN();
  // False, without calling the plug-in, when the config has no usable Peer Endpoint.
  QCoro::Task<bool> startVpn(QString config);
  QCoro::Task<bool> stopVPN();
  // The same, leaving a machine that leak protection guards blocked (switching nodes).
  QCoro::Task<bool> stopVPNKeepingBlock();
  // True exactly when the plug-in reports connected; a failed "stage" call throws.
  QCoro::Task<bool> isConnected();
  // The plug-in's stage events from now on (also available as plugin()->vpnStageSnapshot).
  QCoro::AsyncGenerator<VpnStage> streamStage();

  TunnelPluginInterface *plugin() const { return plugin_; }
  const std::optional<QString> &endpoint() const { return endpoint_; }
  QString name() const { return name_; }

  // The "Endpoint" of the last "[Peer]" section that has one, read line by line:
  // only "key = value" lines (blank on both sides of "=") count.
  static std::optional<QString> peerEndpoint(const QString &config);

 private:
  TunnelPluginInterface *plugin_;
  std::optional<QString> endpoint_;
  QString name_;
};
