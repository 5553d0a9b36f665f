// Leak protection through the real pellora-tunneld, nftables and wireguard-go: with it on,
// a program bound to the physical link gets nothing out and DNS to the LAN's resolver is
// refused, while the tunnel works; a lost tunnel and a killed helper leave the machine
// blocked; a stop, protection turned off and --restore-only lift it, leaving rules, routes
// and resolvers byte for byte as they were. Needs root.
#include <unistd.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

#include "../common/run_task.h"
#include "build_settings.h"
#include "helper_client.h"
#include "netns_fixture.h"
#include "services/wireguard.h"
#include "tunnel_plugin/tunnel_plugin_channel.h"
#include "tunnel_plugin/tunnel_plugin_error.h"

namespace {
constexpr int kServerSeconds = 280;
const QByteArray kLanResolvConf = "nameserver 10.200.0.2\n";
const QString kTunnelDns = QStringLiteral("10.203.0.53, fd00:203::53");
const QString kLanHost = QStringLiteral("10.200.0.2");  // on the client's link, outside the tunnel
const QString kServiceEntry = QStringLiteral("10.200.0.2:8080");

// A resolver on port 53 (UDP, answers every datagram) and an account service on 8080 (TCP).
const QString kLanServer = QStringLiteral(
    "import socket,select\n"
    "u=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);u.bind(('10.200.0.2',53))\n"
    "t=socket.socket(socket.AF_INET,socket.SOCK_STREAM)\n"
    "t.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1);t.bind(('10.200.0.2',8080));t.listen(8)"
    "\n"
    "while True:\n"
    " r,_,_=select.select([u,t],[],[])\n"
    " if u in r:\n"
    "  d,a=u.recvfrom(512);u.sendto(d,a)\n"
    " if t in r:\n"
    "  c,_=t.accept();c.sendall(b'ok');c.close()\n");

// Prints answer, refused (at once: the port's refusal, or the firewall's EPERM for a packet
// it rejected on its way out), timeout or error for one query of the LAN server.
QString probeScript(bool dns) {
  return QStringLiteral(
             "import socket\n"
             "s=socket.socket(socket.AF_INET,%1);s.settimeout(2)\n"
             "try:\n"
             " s.connect(('10.200.0.2',%2));s.send(b'q');s.recv(16);print('answer')\n"
             "except (ConnectionRefusedError,PermissionError):print('refused')\n"
             "except socket.timeout:print('timeout')\n"
             "except OSError as e:print('error',e.errno)\n")
      .arg(dns ? "socket.SOCK_DGRAM" : "socket.SOCK_STREAM", dns ? "53" : "8080");
}

}  // namespace

