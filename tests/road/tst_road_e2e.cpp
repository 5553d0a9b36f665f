// The whole connect road on one machine, through the client classes: ApiServices starts a
// service on a real WireGuard node of pellora-devnet's network, WireGuard hands its
// configuration to the real pellora-tunneld, and the address lookup and name lookups then go
// through the node. Afterwards, also after the helper was killed and started again, and after
// many cycles, the client namespace is byte for byte as before. Needs root.
//
// The test runs inside the client namespace: the program starts itself again there with
// `ip netns exec` (road_launcher.h). A setns() of our own would move the network only, not
// /etc/resolv.conf, whose bind mount `ip netns exec` makes; the client's name lookups and the
// helper must both see the namespace's resolver file.
#include <sys/prctl.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDnsLookup>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

#include "../common/run_task.h"
#include "build_settings.h"
#include "controls/api_services.h"
#include "helpers/exception.h"
#include "helpers/pref.h"
#include "namespace_snapshot.h"
#include "road_fixture.h"
#include "road_launcher.h"
#include "services/wireguard.h"
#include "tunnel_plugin/tunnel_plugin_channel.h"
#include "util/delay.h"

namespace {
constexpr int kCycles = 50;
constexpr int kStageWaitMs = 20000;
// getConfig polls every 2 s and stopService waits 3 s first: compressed, 50 cycles fit in
// about a minute.
constexpr double kSpeedup = 20;
constexpr const char *kTable = RoadFixture::kTable;
const QString kHomeIp = RoadFixture::kHomeIp;

bool sawStage(const QSignalSpy &spy, VpnStage stage) {
  for (const QList<QVariant> &args : spy)
    if (args.at(0).value<VpnStage>() == stage) return true;
  return false;
}

// The A record of `name` as the system's resolver (/etc/resolv.conf, read afresh for every
// query, no cache) answers it; "error: ..." otherwise.
QString resolve(const QString &name) {
  QDnsLookup lookup(QDnsLookup::A, name);
  QSignalSpy finished(&lookup, &QDnsLookup::finished);
  lookup.lookup();
  if (!finished.wait(10000)) return QStringLiteral("error: no answer");
  if (lookup.error() != QDnsLookup::NoError || lookup.hostAddressRecords().isEmpty())
    return QStringLiteral("error: ") + lookup.errorString();
  return lookup.hostAddressRecords().constFirst().value().toString();
}

}  // namespace

class TstRoadE2e : public QObject {
  Q_OBJECT

 public:
  explicit TstRoadE2e(QString skipReason) : skipReason_(std::move(skipReason)) {}

 private:
  QString skipReason_;
  RoadFixture road_;
  QString interface_;
  std::unique_ptr<WireGuard> wireGuard_;
  std::unique_ptr<ApiServices> api_;
  NamespaceSnapshot before_;
  QString homeRegion_;

  QJsonObject node(int k) const { return road_.node(k); }
  QString nodeAddress(int k) const { return road_.nodeAddress(k); }
  QString statePath() const { return road_.statePath(); }
  QString helperLog() const { return road_.helperLog(); }

  bool startHelper() {
    wireGuard_.reset();
    if (!road_.startHelper()) return false;
    wireGuard_ = std::make_unique<WireGuard>(road_.channel());
    return true;
  }
  void stopHelper() {
    wireGuard_.reset();
    road_.stopHelper();
  }

  // A service on node k through ApiServices: its configuration, or why not.
  QString configFor(int k, QString *why) {
    Pref::nodeid(QString::number(node(k).value("node_id").toInteger()));
    try {
      const QString config = runTask(api_->getConfig());
      if (config.startsWith(QLatin1String("[Interface]"))) return config;
      *why = "getConfig: " + config;
    } catch (const ConfigError &e) {
      *why = "getConfig threw: " + e.message();
    }
    return {};
  }

  bool connectWith(const QString &config) {
    QSignalSpy stages(road_.channel(), &TunnelPluginInterface::vpnStageSnapshot);
    if (!runTask(wireGuard_->startVpn(config))) return false;
    return QTest::qWaitFor([&] { return sawStage(stages, VpnStage::connected); }, kStageWaitMs);
  }

  bool disconnect() {
    const bool stopped = runTask(wireGuard_->stopVPN());
    return runTask(api_->stopService()) && stopped;
  }

