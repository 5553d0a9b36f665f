/*
 * Drives the fixture's helper the way the client does: open builds a plug-in channel on the
 * helper's socket, puts a WireGuard service over it and listens to stages, and connect starts a
 * config through that service and waits for the connected stage.
 */
#include "helper_client.h"

#include <QTest>

#include "../common/run_task.h"
#include "build_settings.h"

bool HelperClient::open(const NetnsFixture &net) {
  close();
  channel_ = std::make_unique<TunnelPluginChannel>(net.socketPath(),
                                                   QString::fromUtf8(BuildSettings::kPluginId));
  channel_->setCallTimeout(std::chrono::seconds(20));
  channel_->setStageRetryInterval(std::chrono::milliseconds(200));
  wireGuard_ = std::make_unique<WireGuard>(channel_.get());
  channel_->listenToStages();
  return QTest::qWaitFor([&] { return channel_->isStageStreamOpen(); }, 10000);
}

void HelperClient::close() {
  // The WireGuard service was given the channel's raw pointer, so it is destroyed first.
  wireGuard_.reset();
  channel_.reset();
}

bool HelperClient::connect(const QString &config) {
  QSignalSpy stages(channel_.get(), &TunnelPluginInterface::vpnStageSnapshot);
  if (!runTask(wireGuard_->startVpn(config))) return false;
  return QTest::qWaitFor([&] { return sawStage(stages, VpnStage::connected); }, kStageWaitMs);
}

bool HelperClient::sawStage(const QSignalSpy &spy, VpnStage stage) {
  for (const QList<QVariant> &args : spy) {
    if (args.at(0).value<VpnStage>() == stage) return true;
  }
  return false;
}
