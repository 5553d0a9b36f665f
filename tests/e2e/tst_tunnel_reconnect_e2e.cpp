// The helper's "reconnect" stage against a real WireGuard peer: handshakes stop, the
// helper says so to every listener, and takes it back once the peer handshakes again.
// Needs root.
#include <unistd.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <array>

#include "../common/run_task.h"
#include "build_settings.h"
#include "netns_fixture.h"
#include "services/wireguard.h"
#include "tunnel_plugin/tunnel_plugin_channel.h"

namespace {
constexpr int kStageWaitMs = 15000;
// Short enough for a quick test, and no session renewal falls inside it.
constexpr char kHandshakeTimeoutSeconds[] = "3";
constexpr char kPollIntervalMs[] = "100";

// As codes, so that a mismatch prints readably.
QStringList stagesOf(const QSignalSpy &spy) {
  QStringList stages;
  for (const QList<QVariant> &args : spy) stages << vpnStageCode(args.at(0).value<VpnStage>());
  return stages;
}
}  // namespace

class TstTunnelReconnectE2e : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<NetnsFixture> net_;
  // Two clients, each with a stage connection of its own; the first also drives.
  std::array<std::unique_ptr<TunnelPluginChannel>, 2> channels_;
  std::unique_ptr<WireGuard> wireGuard_;

  std::array<std::unique_ptr<QSignalSpy>, 2> spies_;
  QStringList expected_;

  // Adds `more` to the stages expected so far; waits until every listener saw exactly those.
  void expectEveryListenerSaw(const QList<VpnStage> &more) {
    for (VpnStage stage : more) expected_ << vpnStageCode(stage);
    for (const auto &spy : spies_)
      QTRY_COMPARE_WITH_TIMEOUT(stagesOf(*spy), expected_, kStageWaitMs);
  }

 private slots:
  void initTestCase() {
    if (::geteuid() != 0) QSKIP("needs root: creates network namespaces");
    if (!QFileInfo::exists("/dev/net/tun")) QSKIP("no /dev/net/tun");
    for (const char *tool : {"ip", "wg", "wireguard-go"}) {
      if (runTool("sh", {"-c", QStringLiteral("command -v %1").arg(tool)}).exitCode != 0) {
        QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
      }
    }
    net_ = std::make_unique<NetnsFixture>();
    QString error;
    QVERIFY2(net_->setUp(&error), qPrintable(error));
    QVERIFY(net_->startHelper({"--group", "nogroup", "--handshake-timeout",
                               kHandshakeTimeoutSeconds, "--poll-interval", kPollIntervalMs}));
    for (auto &channel : channels_) {
      channel = std::make_unique<TunnelPluginChannel>(net_->socketPath(),
                                                      QString::fromUtf8(BuildSettings::kPluginId));
      channel->setCallTimeout(std::chrono::seconds(20));
      channel->setStageRetryInterval(std::chrono::milliseconds(200));
    }
    wireGuard_ = std::make_unique<WireGuard>(channels_[0].get());
  }

  void cleanupTestCase() {
    wireGuard_.reset();
    for (auto &channel : channels_) channel.reset();
    net_.reset();
  }

  void silentPeerMeansReconnectUntilItHandshakesAgain() {
    for (size_t i = 0; i < channels_.size(); ++i) {
      spies_[i] = std::make_unique<QSignalSpy>(channels_[i].get(),
                                               &TunnelPluginInterface::vpnStageSnapshot);
      channels_[i]->listenToStages();
      QTRY_VERIFY_WITH_TIMEOUT(channels_[i]->isStageStreamOpen(), 10000);
    }
    QVERIFY(runTask(wireGuard_->startVpn(net_->clientConfig())));
    expectEveryListenerSaw({VpnStage::preparing, VpnStage::connecting, VpnStage::connected});
    if (QTest::currentTestFailed()) return;

    // The session is far from its renewal, so no handshake follows the first one.
    expectEveryListenerSaw({VpnStage::reconnect});
    if (QTest::currentTestFailed()) return;
    QCOMPARE(runTask(channels_[1]->stage()), VpnStage::reconnect);
    QVERIFY(!runTask(wireGuard_->isConnected()));
    // It stays there while nothing changes: some polls later, still nothing new.
    QTest::qWait(10 * QByteArray(kPollIntervalMs).toInt());
    for (const auto &spy : spies_) QCOMPARE(stagesOf(*spy), expected_);

    QString error;
    QVERIFY2(net_->peerHandshakesAnew(&error), qPrintable(error));
    expectEveryListenerSaw({VpnStage::connected});
    if (QTest::currentTestFailed()) return;

    // A recovered tunnel is watched like a new one.
    expectEveryListenerSaw({VpnStage::reconnect});
    if (QTest::currentTestFailed()) return;

    QVERIFY(runTask(wireGuard_->stopVPN()));
    expectEveryListenerSaw({VpnStage::disconnecting, VpnStage::disconnected});
  }
};

QTEST_GUILESS_MAIN(TstTunnelReconnectE2e)
#include "tst_tunnel_reconnect_e2e.moc"