  // The lookup's answer through ApiServices: "address|region".
  QString lookup() {
    if (!runTask(api_->fetchIpAddress())) return QStringLiteral("lookup failed");
    return Pref::localIp() + QLatin1Char('|') + Pref::localRegion();
  }

  // Rules, routes, links and resolvers as before the first tunnel; no device, no process.
  void verifyRestored() {
    const NamespaceSnapshot now = NamespaceSnapshot::take();
    QVERIFY2(now == before_, qPrintable(before_.differenceTo(now)));
    QVERIFY(!QFileInfo::exists(statePath()));
    QCOMPARE(wireGuardProcessesFor(interface_), QList<qint64>());
  }

  // The client namespace is fresh: its link-local IPv6 address (and the route for it) turns up
  // once duplicate address detection is done. The snapshot of before waits for that.
  static bool waitForSettledAddresses() {
    if (runCommand("sysctl", {"-n", "net.ipv6.conf.eth0.disable_ipv6"}).text.trimmed() != "0")
      return true;
    return QTest::qWaitFor(
        [] {
          static const QRegularExpression linkLocal(QStringLiteral("\\beth0\\s+inet6 fe80::"));
          const QString addresses = runCommand("ip", {"-6", "-o", "address"}).text;
          return addresses.contains(linkLocal) && !addresses.contains("tentative");
        },
        15000);
  }

  // Every peer the nodes still let in (the devnet drops a stopped service's peer shortly
  // after its answer).
  QString nodePeerDump() {
    QString dump;
    for (int k = 1; k <= 2; ++k)
      dump += runCommand("ip", {"netns", "exec", node(k).value("namespace").toString(), "wg",
                                "show", node(k).value("interface").toString(), "allowed-ips"})
                  .text;
    return dump;
  }

 private slots:
  void initTestCase() {
    if (!skipReason_.isEmpty()) QSKIP(qPrintable(skipReason_));
    QVERIFY2(road_.load(), "started outside the road's client namespace");
    interface_ = road_.interfaceName();
    // Inside the client namespace: our address is the client's.
    QVERIFY(runCommand("ip", {"-o", "address"}).text.contains(" " + kHomeIp + "/"));
    Delay::setSpeedup(kSpeedup);

    Pref::setCredentialService(QStringLiteral("pellora-road-%1").arg(::getpid()));
    runTask(Pref::initializeBoxIn(road_.folder(QStringLiteral("pref"))));
    const QString key = RoadFixture::randomKey();
    QVERIFY(road_.createAccount(key, "1000000000000000000000"));
    Pref::token(key);
    api_ = std::make_unique<ApiServices>(road_.endpoints());

    QVERIFY2(waitForSettledAddresses(), "IPv6 addresses of the client namespace stay tentative");
    before_ = NamespaceSnapshot::take();
    QVERIFY2(startHelper(), "pellora-tunneld did not start");
    QCOMPARE(NamespaceSnapshot::take().dump(), before_.dump());  // starting changes nothing
    QCOMPARE(resolve("whoami.pellora.test"), kHomeIp);
  }

  void cleanup() {
    if (!QTest::currentTestFailed()) return;
    QFile log(helperLog());
    if (log.open(QIODevice::ReadOnly))
      qWarning("pellora-tunneld's log:\n%s", log.readAll().right(4000).constData());
  }

  void cleanupTestCase() {
    if (!skipReason_.isEmpty()) return;
    stopHelper();  // SIGTERM: the helper stops a tunnel it still has
    if (Pref::isInitialized()) {
      Pref::token({});
      runTask(Pref::resetForTesting());
    }
    Delay::setSpeedup(1);
  }

  void connectsThroughEachNode_data() {
    QTest::addColumn<int>("k");
    QTest::newRow("node 1") << 1;
    QTest::newRow("node 2") << 2;
  }

