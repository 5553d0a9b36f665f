// The tunnel plug-in over the helper's local socket: each method call on its own
// "<id>/wgcontrol" connection, the stage stream on one "<id>/wgstage" connection that is
// opened when the first listener connects and reopened whenever the helper goes away; an
// open stream that is lost is reported to the listeners as `disconnected`.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <chrono>

#include "build_settings.h"
#include "tunnel_plugin/tunnel_plugin_interface.h"

class TunnelPluginChannel : public TunnelPluginInterface {
  Q_OBJECT
 public:
  explicit TunnelPluginChannel(QString socketPath = QString::fromUtf8(BuildSettings::kTunnelSocket),
                               QString pluginId = QString::fromUtf8(BuildSettings::kPluginId),
                               QObject *parent = nullptr);
  ~TunnelPluginChannel() override;

  // Our own limit on every call, answer included: no call outlives it.
  void setCallTimeout(std::chrono::milliseconds limit) { callTimeout_ = limit; }
  // Pause before the stage connection is tried again (scaled by Delay).
  void setStageRetryInterval(std::chrono::milliseconds interval) { stageRetry_ = interval; }

  QCoro::Task<> initialize(QString name) override;
  QCoro::Task<> startVpn(QString serverAddress, QString wgQuickConfig,
                         QString providerBundleIdentifier) override;
  QCoro::Task<> stopVpn() override;
  QCoro::Task<VpnStage> stage() override;
  QCoro::Task<> stopVpnKeepingBlock() override;
  QCoro::Task<> setProtection(bool on, bool allowLan, QStringList services) override;
  QCoro::Task<ProtectionState> protection() override;
  QCoro::Task<QList<PinnedHost>> reachable() override;

  // Opens the stage connection now (it also opens when a listener connects).
  void listenToStages();
  bool isStageStreamOpen() const { return stageOpen_; }

 signals:
  // The stage connection was accepted by the helper (tests wait for it).
  void stageStreamOpened();

 protected:
  void connectNotify(const QMetaMethod &signal) override;

 private:
  // Sends one request and returns its "result"; `argumentsJson` is compact JSON text.
  QCoro::Task<QJsonValue> call(QString method, QByteArray argumentsJson);
  void openStageSocket();
  void onStageData();
  void onStageLost();

  QString socketPath_;
  QString pluginId_;
  std::chrono::milliseconds callTimeout_{std::chrono::seconds(20)};
  std::chrono::milliseconds stageRetry_{std::chrono::seconds(2)};
  qint64 nextId_ = 0;

  bool stageWanted_ = false;
  bool stageOpen_ = false;
  QPointer<QLocalSocket> stageSocket_;
  QTimer stageRetryTimer_;
  QTimer stageHandshakeTimer_;
};