class TstLeakProtectionE2e : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<NetnsFixture> net_;
  std::unique_ptr<QProcess> lanServer_;
  HelperClient client_;
  QString routingBefore_;
  QString rulesetBefore_;
  QString networkBefore_;

  const QStringList helperOptions_ = {"--group",          "nogroup",         "--resolv-conf",
                                      "/etc/resolv.conf", "--poll-interval", "100"};

  QString firewallStatePath() const { return net_->statePath() + ".firewall"; }

  bool bypassPingGetsOut() const {
    return net_->inClient({"ping", "-c", "1", "-W", "1", "-I", net_->clientLink(), kLanHost})
               .exitCode == 0;
  }
  QString probe(bool dns) const {
    return net_->inClient({"python3", "-c", probeScript(dns)}).output.trimmed();
  }
  bool tunnelWorks() const {
    for (const QString &host : {net_->internetHost(), net_->internetHost6()}) {
      if (net_->inClient({"ping", "-c", "1", "-W", "2", host}).exitCode != 0) return false;
    }
    return true;
  }
  QString ruleset() const { return net_->inClient({"nft", "list", "ruleset"}).output; }
  ProtectionState protection() { return runTask(client_.channel()->protection()); }

  bool makeClient() { return client_.open(*net_); }

  bool startHelper() { return net_->startHelper(helperOptions_) && makeClient(); }

  bool connectFullTunnel() { return client_.connect(net_->fullTunnelConfig(kTunnelDns)); }

  void setProtection(bool on, bool allowLan) {
    runTask(client_.channel()->setProtection(on, allowLan, {kServiceEntry}));
  }

  // Not one packet of a program past the tunnel: bound to the link, to the LAN resolver, to
  // any host on the link. Only what recovery needs, and only while blocked.
  void verifyNothingLeaves(bool blocked) {
    QVERIFY(!bypassPingGetsOut());
    QCOMPARE(probe(true), QStringLiteral("refused"));
    QCOMPARE(probe(false), blocked ? QStringLiteral("answer") : QStringLiteral("refused"));
  }

  void verifyRestored() {
    QCOMPARE(ruleset(), rulesetBefore_);
    QCOMPARE(net_->clientRoutingState(), routingBefore_);
    QCOMPARE(net_->clientNetworkState(), networkBefore_);
    QCOMPARE(net_->inClient({"cat", "/etc/resolv.conf"}).output.toUtf8(), kLanResolvConf);
    QVERIFY(!QFileInfo::exists(net_->statePath()));
    QVERIFY(!QFileInfo::exists(firewallStatePath()));
  }

 private slots:
  void initTestCase() {
    if (::geteuid() != 0) QSKIP("needs root: creates network namespaces");
    if (!QFileInfo::exists("/dev/net/tun")) QSKIP("no /dev/net/tun");
    if (!QFileInfo::exists("/proc/sys/net/ipv6")) QSKIP("no IPv6 in this kernel");
    for (const char *tool : {"ip", "wg", "wireguard-go", "ping", "nft", "python3", "timeout"}) {
      if (runTool("sh", {"-c", QStringLiteral("command -v %1").arg(tool)}).exitCode != 0) {
        QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
      }
    }
    net_ = std::make_unique<NetnsFixture>();
    QString error;
    QVERIFY2(net_->setUp(&error), qPrintable(error));
    QVERIFY2(net_->addInternet(&error), qPrintable(error));
    QVERIFY(net_->provideResolvConf(kLanResolvConf));
    lanServer_ = std::make_unique<QProcess>();
    lanServer_->start("ip", {"netns", "exec", net_->peerNs(), "timeout",
                             QString::number(kServerSeconds), "python3", "-c", kLanServer});
    QVERIFY(lanServer_->waitForStarted(5000));
    // Before anything: the link and its resolver answer; the test can see a leak.
    QVERIFY(QTest::qWaitFor([&] { return probe(true) == "answer"; }, 10000));
    QVERIFY(bypassPingGetsOut());
    routingBefore_ = net_->clientRoutingState();
    networkBefore_ = net_->clientNetworkState();
    rulesetBefore_ = ruleset();
    QVERIFY(startHelper());
  }

  void cleanupTestCase() {
    client_.close();
    if (lanServer_) {
      lanServer_->kill();
      lanServer_->waitForFinished(3000);
    }
    net_.reset();
  }

  // A test that failed half-way leaves neither a tunnel nor protection to the next.
  void cleanup() {
    if (!client_.channel()) return;
    runTask(client_.wireGuard()->stopVPN());
    setProtection(false, false);
  }

  void offLeavesNoTableAndTheLinkOpen() {
    setProtection(false, false);
    QVERIFY(connectFullTunnel());
    QCOMPARE(protection(), ProtectionState::off);
    QCOMPARE(ruleset(), rulesetBefore_);
    // What protection is for: a routing-only tunnel lets a bound program past it.
    QVERIFY(bypassPingGetsOut());
    QCOMPARE(probe(true), QStringLiteral("answer"));
    QVERIFY(runTask(client_.wireGuard()->stopVPN()));
    verifyRestored();
  }

  void nothingPassesBesideTheTunnel_data() {
    QTest::addColumn<bool>("allowLan");
    QTest::newRow("local network blocked") << false;
    QTest::newRow("local network allowed") << true;
  }
  void nothingPassesBesideTheTunnel() {
    QFETCH(bool, allowLan);
    setProtection(true, allowLan);
    QCOMPARE(protection(), ProtectionState::off);  // nothing blocked before a tunnel starts
    QVERIFY(connectFullTunnel());
    QCOMPARE(protection(), ProtectionState::connected);
    QVERIFY(tunnelWorks());
    // The LAN resolver is refused even where the local network is allowed.
    QCOMPARE(probe(true), QStringLiteral("refused"));
    QCOMPARE(bypassPingGetsOut(), allowLan);
    QCOMPARE(probe(false), allowLan ? QStringLiteral("answer") : QStringLiteral("refused"));
    QVERIFY(runTask(client_.wireGuard()->stopVPN()));
    QCOMPARE(protection(), ProtectionState::off);
    verifyRestored();
  }

  void peerGoneLetsNothingOut() {
    setProtection(true, false);
    QVERIFY(connectFullTunnel());
    const QString peer = net_->peerIface();
    const QString client = net_->inPeer({"wg", "show", peer, "peers"}).output.trimmed();
    QVERIFY2(client.size() == 44, qPrintable(client));
    QCOMPARE(net_->inPeer({"wg", "set", peer, "peer", client, "remove"}).exitCode, 0);
    QVERIFY(!tunnelWorks());
    verifyNothingLeaves(false);
    QVERIFY(runTask(client_.wireGuard()->stopVPN()));
    verifyRestored();
    QCOMPARE(net_->inPeer({"wg", "set", peer, "peer", client, "allowed-ips",
                           "10.201.0.1/32,fd00:201::1/128"})
                 .exitCode,
             0);
  }

  void lostDeviceBlocksUntilAStop() {
    setProtection(true, false);
    QVERIFY(connectFullTunnel());
    QSignalSpy stages(client_.channel(), &TunnelPluginInterface::vpnStageSnapshot);
    const auto device = pid_t(net_->clientDevicePids().value(0));
    QVERIFY(device > 0);
    QCOMPARE(::kill(device, SIGKILL), 0);
    QVERIFY(QTest::qWaitFor([&] { return HelperClient::sawStage(stages, VpnStage::disconnected); },
                            HelperClient::kStageWaitMs));
    QCOMPARE(protection(), ProtectionState::blocked);
    verifyNothingLeaves(true);
    // A switch to another node keeps the block between the two tunnels.
    QVERIFY(connectFullTunnel());
    QCOMPARE(protection(), ProtectionState::connected);
    runTask(client_.channel()->stopVpnKeepingBlock());
    QCOMPARE(protection(), ProtectionState::blocked);
    verifyNothingLeaves(true);
    // Protection turned off lifts a block too.
    setProtection(false, false);
    QCOMPARE(protection(), ProtectionState::off);
    verifyRestored();
  }

  void killedHelperLeavesTheMachineBlocked() {
    const PinnedHost byName{"localhost", QHostAddress("127.0.0.1"), 8080};
    runTask(client_.channel()->setProtection(true, false, {kServiceEntry, "localhost:8080"}));
    QVERIFY(runTask(client_.channel()->reachable()).contains(byName));
    QVERIFY(connectFullTunnel());
    net_->killHelper(SIGKILL);
    verifyNothingLeaves(false);
    // A new run blocks (the tunnel is gone) until the user disconnects, and still names what
    // the block lets through, so that the client reaches it without a name lookup.
    QVERIFY(startHelper());
    QCOMPARE(protection(), ProtectionState::blocked);
    QVERIFY(runTask(client_.channel()->reachable()).contains(byName));
    verifyNothingLeaves(true);
    QVERIFY(QFileInfo::exists(firewallStatePath()));
    net_->killHelper(SIGKILL);
    // What the service manager runs after a crash keeps it blocked; --restore-only lifts it.
    const QStringList restore = {
        PELLORA_TUNNELD_PATH, "--restore-only",   "--interface", net_->clientIface(),
        "--state-file",       net_->statePath(),  "--dns",       "file",
        "--resolv-conf",      "/etc/resolv.conf", "--socket",    net_->socketPath()};
    ToolResult result = net_->inClient(restore + QStringList{"--keep-blocked"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    verifyNothingLeaves(true);
    result = net_->inClient(restore);
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    verifyRestored();
    QVERIFY(startHelper());
    QCOMPARE(protection(), ProtectionState::off);
  }

  void disconnectAfterARestartLiftsTheBlock() {
    setProtection(true, true);
    QVERIFY(connectFullTunnel());
    net_->killHelper(SIGKILL);
    QVERIFY(startHelper());
    QCOMPARE(protection(), ProtectionState::blocked);
    // The local network stays as allowed as it was.
    QVERIFY(bypassPingGetsOut());
    QCOMPARE(probe(true), QStringLiteral("refused"));
    QVERIFY(runTask(client_.wireGuard()->stopVPN()));
    QCOMPARE(protection(), ProtectionState::off);
    verifyRestored();
  }

  void unknownValuesAreRefused_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("protection maybe")
        << QByteArray("{\"protection\":\"maybe\",\"localNetwork\":\"block\",\"services\":\"\"}");
    QTest::newRow("local network unset") << QByteArray("{\"protection\":\"on\"}");
    QTest::newRow("service with a quote") << QByteArray(
        "{\"protection\":\"on\",\"localNetwork\":\"block\",\"services\":\"a\\\"b:1\"}");
  }
  void unknownValuesAreRefused() {
    QFETCH(QByteArray, request);
    QLocalSocket socket;
    socket.connectToServer(net_->socketPath());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(QByteArray("{\"channel\":\"") + BuildSettings::kPluginId + "/wgcontrol\"}\n");
    socket.write("{\"id\":1,\"method\":\"setProtection\",\"arguments\":" + request + "}\n");
    socket.write("{\"id\":2,\"method\":\"stop\",\"arguments\":{\"keepBlocked\":\"yes\"}}\n");
    QByteArray answers;
    QVERIFY(QTest::qWaitFor(
        [&] {
          socket.waitForReadyRead(100);
          answers += socket.readAll();
          return answers.count('\n') >= 3;
        },
        10000));
    const QList<QByteArray> lines = answers.split('\n');
    QVERIFY2(lines.at(1).contains("\"bad_request\""), lines.at(1).constData());
    QVERIFY2(lines.at(2).contains("\"bad_request\""), lines.at(2).constData());
    QCOMPARE(protection(), ProtectionState::off);
  }
};

QTEST_GUILESS_MAIN(TstLeakProtectionE2e)
#include "tst_leak_protection_e2e.moc"