  void connectsThroughEachNode() {
    QFETCH(int, k);
    const QString home = lookup();
    QVERIFY2(home.startsWith(kHomeIp + "|"), qPrintable(home));
    homeRegion_ = Pref::localRegion();
    QVERIFY(!homeRegion_.isEmpty());

    QString why;
    const QString config = configFor(k, &why);
    QVERIFY2(!config.isEmpty(), qPrintable(why));
    QCOMPARE(Pref::serverIp(), nodeAddress(k));
    QVERIFY(connectWith(config));
    QCOMPARE(wireGuard_->endpoint().value_or(QString()), node(k).value("endpoint").toString());

    // Through the tunnel the services see the node: the lookup and the DNS server alike.
    QCOMPARE(lookup(), nodeAddress(k) + "|" + Pref::serverRegion());
    QCOMPARE(resolve("whoami.pellora.test"), nodeAddress(k));
    QVERIFY(NamespaceSnapshot::take().resolvConf.contains("nameserver 10.77.0.1\n"));
    // Everything goes into the tunnel except the device's own packets to the endpoint.
    const QString viaTunnel = runCommand("ip", {"route", "get", nodeAddress(k)}).text;
    QVERIFY2(viaTunnel.contains("dev " + interface_), qPrintable(viaTunnel));
    const QString endpointRoute =
        runCommand("ip", {"route", "get", nodeAddress(k), "mark", kTable}).text;
    QVERIFY2(endpointRoute.contains("dev eth0") && !endpointRoute.contains(interface_),
             qPrintable(endpointRoute));

    QVERIFY(disconnect());
    QCOMPARE(lookup(), kHomeIp + "|" + homeRegion_);
    QCOMPARE(resolve("whoami.pellora.test"), kHomeIp);
    verifyRestored();
    if (QTest::currentTestFailed()) return;
    QTRY_COMPARE_WITH_TIMEOUT(nodePeerDump(), QString(), 5000);
  }

  void killedHelperRestoresOnNextStart() {
    QString why;
    const QString config = configFor(1, &why);
    QVERIFY2(!config.isEmpty(), qPrintable(why));
    QVERIFY(connectWith(config));
    QCOMPARE(lookup(), nodeAddress(1) + "|" + Pref::serverRegion());

    ::kill(pid_t(road_.helper()->processId()), SIGKILL);
    QVERIFY(road_.helper()->waitForFinished(10000));
    QVERIFY(QFileInfo::exists(statePath()));
    QVERIFY(NamespaceSnapshot::take() != before_);  // the kernel keeps what it was given

    QVERIFY2(startHelper(), "pellora-tunneld did not start again");
    verifyRestored();
    if (QTest::currentTestFailed()) return;
    QVERIFY(runTask(api_->stopService()));
    QCOMPARE(lookup(), kHomeIp + "|" + homeRegion_);
    QTRY_COMPARE_WITH_TIMEOUT(nodePeerDump(), QString(), 5000);
  }

  void manyCyclesLeaveNothingBehind() {
    // One cycle first, so that what the helper opens once and keeps does not count.
    QString why;
    QString config = configFor(1, &why);
    QVERIFY2(!config.isEmpty(), qPrintable(why));
    QVERIFY(connectWith(config));
    QVERIFY(disconnect());
    const int descriptorsBefore = openDescriptorCount(road_.helper()->processId());
    QVERIFY(descriptorsBefore > 0);

    for (int i = 0; i < kCycles; ++i) {
      const int k = 1 + i % 2;
      config = configFor(k, &why);
      QVERIFY2(!config.isEmpty(), qPrintable(QStringLiteral("cycle %1: %2").arg(i).arg(why)));
      QVERIFY2(connectWith(config), qPrintable(QStringLiteral("cycle %1").arg(i)));
      QVERIFY2(disconnect(), qPrintable(QStringLiteral("cycle %1").arg(i)));
    }
    verifyRestored();
    if (QTest::currentTestFailed()) return;
    // The helper closes a finished call's connection on its next turn, the devnet drops a
    // stopped service's peer just after its answer: let both settle.
    QTRY_VERIFY_WITH_TIMEOUT(openDescriptorCount(road_.helper()->processId()) <= descriptorsBefore,
                             5000);
    QTRY_COMPARE_WITH_TIMEOUT(nodePeerDump(), QString(), 5000);
    QCOMPARE(lookup(), kHomeIp + "|" + homeRegion_);
  }
};

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QString missing = road::missingPrerequisite();
  if (missing.isEmpty() && road::networkFromEnvironment().isEmpty())
    return road::runInsideFreshNetwork(app.arguments().mid(1));
  TstRoadE2e test(missing);
  return QTest::qExec(&test, argc, argv);
}

#include "tst_road_e2e.moc"
